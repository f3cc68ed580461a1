/*
 * Builds each report's figures from the alarm log and the object register, mostly as one SQL
 * statement per report. The filter's WHERE parts come from AlarmCondition and ObjectCondition, and
 * BindFilter fills the parameters they use: ?1 is the start day, ?2 the midnight after To, ?3 the
 * lift or customer. Check validates a filter; the report methods do not validate it themselves.
 * Compliance mixes window SQL with edge gaps added in C++, Handling ranks times per group (two
 * ways by engine), Activity counts per day and type, and TestAlarms lists raw test times.
 */
#include "DbReport.h"

#include "DatabaseHandler.h"
#include "DbConnection.h"
#include "Translate.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

// Seconds of a span of days, rounded: day counts carry float noise.
std::optional<std::int64_t> Seconds(const CDbStmt& stmt, int column) {
    // A missing time stays empty rather than becoming 0 seconds.
    if (stmt.IsNull(column)) {
        return std::nullopt;
    }
    // Rounding is needed because one hour is about 0.0416667 days, which times 86400 gives
    // 3599.99…; llround makes that 3600, whereas truncation would give 3599.
    return static_cast<std::int64_t>(std::llround(stmt.Double(column) * 86400.0));
}

// The parameters every report statement shares: ?1 the period's start, ?2 its end (the
// midnight after To), ?3 the lift or customer when the filter names one.
void BindFilter(CDbStmt& stmt, const SReportFilter& filter) {
    // ?2 is exclusive, so To = the 3rd binds the day count of the 4th's midnight and the whole of
    // the 3rd is included.
    stmt.Bind(1, filter.From.DateOnly().Days());
    stmt.Bind(2, filter.To.DateOnly().AddDays(1).Days());
    // Lift takes precedence over Customer, in the same order that AlarmCondition and
    // ObjectCondition use, so ?3 is bound exactly when a condition refers to it.
    if (!filter.Lift.empty()) {
        stmt.Bind(3, filter.Lift);
    } else if (!filter.Customer.empty()) {
        stmt.Bind(3, filter.Customer);
    }
}

std::string DateText(const CDateTime& date) {
    return date.Format("%Y-%m-%d");
}

} // namespace

// Converts the grace in hours to a fraction of a day, so it can be added to day counts.
double CDbReport::GraceDays() {
    return CDatabaseHandler::SUPERVISION_GRACE_HOURS / 24.0;
}

std::optional<double> CDbReport::SCompliance::Covered() const {
    // PeriodDays is 0 when now lies at or before the period's start. Example: PeriodDays 30 and
    // Uncovered 6 give 0.8.
    if (Days <= 0 || PeriodDays <= 0) {
        return std::nullopt;
    }
    return std::clamp(1.0 - Uncovered / PeriodDays, 0.0, 1.0);
}

// Includes index 0, the undefined types.
std::int64_t CDbReport::SActivityDay::Total() const {
    std::int64_t total = 0;
    for (const std::int64_t n : Count) {
        total += n;
    }
    return total;
}

// Returns empty when no name is set; then ?3 is never bound and the query covers all lifts.
std::string CDbReport::AlarmCondition(const SReportFilter& filter) {
    if (!filter.Lift.empty()) {
        return " AND a.IdCode = ?3";
    }
    if (!filter.Customer.empty()) {
        return " AND a.IdCode IN (SELECT IdCode FROM ObjectInfo WHERE Customer = ?3)";
    }
    return {};
}

std::string CDbReport::ObjectCondition(const SReportFilter& filter) {
    if (!filter.Lift.empty()) {
        return " WHERE o.IdCode = ?3";
    }
    if (!filter.Customer.empty()) {
        return " WHERE o.Customer = ?3";
    }
    return {};
}

// Selected and grouped by in Activity alike. Example: 45000.75 gives day 45000.
std::string CDbReport::DayExpression() const {
    // SQLite's cast drops the fraction (the day counts are positive); the server's would round.
    return m_db.Engine() == CDbConnection::EEngine::Postgres ? "CAST(floor(a.AlarmTime) AS BIGINT)"
                                                             : "CAST(a.AlarmTime AS INTEGER)";
}

std::string CDbReport::Check(const SReportFilter& filter) {
    // Catches a null date or a reversed period before any day arithmetic is done.
    if (filter.From.IsNull() || filter.To.IsNull() || filter.To.DateOnly() < filter.From.DateOnly()) {
        return Text::TrF("IDS_REPORT_ERR_EMPTY_PERIOD", DateText(filter.From).c_str(),
                         DateText(filter.To).c_str());
    }
    // The count is inclusive: From the 1st to To the 31st gives 30 + 1 = 31. lround absorbs noise
    // in the day counts, and exactly MAX_PERIOD_DAYS is still accepted.
    const long days = std::lround(filter.To.DateOnly().Days() - filter.From.DateOnly().Days()) + 1;
    if (days > MAX_PERIOD_DAYS) {
        return Text::TrF("IDS_REPORT_ERR_LONG_PERIOD", std::to_string(days).c_str(),
                         std::to_string(MAX_PERIOD_DAYS).c_str());
    }
    // Refused because BindFilter and the conditions would silently use only the lift.
    if (!filter.Lift.empty() && !filter.Customer.empty()) {
        return Text::Tr("IDS_REPORT_ERR_LIFT_AND_CUSTOMER");
    }
    if (!filter.Lift.empty()) {
        CDbStmt stmt = m_db.Prepare("SELECT 1 FROM ObjectInfo WHERE IdCode = ?1");
        stmt.Bind(1, filter.Lift);
        // One row is enough; Step returning false means no such lift.
        if (!stmt.Step()) {
            return Text::TrF("IDS_REPORT_ERR_NO_LIFT", filter.Lift.c_str());
        }
    }
    if (!filter.Customer.empty()) {
        // A customer may be named by its lifts only, without a row of its own.
        CDbStmt stmt = m_db.Prepare("SELECT 1 FROM CustomerInfo WHERE Name = ?1 "
                                    "UNION ALL SELECT 1 FROM ObjectInfo WHERE Customer = ?1");
        stmt.Bind(1, filter.Customer);
        if (!stmt.Step()) {
            return Text::TrF("IDS_REPORT_ERR_NO_CUSTOMER", filter.Customer.c_str());
        }
    }
    return {};
}

std::vector<CDbReport::SCompliance> CDbReport::Compliance(const SReportFilter& filter, const CDateTime& now) {
    // The gaps between a lift's test alarms come from one window over the test alarms in the order
    // of the index on type, lift and time (no sort); the gaps from the period's start to the first
    // test and from the last test to the period's end (or now) are added below. The longest inner
    // gap is found again by its length, to give its dates.
    const std::string sql =
        "WITH g AS (SELECT a.IdCode AS IdCode, a.AlarmTime AS t, a.AlarmTime - LAG(a.AlarmTime) OVER w AS "
        "len "
        "FROM AlarmInfo a WHERE a.AlarmType = 6 AND a.AlarmTime >= ?1 AND a.AlarmTime < ?4" +
        AlarmCondition(filter) +
        " WINDOW w AS (PARTITION BY a.IdCode ORDER BY a.AlarmTime)), "
        "per AS (SELECT g.IdCode, COUNT(*) AS tests, MIN(g.t) AS first, MAX(g.t) AS last, MAX(g.len) AS "
        "longest, "
        "SUM(CASE WHEN o.Days > 0 AND g.len > o.Days + CAST(?5 AS DOUBLE PRECISION) THEN g.len - o.Days ELSE "
        "0 END) "
        "AS unc FROM g JOIN ObjectInfo o ON o.IdCode = g.IdCode GROUP BY g.IdCode), "
        "worst AS (SELECT g.IdCode, MIN(g.t) AS t FROM g JOIN per ON per.IdCode = g.IdCode AND g.len = "
        "per.longest "
        "GROUP BY g.IdCode), "
        "missed AS (SELECT a.IdCode, COUNT(*) AS n FROM AlarmInfo a WHERE a.AlarmType = 7 AND a.AlarmTime >= "
        "?1 "
        "AND a.AlarmTime < ?2" +
        AlarmCondition(filter) +
        " GROUP BY a.IdCode) "
        "SELECT o.IdCode, o.IdInfo, o.Customer, o.Days, COALESCE(per.tests, 0), COALESCE(missed.n, 0), "
        "per.first, "
        "per.last, per.longest, worst.t, COALESCE(per.unc, 0) FROM ObjectInfo o "
        "LEFT JOIN per ON per.IdCode = o.IdCode LEFT JOIN worst ON worst.IdCode = o.IdCode "
        "LEFT JOIN missed ON missed.IdCode = o.IdCode" +
        ObjectCondition(filter);
    // When the period reaches past now, the gaps end at now, but never before the start. Example:
    // a period from the 1st to the 30th with now at noon on the 10th gives a span of 9.5 days. A
    // period entirely in the future gives 0.
    const CDateTime start = filter.From.DateOnly();
    CDateTime end = filter.To.DateOnly().AddDays(1);
    if (now < end) {
        end = std::max(now, start);
    }
    CDbStmt stmt = m_db.Prepare(sql);
    BindFilter(stmt, filter);
    // ?4 is the clamped end, so test alarms are read up to now. Missed tests still use ?2.
    stmt.Bind(4, end.Days());
    // In the SQL, an inner gap counts only when it is longer than Days + grace, but it then adds
    // len - Days. Example: with Days 7, a 9-day gap adds 2 days, provided 9 exceeds 7 plus the
    // grace.
    stmt.Bind(5, GraceDays());
    std::vector<SCompliance> rows;
    while (stmt.Step()) {
        SCompliance row;
        row.IdCode = stmt.Text(0);
        row.IdInfo = stmt.Text(1);
        row.Customer = stmt.Text(2);
        row.Days = static_cast<int>(stmt.Int(3));
        row.Tests = stmt.Int(4);
        row.Missed = stmt.Int(5);
        row.PeriodDays = end.Days() - start.Days();
        // Column 10 holds only the inner gaps; the edge gaps are added by the lambda below using
        // the same rule.
        row.Uncovered = stmt.Double(10);
        // Inner gaps (edge false) are already part of Uncovered and only compete for the longest
        // gap. A strictly longer gap replaces the current one, so on a tie the earlier gap keeps
        // its dates. The GapFrom null check lets even a zero-length first gap set them.
        auto gap = [&row](const CDateTime& from, const CDateTime& to, bool edge) {
            const double length = to.Days() - from.Days();
            if (edge && row.Days > 0 && length > row.Days + GraceDays()) {
                row.Uncovered += length - row.Days;
            }
            if (length > row.LongestGap || row.GapFrom.IsNull()) {
                row.LongestGap = length;
                row.GapFrom = from;
                row.GapTo = to;
            }
        };
        if (row.Tests == 0) {
            // With no test, the whole span is one gap.
            gap(start, end, true);
        } else {
            gap(start, stmt.Date(6), true);
            // Both columns are NULL for a lift with a single test, because LAG gives no previous
            // time. The worst gap's end is the earliest time whose length equals the longest.
            if (!stmt.IsNull(8) && !stmt.IsNull(9)) {
                const CDateTime to = stmt.Date(9);
                // The gap's start is recovered by subtracting its length from its end.
                gap(to.AddDays(-stmt.Double(8)), to, false);
            }
            gap(stmt.Date(7), end, true);
        }
        rows.push_back(std::move(row));
    }
    // Supervised lifts without a test first, then by the overrun of their period; lifts without a
    // period last.
    std::sort(rows.begin(), rows.end(), [](const SCompliance& a, const SCompliance& b) {
        const auto key = [](const SCompliance& r) {
            // Tests == 0 sorts first, and the overrun is negated so that larger overruns come
            // first. Example: Days 7 with LongestGap 10 gives key -3, which sorts before
            // LongestGap 8 with key -1.
            return std::make_tuple(r.Days > 0 ? 0 : 1, r.Tests == 0 ? 0 : 1, -(r.LongestGap - r.Days));
        };
        if (key(a) != key(b)) {
            return key(a) < key(b);
        }
        return a.IdCode < b.IdCode;
    });
    return rows;
}

std::vector<CDbReport::SHandling> CDbReport::Handling(const SReportFilter& filter, EGroup group) {
    // The constant 0 makes the all-alarms grouping a single group whose k is 0.
    const char* key = group == EGroup::Type ? "a.AlarmType" : group == EGroup::Lift ? "a.IdCode" : "0";
    // Nearest rank: the median is the value of rank ceil(n/2), the 90th percentile of ceil(0.9 n).
    auto ranked = [](const char* column) {
        // Rows with a NULL time are left out, so ranks and n count only the times that exist.
        return std::string("SELECT k, ") + column + " AS v, ROW_NUMBER() OVER (PARTITION BY k ORDER BY " +
               column + ") AS rn, COUNT(*) OVER (PARTITION BY k) AS n FROM al WHERE " + column +
               " IS NOT NULL";
    };
    // Integer division gives the ceilings: (n+1)/2 = ceil(n/2) and (9n+9)/10 = ceil(0.9n).
    // Example: n = 11 gives ranks 6 and 10.
    const char* stats = "SELECT k, MAX(CASE WHEN rn = (n + 1) / 2 THEN v END) AS med, "
                        "MAX(CASE WHEN rn = (9 * n + 9) / 10 THEN v END) AS p90, MAX(v) AS worst FROM ";
    // Rows with AlarmStatus 4 are excluded. tot counts every remaining row, and never counts those
    // without an AckTime.
    std::string sql =
        std::string("WITH al AS (SELECT ") + key +
        " AS k, a.AckTime - a.AlarmTime AS ack, a.ExecTime - a.AlarmTime AS fin FROM AlarmInfo a "
        "WHERE a.AlarmTime >= ?1 AND a.AlarmTime < ?2 AND a.AlarmStatus <> 4" +
        AlarmCondition(filter) + "), ra AS (" + ranked("ack") + "), rf AS (" + ranked("fin") + "), sa AS (" +
        stats + "ra GROUP BY k), sf AS (" + stats +
        "rf GROUP BY k), tot AS (SELECT k, COUNT(*) AS n, "
        "SUM(CASE WHEN ack IS NULL THEN 1 ELSE 0 END) AS never FROM al GROUP BY k) "
        "SELECT tot.k, tot.n, tot.never, sa.med, sa.p90, sa.worst, sf.med, sf.p90, sf.worst";
    // MIN picks one IdInfo when several objects share a code; the other groupings get empty text
    // in column 9.
    sql +=
        group == EGroup::Lift ? ", (SELECT MIN(o.IdInfo) FROM ObjectInfo o WHERE o.IdCode = tot.k)" : ", ''";
    // The left joins keep a group whose times are all NULL, and its statistics then read as empty.
    sql += " FROM tot LEFT JOIN sa ON sa.k = tot.k LEFT JOIN sf ON sf.k = tot.k ORDER BY tot.k";
    if (m_db.Engine() == CDbConnection::EEngine::Postgres) {
        // The server has the nearest rank as an aggregate (the first value whose share of the
        // ordered values reaches p): one pass per group instead of two windows.
        sql = std::string("SELECT al.k, COUNT(*), SUM(CASE WHEN al.ack IS NULL THEN 1 ELSE 0 END), "
                          "percentile_disc(0.5) WITHIN GROUP (ORDER BY al.ack), "
                          "percentile_disc(0.9) WITHIN GROUP (ORDER BY al.ack), MAX(al.ack), "
                          "percentile_disc(0.5) WITHIN GROUP (ORDER BY al.fin), "
                          "percentile_disc(0.9) WITHIN GROUP (ORDER BY al.fin), MAX(al.fin)") +
              (group == EGroup::Lift ? ", (SELECT MIN(o.IdInfo) FROM ObjectInfo o WHERE o.IdCode = al.k)"
                                     : ", ''") +
              " FROM (SELECT " + key +
              " AS k, a.AckTime - a.AlarmTime AS ack, a.ExecTime - a.AlarmTime AS fin FROM AlarmInfo a "
              "WHERE a.AlarmTime >= ?1 AND a.AlarmTime < ?2 AND a.AlarmStatus <> 4" +
              AlarmCondition(filter) + ") al GROUP BY al.k ORDER BY al.k";
    }
    CDbStmt stmt = m_db.Prepare(sql);
    BindFilter(stmt, filter);
    std::vector<SHandling> rows;
    while (stmt.Step()) {
        SHandling row;
        // Grouping by All leaves AlarmType at -1 and IdCode empty.
        if (group == EGroup::Type) {
            row.AlarmType = static_cast<int>(stmt.Int(0));
        } else if (group == EGroup::Lift) {
            row.IdCode = stmt.Text(0);
        }
        row.Count = stmt.Int(1);
        row.NeverAcknowledged = stmt.Int(2);
        row.AckMedian = Seconds(stmt, 3);
        row.AckP90 = Seconds(stmt, 4);
        row.AckWorst = Seconds(stmt, 5);
        row.FinMedian = Seconds(stmt, 6);
        row.FinP90 = Seconds(stmt, 7);
        row.FinWorst = Seconds(stmt, 8);
        row.IdInfo = stmt.Text(9);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<CDbReport::SActivityDay> CDbReport::Activity(const SReportFilter& filter) {
    const std::string day = DayExpression();
    const std::string sql = "SELECT " + day +
                            ", a.AlarmType, COUNT(*) FROM AlarmInfo a "
                            "WHERE a.AlarmTime >= ?1 AND a.AlarmTime < ?2" +
                            AlarmCondition(filter) + " GROUP BY " + day + ", a.AlarmType ORDER BY 1, 2";
    CDbStmt stmt = m_db.Prepare(sql);
    BindFilter(stmt, filter);
    std::vector<SActivityDay> days;
    while (stmt.Step()) {
        const CDateTime date = CDateTime::FromDays(static_cast<double>(stmt.Int(0)));
        // Rows come ordered by day, so a new day always starts a new entry; days without alarms
        // get none.
        if (days.empty() || !(days.back().Day == date)) {
            days.push_back(SActivityDay{date, {}});
        }
        const std::int64_t type = stmt.Int(1);
        // Every type outside 1 to MAX_TYPE lands in slot 0, so the counts are added rather than
        // assigned.
        days.back().Count[type >= 1 && type <= MAX_TYPE ? static_cast<std::size_t>(type) : 0] += stmt.Int(2);
    }
    return days;
}

std::map<std::string, std::vector<CDateTime>> CDbReport::TestAlarms(const std::vector<std::string>& idCodes,
                                                                    const SReportFilter& filter) {
    std::map<std::string, std::vector<CDateTime>> times;
    // Returns early because an empty IN () list is not valid SQL.
    if (idCodes.empty()) {
        return times;
    }
    std::string sql =
        "SELECT a.IdCode, a.AlarmTime FROM AlarmInfo a WHERE a.AlarmTime >= ?1 AND a.AlarmTime < ?2 "
        "AND a.AlarmType = 6 AND a.IdCode IN (";
    for (std::size_t i = 0; i < idCodes.size(); ++i) {
        // ?1 and ?2 are the period, so n codes take ?3 through ?(n+2).
        sql += (i == 0 ? "?" : ", ?") + std::to_string(i + 3);
    }
    sql += ") ORDER BY a.AlarmTime";
    CDbStmt stmt = m_db.Prepare(sql);
    // The filter's lift and customer are cleared so that BindFilter does not bind its own name
    // over the first code at ?3.
    SReportFilter period = filter;
    period.Lift.clear();
    period.Customer.clear();
    BindFilter(stmt, period);
    for (std::size_t i = 0; i < idCodes.size(); ++i) {
        stmt.Bind(static_cast<int>(i + 3), idCodes[i]);
        // Creates an empty list, so every requested code appears even without a test.
        times[idCodes[i]];
    }
    while (stmt.Step()) {
        // The ORDER BY keeps each code's times ascending.
        times[stmt.Text(0)].push_back(stmt.Date(1));
    }
    return times;
}
