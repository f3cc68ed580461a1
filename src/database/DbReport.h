#pragma once

#include "DateTime.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class CDbConnection;

// Which alarms and lifts a report covers: whole days from From to To (both midnight, To
// included), and all lifts, one lift (Lift, its ID code) or one customer's lifts (Customer).
struct SReportFilter {
    CDateTime From;
    CDateTime To;
    std::string Lift;
    std::string Customer;
};

// The figures behind the reports, each one statement that the engine aggregates, on either
// engine. Dates are the log's day counts, so a day is the whole part of a time and a span in
// days is a difference of two times.
class CDbReport {
public:
    // Longer periods are refused: the log keeps about a year, and a chart of more than two years
    // of days is unreadable.
    static constexpr int MAX_PERIOD_DAYS = 731;
    // Highest alarm type that has its own column in the activity figures; higher ones count
    // as undefined (0).
    static constexpr int MAX_TYPE = 11;

    // Test-alarm compliance of one lift over the period.
    struct SCompliance {
        std::string IdCode;
        std::string IdInfo;
        std::string Customer;
        int Days = 0;             // the lift's test period, 0 when not supervised
        std::int64_t Tests = 0;   // test alarms received
        std::int64_t Missed = 0;  // missed-test alarms raised
        double LongestGap = 0;    // days, from the period's start, between tests, to its end
        CDateTime GapFrom, GapTo; // where the longest gap lies
        double Uncovered = 0;     // days beyond the test period in the gaps too long
        double PeriodDays = 0;    // the span the gaps were measured over
        // Share of the period covered by a test within the lift's period; none without Days.
        std::optional<double> Covered() const;
    };

    // Handling of one group of alarms (by type, by lift, or all): times in seconds.
    struct SHandling {
        int AlarmType = -1; // the group's type (grouped by type), else -1
        std::string IdCode; // the group's lift (grouped by lift)
        std::string IdInfo;
        std::int64_t Count = 0;
        std::int64_t NeverAcknowledged = 0;
        std::optional<std::int64_t> AckMedian, AckP90, AckWorst;
        std::optional<std::int64_t> FinMedian, FinP90, FinWorst;
    };
    enum class EGroup { Type, Lift, All };

    // Alarms of one day, by type (index = AlarmType, 0 for undefined types).
    struct SActivityDay {
        CDateTime Day;
        std::array<std::int64_t, MAX_TYPE + 1> Count{};
        std::int64_t Total() const;
    };

    explicit CDbReport(CDbConnection& db) : m_db(db) {}

    // A gap counts as too long only beyond the lift's period and the grace the supervision of
    // the test alarms gives before it raises a missed test.
    static double GraceDays();

    // What is wrong with the filter, in the current language; empty when the report can run.
    // Reads the register for the lift or customer named (throws on an engine error).
    std::string Check(const SReportFilter& filter);

    // Every lift of the filter; supervised lifts without a test alarm first, then by the gap
    // beyond their period, unsupervised lifts last. Gaps end at now when the period reaches it.
    std::vector<SCompliance> Compliance(const SReportFilter& filter, const CDateTime& now);
    // Alarms that need handling (all but information alarms), grouped; median and 90th
    // percentile by nearest rank.
    std::vector<SHandling> Handling(const SReportFilter& filter, EGroup group);
    // Days with alarms, in order.
    std::vector<SActivityDay> Activity(const SReportFilter& filter);
    // The test alarms of some lifts in the period, in order (for their timelines), in one pass.
    std::map<std::string, std::vector<CDateTime>> TestAlarms(const std::vector<std::string>& idCodes,
                                                             const SReportFilter& filter);

private:
    // The condition on alarms "a" and on objects "o" that the filter adds (parameter ?3).
    static std::string AlarmCondition(const SReportFilter& filter);
    static std::string ObjectCondition(const SReportFilter& filter);
    std::string DayExpression() const;

    CDbConnection& m_db;
};
