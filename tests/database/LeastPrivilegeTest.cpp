// A station on a shared server works with a role that has only row rights: the tables are made
// once by the owner's command, and the station neither makes them nor could drop them. Runs in
// the server pass only.
#include "AlarmSpool.h"
#include "DatabaseFixture.h"
#include "DatabaseMgr.h"
#include "DbException.h"
#include "PgTestServer.h"
#include "Settings.h"

#include <sqlite3.h>

namespace {

struct SStation {
    explicit SStation(CSettings& settings) : mgr(frontEnd, clock) {
        mgr.Init(settings, "Operator");
        mgr.Server().UseServerClock(&clock);
    }
    std::string Boxes() const {
        std::string text;
        for (const auto& box : frontEnd.messageBoxes) {
            text += box.text + "\n";
        }
        return text;
    }
    CRecordingFrontEnd frontEnd;
    CWorkerFakeClock clock;
    CRecordingSink sink;
    CDatabaseMgr mgr;
};

std::int64_t Count(CPgDb& db, const std::string& sql) {
    CDbStmt stmt = db.Prepare(sql);
    return stmt.Step() ? stmt.Int(0) : -1;
}

} // namespace

TEST(LeastPrivilegeTest, AStationWithRowRightsOnlyWorksOnTablesItsOwnerMade) {
    if (!OnServer()) {
        GTEST_SKIP() << "runs in the server pass";
    }
    UseEnglishDictionary();
    CTempDir settingsDir;
    settingsDir.UseAsSettingsFolder();
    CPgTestServer* server = CPgTestServer::Shared();
    ASSERT_NE(server, nullptr);
    const std::string owner = server->NewDatabase("LeastPrivilege");
    ASSERT_FALSE(owner.empty()) << server->Reason();
    CPgDb admin;
    ASSERT_EQ(admin.Open(owner), SQLITE_OK) << admin.LastError();
    admin.Exec("CREATE ROLE mora_station LOGIN");
    CSettings settings;
    settings.DatabaseUrl = owner + " user=mora_station";

    // On the empty database the station refuses to start, says what to do, and makes nothing.
    SStation early(settings);
    EXPECT_FALSE(early.mgr.Start(&early.sink));
    EXPECT_NE(early.Boxes().find("mora --init-database"), std::string::npos) << early.Boxes();
    EXPECT_FALSE(admin.HasTable("AlarmInfo"));

    // The owner's command makes the schema; a second run finds it complete.
    std::vector<std::string> report;
    ASSERT_EQ(CDatabaseMgr::InitDatabase(owner, report), 0) << report.back();
    EXPECT_EQ(report.size(), 9u + 9u) << "nine tables and nine indexes";
    report.clear();
    ASSERT_EQ(CDatabaseMgr::InitDatabase(owner, report), 0);
    EXPECT_NE(report.at(0).find("complete"), std::string::npos) << report.at(0);

    // Without its rights on the rows the station names the one it lacks.
    SStation unGranted(settings);
    EXPECT_FALSE(unGranted.mgr.Start(&unGranted.sink));
    EXPECT_NE(unGranted.Boxes().find("lacks the right SELECT on the table ObjectInfo"), std::string::npos)
        << unGranted.Boxes();

    admin.Exec("GRANT SELECT, INSERT, UPDATE, DELETE ON ObjectInfo, CustomerInfo, MailInfo, SmsNumberInfo, "
               "AlarmInfo, SupervisionRun, OnCall, Escalation, CustomerReport TO mora_station");
    // A lift overdue for supervision, and an alarm past the purge age.
    admin.Exec("INSERT INTO ObjectInfo (IdCode, IdInfo, Days, LastTestAlarm) VALUES ('2001', 'Lift', 7, 40000)");
    admin.Exec("INSERT INTO AlarmInfo (IdCode, AlarmTime, AlarmStatus) VALUES ('old', 40000, 3)");
    SStation s(settings);
    ASSERT_TRUE(s.mgr.Start(&s.sink)) << s.Boxes();

    // A day of the station: an alarm stored and acknowledged, the hourly run twice.
    CAlarmInfoMsg alarm(MsgKind::UI_ALARM_RECORD, AlarmResult::NEW_ALARM);
    alarm.IdCode = "2001";
    alarm.AlarmSource = CAlarmInfoMsg::ALARMSOURCE_TEL;
    alarm.AlarmType = CAlarmInfoMsg::ALARMTYPE_EMERGENCY_CALL;
    alarm.AlarmStatus = CAlarmInfoMsg::ALARMSTATUS_NEW;
    alarm.AlarmTime = CDateTime::FromLocal(2024, 6, 15, 10, 0, 0);
    bool keep = true;
    s.mgr.Handler().StoreNewAlarm(alarm, keep);
    ASSERT_NE(alarm.PrimaryKey, 0u) << s.Boxes();
    alarm.AlarmStatus = CAlarmInfoMsg::ALARMSTATUS_ACKNOWLEDGED;
    EXPECT_EQ(s.mgr.Handler().AlarmTable().EditAlarmInfo(alarm)->Status, AlarmResult::EDIT_CHANGED);
    for (int hour = 11; hour <= 12; ++hour) {
        s.clock.SetNow(SLocalTime{2024, 6, 15, hour, 0, 0, 0, 0});
        s.mgr.Handler().WriteSpool();
        s.mgr.Handler().CopyRegisterToSpool();
        s.mgr.Handler().CheckTestAlarms();
        s.mgr.Handler().PurgeAlarms();
    }
    EXPECT_TRUE(s.frontEnd.messageBoxes.empty()) << s.Boxes();

    // Read back as the owner: acknowledged, purged, the silent lift's period restarted, and the
    // register copied for the spool.
    EXPECT_EQ(Count(admin, "SELECT AlarmStatus FROM AlarmInfo WHERE PrimaryKey = " +
                               std::to_string(alarm.PrimaryKey)),
              CAlarmInfoMsg::ALARMSTATUS_ACKNOWLEDGED);
    EXPECT_EQ(Count(admin, "SELECT count(*) FROM AlarmInfo WHERE IdCode = 'old'"), 0);
    EXPECT_EQ(Count(admin, "SELECT count(*) FROM ObjectInfo WHERE LastTestAlarm > 40000"), 1);
    CAlarmSpool spool;
    ASSERT_TRUE(spool.Open(settingsDir.Path() + "/" + CAlarmSpool::FILE_NAME));
    CObjectInfoMsg copied;
    EXPECT_TRUE(spool.FindObject("2001", false, copied));

    // The shared log cannot be dropped or emptied through a station's connection.
    EXPECT_THROW(s.mgr.Connection().Exec("DROP TABLE AlarmInfo"), CDbException);
    EXPECT_THROW(s.mgr.Connection().Exec("TRUNCATE AlarmInfo"), CDbException);
    EXPECT_TRUE(admin.HasTable("AlarmInfo"));
}
