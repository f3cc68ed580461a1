#pragma once

#include "DbReport.h"

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CDbConnection;

enum class EReportKind { Compliance, Handling, Activity };

struct SReportRequest {
    EReportKind Kind = EReportKind::Compliance;
    SReportFilter Filter;
};

// A report as rows of texts in the current language: what the window's table, the CSV file and
// the PDF's tables show.
struct SReportTable {
    std::vector<std::string> Header;
    std::vector<std::vector<std::string>> Rows;
    std::vector<bool> Numeric; // per column: figures, aligned right
};

// The figures of one report, read from the log.
struct SReportData {
    SReportRequest Request;
    CDateTime Made;
    std::vector<CDbReport::SCompliance> Compliance;
    // Test-alarm times of the first lifts of the compliance list (the worst ones).
    std::map<std::string, std::vector<CDateTime>> Timelines;
    // By type, then by lift, then one row for all alarms.
    std::vector<CDbReport::SHandling> Handling;
    std::vector<CDbReport::SActivityDay> Activity;
};

// Runs a report and turns its figures into texts. Below the windows: the window, the command line
// and the monthly mail share it.
class CReport {
public:
    // Timelines read for a compliance report: the PDF draws them, the window shows the chosen one.
    static constexpr std::size_t TIMELINE_LIFTS = 12;
    // Steps of a run, for a progress bar.
    static constexpr int STEPS = 4;

    // Reads the figures. False with error (current language) for a refused filter, an engine
    // error, or a cancel (error empty). progress gets the steps done (1 to STEPS).
    static bool Run(CDbConnection& db, const SReportRequest& request, const CDateTime& now, SReportData& data,
                    std::string& error, const std::atomic<bool>* cancel = nullptr,
                    const std::function<void(int)>& progress = {});

    static SReportTable Table(const SReportData& data);

    static std::string Title(EReportKind kind);
    // "Period: ... to ..." and the lifts it covers.
    static std::string PeriodText(const SReportFilter& filter);
    static std::string ScopeText(const SReportFilter& filter);

    // "compliance", "handling", "activity".
    static std::optional<EReportKind> ParseKind(std::string_view text);
    // A date written YYYY-MM-DD; false for anything else, including dates that do not exist.
    static bool ParseDate(std::string_view text, CDateTime& date);
    // Seconds as h:mm:ss; empty for none.
    static std::string Duration(const std::optional<std::int64_t>& seconds);
    // The types that occur in activity figures, in type order (0: undefined types).
    static std::vector<int> ActivityTypes(const std::vector<CDbReport::SActivityDay>& days);
    static std::string TypeName(int alarmType);
};

// RFC 4180: fields with a comma, a quote or a line break are quoted, quotes doubled, lines end
// with CR LF. The text is UTF-8 and starts with a byte order mark, by which spreadsheets know it.
class CCsvWriter {
public:
    static std::string Field(std::string_view text);
    static std::string Text(const SReportTable& table);
};

// Writes bytes to a file through a temporary file beside it, so that a failed write leaves no
// half file. False with the reason.
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error);

struct SSettingsValues;
// The name a report's pages and mails carry: the first mail heading line, where a centre keeps
// its own name, else the computer's name.
std::string ReportStationName(const SSettingsValues& settings);
