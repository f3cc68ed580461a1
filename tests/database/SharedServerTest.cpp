// Several stations on one PostgreSQL database: each test starts two database managers, as two
// stations would, on a fresh database of the test server. Runs in the server pass only.
#include "AlarmSpool.h"
#include "DatabaseFixture.h"
#include "DatabaseMgr.h"
#include "DbException.h"
#include "DbSchema.h"
#include "Escalation.h"
#include "PgDb.h"
#include "PgTestServer.h"
#include "Settings.h"
#include "SqliteDb.h"
#include "Translate.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace {

using A = CAlarmInfoMsg;

struct SStation {
    explicit SStation(const std::string& conninfo) : mgr(frontEnd, clock) {
        settings.DatabaseUrl = conninfo;
        settings.TestAlarmFilter = 1;
        mgr.Init(settings, "Operator");
        // The server keeps the test's time, as the station's clock does.
        mgr.Server().UseServerClock(&clock);
    }
    CRecordingFrontEnd frontEnd;
    CWorkerFakeClock clock;
    CSettings settings;
    CRecordingSink sink;
    CDatabaseMgr mgr;
    CDatabaseHandler& Handler() { return mgr.Handler(); }
};

class SharedServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OnServer()) {
            GTEST_SKIP() << "runs in the server pass";
        }
        UseEnglishDictionary();
        m_settingsDir.UseAsSettingsFolder();
        CPgTestServer* server = CPgTestServer::Shared();
        ASSERT_NE(server, nullptr);
        m_conninfo = server->NewDatabase(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_FALSE(m_conninfo.empty()) << server->Reason();
        // The owner makes the tables once (mora --init-database); stations only check them.
        std::vector<std::string> report;
        ASSERT_EQ(CDatabaseMgr::InitDatabase(m_conninfo, report), 0);
        m_a = std::make_unique<SStation>(m_conninfo);
        m_b = std::make_unique<SStation>(m_conninfo);
        // Both start on the database at once.
        std::thread other([this] {
            // The start waits for the handler's thread in real time, as on the test's own thread.
            m_b->clock.AlsoRealIn(std::this_thread::get_id());
            m_startedB = m_b->mgr.Start(&m_b->sink);
        });
        ASSERT_TRUE(m_a->mgr.Start(&m_a->sink)) << Boxes(*m_a);
        other.join();
        ASSERT_TRUE(m_startedB) << Boxes(*m_b);
        for (SStation* s : {m_a.get(), m_b.get()}) {
            s->clock.SetNow(SLocalTime{2024, 6, 15, 10, 0, 0, 0, 0});
        }
    }
    void TearDown() override {
        m_b.reset();
        m_a.reset();
    }
    static std::string Boxes(const SStation& s) {
        std::string text;
        for (const auto& box : s.frontEnd.messageBoxes) {
            text += box.text + "\n";
        }
        return text;
    }
    static std::unique_ptr<CAlarmInfoMsg> Alarm(const std::string& idCode, std::uint8_t type, CDateTime at) {
        auto alarm = std::make_unique<CAlarmInfoMsg>(MsgKind::UI_ALARM_RECORD, AlarmResult::NEW_ALARM);
        alarm->IdCode = idCode;
        alarm->AlarmSource = A::ALARMSOURCE_TEL;
        alarm->AlarmType = type;
        alarm->AlarmStatus = A::ALARMSTATUS_NEW;
        alarm->AlarmTime = at;
        alarm->Text.AddLine("Alarm from " + idCode);
        return alarm;
    }
    static std::vector<std::uint32_t> ListKeys(SStation& s) {
        CAlarmInfoReqMsg request(MsgKind::DB_ALARM_FIND, CAlarmInfoReqMsg::FIND_BY_STATUS);
        request.StatusMask = CAlarmInfoReqMsg::MASK_ALL;
        request.MaxCount = 200;
        std::vector<std::uint32_t> keys;
        auto reply = s.Handler().AlarmTable().FindAlarmInfo(request);
        for (auto* r = reply.get(); r != nullptr; r = r->NextRecord()) {
            if (r->PrimaryKey != 0) {
                keys.push_back(r->PrimaryKey);
            }
        }
        return keys;
    }
    // Waits (really: the server's notification is real) until the station was told that the
    // alarm log changed; true when it was, once.
    static bool ToldOfChange(CRecordingSink& sink, int waitMs = 3000) {
        std::size_t told = 0;
        for (int waited = 0; waited < waitMs && told == 0; waited += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (const MsgPtr& msg : sink.Take()) {
                told += msg->Kind == MsgKind::UI_ALARMS_CHANGED ? 1 : 0;
            }
        }
        return told == 1;
    }
    std::int64_t Count(const std::string& where) {
        CDbStmt stmt = m_a->mgr.Connection().Prepare("SELECT count(*) FROM AlarmInfo WHERE " + where);
        return stmt.Step() ? stmt.Int(0) : -1;
    }

    CTempDir m_settingsDir;
    std::string m_conninfo;
    std::unique_ptr<SStation> m_a;
    std::unique_ptr<SStation> m_b;
    bool m_startedB = false;
};

} // namespace

TEST_F(SharedServerTest, AnAlarmStoredByOneStationReachesTheOtherStationsList) {
    ASSERT_TRUE(m_a->mgr.OnServer());
    auto object = std::make_unique<CObjectInfoMsg>(MsgKind::DB_OBJECT_ADD);
    object->IdCode = "1001";
    object->IdInfo = "Lift 1001";
    ASSERT_EQ(m_b->Handler().ObjectTable().AddObjectInfo(*object)->Status, ObjectResult::ADD_DONE);
    m_a->sink.Take();
    m_b->sink.Take();

    // The register is shared: the object station B added is found by station A's intake.
    auto alarm = Alarm("1001", A::ALARMTYPE_EMERGENCY_CALL, CDateTime::FromLocal(2024, 6, 15, 10, 0, 0));
    bool keep = true;
    m_a->Handler().StoreNewAlarm(*alarm, keep);
    ASSERT_TRUE(keep);
    ASSERT_NE(alarm->PrimaryKey, 0u) << Boxes(*m_a);
    EXPECT_EQ(alarm->IdInfo, "Lift 1001");

    // B is told within a second or so, and its list then holds the alarm; A is not told of its own.
    EXPECT_TRUE(ToldOfChange(m_b->sink));
    EXPECT_EQ(ListKeys(*m_b), std::vector<std::uint32_t>{alarm->PrimaryKey});

    // A status change by B reaches A the same way.
    alarm->AlarmStatus = A::ALARMSTATUS_ACKNOWLEDGED;
    alarm->AckOperator = "Bea";
    alarm->AckTime = CDateTime::FromLocal(2024, 6, 15, 10, 1, 0);
    EXPECT_EQ(m_b->Handler().AlarmTable().EditAlarmInfo(*alarm)->Status, AlarmResult::EDIT_CHANGED);
    EXPECT_TRUE(ToldOfChange(m_a->sink));
    EXPECT_FALSE(ToldOfChange(m_b->sink, 300)) << "a station is not told of its own change";
    EXPECT_EQ(Count("AlarmStatus = 2 AND AckOperator = 'Bea'"), 1);

    // Keys come from the server's identity column: a deleted newest key is never given again.
    CAlarmInfoReqMsg del(MsgKind::DB_ALARM_DELETE, CAlarmInfoReqMsg::DELETE_BY_KEY);
    del.PrimaryKey = alarm->PrimaryKey;
    EXPECT_EQ(m_b->Handler().AlarmTable().DeleteAlarmInfo(del)->Status, AlarmResult::DELETE_DONE);
    auto next = Alarm("1001", A::ALARMTYPE_EMERGENCY_CALL, CDateTime::FromLocal(2024, 6, 15, 10, 2, 0));
    EXPECT_EQ(m_a->Handler().AlarmTable().AddAlarmInfo(*next)->Status, AlarmResult::ADD_STORED);
    EXPECT_GT(next->PrimaryKey, alarm->PrimaryKey);
}

TEST_F(SharedServerTest, ASilentLiftRaisesOneFailureAndTwinTestAlarmsAreFilteredOnce) {
    // Each station's first supervision run only arms it.
    m_a->Handler().CheckTestAlarms();
    m_b->Handler().CheckTestAlarms();
    auto object = std::make_unique<CObjectInfoMsg>(MsgKind::DB_OBJECT_ADD);
    object->IdCode = "2002";
    object->Days = 1;
    object->LastTestAlarm = CDateTime::FromLocal(2024, 6, 10, 8, 0, 0);
    ASSERT_EQ(m_a->Handler().ObjectTable().AddObjectInfo(*object)->Status, ObjectResult::ADD_DONE);

    // Both stations' hourly runs at the same moment: one failure alarm.
    std::thread other([this] { m_b->Handler().CheckTestAlarms(); });
    m_a->Handler().CheckTestAlarms();
    other.join();
    EXPECT_EQ(Count("AlarmType = 7 AND IdCode = '2002'"), 1);

    // The lift's test alarm reaches both stations within the same second (two modems): the
    // 40-minute filter keeps one.
    const CDateTime at = CDateTime::FromLocal(2024, 6, 15, 11, 0, 0);
    auto first = Alarm("2002", A::ALARMTYPE_TEST, at);
    auto second = Alarm("2002", A::ALARMTYPE_TEST, at.AddMinutes(0.01));
    bool keepFirst = true;
    bool keepSecond = true;
    std::thread twin([&] { m_b->Handler().StoreNewAlarm(*second, keepSecond); });
    m_a->Handler().StoreNewAlarm(*first, keepFirst);
    twin.join();
    EXPECT_NE(keepFirst, keepSecond);
    EXPECT_EQ(Count("AlarmType = 6 AND IdCode = '2002'"), 1);
    for (SStation* s : {m_a.get(), m_b.get()}) {
        EXPECT_TRUE(s->frontEnd.messageBoxes.empty()) << Boxes(*s);
    }
}

TEST_F(SharedServerTest, AlarmsThatArriveWhileTheServerIsAwayAreKeptAndWrittenOnceWhenItIsBack) {
    for (SStation* s : {m_a.get(), m_b.get()}) {
        auto* server = dynamic_cast<CPgDb*>(&s->mgr.Connection());
        ASSERT_NE(server, nullptr);
        server->SetReconnectInterval(0);
    }
    auto object = std::make_unique<CObjectInfoMsg>(MsgKind::DB_OBJECT_ADD);
    object->IdCode = "3003";
    object->IdInfo = "Lift 3003";
    object->MailAddrTech = "tech@example.org";
    object->Days = 7;
    ASSERT_EQ(m_b->Handler().ObjectTable().AddObjectInfo(*object)->Status, ObjectResult::ADD_DONE);
    m_a->Handler().CopyRegisterToSpool();
    auto alarm = [](const char* idCode, std::uint8_t type, int minute) {
        return Alarm(idCode, type, CDateTime::FromLocal(2024, 6, 15, 10, minute, 0));
    };
    auto first = alarm("3003", A::ALARMTYPE_P100, 1);
    bool keep = true;
    m_a->Handler().StoreNewAlarm(*first, keep);
    ASSERT_NE(first->PrimaryKey, 0u);
    m_a->sink.Take();

    CPgTestServer::Shared()->Stop();
    // While it is away, alarms are kept on this PC: still found in the register copy, so shown
    // and forwarded with the lift's name and recipients; the operator is told once.
    auto away1 = alarm("3003", A::ALARMTYPE_P100, 2);
    auto away2 = alarm("3003", A::ALARMTYPE_TEST, 3);
    auto away3 = alarm("9999", A::ALARMTYPE_P100, 4);
    for (CAlarmInfoMsg* a : {away1.get(), away2.get(), away3.get()}) {
        keep = true;
        m_a->Handler().StoreNewAlarm(*a, keep);
        EXPECT_TRUE(keep);
        EXPECT_EQ(a->PrimaryKey, 0u);
    }
    EXPECT_EQ(away1->IdInfo, "Lift 3003");
    EXPECT_EQ(away1->MailRecipients, "tech@example.org");
    EXPECT_TRUE(m_a->Handler().ServerAway());
    const std::string awayText = Text::Tr("IDS_DATABASE_SERVER_AWAY");
    ASSERT_FALSE(m_a->frontEnd.paneTexts.empty());
    EXPECT_EQ(m_a->frontEnd.paneTexts.back(), std::make_pair(4, std::string("DB: Server away")));
    std::size_t toldAway = 0;
    for (const auto& line : m_a->frontEnd.systemInfo) {
        toldAway += line.text == awayText ? 1 : 0;
    }
    EXPECT_EQ(toldAway, 1u);
    std::size_t unstored = 0;
    for (const MsgPtr& msg : m_a->sink.Take()) {
        const auto* reply = dynamic_cast<const CDatabaseMsg*>(msg.get());
        unstored += reply != nullptr && reply->Status == AlarmResult::ADD_ERROR ? 1 : 0;
    }
    EXPECT_EQ(unstored, 3u) << "each kept alarm is shown as not (yet) stored";
    CSqliteDb spool;
    ASSERT_EQ(spool.Open(CDbSchema::FileInFolder(m_settingsDir.Path(), CAlarmSpool::FILE_NAME), false), SQLITE_OK);
    auto spoolCount = [&spool] {
        CDbStmt stmt = spool.Prepare("SELECT count(*) FROM AlarmInfo");
        return stmt.Step() ? stmt.Int(0) : -1;
    };
    EXPECT_EQ(spoolCount(), 3) << "kept on disk, not only in memory";

    ASSERT_NE(CPgTestServer::Shared(), nullptr);
    // A station that died after writing the first kept alarm, before taking it out of its spool:
    // the server has it already.
    try {
        // B finds its old connection dead with this statement and connects again with the next.
        m_b->mgr.Connection().Exec("SELECT 1");
    } catch (const CDbException&) {
    }
    auto written = alarm("3003", A::ALARMTYPE_P100, 2);
    ASSERT_EQ(m_b->Handler().AlarmTable().AddAlarmInfo(*written)->Status, AlarmResult::ADD_STORED);

    // Back: the kept alarms go first, in order and with their own times, then the new one.
    auto back = alarm("3003", A::ALARMTYPE_P100, 5);
    keep = true;
    m_a->Handler().StoreNewAlarm(*back, keep);
    EXPECT_NE(back->PrimaryKey, 0u) << Boxes(*m_a);
    EXPECT_FALSE(m_a->Handler().ServerAway());
    EXPECT_EQ(Count("IdCode = '3003'"), 4) << "first, the two kept, the new one: none twice";
    EXPECT_EQ(Count("IdCode = '9999'"), 1);
    EXPECT_EQ(spoolCount(), 0);
    const std::string backText = Text::TrF("IDS_DATABASE_SERVER_BACK", "3");
    EXPECT_EQ(m_a->frontEnd.paneTexts.back(), std::make_pair(4, std::string("DB: Server OK")));
    EXPECT_EQ(m_a->frontEnd.systemInfo.back().text, backText);
    std::vector<std::uint32_t> keptKeys;
    for (const MsgPtr& msg : m_a->sink.Take()) {
        const auto* reply = dynamic_cast<const CDatabaseMsg*>(msg.get());
        if (reply == nullptr || reply->Status != AlarmResult::SPOOL_WRITTEN) {
            continue;
        }
        for (auto* a = dynamic_cast<CAlarmInfoMsg*>(msg.get()); a != nullptr; a = a->NextRecord()) {
            keptKeys.push_back(a->PrimaryKey);
        }
    }
    ASSERT_EQ(keptKeys.size(), 3u) << "the list is told which rows are stored now";
    EXPECT_EQ(keptKeys[0], written->PrimaryKey);
    EXPECT_LT(keptKeys[1], keptKeys[2]);
    EXPECT_LT(keptKeys[2], back->PrimaryKey);
    CDbStmt times = m_a->mgr.Connection().Prepare("SELECT AlarmTime FROM AlarmInfo WHERE PrimaryKey = ?1");
    times.Bind(1, static_cast<std::int64_t>(keptKeys[2]));
    ASSERT_TRUE(times.Step());
    EXPECT_EQ(times.Date(0), away3->AlarmTime);
    // The kept test alarm moved the lift's last test alarm, so supervision does not miss it.
    CObjectInfoReqMsg find(MsgKind::DB_OBJECT_FIND, CObjectInfoReqMsg::BY_IDCODE, "3003");
    EXPECT_EQ(m_a->Handler().ObjectTable().FindObjectInfo(find)->LastTestAlarm, away2->AlarmTime);
    EXPECT_FALSE(m_a->mgr.Connection().InTransaction());
}

TEST_F(SharedServerTest, KeptAlarmsAndWhatTheOperatorDidToThemSurviveARestartDuringAnOutage) {
    auto* server = dynamic_cast<CPgDb*>(&m_a->mgr.Connection());
    ASSERT_NE(server, nullptr);
    server->SetReconnectInterval(0);
    auto at = [](int minute) { return CDateTime::FromLocal(2024, 6, 15, 10, minute, 0); };
    auto stored = Alarm("5005", A::ALARMTYPE_P100, at(1));
    auto emergency = Alarm("5005", A::ALARMTYPE_EMERGENCY_CALL, at(2));
    for (CAlarmInfoMsg* a : {stored.get(), emergency.get()}) {
        bool keep = true;
        m_a->Handler().StoreNewAlarm(*a, keep);
        ASSERT_NE(a->PrimaryKey, 0u);
    }

    CPgTestServer::Shared()->Stop();
    auto kept = Alarm("5005", A::ALARMTYPE_P100, at(3));
    auto end = Alarm("5005", A::ALARMTYPE_END_OF_ALARM, at(4));
    for (CAlarmInfoMsg* a : {kept.get(), end.get()}) {
        bool keep = true;
        m_a->Handler().StoreNewAlarm(*a, keep);
        ASSERT_NE(a->SpoolKey, 0u);
    }
    m_a->Handler().CloseEmergencyAlarm(*end);
    // The operator acknowledges the kept alarm and the stored one, as the list sends it.
    auto ack = [](std::uint32_t key, std::uint32_t spoolKey) {
        auto edit = std::make_unique<CAlarmInfoMsg>(MsgKind::DB_ALARM_EDIT);
        edit->ReplyKind = MsgKind::UI_ALARM_RECORD;
        edit->PrimaryKey = key;
        edit->SpoolKey = spoolKey;
        edit->AlarmStatus = A::ALARMSTATUS_ACKNOWLEDGED;
        edit->AckOperator = "Ann";
        edit->AckTime = CDateTime::FromLocal(2024, 6, 15, 10, 5, 0);
        return edit;
    };
    m_a->Handler().ProcessRequest(ack(0, kept->SpoolKey));
    m_a->Handler().ProcessRequest(ack(stored->PrimaryKey, 0));
    const std::vector<MsgPtr> replies = m_a->sink.Take();
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(static_cast<CDatabaseMsg&>(*replies.back()).Status, AlarmResult::EDIT_CHANGED);

    // The station restarts while the server is still away: the list gets the kept alarms.
    m_a.reset();
    m_a = std::make_unique<SStation>(m_conninfo);
    ASSERT_TRUE(m_a->mgr.Start(&m_a->sink));
    std::vector<std::pair<std::uint8_t, std::string>> listed;
    for (const MsgPtr& msg : m_a->sink.Take()) {
        const auto* a = dynamic_cast<const CAlarmInfoMsg*>(msg.get());
        for (; a != nullptr && a->Status == AlarmResult::SPOOL_KEPT; a = a->NextRecord()) {
            listed.emplace_back(a->AlarmStatus, a->AckOperator);
        }
    }
    EXPECT_EQ(listed, (std::vector<std::pair<std::uint8_t, std::string>>{{2, "Ann"}, {1, ""}}));

    // Back: every change reaches the log, in order.
    ASSERT_NE(CPgTestServer::Shared(), nullptr);
    dynamic_cast<CPgDb&>(m_a->mgr.Connection()).SetReconnectInterval(0);
    EXPECT_TRUE(m_a->Handler().WriteSpool());
    EXPECT_EQ(Count("IdCode = '5005' AND AlarmStatus = 2 AND AckOperator = 'Ann'"), 2) << "kept and stored";
    EXPECT_EQ(Count("AlarmType = 8 AND AlarmStatus = 3 AND ExecOperator = 'Maintenance person'"), 1);
    EXPECT_EQ(Count("IdCode = '5005'"), 4);
}

TEST_F(SharedServerTest, AfterAServerRestartTheRefreshSucceedsWithoutAMessageBox) {
    CPgTestServer::Shared()->Stop();
    ASSERT_NE(CPgTestServer::Shared(), nullptr);
    auto alarm = Alarm("6006", A::ALARMTYPE_P100, CDateTime::FromLocal(2024, 6, 15, 10, 1, 0));
    bool keep = true;
    m_b->Handler().StoreNewAlarm(*alarm, keep);
    ASSERT_NE(alarm->PrimaryKey, 0u) << Boxes(*m_b);

    // A's refresh runs on the connection the restart ended: it connects again and reads.
    EXPECT_EQ(ListKeys(*m_a), std::vector<std::uint32_t>{alarm->PrimaryKey});
    EXPECT_TRUE(m_a->frontEnd.messageBoxes.empty()) << Boxes(*m_a);
    // Its listener knows A's new server process, so A's own changes are told apart.
    EXPECT_EQ(m_a->mgr.Listener().OwnPid(), dynamic_cast<CPgDb&>(m_a->mgr.Connection()).BackendPid());
}

// A station stuck with the supervision's lock in an open transaction (its operator has not
// answered a message box, say): the other station's hourly run does not wait for it, and every
// session the stations open carries the time-outs that end such a wait and such a transaction.
TEST_F(SharedServerTest, AStationStuckWithTheSupervisionLockStallsNoOther) {
    m_a->Handler().CheckTestAlarms(); // arms it
    auto object = std::make_unique<CObjectInfoMsg>(MsgKind::DB_OBJECT_ADD);
    object->IdCode = "3003";
    object->Days = 1;
    object->LastTestAlarm = CDateTime::FromLocal(2024, 6, 10, 8, 0, 0);
    ASSERT_EQ(m_a->Handler().ObjectTable().AddObjectInfo(*object)->Status, ObjectResult::ADD_DONE);

    CPgDb stuck;
    ASSERT_EQ(stuck.Open(m_conninfo), 0);
    stuck.Exec("BEGIN");
    stuck.Exec("SELECT pg_advisory_xact_lock(" + std::to_string(CDbSchema::SUPERVISION_LOCK_KEY) + ")");
    m_a->Handler().CheckTestAlarms(); // returns at once, leaving the run to the lock's holder
    EXPECT_EQ(Count("AlarmType = 7 AND IdCode = '3003'"), 0);
    // The test server answers commits before writing them; the station's sessions do not.
    CDbStmt timeouts = stuck.Prepare("SELECT current_setting('lock_timeout'), "
                                     "current_setting('idle_in_transaction_session_timeout'), "
                                     "current_setting('synchronous_commit')");
    ASSERT_TRUE(timeouts.Step());
    EXPECT_EQ(timeouts.Text(0), "10s");
    EXPECT_EQ(timeouts.Text(1), "2min");
    EXPECT_EQ(timeouts.Text(2), "on");

    stuck.Exec("ROLLBACK");
    m_a->Handler().CheckTestAlarms();
    EXPECT_EQ(Count("AlarmType = 7 AND IdCode = '3003'"), 1);
    EXPECT_TRUE(m_a->frontEnd.messageBoxes.empty()) << Boxes(*m_a);
}

// Station A's clock runs 10 minutes ahead of the server's (B's is right): the lift's last test
// alarm, the filter and the purge follow the server, A's operator is told, and a station that
// starts while the supervision runs elsewhere raises the missed test alarms at once.
TEST_F(SharedServerTest, AStationClockAheadMovesNoSharedTimeAndARestartKeepsTheSupervisionAwake) {
    m_a->mgr.Server().UseServerClock(&m_b->clock);
    m_b->clock.SetNow(SLocalTime{2024, 6, 15, 23, 40, 0, 0, 0});
    m_a->clock.SetNow(SLocalTime{2024, 6, 15, 23, 50, 0, 0, 0});
    m_a->Handler().CheckTestAlarms(); // an hourly run: measures the clock, records the run
    ASSERT_FALSE(m_a->frontEnd.systemInfo.empty());
    EXPECT_EQ(m_a->frontEnd.systemInfo.back().text,
              Text::TrF("IDS_DATABASE_CLOCK_DIFFERS", "+10", "2024-06-15 23:50:00", "2024-06-15 23:40:00"));

    auto object = std::make_unique<CObjectInfoMsg>(MsgKind::DB_OBJECT_ADD);
    object->IdCode = "7007";
    object->Days = 3;
    object->LastTestAlarm = CDateTime::FromLocal(2024, 6, 15, 8, 0, 0);
    ASSERT_EQ(m_a->Handler().ObjectTable().AddObjectInfo(*object)->Status, ObjectResult::ADD_DONE);
    auto atA = Alarm("7007", A::ALARMTYPE_TEST, CDateTime::FromLocal(m_a->clock.Now()));
    bool keep = true;
    m_a->Handler().StoreNewAlarm(*atA, keep);
    ASSERT_TRUE(keep);
    CObjectInfoReqMsg find(MsgKind::DB_OBJECT_FIND, CObjectInfoReqMsg::BY_IDCODE, "7007");
    // (Each test clock moves a little on its own while the stations' threads wait.)
    EXPECT_NEAR(m_b->Handler().ObjectTable().FindObjectInfo(find)->LastTestAlarm.Days(),
                CDateTime::FromLocal(2024, 6, 15, 23, 40, 0).Days(), 1.0 / 1440);
    // 41 minutes later on the server: a test alarm of its own at B, not filtered as a twin.
    m_b->clock.SetNow(SLocalTime{2024, 6, 16, 0, 21, 0, 0, 0});
    m_a->clock.SetNow(SLocalTime{2024, 6, 16, 0, 31, 0, 0, 0});
    auto atB = Alarm("7007", A::ALARMTYPE_TEST, CDateTime::FromLocal(m_b->clock.Now()));
    keep = true;
    m_b->Handler().StoreNewAlarm(*atB, keep);
    EXPECT_TRUE(keep);
    EXPECT_EQ(Count("AlarmType = 6 AND IdCode = '7007'"), 2);

    // A's purge at 00:05 its time, 23:55 the server's: the day the cut-off counts from is the
    // server's, so an alarm from the oldest day the purge age keeps stays.
    const CDateTime oldest = CDateTime::FromLocal(2024, 6, 16).AddDays(-double(m_a->Handler().PurgeDays()));
    m_b->clock.SetNow(SLocalTime{2024, 6, 15, 23, 55, 0, 0, 0});
    m_a->clock.SetNow(SLocalTime{2024, 6, 16, 0, 5, 0, 0, 0});
    auto old = Alarm("7007", A::ALARMTYPE_P100, oldest.AddDays(-0.5));
    ASSERT_EQ(m_b->Handler().AlarmTable().AddAlarmInfo(*old)->Status, AlarmResult::ADD_STORED);
    m_a->Handler().PurgeAlarms();
    EXPECT_EQ(Count("AlarmType = 1 AND IdCode = '7007'"), 1) << "not old on the server's day";

    // B restarts while A's supervision ran 20 minutes ago: B's first run raises the missed test
    // alarm of a lift that fell silent meanwhile instead of giving it a new period.
    object->IdCode = "8008";
    object->Days = 1;
    object->LastTestAlarm = CDateTime::FromLocal(2024, 6, 10, 8, 0, 0);
    ASSERT_EQ(m_a->Handler().ObjectTable().AddObjectInfo(*object)->Status, ObjectResult::ADD_DONE);
    m_b.reset();
    m_b = std::make_unique<SStation>(m_conninfo);
    m_b->clock.SetNow(SLocalTime{2024, 6, 16, 0, 10, 0, 0, 0});
    ASSERT_TRUE(m_b->mgr.Start(&m_b->sink));
    m_b->Handler().CheckTestAlarms();
    EXPECT_EQ(Count("AlarmType = 7 AND IdCode = '8008'"), 1);
    for (SStation* s : {m_a.get(), m_b.get()}) {
        EXPECT_TRUE(s->frontEnd.messageBoxes.empty()) << Boxes(*s);
    }
}

namespace {

// The roads out of one station, as counted by the test.
struct SEscalationHost : IEscalationHost {
    bool SmsAvailable() const override { return true; }
    void SendSms(const std::string& text, const std::string&) override { sms.push_back(text); }
    void SendMail(const std::string&, const std::string&, const std::string&) override { ++mails; }
    void AlarmEscalated(const CAlarmInfoMsg&, int round, const std::string&) override { rounds.push_back(round); }
    void AlarmTakenBySms(std::uint32_t, int) override {}
    void SystemInfo(const std::string&) override {}
    std::vector<std::string> sms;
    std::vector<int> rounds;
    int mails = 0;
};

} // namespace

// Both stations watch the same alarm: each round goes out from one of them, and an
// acknowledgement on either ends the escalation on both.
TEST_F(SharedServerTest, TwoStationsEscalateAnAlarmOnceAndAnAcknowledgementStopsBoth) {
    SEscalationHost hostA;
    SEscalationHost hostB;
    CEscalation escalationA(hostA, m_a->settings, m_a->clock);
    CEscalation escalationB(hostB, m_b->settings, m_b->clock);
    for (SStation* s : {m_a.get(), m_b.get()}) {
        s->settings.EscalationEnabled = 1;
    }
    escalationA.SetDatabase(&m_a->Handler());
    escalationB.SetDatabase(&m_b->Handler());
    ASSERT_TRUE(CEscalation::SaveOnCall(m_a->mgr.Connection(), {{"Anna", "+46702000001", "anna@example.com"}}));
    auto alarm = Alarm("9009", A::ALARMTYPE_P100, CDateTime::FromLocal(m_a->clock.Now()));
    bool keep = true;
    m_a->Handler().StoreNewAlarm(*alarm, keep);
    ASSERT_NE(alarm->PrimaryKey, 0u);

    auto pulseBoth = [&](std::uint32_t minutes) {
        for (SStation* s : {m_a.get(), m_b.get()}) {
            s->clock.Advance(minutes * 60000);
        }
        std::thread other([&] { escalationB.OnPulse(); });
        escalationA.OnPulse();
        other.join();
        // Each takes in what the other changed at its next look.
        std::thread again([&] { escalationB.OnPulse(); });
        escalationA.OnPulse();
        again.join();
    };
    pulseBoth(0);
    EXPECT_EQ(Count("AlarmType = 1 AND IdCode = '9009'"), 1);
    pulseBoth(6);
    EXPECT_EQ(hostA.rounds.size() + hostB.rounds.size(), 1u) << "one round, from one station";
    EXPECT_EQ(hostA.mails + hostB.mails, 1);
    pulseBoth(11);
    std::vector<int> rounds = hostA.rounds;
    rounds.insert(rounds.end(), hostB.rounds.begin(), hostB.rounds.end());
    std::sort(rounds.begin(), rounds.end());
    EXPECT_EQ(rounds, (std::vector<int>{1, 2}));

    // Bea acknowledges it on station B: no round follows on either.
    alarm->AlarmStatus = A::ALARMSTATUS_ACKNOWLEDGED;
    alarm->AckOperator = "Bea";
    ASSERT_EQ(m_b->Handler().AlarmTable().EditAlarmInfo(*alarm)->Status, AlarmResult::EDIT_CHANGED);
    pulseBoth(11);
    EXPECT_EQ(hostA.rounds.size() + hostB.rounds.size(), 2u);
    CDbStmt state = m_a->mgr.Connection().Prepare("SELECT Rounds, State FROM Escalation");
    ASSERT_TRUE(state.Step());
    EXPECT_EQ(state.Int(0), 2);
    EXPECT_EQ(state.Int(1), CEscalation::STOPPED);
    EXPECT_FALSE(state.Step()) << "one row for the alarm";
}
