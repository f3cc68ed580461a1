// A station that watches itself, whole: a dead modem link, failing mail, a silent line and a hung
// thread are each noticed, recorded as a "Station fault" alarm and told to the on-call list by the
// roads that still work, once at the start and once at the end; a hung thread stops the watchdog's
// pings to systemd, read here from a notify socket of the test's own. The clock's jumps stand for
// the minutes and hours of an outage.
#include "E2eStationTest.h"

#include "AlarmInfoMsg.h"
#include "Escalation.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char* ANNA_SMS = "0702000001";
constexpr const char* ANNA_MAIL = "anna@example.com";
constexpr std::uint32_t MINUTE_MS = 60000;

class StationFaultTest : public CE2eStationTest {
protected:
    void StartWithOnCall() {
        StartStation();
        std::string error;
        ASSERT_TRUE(CEscalation::SaveOnCall(m_station.Doc().DatabaseMgr().Connection(),
                                            {{"Anna", ANNA_SMS, ANNA_MAIL}}, &error))
            << error;
    }
    std::vector<SShownAlarm> Faults() const {
        std::vector<SShownAlarm> faults;
        for (const SShownAlarm& a : m_station.FrontEnd().Alarms()) {
            if (a.Type == CAlarmInfoMsg::ALARMTYPE_STATION_FAULT) {
                faults.push_back(a);
            }
        }
        return faults;
    }
    std::vector<std::string> SmsTo(const std::string& number) {
        std::vector<std::string> texts;
        for (const auto& sms : m_station.Gsm().SentSms()) {
            if (sms.Destination == number) {
                texts.push_back(sms.Text);
            }
        }
        return texts;
    }
    bool WaitFaults(std::size_t n) {
        return m_station.Pump([&] { return Faults().size() >= n; }, 30000);
    }
    // The headless lines the station printed.
    std::string Printed() const {
        std::ifstream in(m_station.Dir().File("station-1.out"));
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
};

} // namespace

TEST_F(StationFaultTest, AModemLinkDownTwoMinutesGivesOneFaultAndOneNoticeAndOneEndWhenItReturns) {
    // The sign of life is due an hour after the start; the test moves the day on to it.
    const SLocalTime soon = CE2eClock().Now();
    char at[8];
    std::snprintf(at, sizeof at, "%02d:%02d", (soon.Hour + 1) % 24, soon.Minute);
    m_station.Settings().SignOfLifeTime = at;
    m_station.Settings().SupervisorMailAddress = "supervisor@example.com";
    StartWithOnCall();
    m_station.Modem().Unplug();
    ASSERT_TRUE(m_station.Pump(
        [&] { return m_station.FrontEnd().Pane(CStationHarness::TEL_PANE) != CStationHarness::TEL_READY; },
        20000));
    // A minute and a half is not yet a fault.
    m_station.Clock().JumpTick(90 * 1000);
    m_station.PumpFor(11000);
    EXPECT_TRUE(Faults().empty());

    m_station.Clock().JumpTick(40 * 1000);
    ASSERT_TRUE(WaitFaults(1));
    SShownAlarm start = Faults()[0];
    EXPECT_EQ(start.Status, CAlarmInfoMsg::ALARMSTATUS_NEW);
    EXPECT_EQ(start.Source, CAlarmInfoMsg::ALARMSOURCE_INTERNAL);
    EXPECT_NE(start.Text.find("Telephone modem link down for 2 min"), std::string::npos) << start.Text;
    ASSERT_TRUE(m_station.Pump([&] { return SmsTo(ANNA_SMS).size() == 1; }, 20000));
    const nlohmann::json mail = m_station.Smtp().WaitMail(1);
    ASSERT_TRUE(mail.is_object());
    EXPECT_EQ(mail["rcpt_tos"], nlohmann::json{ANNA_MAIL});
    EXPECT_NE(mail["body"].get<std::string>().find("Telephone modem link down"), std::string::npos);

    // Back, away again for a moment, back: one fault still, ended two quiet minutes later.
    std::string error;
    ASSERT_TRUE(m_station.Modem().Plug(error)) << error;
    ASSERT_TRUE(m_station.Pump(
        [&] { return m_station.FrontEnd().Pane(CStationHarness::TEL_PANE) == CStationHarness::TEL_READY; },
        20000));
    m_station.Clock().JumpTick(MINUTE_MS);
    m_station.PumpFor(6000);
    EXPECT_EQ(Faults().size(), 1u);
    m_station.Clock().JumpTick(MINUTE_MS + 1000);
    ASSERT_TRUE(WaitFaults(2));
    const SShownAlarm end = Faults()[1];
    EXPECT_EQ(end.Status, CAlarmInfoMsg::ALARMSTATUS_INFO);
    EXPECT_NE(end.Text.find("Ended after"), std::string::npos) << end.Text;
    ASSERT_TRUE(m_station.Pump([&] { return SmsTo(ANNA_SMS).size() == 2; }, 20000));
    ASSERT_TRUE(m_station.Smtp().WaitMail(2).is_object());
    m_station.PumpFor(6000);
    EXPECT_EQ(Faults().size(), 2u);
    EXPECT_EQ(SmsTo(ANNA_SMS).size(), 2u);
    EXPECT_EQ(m_station.Smtp().StoredCount(), 2);

    // The day's sign of life tells the supervisor of both.
    m_station.Clock().JumpNow(61 * MINUTE_MS);
    ASSERT_TRUE(m_station.Pump([&] { return m_station.Smtp().StoredCount() >= 3; }, 20000));
    const nlohmann::json life = m_station.Smtp().WaitMail(3);
    ASSERT_TRUE(life.is_object());
    EXPECT_EQ(life["rcpt_tos"], nlohmann::json{"supervisor@example.com"});
    const std::string body = life["body"].get<std::string>();
    EXPECT_NE(body.find("Brennvik MORA version 2.65"), std::string::npos) << body;
    EXPECT_NE(body.find("Station faults of the last 24 hours (starts and ends): 2"), std::string::npos)
        << body;
    EXPECT_NE(body.find(": Telephone modem link down for 2 min"), std::string::npos) << body;
    EXPECT_NE(body.find("Station fault: 2"), std::string::npos) << body;
    EXPECT_NE(body.find("Free disk space: "), std::string::npos) << body;

    // Both are in the log, and the headless front end printed them.
    const std::string printed = Printed();
    EXPECT_NE(printed.find("FAULT start kind=tel_link text=\"Telephone modem link down for 2 min\""),
              std::string::npos);
    EXPECT_NE(printed.find("FAULT end kind=tel_link text=\"Ended after"), std::string::npos);
}

TEST_F(StationFaultTest, FailingMailIsAFaultToldBySmsAndASilentLineIsEndedByACall) {
    m_station.Settings().MailPortNumber = 1; // nobody listens: every mail fails
    StartWithOnCall();
    auto lift = CStationHarness::Object("12345678", "Lift 1");
    lift->Days = 7;
    ASSERT_TRUE(m_station.AddObject(*lift));
    // A mail the station tries (the sign of life would be one): it fails, and fails for 15 minutes.
    m_station.Doc().MailMgr().SendTextMail("trial", "body", ANNA_MAIL);
    const auto failed = [&] {
        for (const std::string& line : m_station.FrontEnd().SystemInfo()) {
            if (line.find(ANNA_MAIL) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(m_station.Pump(failed, 30000));
    m_station.Clock().JumpTick(15 * MINUTE_MS);
    ASSERT_TRUE(WaitFaults(1));
    EXPECT_NE(Faults()[0].Text.find("Every mail has failed for 15 min"), std::string::npos)
        << Faults()[0].Text;
    ASSERT_TRUE(m_station.Pump([&] { return SmsTo(ANNA_SMS).size() == 1; }, 20000));
    EXPECT_NE(SmsTo(ANNA_SMS)[0].find("Every mail has failed"), std::string::npos);

    // A day without a call while a lift has a test period: the line is silent. The notice goes
    // by SMS, the road that works.
    m_station.Clock().JumpTick(24 * 60 * MINUTE_MS);
    ASSERT_TRUE(WaitFaults(2));
    EXPECT_NE(Faults()[1].Text.find("no incoming call for 24 hours (lifts with test periods: 1)"),
              std::string::npos)
        << Faults()[1].Text;
    ASSERT_TRUE(m_station.Pump([&] { return SmsTo(ANNA_SMS).size() == 2; }, 20000));

    // A test call ends it, two minutes later.
    m_station.CallP100([](CSimP100Phone& phone) { phone.AddMessage(CSimP100Phone::CODE_TEST, "12345678"); });
    ASSERT_TRUE(m_station.Pump([&] { return m_station.FrontEnd().Alarms().size() >= 3; }, 20000));
    m_station.Clock().JumpTick(2 * MINUTE_MS + 1000);
    ASSERT_TRUE(WaitFaults(3));
    EXPECT_EQ(Faults()[2].Status, CAlarmInfoMsg::ALARMSTATUS_INFO);
    EXPECT_NE(Faults()[2].Text.find("Ended after 1440 min: Telephone line silent"), std::string::npos)
        << Faults()[2].Text;
    ASSERT_TRUE(m_station.Pump([&] { return SmsTo(ANNA_SMS).size() == 3; }, 20000));
    EXPECT_EQ(m_station.Smtp().StoredCount(), 0);
}

TEST_F(StationFaultTest, AHungThreadStopsTheWatchdogPings) {
    const std::string path = m_station.Dir().File("notify");
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // sd_notify reads them at every call; they go when the test ends, whichever way it ends.
    ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
    ::setenv("WATCHDOG_USEC", "10000000", 1); // a ping at every check
    ::unsetenv("WATCHDOG_PID");
    struct SUnset {
        ~SUnset() {
            ::unsetenv("NOTIFY_SOCKET");
            ::unsetenv("WATCHDOG_USEC");
        }
    } unset;
    std::vector<std::string> said;
    auto read = [&] {
        char buffer[512];
        for (ssize_t n; (n = ::recv(sock, buffer, sizeof buffer, 0)) > 0;) {
            said.emplace_back(buffer, static_cast<std::size_t>(n));
        }
    };
    auto count = [&](const std::string& word) {
        read();
        return std::count_if(said.begin(), said.end(),
                             [&](const std::string& s) { return s.rfind(word, 0) == 0; });
    };
    StartWithOnCall();

    EXPECT_EQ(count("READY=1"), 1);
    ASSERT_TRUE(m_station.Pump([&] { return count("WATCHDOG=1") >= 2; }, 20000));
    ASSERT_TRUE(m_station.Pump(
        [&] { return count("STATUS=line ok, GSM 80%, mail ok, database ok, 0 new alarms, no faults") >= 1; },
        20000));

    m_station.Clock().Hold("mora-mail");
    m_station.Clock().JumpTick(11000);
    ASSERT_TRUE(WaitFaults(1));
    EXPECT_NE(Faults()[0].Text.find("Handler thread hung, no pass of its loop: mail"), std::string::npos)
        << Faults()[0].Text;
    const auto pings = count("WATCHDOG=1");
    m_station.PumpFor(11000);
    EXPECT_EQ(count("WATCHDOG=1"), pings) << "a hung thread stops the pings";
    // The fault's own alarm is new.
    ASSERT_TRUE(m_station.Pump(
        [&] {
            return count("STATUS=line ok, GSM 80%, mail ok, database ok, 1 new alarm, faults: Handler thread hung") >=
                   1;
        },
        20000));
    ASSERT_TRUE(m_station.Pump([&] { return SmsTo(ANNA_SMS).size() == 1; }, 20000));

    m_station.Clock().Release();
    ASSERT_TRUE(m_station.Pump([&] { return count("WATCHDOG=1") > pings; }, 20000));

    // Once that fault has ended, the database thread hangs: its pulse drives the checks, yet the
    // hang is seen, recorded and told all the same.
    m_station.Clock().JumpTick(CFaultWatch::HOLD_MS + 1000);
    ASSERT_TRUE(m_station.Pump([&] { return SmsTo(ANNA_SMS).size() == 2; }, 20000));
    m_station.Clock().Hold("mora-database");
    for (int check = 0; check < 3; ++check) { // the first may still see its last pass
        m_station.Clock().JumpTick(11000);
        m_station.PumpFor(300);
    }
    ASSERT_TRUE(m_station.Pump([&] { return SmsTo(ANNA_SMS).size() == 3; }, 20000));
    EXPECT_NE(SmsTo(ANNA_SMS)[2].find("Handler thread hung, no pass of its loop: database"), std::string::npos)
        << SmsTo(ANNA_SMS)[2];
    EXPECT_TRUE(m_station.Pump([&] { return Faults().size() == 3; }, 20000));
    m_station.Clock().Release();
    m_station.StopStation();
    EXPECT_EQ(count("STOPPING=1"), 1);
    ::close(sock);
}
