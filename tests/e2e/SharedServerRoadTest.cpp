// A station on a shared PostgreSQL database whose server goes away: an alarm call that arrives
// meanwhile is answered, shown, mailed and kept on the PC, and reaches the server once it is back.
#include "E2eStationTest.h"

#include "AlarmInfoMsg.h"
#include "DatabaseMgr.h"
#include "DbConnection.h"
#include "MsgKinds.h"
#include "PgDb.h"
#include "PgTestServer.h"
#include "Translate.h"

#include <nlohmann/json.hpp>

namespace {

constexpr const char* LIFT = "12345678";
constexpr const char* LIFT_INFO = "Lift 1, Storgatan 3";

using SharedServerRoadTest = CE2eStationTest;

// Rows of the lift's alarms on the server: key, type and time, read on a connection of the test's.
std::vector<std::string> ServerAlarms(const std::string& conninfo) {
    CPgDb db;
    std::vector<std::string> rows;
    if (db.Open(conninfo) != 0) {
        return {"cannot connect: " + db.LastError()};
    }
    CDbStmt stmt = db.Prepare("SELECT PrimaryKey, AlarmType, IdInfo FROM AlarmInfo WHERE IdCode = ?1 ORDER BY PrimaryKey");
    stmt.Bind(1, std::string(LIFT));
    while (stmt.Step()) {
        rows.push_back(std::to_string(stmt.Int(0)) + " " + std::to_string(stmt.Int(1)) + " " + stmt.Text(2));
    }
    return rows;
}

} // namespace

TEST_F(SharedServerRoadTest, AnAlarmCallWhileTheServerIsAwayIsServedAndStoredOnceWhenItIsBack) {
    CPgTestServer* server = CPgTestServer::Shared();
    ASSERT_NE(server, nullptr) << "the project installs PostgreSQL for its tests";
    const std::string conninfo = server->NewDatabase("e2e_away");
    ASSERT_FALSE(conninfo.empty()) << server->Reason();
    m_station.Settings().DatabaseUrl = conninfo;
    // The owner makes the tables once; the station only uses them.
    std::vector<std::string> report;
    ASSERT_EQ(CDatabaseMgr::InitDatabase(conninfo, report), 0) << (report.empty() ? "" : report.back());
    StartStation();
    // Registered in the register window: the copy kept on the PC follows at once.
    auto add = CStationHarness::Object(LIFT, LIFT_INFO);
    add->Kind = MsgKind::DB_OBJECT_ADD;
    m_station.Doc().DatabaseMgr().Handler().ProcessRequest(std::move(add));
    ASSERT_NE(m_station.FindObject(LIFT), nullptr);
    auto* pg = dynamic_cast<CPgDb*>(&m_station.Doc().DatabaseMgr().Connection());
    ASSERT_NE(pg, nullptr);
    pg->SetReconnectInterval(0);

    server->Stop();
    m_station.CallP100([](CSimP100Phone& phone) { phone.AddMessage(CSimP100Phone::CODE_ALARM, LIFT); });
    ASSERT_TRUE(m_station.WaitAlarms(1));
    const SShownAlarm shown = m_station.FrontEnd().Alarms()[0];
    EXPECT_EQ(shown.Key, 0u) << "not stored yet";
    EXPECT_EQ(shown.IdInfo, LIFT_INFO) << "found in the register copy";
    const nlohmann::json mail = m_station.Smtp().WaitMail(1, 20000);
    ASSERT_TRUE(mail.is_object()) << "the kept alarm is forwarded all the same";
    EXPECT_EQ(mail["rcpt_tos"], (nlohmann::json{"tech1@example.com", "tech2@example.com"}));
    ASSERT_TRUE(m_station.WaitLineReleased(1));
    EXPECT_EQ(m_station.FrontEnd().Pane(4), "DB: Server away");

    // Back: the station's listener finds the server within its retry time and the kept alarm
    // goes to it, once.
    ASSERT_TRUE(server->Start()) << server->Reason();
    ASSERT_TRUE(m_station.Pump([&] { return m_station.FrontEnd().Pane(4) == "DB: Server OK"; }, 20000))
        << m_station.FrontEnd().Pane(4);
    m_station.PumpFor(1500);
    const std::vector<std::string> rows = ServerAlarms(conninfo);
    ASSERT_EQ(rows.size(), 1u) << (rows.empty() ? "none" : rows.back());
    EXPECT_EQ(rows[0].substr(rows[0].find(' ')), std::string(" 1 ") + LIFT_INFO);
    EXPECT_EQ(m_station.Smtp().StoredCount(), 1) << "written to the server, not forwarded again";
    // Told in the system information, once each.
    const std::string away = Text::Tr("IDS_DATABASE_SERVER_AWAY");
    const std::string back = Text::TrF("IDS_DATABASE_SERVER_BACK", "1");
    int toldAway = 0;
    int toldBack = 0;
    for (const std::string& line : m_station.FrontEnd().SystemInfo()) {
        toldAway += line.find(away) != std::string::npos ? 1 : 0;
        toldBack += line.find(back) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(toldAway, 1);
    EXPECT_EQ(toldBack, 1);
}
