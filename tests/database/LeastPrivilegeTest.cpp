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

std::string Boxes(const CRecordingFrontEnd& frontEnd) {
    std::string text;
    for (const auto& box : frontEnd.messageBoxes) {
        text += box.text + "\n";
    }
    return text;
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
    {
        CRecordingFrontEnd frontEnd;
        CWorkerFakeClock clock;
        CDatabaseMgr station(frontEnd, clock);
        station.Init(settings, "Operator");
        CRecordingSink sink;
        EXPECT_FALSE(station.Start(&sink));
        EXPECT_NE(Boxes(frontEnd).find("mora --init-database"), std::string::npos) << Boxes(frontEnd);
        EXPECT_FALSE(admin.HasTable("AlarmInfo"));
    }

    // The owner's command makes the schema; a second run finds it complete.
    std::vector<std::string> report;
    ASSERT_EQ(CDatabaseMgr::InitDatabase(owner, report), 0) << report.back();
    EXPECT_EQ(report.size(), 5u + 8u) << "five tables and eight indexes";
    report.clear();
    ASSERT_EQ(CDatabaseMgr::InitDatabase(owner, report), 0);
    EXPECT_NE(report.at(0).find("complete"), std::string::npos) << report.at(0);

    // Without its rows' rights the station names the right it lacks; with them it starts.
    {
        CRecordingFrontEnd frontEnd;
        CWorkerFakeClock clock;
        CDatabaseMgr station(frontEnd, clock);
        station.Init(settings, "Operator");
        CRecordingSink sink;
        EXPECT_FALSE(station.Start(&sink));
        EXPECT_NE(Boxes(frontEnd).find("lacks the right SELECT on the table ObjectInfo"), std::string::npos)
            << Boxes(frontEnd);
    }
    admin.Exec("GRANT SELECT, INSERT, UPDATE, DELETE ON ObjectInfo, CustomerInfo, MailInfo, SmsNumberInfo, "
               "AlarmInfo TO mora_station");
    // Overdue for supervision, and an alarm past the purge age.
    admin.Exec("INSERT INTO ObjectInfo (IdCode, IdInfo, Days, LastTestAlarm) VALUES ('2001', 'Lift 2001', 7, 40000)");
    admin.Exec("INSERT INTO AlarmInfo (IdCode, AlarmTime, AlarmStatus) VALUES ('old', 40000, 3)");

    CRecordingFrontEnd frontEnd;
    CWorkerFakeClock clock;
    CDatabaseMgr station(frontEnd, clock);
    station.Init(settings, "Operator");
    CRecordingSink sink;
    ASSERT_TRUE(station.Start(&sink)) << Boxes(frontEnd);
    clock.SetNow(SLocalTime{2024, 6, 15, 10, 0, 0, 0, 0});

    // A whole day of the station: an alarm stored and acknowledged, the hourly run twice.
    auto alarm = std::make_unique<CAlarmInfoMsg>(MsgKind::UI_ALARM_RECORD, AlarmResult::NEW_ALARM);
    alarm->IdCode = "2001";
    alarm->AlarmSource = CAlarmInfoMsg::ALARMSOURCE_TEL;
    alarm->AlarmType = CAlarmInfoMsg::ALARMTYPE_EMERGENCY_CALL;
    alarm->AlarmStatus = CAlarmInfoMsg::ALARMSTATUS_NEW;
    alarm->AlarmTime = CDateTime::FromLocal(2024, 6, 15, 10, 0, 0);
    bool keep = true;
    station.Handler().StoreNewAlarm(*alarm, keep);
    ASSERT_NE(alarm->PrimaryKey, 0u) << Boxes(frontEnd);
    alarm->AlarmStatus = CAlarmInfoMsg::ALARMSTATUS_ACKNOWLEDGED;
    alarm->AckOperator = "Operator";
    EXPECT_EQ(station.Handler().AlarmTable().EditAlarmInfo(*alarm)->Status, AlarmResult::EDIT_CHANGED);
    for (int hour = 11; hour <= 12; ++hour) {
        clock.SetNow(SLocalTime{2024, 6, 15, hour, 0, 0, 0, 0});
        station.Handler().WriteSpool();
        station.Handler().CopyRegisterToSpool();
        station.Handler().CheckTestAlarms();
        station.Handler().PurgeAlarms();
    }
    EXPECT_TRUE(frontEnd.messageBoxes.empty()) << Boxes(frontEnd);

    // Read back as the owner: the alarm acknowledged, the old one purged, the silent lift's
    // period restarted; and the register copied for the spool.
    CDbStmt stored = admin.Prepare("SELECT AlarmStatus FROM AlarmInfo WHERE PrimaryKey = ?1");
    stored.Bind(1, static_cast<std::int64_t>(alarm->PrimaryKey));
    ASSERT_TRUE(stored.Step());
    EXPECT_EQ(stored.Int(0), CAlarmInfoMsg::ALARMSTATUS_ACKNOWLEDGED);
    CDbStmt old = admin.Prepare("SELECT count(*) FROM AlarmInfo WHERE IdCode = 'old'");
    ASSERT_TRUE(old.Step());
    EXPECT_EQ(old.Int(0), 0);
    CDbStmt restarted = admin.Prepare("SELECT LastTestAlarm > 40000 FROM ObjectInfo WHERE IdCode = '2001'");
    ASSERT_TRUE(restarted.Step());
    EXPECT_EQ(restarted.Int(0), 1);
    CAlarmSpool spool;
    ASSERT_TRUE(spool.Open(settingsDir.Path() + "/" + CAlarmSpool::FILE_NAME));
    CObjectInfoMsg copied(MsgKind::DB_OBJECT_ADD);
    EXPECT_TRUE(spool.FindObject("2001", false, copied));

    // The shared log cannot be dropped or emptied through a station's connection.
    EXPECT_THROW(station.Connection().Exec("DROP TABLE AlarmInfo"), CDbException);
    EXPECT_THROW(station.Connection().Exec("TRUNCATE AlarmInfo"), CDbException);
    EXPECT_TRUE(admin.HasTable("AlarmInfo"));
}
