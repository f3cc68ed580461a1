/*
 * Checks the figures CDbReport computes from a fixed month of alarms. SetUpJune stores four lifts
 * and their test, voice, test-failure and emergency alarms through the fixture handler's object
 * and alarm tables. Each test then builds a CDbReport on the same database and compares
 * Compliance, Handling, Activity and TestAlarms with figures worked out by hand. It also compares
 * Check's messages for bad filters. Every filter starts from JuneFilter, which covers 1 to 30 June
 * 2024.
 */
#include "DatabaseFixture.h"

#include "DbReport.h"
#include "DbResults.h"

#include <cmath>

namespace {

// The defaults give local midnight, so June(30) is the start of 30 June. The expected 30-day
// periods and the "3683 days" message show that the report still counts the To day in full.
CDateTime June(int day, int hour = 0, int minute = 0, int second = 0) {
    return CDateTime::FromLocal(2024, 6, day, hour, minute, second);
}

class ReportTest : public DatabaseTest {
protected:
    // A Days of 0 leaves the lift unsupervised, as L3 shows by having no coverage. A failed add
    // fails the helper fatally rather than going on with a missing lift.
    void AddLift(const std::string& idCode, int days, const std::string& customer) {
        auto object = MakeObject(idCode);
        object->Days = static_cast<std::uint16_t>(days);
        object->Customer = customer;
        ASSERT_EQ(m_handler->ObjectTable().AddObjectInfo(*object)->Status, ObjectResult::ADD_DONE);
    }
    // An alarm handled after ackSeconds and finished after finSeconds (negative: not yet).
    void AddHandled(const std::string& idCode, std::uint8_t type, const CDateTime& time, int ackSeconds,
                    int finSeconds) {
        // AddDays takes fractions of a day, so 600 seconds become 600/86400 days. The finish step
        // comes after the acknowledgement, so FINISHED replaces ACKNOWLEDGED whenever both are
        // given.
        auto alarm = MakeAlarm(idCode, type, CAlarmInfoMsg::ALARMSTATUS_NEW, time);
        if (ackSeconds >= 0) {
            alarm->AlarmStatus = CAlarmInfoMsg::ALARMSTATUS_ACKNOWLEDGED;
            alarm->AckTime = time.AddDays(ackSeconds / 86400.0);
            alarm->AckOperator = "Anna";
        }
        if (finSeconds >= 0) {
            alarm->AlarmStatus = CAlarmInfoMsg::ALARMSTATUS_FINISHED;
            alarm->ExecTime = time.AddDays(finSeconds / 86400.0);
            alarm->ExecOperator = "Anna";
        }
        ASSERT_EQ(m_handler->AlarmTable().AddAlarmInfo(*alarm)->Status, AlarmResult::ADD_STORED);
    }
    void AddTest(const std::string& idCode, const CDateTime& time) {
        // Successful tests are stored with INFO status. The total Handling figure counts 8 alarms,
        // not 20, so these tests stay out of it.
        AddAlarm(idCode, CAlarmInfoMsg::ALARMTYPE_TEST, CAlarmInfoMsg::ALARMSTATUS_INFO, time);
    }

    // June 2024: L1 tests every three days but for a gap of ten, with two missed tests and five
    // voice alarms; L2 sends nothing; L3 is not supervised; L4 tests weekly, on time.
    void SetUpJune() {
        AddLift("L1", 3, "Acme");
        AddLift("L2", 3, "Acme");
        AddLift("L3", 0, "Bolt");
        AddLift("L4", 7, "Bolt");
        // This test and the 2 July one fall outside June. TestAlarms therefore returns 8 for L1,
        // not 10.
        AddTest("L1", CDateTime::FromLocal(2024, 5, 31, 6)); // before the period
        for (int day : {1, 4, 7, 17, 20, 23, 26, 29}) {
            AddTest("L1", June(day, 6));
        }
        AddTest("L1", CDateTime::FromLocal(2024, 7, 2, 6)); // after it
        for (int day : {5, 12, 19, 26}) {
            AddTest("L4", June(day));
        }
        // The voice alarms are sorted by ack time, so the median is the third of five (180). The
        // 90th percentile is the fifth, since ceil(0.9 × 5) = 5, giving 600. The finish times give
        // 500 and 3600 the same way.
        const int ack[] = {60, 120, 180, 240, 600};
        const int fin[] = {300, 400, 500, 600, 3600};
        for (int i = 0; i < 5; ++i) {
            AddHandled("L1", CAlarmInfoMsg::ALARMTYPE_VOICE, June(10, 10 + i), ack[i], fin[i]);
        }
        // One failure is acknowledged after an hour and never finished, the other is never
        // touched. This yields NeverAcknowledged 1, an AckMedian of 3600 and no FinWorst.
        AddHandled("L1", CAlarmInfoMsg::ALARMTYPE_TEST_FAIL, June(11, 8), 3600, -1);
        AddHandled("L1", CAlarmInfoMsg::ALARMTYPE_TEST_FAIL, June(14, 8), -1, -1);
        AddHandled("L4", CAlarmInfoMsg::ALARMTYPE_EMERGENCY_CALL, June(20, 9), 30, 90);
    }

    SReportFilter JuneFilter() const {
        SReportFilter filter;
        filter.From = June(1);
        filter.To = June(30);
        return filter;
    }
};

TEST_F(ReportTest, ComplianceHandlingAndActivityOfAMonthHaveTheExactFigures) {
    SetUpJune();
    CDbReport report(m_db);
    const SReportFilter all = JuneFilter();
    ASSERT_EQ(report.Check(all), "");

    const auto compliance = report.Compliance(all, CDateTime::FromLocal(2024, 7, 5));
    ASSERT_EQ(compliance.size(), 4u);
    EXPECT_EQ(compliance[0].IdCode, "L2"); // supervised, no test at all
    EXPECT_EQ(compliance[0].Tests, 0);
    // L2 never tested, so its gap spans the whole 30-day period. Only its 3 allowed days count as
    // covered: 3/30 = 0.1.
    EXPECT_NEAR(compliance[0].LongestGap, 30.0, 1e-6);
    EXPECT_NEAR(*compliance[0].Covered(), 0.1, 1e-6);
    const auto& l1 = compliance[1];
    EXPECT_EQ(l1.IdCode, "L1");
    EXPECT_EQ(l1.Customer, "Acme");
    EXPECT_EQ(l1.Tests, 8);
    EXPECT_EQ(l1.Missed, 2);
    EXPECT_NEAR(l1.LongestGap, 10.0, 1e-6);
    EXPECT_EQ(l1.GapFrom.Format("%Y-%m-%d %H:%M"), "2024-06-07 06:00");
    EXPECT_EQ(l1.GapTo.Format("%Y-%m-%d %H:%M"), "2024-06-17 06:00");
    // The 7 to 17 June gap is 10 days, less the 3 allowed, which leaves 7 uncovered days out of
    // 30. L1's other gaps stay within 3 days: 31 May to 1 June, and 29 June to the end of the
    // 30th.
    EXPECT_NEAR(*l1.Covered(), 1.0 - 7.0 / 30.0, 1e-6);
    EXPECT_EQ(compliance[2].IdCode, "L4");
    EXPECT_EQ(compliance[2].Tests, 4);
    EXPECT_NEAR(compliance[2].LongestGap, 7.0, 1e-6);
    EXPECT_NEAR(*compliance[2].Covered(), 1.0, 1e-9);
    // The expected order is by ascending coverage (0.1, 0.767, 1.0), with the unsupervised lift
    // last.
    EXPECT_EQ(compliance[3].IdCode, "L3"); // not supervised: last, no coverage
    EXPECT_FALSE(compliance[3].Covered().has_value());

    // A period that is not over yet ends now: L4's last gap runs from 26 June to 28 June noon.
    const auto running = report.Compliance(all, June(28, 12));
    EXPECT_NEAR(running[2].PeriodDays, 27.5, 1e-6);

    const auto byType = report.Handling(all, CDbReport::EGroup::Type);
    ASSERT_EQ(byType.size(), 3u);
    EXPECT_EQ(byType[0].AlarmType, CAlarmInfoMsg::ALARMTYPE_VOICE);
    EXPECT_EQ(byType[0].Count, 5);
    EXPECT_EQ(byType[0].NeverAcknowledged, 0);
    EXPECT_EQ(byType[0].AckMedian, 180);
    EXPECT_EQ(byType[0].AckP90, 600);
    EXPECT_EQ(byType[0].AckWorst, 600);
    EXPECT_EQ(byType[0].FinMedian, 500);
    EXPECT_EQ(byType[0].FinP90, 3600);
    EXPECT_EQ(byType[1].AlarmType, CAlarmInfoMsg::ALARMTYPE_TEST_FAIL);
    EXPECT_EQ(byType[1].Count, 2);
    EXPECT_EQ(byType[1].NeverAcknowledged, 1);
    EXPECT_EQ(byType[1].AckMedian, 3600);
    EXPECT_FALSE(byType[1].FinWorst.has_value());
    EXPECT_EQ(byType[2].AlarmType, CAlarmInfoMsg::ALARMTYPE_EMERGENCY_CALL);
    const auto total = report.Handling(all, CDbReport::EGroup::All);
    ASSERT_EQ(total.size(), 1u);
    EXPECT_EQ(total[0].Count, 8); // the successful tests need no handling
    EXPECT_EQ(total[0].AckMedian, 180);
    // Pooled ack times sorted are 30, 60, 120, 180, 240, 600, 3600. The median is the fourth
    // (180), and ceil(0.9 × 7) = 7 picks 3600.
    EXPECT_EQ(total[0].AckP90, 3600);
    const auto byLift = report.Handling(all, CDbReport::EGroup::Lift);
    ASSERT_EQ(byLift.size(), 2u);
    EXPECT_EQ(byLift[0].IdCode, "L1");
    EXPECT_EQ(byLift[0].IdInfo, "Lift L1");
    // L1 has 5 voice alarms plus 2 failures. L4's only handled alarm, the emergency call, gives
    // its worst ack of 30.
    EXPECT_EQ(byLift[0].Count, 7);
    EXPECT_EQ(byLift[1].AckWorst, 30);

    const auto days = report.Activity(all);
    // There are 11 test days (L1 and L4 share the 26th), plus the 10th, 11th and 14th. The total
    // is 8 + 4 + 5 + 2 + 1 = 20 alarms.
    ASSERT_EQ(days.size(), 14u);
    std::int64_t sum = 0;
    for (const auto& day : days) {
        sum += day.Total();
    }
    EXPECT_EQ(sum, 20);
    EXPECT_EQ(days.front().Day.Format("%Y-%m-%d"), "2024-06-01");
    const auto june10 =
        std::find_if(days.begin(), days.end(), [](const auto& d) { return d.Day == June(10); });
    ASSERT_NE(june10, days.end());
    EXPECT_EQ(june10->Count[CAlarmInfoMsg::ALARMTYPE_VOICE], 5);
    // Sorted days are 1, 4, 5, 7, 10, 11, 12, 14, 17, 19, 20, 23, 26, 29, so index 12 is the 26th,
    // which holds the L1 and L4 tests.
    EXPECT_EQ(days[12].Day, June(26));
    EXPECT_EQ(days[12].Count[CAlarmInfoMsg::ALARMTYPE_TEST], 2);

    const auto timelines = report.TestAlarms({"L1", "L2", "L4"}, all);
    EXPECT_EQ(timelines.at("L1").size(), 8u);
    // A requested lift without tests still gets a key, or at() would throw.
    EXPECT_TRUE(timelines.at("L2").empty());
    EXPECT_EQ(timelines.at("L4").back(), June(26));
}

TEST_F(ReportTest, FiltersNarrowTheReportAndBadFiltersAreRefused) {
    SetUpJune();
    CDbReport report(m_db);
    SReportFilter bolt = JuneFilter();
    bolt.Customer = "Bolt";
    // Bolt has L3 and L4. The supervised L4 comes before the unsupervised L3.
    const auto compliance = report.Compliance(bolt, June(30, 23));
    ASSERT_EQ(compliance.size(), 2u);
    EXPECT_EQ(compliance[0].IdCode, "L4");
    const auto byType = report.Handling(bolt, CDbReport::EGroup::Type);
    ASSERT_EQ(byType.size(), 1u);
    EXPECT_EQ(byType[0].AlarmType, CAlarmInfoMsg::ALARMTYPE_EMERGENCY_CALL);
    SReportFilter one = JuneFilter();
    one.Lift = "L1";
    EXPECT_EQ(report.Compliance(one, June(30)).size(), 1u);
    // L1's 11 days are its 8 test days plus the 10th, 11th and 14th.
    EXPECT_EQ(report.Activity(one).size(), 11u);

    SReportFilter bad = JuneFilter();
    bad.To = CDateTime::FromLocal(2024, 5, 31);
    EXPECT_NE(report.Check(bad).find("before"), std::string::npos) << report.Check(bad);
    bad = JuneFilter();
    bad.From = CDateTime::FromLocal(2014, 6, 1);
    // 1 June 2014 to 1 June 2024 is 3650 days plus 3 leap days, i.e. 3653. To 30 June adds 29, and
    // counting the To day makes 3683.
    EXPECT_NE(report.Check(bad).find("3683 days"), std::string::npos) << report.Check(bad);
    bad = JuneFilter();
    bad.Lift = "NOPE";
    EXPECT_NE(report.Check(bad).find("NOPE"), std::string::npos);
    bad = JuneFilter();
    bad.Customer = "Nobody";
    EXPECT_NE(report.Check(bad).find("Nobody"), std::string::npos);
    // One day is a period; an empty log gives empty figures, not an error.
    SReportFilter day = JuneFilter();
    // From and To are both set to one day, with no alarms stored in 2025.
    day.To = day.From = CDateTime::FromLocal(2025, 1, 1);
    EXPECT_EQ(report.Check(day), "");
    EXPECT_TRUE(report.Activity(day).empty());
    EXPECT_TRUE(report.Handling(day, CDbReport::EGroup::All).empty());
}

} // namespace
