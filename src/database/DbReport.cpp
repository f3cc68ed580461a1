#include "DbReport.h"

#include "DatabaseHandler.h"
#include "DbConnection.h"
#include "Translate.h"

#include <algorithm>
#include <cmath>

namespace {

// Seconds of a span of days, rounded: day counts carry float noise.
std::optional<std::int64_t> Seconds(const CDbStmt& stmt, int column) {
    if (stmt.IsNull(column)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(std::llround(stmt.Double(column) * 86400.0));
}

// The parameters every report statement shares: ?1 the period's start, ?2 its end (the
// midnight after To), ?3 the lift or customer when the filter names one.
void BindFilter(CDbStmt& stmt, const SReportFilter& filter) {
    stmt.Bind(1, filter.From.DateOnly().Days());
    stmt.Bind(2, filter.To.DateOnly().AddDays(1).Days());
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

double CDbReport::GraceDays() {
    return CDatabaseHandler::SUPERVISION_GRACE_HOURS / 24.0;
}

std::optional<double> CDbReport::SCompliance::Covered() const {
    if (Days <= 0 || PeriodDays <= 0) {
        return std::nullopt;
    }
    return std::clamp(1.0 - Uncovered / PeriodDays, 0.0, 1.0);
}

std::int64_t CDbReport::SActivityDay::Total() const {
    std::int64_t total = 0;
    for (const std::int64_t n : Count) {
        total += n;
    }
    return total;
}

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

std::string CDbReport::DayExpression() const {
    // SQLite's cast drops the fraction (the day counts are positive); the server's would round.
    return m_db.Engine() == CDbConnection::EEngine::Postgres ? "CAST(floor(a.AlarmTime) AS BIGINT)"
                                                             : "CAST(a.AlarmTime AS INTEGER)";
}

std::string CDbReport::Check(const SReportFilter& filter) {
    if (filter.From.IsNull() || filter.To.IsNull() || filter.To.DateOnly() < filter.From.DateOnly()) {
        return Text::TrF("IDS_REPORT_ERR_EMPTY_PERIOD", DateText(filter.From).c_str(),
                         DateText(filter.To).c_str());
    }
    const long days = std::lround(filter.To.DateOnly().Days() - filter.From.DateOnly().Days()) + 1;
    if (days > MAX_PERIOD_DAYS) {
        return Text::TrF("IDS_REPORT_ERR_LONG_PERIOD", std::to_string(days).c_str(),
                         std::to_string(MAX_PERIOD_DAYS).c_str());
    }
    if (!filter.Lift.empty() && !filter.Customer.empty()) {
        return Text::Tr("IDS_REPORT_ERR_LIFT_AND_CUSTOMER");
    }
    if (!filter.Lift.empty()) {
        CDbStmt stmt = m_db.Prepare("SELECT 1 FROM ObjectInfo WHERE IdCode = ?1");
        stmt.Bind(1, filter.Lift);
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
    // The gaps run from the period's start over every test alarm to its end, or to now when the
    // period is not over yet: a lift whose tests stopped shows it even without a later test.
    const std::string sql =
        "WITH obj AS (SELECT o.IdCode, o.IdInfo, o.Customer, o.Days FROM ObjectInfo o" +
        ObjectCondition(filter) +
        "), "
        "cnt AS (SELECT a.IdCode, SUM(CASE WHEN a.AlarmType = 6 THEN 1 ELSE 0 END) AS tests, "
        "SUM(CASE WHEN a.AlarmType = 7 THEN 1 ELSE 0 END) AS missed FROM AlarmInfo a "
        "WHERE a.AlarmType IN (6, 7) AND a.AlarmTime >= ?1 AND a.AlarmTime < ?2" +
        AlarmCondition(filter) +
        " GROUP BY a.IdCode), "
        "ev AS (SELECT a.IdCode, a.AlarmTime AS t FROM AlarmInfo a WHERE a.AlarmType = 6 "
        "AND a.AlarmTime >= ?1 AND a.AlarmTime < ?4" +
        AlarmCondition(filter) +
        " UNION ALL SELECT IdCode, CAST(?1 AS DOUBLE PRECISION) FROM obj "
        "UNION ALL SELECT IdCode, CAST(?4 AS DOUBLE PRECISION) FROM obj), "
        "gap AS (SELECT IdCode, t - LAG(t) OVER w AS len, LAG(t) OVER w AS since, t "
        "FROM ev WINDOW w AS (PARTITION BY IdCode ORDER BY t)), "
        "worst AS (SELECT IdCode, len, since, t, "
        "ROW_NUMBER() OVER (PARTITION BY IdCode ORDER BY len DESC, t) AS rn FROM gap WHERE len IS NOT NULL), "
        "unc AS (SELECT g.IdCode, SUM(CASE WHEN obj.Days > 0 AND g.len > obj.Days + CAST(?5 AS DOUBLE "
        "PRECISION) THEN g.len - obj.Days "
        "ELSE 0 END) "
        "AS days FROM gap g JOIN obj ON obj.IdCode = g.IdCode WHERE g.len IS NOT NULL GROUP BY g.IdCode) "
        "SELECT obj.IdCode, obj.IdInfo, obj.Customer, obj.Days, COALESCE(cnt.tests, 0), COALESCE(cnt.missed, "
        "0), "
        "worst.len, worst.since, worst.t, COALESCE(unc.days, 0) FROM obj "
        "LEFT JOIN cnt ON cnt.IdCode = obj.IdCode "
        "LEFT JOIN worst ON worst.IdCode = obj.IdCode AND worst.rn = 1 "
        "LEFT JOIN unc ON unc.IdCode = obj.IdCode "
        "ORDER BY CASE WHEN COALESCE(obj.Days, 0) > 0 THEN 0 ELSE 1 END, "
        "CASE WHEN COALESCE(cnt.tests, 0) = 0 THEN 0 ELSE 1 END, "
        "COALESCE(worst.len, 0) - COALESCE(obj.Days, 0) DESC, obj.IdCode";
    CDateTime end = filter.To.DateOnly().AddDays(1);
    if (now < end) {
        end = std::max(now, filter.From.DateOnly());
    }
    CDbStmt stmt = m_db.Prepare(sql);
    BindFilter(stmt, filter);
    stmt.Bind(4, end.Days());
    stmt.Bind(5, GraceDays());
    std::vector<SCompliance> rows;
    const double period = end.Days() - filter.From.DateOnly().Days();
    while (stmt.Step()) {
        SCompliance row;
        row.IdCode = stmt.Text(0);
        row.IdInfo = stmt.Text(1);
        row.Customer = stmt.Text(2);
        row.Days = static_cast<int>(stmt.Int(3));
        row.Tests = stmt.Int(4);
        row.Missed = stmt.Int(5);
        row.LongestGap = stmt.IsNull(6) ? 0 : stmt.Double(6);
        row.GapFrom = stmt.Date(7);
        row.GapTo = stmt.Date(8);
        row.Uncovered = stmt.Double(9);
        row.PeriodDays = period;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<CDbReport::SHandling> CDbReport::Handling(const SReportFilter& filter, EGroup group) {
    const char* key = group == EGroup::Type ? "a.AlarmType" : group == EGroup::Lift ? "a.IdCode" : "0";
    // Nearest rank: the median is the value of rank ceil(n/2), the 90th percentile of ceil(0.9 n).
    auto ranked = [](const char* column) {
        return std::string("SELECT k, ") + column + " AS v, ROW_NUMBER() OVER (PARTITION BY k ORDER BY " +
               column + ") AS rn, COUNT(*) OVER (PARTITION BY k) AS n FROM al WHERE " + column +
               " IS NOT NULL";
    };
    const char* stats = "SELECT k, MAX(CASE WHEN rn = (n + 1) / 2 THEN v END) AS med, "
                        "MAX(CASE WHEN rn = (9 * n + 9) / 10 THEN v END) AS p90, MAX(v) AS worst FROM ";
    std::string sql =
        std::string("WITH al AS (SELECT ") + key +
        " AS k, a.AckTime - a.AlarmTime AS ack, a.ExecTime - a.AlarmTime AS fin FROM AlarmInfo a "
        "WHERE a.AlarmTime >= ?1 AND a.AlarmTime < ?2 AND a.AlarmStatus <> 4" +
        AlarmCondition(filter) + "), ra AS (" + ranked("ack") + "), rf AS (" + ranked("fin") + "), sa AS (" +
        stats + "ra GROUP BY k), sf AS (" + stats +
        "rf GROUP BY k), tot AS (SELECT k, COUNT(*) AS n, "
        "SUM(CASE WHEN ack IS NULL THEN 1 ELSE 0 END) AS never FROM al GROUP BY k) "
        "SELECT tot.k, tot.n, tot.never, sa.med, sa.p90, sa.worst, sf.med, sf.p90, sf.worst";
    sql +=
        group == EGroup::Lift ? ", (SELECT MIN(o.IdInfo) FROM ObjectInfo o WHERE o.IdCode = tot.k)" : ", ''";
    sql += " FROM tot LEFT JOIN sa ON sa.k = tot.k LEFT JOIN sf ON sf.k = tot.k ORDER BY tot.k";
    CDbStmt stmt = m_db.Prepare(sql);
    BindFilter(stmt, filter);
    std::vector<SHandling> rows;
    while (stmt.Step()) {
        SHandling row;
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
        if (days.empty() || !(days.back().Day == date)) {
            days.push_back(SActivityDay{date, {}});
        }
        const std::int64_t type = stmt.Int(1);
        days.back().Count[type >= 1 && type <= MAX_TYPE ? static_cast<std::size_t>(type) : 0] += stmt.Int(2);
    }
    return days;
}

std::map<std::string, std::vector<CDateTime>> CDbReport::TestAlarms(const std::vector<std::string>& idCodes,
                                                                    const SReportFilter& filter) {
    std::map<std::string, std::vector<CDateTime>> times;
    if (idCodes.empty()) {
        return times;
    }
    std::string sql =
        "SELECT a.IdCode, a.AlarmTime FROM AlarmInfo a WHERE a.AlarmTime >= ?1 AND a.AlarmTime < ?2 "
        "AND a.AlarmType = 6 AND a.IdCode IN (";
    for (std::size_t i = 0; i < idCodes.size(); ++i) {
        sql += (i == 0 ? "?" : ", ?") + std::to_string(i + 3);
    }
    sql += ") ORDER BY a.AlarmTime";
    CDbStmt stmt = m_db.Prepare(sql);
    SReportFilter period = filter;
    period.Lift.clear();
    period.Customer.clear();
    BindFilter(stmt, period);
    for (std::size_t i = 0; i < idCodes.size(); ++i) {
        stmt.Bind(static_cast<int>(i + 3), idCodes[i]);
        times[idCodes[i]];
    }
    while (stmt.Step()) {
        times[stmt.Text(0)].push_back(stmt.Date(1));
    }
    return times;
}
