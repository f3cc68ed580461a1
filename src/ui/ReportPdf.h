#pragma once

#include "MonthlyReports.h"
#include "Report.h"

#include <string>

class QPrinter;

// A report as PDF through the station's print support (QPrinter): its charts first, a page each
// or several timelines to a page, then its table over as many pages as it needs; every page
// headed with the station's name, the report, its period and lifts, and numbered "Page n of m".
class CReportPdf {
public:
    // Needs a QApplication (Qt Charts draws through the graphics scene). The file appears whole
    // or not at all; false with the reason in the current language.
    static bool Write(const SReportData& data, const std::string& stationName, const std::string& path,
                      std::string& error);
    // Paints onto a printer that is set up already (PDF or paper).
    static bool Paint(const SReportData& data, const std::string& stationName, QPrinter& printer);
};

// The monthly mails' PDF, drawn in this process (the windows' QApplication is there).
class CReportPdfMaker : public IReportPdfMaker {
public:
    bool MakePdf(CDbConnection& db, const SReportRequest& request, const CDateTime& now,
                 const std::string& stationName, std::string& pdf, std::string& error) override;
};
