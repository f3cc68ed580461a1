// The mora program killed with SIGKILL at random moments while alarm calls and SMS keep coming,
// and started again each time: the database always opens, and every alarm the lift telephone
// heard acknowledged, or whose SMS the station deleted from the GSM modem, is in the log once.
#include "ReliabilityTest.h"
#include "SqliteReader.h"
#include "StationChild.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>

namespace {

using StationKillTest = CReliabilityTest;

constexpr double WINDOW_MS = 3000;

double LargestWindow(const CAlarmTraffic::SAccount& account) {
    double largest = 0;
    for (const auto& windows : account.WindowMs) {
        for (double w : windows) {
            largest = std::max(largest, w);
        }
    }
    return largest;
}

std::uint64_t SimSteadyUs() {
    return CSimTelModem::SteadyUs();
}

} // namespace

// 20 kills in the test command; scripts/reliability.sh runs as many as asked.
TEST_F(StationKillTest, EveryDeliveredAlarmIsInTheLogExactlyOnceAcrossKills) {
    const long kills = EnvNumber("MORA_KILLS", 20);
    const auto seed = static_cast<unsigned>(
        EnvNumber("MORA_KILL_SEED", std::chrono::steady_clock::now().time_since_epoch().count() % 100000));
    std::minstd_rand random(seed);
    m_station.Settings().CpcEnabled = 1;
    ASSERT_TRUE(m_station.Settings().SaveAll());

    CAlarmLogWatch log(m_station.DatabasePath());
    CAlarmTraffic traffic(m_station.Modem(), m_station.Gsm(),
                          {CAlarmTraffic::P100_ALARM, CAlarmTraffic::CPC_TEST, CAlarmTraffic::P100_TEST,
                           CAlarmTraffic::CPC_OPFAIL},
                          seed);
    traffic.SetSmsIntervalMs(900);
    CStationChild mora(m_station.Dir().Path());
    std::string error;
    ASSERT_TRUE(mora.Start(error)) << error;
    StartTraffic(traffic);
    // When the modem last handed the station a report (an alarm, or an answer to a request).
    std::atomic<std::uint64_t> reportSentUs{0};
    m_station.Modem().SetTxListener([&](std::uint8_t code, std::uint64_t us) {
        if (code == 0x86 || code == 0x8E) {
            reportSentUs.store(us);
        }
    });
    // Waits until `when` moves past `since`, for at most 8 s.
    const auto waitPast = [](const auto& when, std::uint64_t since) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (when() <= since && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    };
    long aimedAtAck = 0;
    long aimedAtReport = 0;

    long startKills = 0;
    double slowestStartMs = 0;
    std::string startTimes;
    // Every fifth kill or so hits the station while it starts (its start is not waited for);
    // the others while it serves.
    bool duringStart = false;
    for (long kill = 1; kill <= kills; ++kill) {
        // Besides random moments, kills aimed right after a telephone heard its alarm acknowledged
        // and right after the modem handed over a report the station has not acknowledged yet.
        const unsigned aim = duringStart ? 0 : random() % 3;
        const std::uint64_t sinceUs = SimSteadyUs();
        if (aim == 1) {
            waitPast([&] { return WithTraffic([](CAlarmTraffic& t) { return t.LatestAcknowledgementUs(); }); },
                     sinceUs);
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
            ++aimedAtAck;
        } else if (aim == 2) {
            waitPast([&] { return reportSentUs.load(); }, sinceUs);
            ++aimedAtReport;
        } else {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(duringStart ? random() % 1500 : 200 + random() % 5000));
        }
        WithTraffic([](CAlarmTraffic& t) {
            t.NoteKill();
            return 0;
        });
        ASSERT_TRUE(mora.Kill()) << "kill " << kill;
        startKills += duringStart ? 1 : 0;
        duringStart = kill < kills && random() % 5 == 0;
        if (duringStart) {
            ASSERT_TRUE(mora.Launch(error)) << error;
        } else {
            const auto started = std::chrono::steady_clock::now();
            ASSERT_TRUE(mora.Start(error)) << "start after kill " << kill << ": " << error << "\n"
                                           << CTempDir::ReadFile(mora.ErrPath());
            const double startMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            slowestStartMs = std::max(slowestStartMs, startMs);
            WithTraffic([](CAlarmTraffic& t) {
                t.NoteReady();
                return 0;
            });
            startTimes += " " + std::to_string(static_cast<long>(startMs));
            if (startMs > 10000) {
                // A slow start says which modem was late.
                startTimes += "(tel " + std::to_string(mora.TelReadyMs()) + ", gsm " +
                              std::to_string(mora.GsmReadyMs()) + ")";
            }
            // The file the kill interrupted was recovered and is whole.
            CSqliteReader db(m_station.DatabasePath());
            EXPECT_EQ(db.Rows("PRAGMA integrity_check"), (std::vector<std::vector<std::string>>{{"ok"}}))
                << "after kill " << kill << ": " << db.Error();
        }
        if (kill % 50 == 0) {
            // A long run leaves its figures so far, in case it is stopped before the end.
            log.Refresh();
            const auto sofar = WithTraffic([&](CAlarmTraffic& t) { return t.Account(log, WINDOW_MS); });
            Report("after " + std::to_string(kill) + " kills: " + CAlarmTraffic::Describe(sofar));
        }
    }

    // The traffic stops; what is under way is finished and the station stops in order.
    WithTraffic([](CAlarmTraffic& t) {
        t.SetCallsPaused(true);
        t.SetSmsPaused(true);
        return 0;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end &&
           (m_station.Modem().CallActive() || m_station.Modem().CallsWaiting() > 0 ||
            !m_station.Gsm().StoredSms().empty())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    StopTraffic();
    m_station.Modem().SetTxListener({});
    EXPECT_EQ(mora.Stop(), 0);
    log.Refresh();

    // Every telephone alarm is journaled before the modem may drop its report or the telephone hears
    // it acknowledged, and an SMS leaves the modem only once it is stored: no kill may lose one.
    const double largest = LargestWindow(traffic.Account(log, 0));
    const CAlarmTraffic::SAccount account = traffic.Account(log, WINDOW_MS);
    Report("kill test: seed " + std::to_string(seed) + ", " + std::to_string(kills) + " kills (" +
           std::to_string(startKills) + " during a start, " + std::to_string(aimedAtAck) +
           " aimed after an acknowledgement, " + std::to_string(aimedAtReport) + " after a report), " +
           std::to_string(traffic.Calls()) + " calls, " +
           std::to_string(traffic.SmsCount()) + " SMS, slowest start to both modems ready " +
           std::to_string(static_cast<long>(slowestStartMs)) + " ms, largest window of a stored alarm " +
           std::to_string(static_cast<long>(largest)) + " ms\n  starts (ms):" + startTimes + "\n" +
           CAlarmTraffic::Describe(account));
    // Traffic got through (kills aimed at a report cut its call short, so not one alarm a kill).
    EXPECT_GE(account.Acknowledged, static_cast<std::size_t>(kills / 2));
    EXPECT_EQ(account.Lost, 0u);
    EXPECT_EQ(account.LostInWindow, 0u);
    EXPECT_EQ(account.Duplicate, 0u);
    EXPECT_EQ(account.StoredOnce + account.LostInWindow + account.Lost + account.DuplicateInWindow +
                  account.Duplicate,
              account.Acknowledged);
}
