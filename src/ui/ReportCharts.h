#pragma once

#include "Report.h"

#include <QDateTime>

#include <memory>
#include <vector>

class QChart;

// The charts of a report, drawn by Qt Charts for the reports window and for the PDF alike.
namespace ReportCharts {

QDateTime ToQt(const CDateTime& time);

// Stacked bars of the alarms by type: per day, or per week for periods longer than two months.
std::unique_ptr<QChart> Activity(const SReportData& data);
// One lift's test alarms over the period as points on a line, the gaps longer than its test
// period (from the period's start, between tests, to its end) in red.
std::unique_ptr<QChart> Timeline(const SReportData& data, const CDbReport::SCompliance& lift);
// Median and 90th percentile of the minutes to acknowledgement, per alarm type.
std::unique_ptr<QChart> Handling(const SReportData& data);

// Every chart of the report, in the order the PDF shows them.
std::vector<std::unique_ptr<QChart>> All(const SReportData& data);

} // namespace ReportCharts
