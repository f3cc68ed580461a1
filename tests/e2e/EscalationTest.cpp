// An alarm nobody takes, on a whole station: it goes to the on-call list in rounds by SMS and mail,
// a stranger cannot take it, a person on the list takes it with the code from a telephone, and
// no round follows. The time jumps the test makes stand for the minutes an unmanned night has.
#include "E2eStationTest.h"

#include "AlarmInfoMsg.h"
#include "DatabaseMgr.h"
#include "Escalation.h"
#include "SqliteReader.h"
#include "Translate.h"

#include <regex>

namespace {

constexpr const char* LIFT = "12345678";
constexpr const char* ANNA = "+46 70 200 00 01";
constexpr const char* BO = "0702000002";
constexpr const char* STRANGER = "+46709876543";
constexpr std::uint32_t MINUTE_MS = 60000;

using EscalationTest = CE2eStationTest;

} // namespace

TEST_F(EscalationTest, AnAlarmNobodyTakesGoesOutInRoundsUntilAPersonOnCallTakesItBySms) {
    CSettings& settings = m_station.Settings();
    settings.EscalationEnabled = 1;
    settings.EscalationFirstMinutes = 5;
    settings.EscalationRepeatMinutes = 10;
    settings.EscalationRounds = 2;
    StartStation();
    ASSERT_TRUE(m_station.AddObject(*CStationHarness::Object(LIFT, "Lift 1")));
    CDbConnection& db = m_station.Doc().DatabaseMgr().Connection();
    ASSERT_TRUE(CEscalation::SaveOnCall(db, {{"Anna", ANNA, "anna@example.com"}, {"Bo", BO, ""}}));

    m_station.CallP100([](CSimP100Phone& phone) { phone.AddMessage(CSimP100Phone::CODE_ALARM, LIFT); });
    ASSERT_TRUE(m_station.WaitAlarms(1));
    ASSERT_TRUE(m_station.Smtp().WaitMail(1).is_object()) << "the alarm's own mail";
    auto roundSms = [&] {
        std::vector<CGsmModemSim::SSentSms> rounds;
        for (const auto& sms : m_station.Gsm().SentSms()) {
            if (sms.Text.rfind("ESCALATION", 0) == 0) {
                rounds.push_back(sms);
            }
        }
        return rounds;
    };
    CSqliteReader log(m_station.DatabasePath());
    ASSERT_TRUE(m_station.Pump([&] { return log.Rows("SELECT Rounds FROM Escalation").size() == 1; }, 15000));
    // A change of the wall clock alone brings no round: the station counts on its own tick.
    m_station.Clock().JumpNow(30 * MINUTE_MS);
    m_station.PumpFor(6000);
    EXPECT_TRUE(roundSms().empty());

    m_station.Clock().JumpTick(5 * MINUTE_MS);
    ASSERT_TRUE(m_station.Pump([&] { return roundSms().size() == 2; }, 20000)) << roundSms().size();
    const auto first = roundSms();
    EXPECT_EQ(first[0].Destination, "+46702000001");
    EXPECT_EQ(first[1].Destination, BO);
    std::smatch code;
    ASSERT_TRUE(std::regex_search(first[0].Text, code, std::regex("Reply ACK ([0-9]{5}) to take this alarm")))
        << first[0].Text;
    EXPECT_EQ(first[0].Text.rfind("ESCALATION 1: P100, Lift 1, Storgatan 3, 802 50 Gävle, ID 12345678", 0), 0u) << first[0].Text;
    EXPECT_EQ(first[0].Text.find("last"), std::string::npos);
    const nlohmann::json mail = m_station.Smtp().WaitMail(2);
    ASSERT_TRUE(mail.is_object());
    EXPECT_EQ(mail["rcpt_tos"], nlohmann::json{"anna@example.com"});
    EXPECT_NE(mail["body"].get<std::string>().find("Reply ACK " + code[1].str()), std::string::npos);

    // The station is down when the next round falls due: it goes out once, at the start, and it
    // is the last.
    m_station.StopStation();
    m_station.Clock().JumpNow(10 * MINUTE_MS);
    StartStation();
    ASSERT_TRUE(m_station.Pump([&] { return roundSms().size() == 4; }, 20000)) << roundSms().size();
    EXPECT_NE(roundSms()[2].Text.find("Reply ACK " + code[1].str() + " to take this alarm This is the last round."),
              std::string::npos)
        << roundSms()[2].Text;

    // A stranger cannot take it, nor can anyone with a wrong code; neither becomes an alarm.
    const std::size_t before = m_station.Gsm().SentSms().size();
    m_station.Gsm().StoreSms(STRANGER, "ACK " + code[1].str());
    m_station.Gsm().StoreSms(BO, "ACK 00000");
    ASSERT_TRUE(m_station.Pump([&] { return m_station.Gsm().SentSms().size() == before + 2; }, 20000));
    EXPECT_EQ(m_station.Gsm().SentSms()[before].Destination, STRANGER);
    EXPECT_EQ(m_station.Gsm().SentSms()[before].Text, "Not accepted: this number may not take alarms.");
    EXPECT_EQ(m_station.Gsm().SentSms()[before + 1].Text, "Not accepted: the code is unknown or the alarm is closed.");

    // Anna takes it from her telephone.
    m_station.Gsm().StoreSms("+46702000001", " ack " + code[1].str() + " ");
    ASSERT_TRUE(m_station.Pump([&] { return m_station.Gsm().SentSms().size() == before + 4; }, 20000));
    EXPECT_EQ(m_station.Gsm().SentSms()[before + 2].Destination, "+46702000001");
    EXPECT_EQ(m_station.Gsm().SentSms()[before + 2].Text.rfind("Alarm " + code[1].str() + " taken by you", 0), 0u);
    EXPECT_EQ(m_station.Gsm().SentSms()[before + 3].Destination, BO);
    EXPECT_NE(m_station.Gsm().SentSms()[before + 3].Text.find("was taken by Anna"), std::string::npos);
    EXPECT_EQ(log.Rows("SELECT AlarmStatus, AckOperator FROM AlarmInfo"),
              (std::vector<std::vector<std::string>>{{"2", "Anna"}}))
        << "taken, and no reply stored as an alarm";
    EXPECT_TRUE(m_station.Pump([&] { return m_station.Gsm().StoredSms().empty(); }, 10000)) << "replies let go";

    // No round after the taking, and a flood of replies from one number gets five answers.
    const std::size_t after = m_station.Gsm().SentSms().size();
    for (int i = 0; i < 8; ++i) {
        m_station.Gsm().StoreSms("+46705555555", "OK 1234" + std::to_string(i));
    }
    m_station.Clock().JumpTick(30 * MINUTE_MS);
    m_station.Clock().JumpNow(30 * MINUTE_MS);
    ASSERT_TRUE(m_station.Pump([&] { return m_station.Gsm().StoredSms().empty(); }, 60000));
    m_station.PumpFor(6000);
    EXPECT_EQ(m_station.Gsm().SentSms().size(), after + CEscalation::REFUSALS_PER_HOUR);
    EXPECT_EQ(roundSms().size(), 4u);
    EXPECT_EQ(log.Rows("SELECT count(*) FROM AlarmInfo"), (std::vector<std::vector<std::string>>{{"1"}}));
}
