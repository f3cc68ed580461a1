/*
 * Fetches report figures from the log through CDbReport and turns them into translated table
 * texts, CSV text, headings and parsed inputs. Run fills an SReportData in steps, with progress
 * and cancel checks in between. Table then turns that data into one row of strings per record,
 * with header and Numeric flags kept parallel column by column. WriteWholeFile and
 * ReportStationName give the exports a target file and a heading name. All functions are static or
 * free, so they keep no state between calls.
 */
#include "Report.h"

#include "AlarmList.h"
#include "DbConnection.h"
#include "Settings.h"
#include "Translate.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using Text::Tr;

namespace {

// decimals sets the digits after the point, so Fixed(87.54, 1) gives "87.5"; the buffer holds the
// text of any figure a report shows.
std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string DateTimeText(const CDateTime& time) {
    return time.Format("%Y-%m-%d %H:%M");
}

// A null pointer means the caller gave no way to cancel, so the run always goes on.
bool Cancelled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load();
}

} // namespace

bool CReport::Run(CDbConnection& db, const SReportRequest& request, const CDateTime& now, SReportData& data,
                  std::string& error, const std::atomic<bool>* cancel,
                  const std::function<void(int)>& progress) {
    // The output is reset first, so a failed or cancelled run never leaves figures from an earlier
    // run in data.
    data = SReportData{};
    data.Request = request;
    data.Made = now;
    error.clear();
    // Progress is reported before the cancel check, so the bar still moves on the step where a
    // cancel is noticed; a false return leaves error empty, which is how callers tell a cancel
    // from a failure.
    auto step = [&](int done) {
        if (progress) {
            progress(done);
        }
        return !Cancelled(cancel);
    };
    try {
        CDbReport report(db);
        // Check returns the reason for a refused filter, or an empty text when the filter is
        // accepted.
        error = report.Check(request.Filter);
        if (!error.empty() || !step(1)) {
            return false;
        }
        switch (request.Kind) {
        case EReportKind::Compliance: {
            data.Compliance = report.Compliance(request.Filter, now);
            if (!step(2)) {
                return false;
            }
            std::vector<std::string> lifts;
            for (const auto& row : data.Compliance) {
                // Timelines are read for the first TIMELINE_LIFTS rows in the order Compliance
                // returns them. Rows with no days are passed over and do not count toward the
                // limit.
                if (lifts.size() < TIMELINE_LIFTS && row.Days > 0) {
                    lifts.push_back(row.IdCode);
                }
            }
            data.Timelines = report.TestAlarms(lifts, request.Filter);
            break;
        }
        case EReportKind::Handling:
            data.Handling = report.Handling(request.Filter, CDbReport::EGroup::Type);
            if (!step(2)) {
                return false;
            }
            // The three groupings go into one list in a fixed order: type, lift, all. Table tells
            // them apart by the row fields, not by position.
            for (auto& row : report.Handling(request.Filter, CDbReport::EGroup::Lift)) {
                data.Handling.push_back(std::move(row));
            }
            if (!step(3)) {
                return false;
            }
            for (auto& row : report.Handling(request.Filter, CDbReport::EGroup::All)) {
                data.Handling.push_back(std::move(row));
            }
            break;
        // An activity report has a single query, so progress jumps from step 1 straight to STEPS.
        case EReportKind::Activity:
            data.Activity = report.Activity(request.Filter);
            break;
        }
    } catch (const std::exception& e) {
        // A query failure becomes a translated database error; data may be partly filled by then.
        error = Text::TrF("IDS_REPORT_ERR_DATABASE", e.what());
        return false;
    }
    // The last step is checked too, so a cancel that arrives after the final query still returns
    // false.
    return step(STEPS);
}

std::string CReport::TypeName(int alarmType) {
    return CAlarmList::TypeText(alarmType);
}

std::vector<int> CReport::ActivityTypes(const std::vector<CDbReport::SActivityDay>& days) {
    std::vector<int> types;
    // Types are walked in order, and the inner loop stops at the first day with a count, so each
    // type is listed once. For example, counts only under types 2 and 5 give {2, 5}.
    for (int type = 0; type <= CDbReport::MAX_TYPE; ++type) {
        for (const auto& day : days) {
            if (day.Count[static_cast<std::size_t>(type)] != 0) {
                types.push_back(type);
                break;
            }
        }
    }
    return types;
}

SReportTable CReport::Table(const SReportData& data) {
    SReportTable table;
    switch (data.Request.Kind) {
    case EReportKind::Compliance:
        table.Header = {Tr("IDS_EXPORTOBJECTINFODLG_MSG_1"),  Tr("IDS_EXPORTOBJECTINFODLG_MSG_2"),
                        Tr("IDS_EXPORTOBJECTINFODLG_MSG_13"), Tr("IDS_REPORT_COL_PERIOD"),
                        Tr("IDS_REPORT_COL_TESTS"),           Tr("IDS_REPORT_COL_LONGEST_GAP"),
                        Tr("IDS_REPORT_COL_GAP_FROM"),        Tr("IDS_REPORT_COL_GAP_TO"),
                        Tr("IDS_REPORT_COL_MISSED"),          Tr("IDS_REPORT_COL_COVERED")};
        // Numeric holds one flag per header column, ten here; the two gap times are texts, not
        // figures.
        table.Numeric = {false, false, false, true, true, true, false, false, true, true};
        for (const auto& row : data.Compliance) {
            // A lift with no coverage figure gets an empty cell, not zero; 0.875 shows as "87.5".
            const std::optional<double> covered = row.Covered();
            table.Rows.push_back(
                {row.IdCode, row.IdInfo, row.Customer, std::to_string(row.Days), std::to_string(row.Tests),
                 Fixed(row.LongestGap, 1), DateTimeText(row.GapFrom), DateTimeText(row.GapTo),
                 std::to_string(row.Missed), covered ? Fixed(*covered * 100.0, 1) : std::string()});
        }
        break;
    case EReportKind::Handling:
        table.Header = {Tr("IDS_REPORT_COL_GROUP"),          Tr("IDS_REPORT_COL_TYPE"),
                        Tr("IDS_EXPORTOBJECTINFODLG_MSG_1"), Tr("IDS_EXPORTOBJECTINFODLG_MSG_2"),
                        Tr("IDS_REPORT_COL_COUNT"),          Tr("IDS_REPORT_COL_NEVER_ACK"),
                        Tr("IDS_REPORT_COL_ACK_MEDIAN"),     Tr("IDS_REPORT_COL_ACK_P90"),
                        Tr("IDS_REPORT_COL_ACK_WORST"),      Tr("IDS_REPORT_COL_FIN_MEDIAN"),
                        Tr("IDS_REPORT_COL_FIN_P90"),        Tr("IDS_REPORT_COL_FIN_WORST")};
        table.Numeric = {false, false, false, false, true, true, true, true, true, true, true, true};
        for (const auto& row : data.Handling) {
            // A row with an alarm type is a per-type row; otherwise a lift code makes it a
            // per-lift row, and a row with neither is the total.
            const bool byType = row.AlarmType >= 0;
            const bool byLift = !row.IdCode.empty();
            table.Rows.push_back({Tr(byType   ? "IDS_REPORT_GROUP_TYPE"
                                     : byLift ? "IDS_REPORT_GROUP_LIFT"
                                              : "IDS_REPORT_GROUP_ALL"),
                                  byType ? TypeName(row.AlarmType) : std::string(), row.IdCode, row.IdInfo,
                                  std::to_string(row.Count), std::to_string(row.NeverAcknowledged),
                                  Duration(row.AckMedian), Duration(row.AckP90), Duration(row.AckWorst),
                                  Duration(row.FinMedian), Duration(row.FinP90), Duration(row.FinWorst)});
        }
        break;
    case EReportKind::Activity: {
        const std::vector<int> types = ActivityTypes(data.Activity);
        table.Header.push_back(Tr("IDS_REPORT_COL_DATE"));
        for (const int type : types) {
            table.Header.push_back(TypeName(type));
        }
        table.Header.push_back(Tr("IDS_REPORT_COL_TOTAL"));
        // The columns are the date, one column per type that occurs, and a total, so three types
        // make five columns; only the date is not numeric.
        table.Numeric.assign(table.Header.size(), true);
        table.Numeric.front() = false;
        for (const auto& day : data.Activity) {
            std::vector<std::string> row{day.Day.Format("%Y-%m-%d")};
            for (const int type : types) {
                row.push_back(std::to_string(day.Count[static_cast<std::size_t>(type)]));
            }
            row.push_back(std::to_string(day.Total()));
            table.Rows.push_back(std::move(row));
        }
        break;
    }
    }
    return table;
}

std::string CReport::Title(EReportKind kind) {
    switch (kind) {
    case EReportKind::Compliance:
        return Tr("IDS_REPORT_COMPLIANCE");
    case EReportKind::Handling:
        return Tr("IDS_REPORT_HANDLING");
    case EReportKind::Activity:
        return Tr("IDS_REPORT_ACTIVITY");
    }
    // Reached only for a value outside the enum, which gets an empty title.
    return {};
}

std::string CReport::PeriodText(const SReportFilter& filter) {
    return Text::TrF("IDS_REPORT_PERIOD", filter.From.Format("%Y-%m-%d").c_str(),
                     filter.To.Format("%Y-%m-%d").c_str());
}

std::string CReport::ScopeText(const SReportFilter& filter) {
    // A lift filter takes precedence over a customer filter when both are set.
    if (!filter.Lift.empty()) {
        return Text::TrF("IDS_REPORT_ONE_LIFT", filter.Lift.c_str());
    }
    if (!filter.Customer.empty()) {
        return Text::TrF("IDS_REPORT_ONE_CUSTOMER", filter.Customer.c_str());
    }
    return Tr("IDS_REPORT_ALL_LIFTS");
}

std::optional<EReportKind> CReport::ParseKind(std::string_view text) {
    // The match is exact and case-sensitive, so "Compliance" yields nullopt.
    if (text == "compliance") {
        return EReportKind::Compliance;
    }
    if (text == "handling") {
        return EReportKind::Handling;
    }
    if (text == "activity") {
        return EReportKind::Activity;
    }
    return std::nullopt;
}

bool CReport::ParseDate(std::string_view text, CDateTime& date) {
    // Positions are fixed, so "2024-1-05" fails on length, and signs or spaces fail the digit test
    // below.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return false;
    }
    int parts[3] = {0, 0, 0};
    const std::size_t starts[3] = {0, 5, 8};
    const std::size_t lengths[3] = {4, 2, 2};
    for (int i = 0; i < 3; ++i) {
        for (std::size_t c = starts[i]; c < starts[i] + lengths[i]; ++c) {
            if (text[c] < '0' || text[c] > '9') {
                return false;
            }
            parts[i] = parts[i] * 10 + (text[c] - '0');
        }
    }
    // The day is only checked against 31 here; the round trip below rejects days that are too
    // large for their month.
    if (parts[0] < 1900 || parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31) {
        return false;
    }
    const CDateTime parsed = CDateTime::FromLocal(parts[0], parts[1], parts[2]);
    // 31 April and 29 February of a common year roll over into the next month.
    if (parsed.Format("%Y-%m-%d") != text) {
        return false;
    }
    date = parsed;
    return true;
}

std::string CReport::Duration(const std::optional<std::int64_t>& seconds) {
    if (!seconds) {
        return {};
    }
    const std::int64_t s = *seconds;
    // The sign is written once in front and the parts use the absolute value: -3725 gives
    // "-1:02:05". Hours are not wrapped at a day, so 90000 gives "25:00:00".
    const std::int64_t a = s < 0 ? -s : s;
    char text[40];
    std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", s < 0 ? "-" : "",
                  static_cast<long long>(a / 3600), static_cast<long long>(a / 60 % 60),
                  static_cast<long long>(a % 60));
    return text;
}

std::string CCsvWriter::Field(std::string_view text) {
    // Text with none of these characters, including empty text, stays unquoted; a"b becomes
    // "a""b".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    return quoted + '"';
}

std::string CCsvWriter::Text(const SReportTable& table) {
    std::string out = "\xEF\xBB\xBF";
    auto line = [&out](const std::vector<std::string>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            out += Field(fields[i]);
        }
        out += "\r\n";
    };
    line(table.Header);
    for (const auto& row : table.Rows) {
        line(row);
    }
    return out;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error) {
    // The temporary file sits beside the target, so the rename below stays on one file system;
    // O_TRUNC discards any part file left from an earlier attempt.
    const std::string temporary = path + ".part";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A write interrupted by a signal is retried; a zero-byte write is reported as EIO so the
        // loop cannot spin forever.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = std::strerror(n < 0 ? errno : EIO);
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // errno is saved straight after fsync because close may overwrite it. The data is synced
    // before the rename, so the file that appears under path already holds every byte.
    const bool synced = ::fsync(fd) == 0;
    const int syncError = errno;
    if (::close(fd) != 0 || !synced) {
        error = std::strerror(synced ? errno : syncError);
        ::unlink(temporary.c_str());
        return false;
    }
    // rename replaces any existing file at path in one step, so readers see either the old file or
    // the whole new one.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string ReportStationName(const SSettingsValues& settings) {
    if (!settings.MailHeader1.empty()) {
        return settings.MailHeader1;
    }
    // The zeroed buffer and the size one short of it keep the name terminated even when
    // gethostname cuts it off.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
        return host;
    }
    return "MORA";
}
