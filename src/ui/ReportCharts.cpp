/*
 * Builds Qt Charts charts from finished report data. All chooses by report kind: one activity
 * chart, one handling chart, or one timeline for each compliance lift that has timeline entries.
 * Each builder starts from NewChart and creates series and axes with new; adding them to the chart
 * gives the chart ownership, and the chart goes to the caller as a unique_ptr. Times reach the
 * axes through ToQt, which works from local time.
 */
#include "ReportCharts.h"

#include "GuiText.h"
#include "Translate.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace ReportCharts {

namespace {

// Days beyond which activity is shown per week: more bars than that cannot be told apart.
constexpr int DAILY_BARS_LIMIT = 62;
// Gaps drawn per lift; a lift with more is broken throughout, which the first already show.
constexpr std::size_t MAX_GAP_LINES = 60;

// Every chart gets the same setup: no animation, the legend at the bottom and 4-pixel margins.
std::unique_ptr<QChart> NewChart(const std::string& title) {
    auto chart = std::make_unique<QChart>();
    chart->setTitle(Gui::Q(title));
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    return chart;
}

// The period ends at midnight after the filter's To day, unless the report was made inside the
// period; then it ends at the making time. For a 1–10 March filter, a report made on 5 March at
// 14:00 ends then, and one made on 12 March ends at 11 March 00:00.
CDateTime PeriodEnd(const SReportData& data) {
    CDateTime end = data.Request.Filter.To.DateOnly().AddDays(1);
    return data.Made < end && data.Request.Filter.From < data.Made ? data.Made : end;
}

} // namespace

// The local time is copied field by field, so parts of a second are dropped.
QDateTime ToQt(const CDateTime& time) {
    const SLocalTime t = time.ToLocal();
    return QDateTime(QDate(t.Year, t.Month, t.Day), QTime(t.Hour, t.Minute, t.Second));
}

std::unique_ptr<QChart> Activity(const SReportData& data) {
    const SReportFilter& filter = data.Request.Filter;
    // The day count includes both ends: 1 March to 31 March gives 31. lround absorbs any fraction
    // in the difference.
    const int days =
        static_cast<int>(std::lround(filter.To.DateOnly().Days() - filter.From.DateOnly().Days())) + 1;
    // A 90-day period exceeds 62, so it uses weeks: (90 + 6) / 7 gives 13 buckets, the last one
    // partial. A 62-day period keeps 62 daily bars.
    const int bucketDays = days > DAILY_BARS_LIMIT ? 7 : 1;
    const int buckets = (days + bucketDays - 1) / bucketDays;
    auto chart =
        NewChart(Text::Tr(bucketDays == 1 ? "IDS_REPORT_CHART_PER_DAY" : "IDS_REPORT_CHART_PER_WEEK"));
    const std::vector<int> types = CReport::ActivityTypes(data.Activity);
    std::vector<std::vector<qreal>> counts(types.size(),
                                           std::vector<qreal>(static_cast<std::size_t>(buckets), 0));
    for (const auto& day : data.Activity) {
        // Each day goes to bucket (day − From) / bucketDays, and days outside the buckets are
        // skipped. Counts are read by type value, one row per type in the order ActivityTypes
        // returns.
        const long index = std::lround(day.Day.Days() - filter.From.DateOnly().Days()) / bucketDays;
        if (index < 0 || index >= buckets) {
            continue;
        }
        for (std::size_t t = 0; t < types.size(); ++t) {
            counts[t][static_cast<std::size_t>(index)] +=
                static_cast<qreal>(day.Count[static_cast<std::size_t>(types[t])]);
        }
    }
    auto* series = new QStackedBarSeries;
    qreal highest = 0;
    std::vector<qreal> totals(static_cast<std::size_t>(buckets), 0);
    for (std::size_t t = 0; t < types.size(); ++t) {
        auto* set = new QBarSet(Gui::Q(CReport::TypeName(types[t])));
        for (std::size_t b = 0; b < counts[t].size(); ++b) {
            *set << counts[t][b];
            totals[b] += counts[t][b];
        }
        series->append(set);
    }
    // Because the bars are stacked, the axis must fit the largest bucket total, not the largest
    // single count.
    for (const qreal total : totals) {
        highest = std::max(highest, total);
    }
    series->setBarWidth(0.8);
    chart->addSeries(series);
    QStringList labels;
    for (int b = 0; b < buckets; ++b) {
        // Each label must differ: the axis keys its categories by text.
        labels << Gui::Q(
            filter.From.DateOnly().AddDays(b * bucketDays).Format(bucketDays == 1 ? "%m-%d" : "%y-%m-%d"));
    }
    auto* x = new QBarCategoryAxis;
    x->append(labels);
    x->setLabelsAngle(-90);
    QFont small = x->labelsFont();
    // Above 40 buckets the date labels shrink to 6.5 points so that they still fit side by side.
    small.setPointSizeF(buckets > 40 ? 6.5 : 8);
    x->setLabelsFont(small);
    auto* y = new QValueAxis;
    // The top is 10 % above the highest total, rounded up, and at least 1 so an empty period still
    // has an axis. A highest total of 45 gives 50 before applyNiceNumbers rounds the range.
    y->setRange(0, std::max<qreal>(1, std::ceil(highest * 1.1)));
    y->setLabelFormat("%d");
    y->applyNiceNumbers();
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    return chart;
}

// Draws tests as points on one hidden band at y = 1, over red lines for every stretch between
// period start, tests and period end that exceeds lift.Days plus GraceDays. With Days 30 and a
// grace of 5, a 36-day stretch is drawn and a 35-day one is not. A lift with Days of 0 or less
// shows no gaps.
std::unique_ptr<QChart> Timeline(const SReportData& data, const CDbReport::SCompliance& lift) {
    auto chart = NewChart(Text::TrF("IDS_REPORT_CHART_TIMELINE", lift.IdCode.c_str(), lift.IdInfo.c_str(),
                                    std::to_string(lift.Days).c_str()));
    const CDateTime start = data.Request.Filter.From.DateOnly();
    const CDateTime end = PeriodEnd(data);
    auto* x = new QDateTimeAxis;
    x->setFormat("MM-dd");
    // The axis runs to midnight after To even when PeriodEnd is earlier, so the time after the
    // report was made stays blank rather than counting as a gap.
    x->setRange(ToQt(start), ToQt(data.Request.Filter.To.DateOnly().AddDays(1)));
    x->setTickCount(9);
    auto* y = new QValueAxis;
    y->setRange(0, 2);
    y->setVisible(false);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);

    const auto found = data.Timelines.find(lift.IdCode);
    const std::vector<CDateTime> none;
    // A lift with no entry gets an empty list, and then only the whole period, start to end, is
    // checked as one stretch.
    const std::vector<CDateTime>& tests = found != data.Timelines.end() ? found->second : none;
    // The gaps first, so that the test points are drawn over them.
    std::vector<CDateTime> marks{start};
    marks.insert(marks.end(), tests.begin(), tests.end());
    marks.push_back(end);
    std::size_t drawn = 0;
    for (std::size_t i = 1; i < marks.size() && drawn < MAX_GAP_LINES; ++i) {
        if (lift.Days <= 0 || marks[i].Days() - marks[i - 1].Days() <= lift.Days + CDbReport::GraceDays()) {
            continue;
        }
        auto* gap = new QLineSeries;
        gap->setName(Gui::Q(Text::Tr("IDS_REPORT_CHART_GAP")));
        QPen pen(QColor(200, 30, 30));
        pen.setWidth(6);
        gap->setPen(pen);
        gap->append(static_cast<qreal>(ToQt(marks[i - 1]).toMSecsSinceEpoch()), 1);
        gap->append(static_cast<qreal>(ToQt(marks[i]).toMSecsSinceEpoch()), 1);
        chart->addSeries(gap);
        gap->attachAxis(x);
        gap->attachAxis(y);
        // Only the first gap keeps its legend entry, so the legend names the gap once.
        if (drawn > 0) {
            for (QLegendMarker* marker : chart->legend()->markers(gap)) {
                marker->setVisible(false);
            }
        }
        ++drawn;
    }
    auto* points = new QScatterSeries;
    points->setName(Gui::Q(Text::Tr("IDS_REPORT_CHART_TEST")));
    points->setMarkerSize(9);
    points->setColor(QColor(20, 110, 40));
    for (const CDateTime& test : tests) {
        points->append(static_cast<qreal>(ToQt(test).toMSecsSinceEpoch()), 1);
    }
    chart->addSeries(points);
    points->attachAxis(x);
    points->attachAxis(y);
    return chart;
}

std::unique_ptr<QChart> Handling(const SReportData& data) {
    auto chart = NewChart(Text::Tr("IDS_REPORT_CHART_ACK"));
    auto* median = new QBarSet(Gui::Q(Text::Tr("IDS_REPORT_CHART_MEDIAN")));
    auto* p90 = new QBarSet(Gui::Q(Text::Tr("IDS_REPORT_CHART_P90")));
    QStringList labels;
    qreal highest = 0;
    for (const auto& row : data.Handling) {
        // Rows with a negative alarm type are left out of the chart.
        if (row.AlarmType < 0) {
            continue;
        }
        labels << Gui::Q(CReport::TypeName(row.AlarmType));
        // A missing value gives a zero bar. Values are divided by 60, so 150 is drawn as 2.5.
        const qreal m = row.AckMedian ? static_cast<qreal>(*row.AckMedian) / 60.0 : 0;
        const qreal p = row.AckP90 ? static_cast<qreal>(*row.AckP90) / 60.0 : 0;
        *median << m;
        *p90 << p;
        highest = std::max({highest, m, p});
    }
    auto* series = new QBarSeries;
    series->append(median);
    series->append(p90);
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(labels);
    auto* y = new QValueAxis;
    // At least 1 so that a chart whose values are all zero still has a usable axis.
    y->setRange(0, std::max<qreal>(1, highest * 1.1));
    y->applyNiceNumbers();
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    return chart;
}

std::vector<std::unique_ptr<QChart>> All(const SReportData& data) {
    std::vector<std::unique_ptr<QChart>> charts;
    // Activity and Handling each give one chart. Compliance gives one per lift with timeline
    // entries, possibly none. A kind not listed here gives an empty vector.
    switch (data.Request.Kind) {
    case EReportKind::Activity:
        charts.push_back(Activity(data));
        break;
    case EReportKind::Handling:
        charts.push_back(Handling(data));
        break;
    case EReportKind::Compliance:
        for (const auto& lift : data.Compliance) {
            if (data.Timelines.count(lift.IdCode) != 0) {
                charts.push_back(Timeline(data, lift));
            }
        }
        break;
    }
    return charts;
}

} // namespace ReportCharts
