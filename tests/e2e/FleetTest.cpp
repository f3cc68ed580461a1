// Several mora programs on one PostgreSQL server, each with its own telephone and GSM modem
// simulators, under calls of every kind and SMS on all of them at once, while the server is stopped
// now and then and stations are killed with SIGKILL and started again. At the end every alarm that
// a lift or the GSM modem counts as delivered is in the shared log once, with its own time; what
// each station showed agrees with the log and nothing waits in its spool; memory and descriptors
// of each station stay flat.
#include "AlarmTraffic.h"
#include "DatabaseMgr.h"
#include "DateTime.h"
#include "PgTestServer.h"
#include "ReliabilityTest.h"
#include "Settings.h"
#include "SqliteReader.h"
#include "StationChild.h"
#include "StationHarness.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr const char* DB_OK = "PANE 4 DB: Server OK";

struct SSample {
    double Seconds = 0;
    int Start = 0;         // which start of the station the process is
    double SinceStart = 0; // seconds since that start was ready
    long ResidentKb = -1;
    long Descriptors = -1;
};

// What a station printed for an alarm it took in (headless "ALARM" line).
struct SShown {
    long Key = 0;
    int Type = 0;
    std::string IdCode;
    std::string Text;
};

struct SStation {
    int Number = 0;
    std::string Folder;
    CSimTelModem Modem;
    CGsmModemSim Gsm;
    std::unique_ptr<CStationChild> Mora;
    std::unique_ptr<CAlarmTraffic> Traffic;
    bool Starting = false;
    std::chrono::steady_clock::time_point LaunchedAt;
    std::chrono::steady_clock::time_point ReadyAt;
    int Kills = 0;
    std::vector<std::uint64_t> KillsUs; // steady microseconds, as the simulators count
    long SlowestStartMs = 0;
    std::vector<SSample> Samples;
    // The line as the modem saw it (written on its device thread): the longest time the modem
    // took to answer a frame, and the longest the station sent nothing, each with when it ended.
    // They tell a modem (this process) that stood still from a station that did.
    std::atomic<std::uint64_t> LastRxUs{0};
    std::atomic<std::uint64_t> LongestReplyUs{0};
    std::atomic<std::uint64_t> LongestReplyAtUs{0};
    std::atomic<std::uint64_t> LongestSilenceUs{0};
    std::atomic<std::uint64_t> LongestSilenceAtUs{0};
};

void WatchLine(SStation& s) {
    s.Modem.SetRxListener([&s](std::uint8_t, const std::vector<std::uint8_t>&, std::uint64_t us) {
        const std::uint64_t last = s.LastRxUs.exchange(us);
        if (last != 0 && us - last > s.LongestSilenceUs) {
            s.LongestSilenceUs = us - last;
            s.LongestSilenceAtUs = us;
        }
    });
    s.Modem.SetTxListener([&s](std::uint8_t, std::uint64_t us) {
        const std::uint64_t rx = s.LastRxUs;
        if (rx != 0 && us > rx && us - rx > s.LongestReplyUs) {
            s.LongestReplyUs = us - rx;
            s.LongestReplyAtUs = us;
        }
    });
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return out;
}

// The ALARM lines of every start of a station, in order.
std::vector<SShown> ShownAlarms(const SStation& station) {
    std::vector<SShown> shown;
    for (int start = 1; start <= station.Mora->Starts(); ++start) {
        const std::string out =
            CTempDir::ReadFile(station.Folder + "/mora-" + std::to_string(start) + ".out");
        std::size_t at = 0;
        while ((at = out.find("ALARM key=", at)) != std::string::npos) {
            const std::size_t end = std::min(out.find('\n', at), out.size());
            const std::string line = out.substr(at, end - at);
            at = end;
            const std::size_t id = line.find(" id=");
            const std::size_t info = line.find(" info=\"");
            const std::size_t text = line.find(" text=\"");
            if (id == std::string::npos || info == std::string::npos || text == std::string::npos ||
                line.back() != '"') {
                continue; // cut off by a kill
            }
            SShown s;
            s.Key = std::atol(line.c_str() + 10);
            s.Type = std::atoi(line.c_str() + line.find(" type=") + 6);
            s.IdCode = Unescape(line.substr(id + 4, info - id - 4));
            s.Text = Unescape(line.substr(text + 7, line.size() - text - 8));
            shown.push_back(std::move(s));
        }
    }
    return shown;
}

// How many kept alarms the station said it wrote back, over all its starts (its system
// information line when the server is back).
long WrittenBack(const SStation& station) {
    constexpr const char* BACK = "SYSINFO The database server is back: ";
    long written = 0;
    for (int start = 1; start <= station.Mora->Starts(); ++start) {
        const std::string out =
            CTempDir::ReadFile(station.Folder + "/mora-" + std::to_string(start) + ".out");
        for (std::size_t at = out.find(BACK); at != std::string::npos; at = out.find(BACK, at + 1)) {
            written += std::atol(out.c_str() + at + std::char_traits<char>::length(BACK));
        }
    }
    return written;
}

// The headless pane 4 line the station printed last (the shared server's state).
std::string LastDatabasePane(const SStation& station) {
    const std::string out =
        CTempDir::ReadFile(station.Folder + "/mora-" + std::to_string(station.Mora->Starts()) + ".out");
    const std::size_t at = out.rfind("PANE 4 ");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

// Kept alarms and pending edits in a station's spool; -1 when it cannot be read.
long SpoolCount(const SStation& station) {
    const std::string path = station.Folder + "/AlarmSpool.db";
    if (!fs::exists(path)) {
        return -1;
    }
    CSqliteReader spool(path);
    const auto alarms = spool.Rows("SELECT count(*) FROM AlarmInfo");
    const auto edits = spool.Rows("SELECT count(*) FROM PendingEdit");
    if (alarms.size() != 1 || edits.size() != 1) {
        return -1;
    }
    return std::atol(alarms[0][0].c_str()) + std::atol(edits[0][0].c_str());
}

std::string Tail(const std::string& text, std::size_t chars) {
    return text.size() <= chars ? text : "..." + text.substr(text.size() - chars);
}

class StationFleetTest : public ::testing::Test {
protected:
    void TearDown() override {
        StopTraffic();
        for (auto& s : m_stations) {
            if (HasFailure()) {
                std::string text = "--- station " + std::to_string(s->Number) + " (" +
                                   std::to_string(s->Mora ? s->Mora->Starts() : 0) + " starts) ---\n";
                for (int start = 1; s->Mora && start <= s->Mora->Starts(); ++start) {
                    const std::string base = s->Folder + "/mora-" + std::to_string(start);
                    text += "mora-" + std::to_string(start) +
                            ".err: " + Tail(CTempDir::ReadFile(base + ".err"), 1500) + "\n";
                }
                std::fputs(text.c_str(), stdout);
            }
        }
        if (const char* keep = std::getenv("MORA_FLEET_KEEP"); keep != nullptr && *keep != '\0') {
            // The stations' folders (outputs, handler logs, spools) for a look after the run.
            std::error_code ec;
            fs::create_directories(keep, ec);
            for (auto& s : m_stations) {
                fs::copy(s->Folder, fs::path(keep) / ("station-" + std::to_string(s->Number)),
                         fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                             fs::copy_options::overwrite_existing,
                         ec);
            }
        }
        for (auto& s : m_stations) {
            s->Modem.SetRxListener({});
            s->Modem.SetTxListener({});
            s->Mora.reset(); // killed if still running, before its modems go
            s->Gsm.Stop();
            s->Modem.Stop();
        }
    }

    void StartTraffic() {
        m_running = true;
        m_thread = std::thread([this] {
            auto last = std::chrono::steady_clock::now();
            while (m_running) {
                // The simulators live in this process: a long pause of this thread says the whole
                // process (and with it every modem) stood still, which a station sees as a dead line.
                const auto now = std::chrono::steady_clock::now();
                const long pauseMs = static_cast<long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
                m_longestPauseMs = std::max(m_longestPauseMs.load(), pauseMs);
                m_pauseSinceSampleMs = std::max(m_pauseSinceSampleMs.load(), pauseMs);
                last = now;
                {
                    std::lock_guard guard(m_trafficLock);
                    for (auto& s : m_stations) {
                        s->Traffic->Pump();
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }

    void StopTraffic() {
        m_running = false;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    CTempDir m_dir;
    std::vector<std::unique_ptr<SStation>> m_stations;
    std::mutex m_trafficLock;
    std::atomic<bool> m_running{false};
    std::atomic<long> m_longestPauseMs{0};
    std::atomic<long> m_pauseSinceSampleMs{0};
    std::thread m_thread;
};

} // namespace

// A short run in the test command (2 stations, 3 minutes, one server stop, one kill);
// scripts/reliability.sh fleet runs the long one (8 stations, an hour, 3 stops, 10 kills).
TEST_F(StationFleetTest, EveryDeliveredAlarmIsOnTheServerOnceAcrossServerStopsAndKills) {
    const long stationCount = CReliabilityTest::EnvNumber("MORA_FLEET_STATIONS", 2);
    const double runSeconds =
        static_cast<double>(CReliabilityTest::EnvNumber("MORA_FLEET_SECONDS", 0)) +
        60.0 * static_cast<double>(CReliabilityTest::EnvNumber("MORA_FLEET_MINUTES", 3));
    const long stops = CReliabilityTest::EnvNumber("MORA_FLEET_STOPS", 1);
    const long kills = CReliabilityTest::EnvNumber("MORA_FLEET_KILLS", 1);
    const long awayMin = CReliabilityTest::EnvNumber("MORA_FLEET_AWAY_MIN", 20);
    const long awayMax = CReliabilityTest::EnvNumber("MORA_FLEET_AWAY_MAX", runSeconds > 600 ? 60 : 30);
    const long sampleMs =
        CReliabilityTest::EnvNumber("MORA_FLEET_SAMPLE_MS", runSeconds > 600 ? 60000 : 15000);
    const long smsMs = CReliabilityTest::EnvNumber("MORA_FLEET_SMS_MS", 1500);
    const auto seed = static_cast<unsigned>(CReliabilityTest::EnvNumber(
        "MORA_FLEET_SEED", std::chrono::steady_clock::now().time_since_epoch().count() % 100000));
    std::minstd_rand random(seed);
    ASSERT_GE(stationCount, 1);
    ASSERT_LE(stationCount, 9) << "ID codes are numbered per station from station * 1,000,000";

    // One server and one database; the owner makes the tables once.
    CPgTestServer server;
    ASSERT_TRUE(server.Start()) << server.Reason();
    const std::string conninfo = server.NewDatabase("fleet");
    ASSERT_FALSE(conninfo.empty()) << server.Reason();
    std::vector<std::string> initReport;
    ASSERT_EQ(CDatabaseMgr::InitDatabase(conninfo, initReport), 0)
        << (initReport.empty() ? "" : initReport.back());

    // Each station: its folder (settings, spool, logs, serial links), its two modems, its traffic.
    const std::vector<CAlarmTraffic::EKind> mix = {CAlarmTraffic::P100_ALARM, CAlarmTraffic::CPC_TEST,
                                                   CAlarmTraffic::P100_VOICE, CAlarmTraffic::MONITORING,
                                                   CAlarmTraffic::P100_TEST,  CAlarmTraffic::CPC_OPFAIL,
                                                   CAlarmTraffic::CPC_VOICE,  CAlarmTraffic::P100_OPFAIL};
    for (int n = 1; n <= stationCount; ++n) {
        auto s = std::make_unique<SStation>();
        s->Number = n;
        s->Folder = m_dir.File("station-" + std::to_string(n));
        ASSERT_TRUE(fs::create_directory(s->Folder));
        CSettings settings;
        settings.TelEnabled = 1;
        settings.TelComPort = CStationHarness::TEL_PORT;
        settings.TelRingSignals = 1;
        settings.CpcEnabled = 1;
        settings.VoiceCallEnabled = 1;
        settings.GsmEnabled = 1;
        settings.GsmComPort = CStationHarness::GSM_PORT;
        settings.MailEnabled = 0; // the database is the subject here; mail has runs of its own
        settings.DatabasePath = s->Folder + "/";
        settings.DatabaseUrl = conninfo;
        // Written before any thread of the test reads the environment.
        const char* before = std::getenv("MORA_CONFIG_DIR");
        const std::string oldConfig = before != nullptr ? before : "";
        CTempDir::SetEnvironment("MORA_CONFIG_DIR", s->Folder.c_str());
        const bool saved = settings.SaveAll();
        CTempDir::SetEnvironment("MORA_CONFIG_DIR", before != nullptr ? oldConfig.c_str() : nullptr);
        ASSERT_TRUE(saved);
        s->Mora = std::make_unique<CStationChild>(s->Folder);
        s->Mora->SetEnvironment(
            {"MORA_CONFIG_DIR=" + s->Folder, "MORA_SERIAL_DIR=" + s->Folder, "STATE_DIRECTORY=" + s->Folder});
        m_stations.push_back(std::move(s));
    }
    for (auto& s : m_stations) {
        std::string error;
        s->Modem.SetTiming(CStationHarness::QuickLine());
        ASSERT_TRUE(s->Modem.Start(s->Folder, CStationHarness::TEL_PORT, error)) << error;
        ASSERT_TRUE(s->Gsm.Start(CStationHarness::GSM_PORT, s->Folder)) << s->Gsm.LastError();
        // The operator picks up every voice call at once and puts the telephone down 1.5 s later.
        s->Modem.SetOperatorPlan(SSimOperatorPlan{300, 1500});
        WatchLine(*s);
        s->Traffic =
            std::make_unique<CAlarmTraffic>(s->Modem, s->Gsm, mix, seed + static_cast<unsigned>(s->Number));
        s->Traffic->SetSerialBase(s->Number * 1000000);
        s->Traffic->SetSmsIntervalMs(static_cast<int>(smsMs));
    }
    CAlarmLogWatch log(CAlarmLogWatch::SServer{conninfo});
    for (auto& s : m_stations) {
        std::string error;
        ASSERT_TRUE(s->Mora->Start(error)) << "station " << s->Number << ": " << error;
        s->ReadyAt = std::chrono::steady_clock::now();
    }
    // Wall time of the steady clock the simulators use, for the alarms' times in the log.
    const double wallMinusSteadyS =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
        static_cast<double>(CAlarmLogWatch::NowUs()) / 1e6;

    // The schedule: each server stop in a slot of its own between 10 % and 90 % of the run, away
    // awayMin..awayMax seconds, the middle one with -m immediate; kills at random moments.
    struct SStop {
        double At = 0;
        double Away = 0;
        bool Immediate = false;
    };
    std::vector<SStop> stopPlan;
    for (long i = 0; i < stops; ++i) {
        const double slot = runSeconds * 0.8 / static_cast<double>(stops);
        const double away = static_cast<double>(
            awayMin + static_cast<long>(random() % static_cast<unsigned>(awayMax - awayMin + 1)));
        const double room = std::max(1.0, slot - away - 5);
        stopPlan.push_back({runSeconds * 0.1 + slot * static_cast<double>(i) + std::fmod(random(), room),
                            away, i == stops / 2});
    }
    std::vector<double> killPlan;
    for (long i = 0; i < kills; ++i) {
        // The first kill while the server is away: the station starts again with alarms kept by
        // the run before and must show them and write them back.
        killPlan.push_back(i == 0 && !stopPlan.empty()
                               ? stopPlan[0].At + stopPlan[0].Away * 0.4
                               : runSeconds *
                                     (0.05 + 0.85 * static_cast<double>(random() % 10000) / 10000.0));
    }
    std::sort(killPlan.begin(), killPlan.end());

    CReliabilityTest::Report("fleet: seed " + std::to_string(seed) + ", " + std::to_string(stationCount) +
                             " stations on " + conninfo + "\n");
    StartTraffic();
    const auto begin = std::chrono::steady_clock::now();
    const auto secondsSince = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    };
    std::size_t nextStop = 0;
    std::size_t nextKill = 0;
    double upAt = -1; // while the server is away: when it comes back
    long killsDone = 0;
    long stopsDone = 0;
    long killsDuringOutage = 0;
    std::string events;
    double nextSample = 0;
    for (;;) {
        const double t = secondsSince(begin);
        if (upAt >= 0 && t >= upAt) {
            ASSERT_TRUE(server.Start()) << server.Reason();
            events += "  " + std::to_string(static_cast<long>(t)) + " s: server started again\n";
            upAt = -1;
        }
        if (upAt < 0 && nextStop < stopPlan.size() && t >= stopPlan[nextStop].At) {
            const SStop& stop = stopPlan[nextStop++];
            server.Stop(stop.Immediate ? CPgTestServer::EStopMode::Immediate
                                       : CPgTestServer::EStopMode::Fast);
            ++stopsDone;
            upAt = t + stop.Away;
            events += "  " + std::to_string(static_cast<long>(t)) + " s: server stopped (" +
                      (stop.Immediate ? "immediate" : "fast") + ") for " +
                      std::to_string(static_cast<long>(stop.Away)) + " s\n";
        }
        if (nextKill < killPlan.size() && t >= killPlan[nextKill]) {
            // A station that is serving (one still starting is left to finish its start).
            std::vector<SStation*> serving;
            for (auto& s : m_stations) {
                if (!s->Starting) {
                    serving.push_back(s.get());
                }
            }
            if (!serving.empty()) {
                SStation& victim = *serving[random() % serving.size()];
                {
                    std::lock_guard guard(m_trafficLock);
                    victim.Traffic->NoteKill();
                }
                ASSERT_TRUE(victim.Mora->Kill()) << "station " << victim.Number;
                std::string error;
                ASSERT_TRUE(victim.Mora->Launch(error)) << error;
                victim.Starting = true;
                victim.LaunchedAt = std::chrono::steady_clock::now();
                ++victim.Kills;
                victim.KillsUs.push_back(CAlarmLogWatch::NowUs());
                ++killsDone;
                killsDuringOutage += upAt >= 0 ? 1 : 0;
                ++nextKill;
                events += "  " + std::to_string(static_cast<long>(t)) + " s: station " +
                          std::to_string(victim.Number) + " killed" + (upAt >= 0 ? " (server away)" : "") +
                          "\n";
            }
        }
        for (auto& s : m_stations) {
            if (!s->Starting) {
                continue;
            }
            std::string error;
            const int ready = s->Mora->CheckReady(error);
            ASSERT_GE(ready, 0) << "station " << s->Number << ": " << error;
            ASSERT_LT(secondsSince(s->LaunchedAt), 90) << "station " << s->Number << " did not get ready";
            if (ready > 0) {
                std::lock_guard guard(m_trafficLock);
                s->Traffic->NoteReady();
                s->Starting = false;
                s->ReadyAt = std::chrono::steady_clock::now();
                s->SlowestStartMs =
                    std::max(s->SlowestStartMs, static_cast<long>(1000 * secondsSince(s->LaunchedAt)));
            }
        }
        if (t >= nextSample) {
            nextSample += static_cast<double>(sampleMs) / 1000.0;
            std::string line = "fleet sample " + std::to_string(static_cast<long>(t)) + " s:";
            std::size_t calls = 0;
            std::size_t sms = 0;
            for (auto& s : m_stations) {
                SSample sample{t, s->Mora->Starts(), s->Starting ? -1 : secondsSince(s->ReadyAt), -1, -1};
                if (!s->Starting) {
                    sample.ResidentKb = s->Mora->ResidentKb();
                    sample.Descriptors = s->Mora->OpenDescriptors();
                }
                s->Samples.push_back(sample);
                line += " [" + std::to_string(s->Number) + "] " + std::to_string(sample.ResidentKb) + " kB " +
                        std::to_string(sample.Descriptors) + " fds";
                std::lock_guard guard(m_trafficLock);
                calls += s->Traffic->Calls();
                sms += s->Traffic->SmsCount();
            }
            if (std::getenv("MORA_RELIABILITY_REPORT") != nullptr) {
                // A long run leaves its curve as it goes, in case it is stopped before the end.
                CReliabilityTest::Report(line + "; " + std::to_string(calls) + " calls, " +
                                         std::to_string(sms) + " SMS, " + std::to_string(log.Rows().size()) +
                                         " rows in the log, traffic thread paused up to " +
                                         std::to_string(m_pauseSinceSampleMs.exchange(0)) + " ms\n");
            }
        }
        const bool anyStarting =
            std::any_of(m_stations.begin(), m_stations.end(), [](const auto& s) { return s->Starting; });
        if (t >= runSeconds && upAt < 0 && !anyStarting) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double ranSeconds = secondsSince(begin);
    const double beginUs = static_cast<double>(CAlarmLogWatch::NowUs()) - ranSeconds * 1e6;
    const auto secondsAt = [beginUs](std::uint64_t us) { return (static_cast<double>(us) - beginUs) / 1e6; };

    // The traffic stops; what is under way is finished; the server is up, so each station writes
    // back what it kept.
    {
        std::lock_guard guard(m_trafficLock);
        for (auto& s : m_stations) {
            s->Traffic->SetCallsPaused(true);
            s->Traffic->SetSmsPaused(true);
        }
    }
    const auto busy = [this] {
        return std::any_of(m_stations.begin(), m_stations.end(), [](const auto& s) {
            return s->Modem.CallActive() || s->Modem.CallsWaiting() > 0 || !s->Gsm.StoredSms().empty();
        });
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < end && busy()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(busy()) << "calls or SMS still under way 90 s after the traffic stopped";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    StopTraffic();
    const auto settled = [this] {
        return std::all_of(m_stations.begin(), m_stations.end(), [](const auto& s) {
            return SpoolCount(*s) == 0 && LastDatabasePane(*s) == DB_OK;
        });
    };
    end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end && !settled()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    log.Refresh();
    ASSERT_TRUE(log.Reached()) << "the server cannot be read at the end";

    // Each station: the account of its alarms against the shared log, their times, what it
    // showed, its spool, its state; then the ordered stop.
    CAlarmTraffic::SAccount total;
    std::size_t calls = 0;
    std::size_t smsCount = 0;
    std::size_t shownStored = 0;
    std::size_t shownKept = 0;
    std::string text;
    for (auto& s : m_stations) {
        const CAlarmTraffic& traffic = *s->Traffic;
        const CAlarmTraffic::SAccount account = traffic.Account(log, 0);
        calls += traffic.Calls();
        smsCount += traffic.SmsCount();
        total.Placed += account.Placed;
        total.Acknowledged += account.Acknowledged;
        total.StoredOnce += account.StoredOnce;
        total.LostInWindow += account.LostInWindow;
        total.Lost += account.Lost;
        total.DuplicateInWindow += account.DuplicateInWindow;
        total.Duplicate += account.Duplicate;
        total.StoredUnacknowledged += account.StoredUnacknowledged;
        const std::string name = "station " + std::to_string(s->Number);
        text += name + ": " + std::to_string(traffic.Calls()) + " calls, " +
                std::to_string(traffic.SmsCount()) + " SMS, " + std::to_string(s->Kills) +
                " kills, slowest start after a kill " + std::to_string(s->SlowestStartMs) + " ms\n  " +
                CAlarmTraffic::Describe(account);

        // The time in the log is the alarm's own: from when it was placed to when the lift or the
        // modem was told (a kept alarm written back later keeps it).
        std::map<std::string, std::uint64_t> deleted;
        for (const auto& d : s->Gsm.DeletedSms()) {
            deleted.emplace(d.Sms.Text, d.SteadyUs);
        }
        std::vector<std::pair<const CAlarmTraffic::SAlarm*, std::uint64_t>> delivered; // with ackUs
        for (const CAlarmTraffic::SAlarm& alarm : traffic.Alarms()) {
            std::uint64_t ackUs = 0;
            if (alarm.Kind == CAlarmTraffic::SMS) {
                const auto it = deleted.find(alarm.SmsText);
                ackUs = it == deleted.end() ? 0 : it->second;
            } else {
                ackUs = alarm.Phone->AcknowledgedUs();
            }
            if (ackUs == 0) {
                continue;
            }
            delivered.emplace_back(&alarm, ackUs);
            const double earliest =
                CDateTime::FromUnixTime(static_cast<std::time_t>(std::floor(
                                            static_cast<double>(alarm.PlacedUs) / 1e6 + wallMinusSteadyS)) -
                                        2)
                    .Days();
            const double latest =
                CDateTime::FromUnixTime(
                    static_cast<std::time_t>(std::ceil(static_cast<double>(ackUs) / 1e6 + wallMinusSteadyS)) +
                    3)
                    .Days();
            for (const auto& row : log.Find(alarm.IdCode, alarm.SmsText)) {
                EXPECT_TRUE(row.AlarmDays >= earliest && row.AlarmDays <= latest)
                    << name << ": " << CAlarmTraffic::KindName(alarm.Kind) << " " << alarm.IdCode << " "
                    << alarm.SmsText << " (key " << row.Key << ") has the time "
                    << CDateTime::FromDays(row.AlarmDays).Format("%H:%M:%S") << ", placed at "
                    << CDateTime::FromDays(earliest).Format("%H:%M:%S") << "+2 s and acknowledged at "
                    << CDateTime::FromDays(latest).Format("%H:%M:%S") << "-3 s";
            }
        }

        // What the station showed: a stored alarm by the key it has in the log, a kept one (key 0)
        // found in the log now; and every delivered alarm was shown, unless a kill came right
        // after its acknowledgement (it is then replayed from the journal, or was shown already
        // and only its line was cut).
        const std::vector<SShown> shown = ShownAlarms(*s);
        const std::size_t keptBefore = shownKept;
        for (const SShown& a : shown) {
            if (a.Key != 0) {
                ++shownStored;
                const CAlarmLogWatch::SRow row = log.ByKey(a.Key);
                EXPECT_TRUE(row.Key == a.Key && row.IdCode == a.IdCode && row.Type == a.Type)
                    << name << " showed key " << a.Key << " for " << a.IdCode << " type " << a.Type
                    << "; the log has "
                    << (row.Key == 0 ? "no such key" : row.IdCode + " type " + std::to_string(row.Type));
            } else {
                ++shownKept;
                EXPECT_FALSE(log.Find(a.IdCode, a.Text).empty())
                    << name << " kept " << a.IdCode << " \"" << a.Text << "\", which is not in the log";
            }
        }
        for (const auto& [alarm, ackUs] : delivered) {
            const bool seen = std::any_of(shown.begin(), shown.end(), [&](const SShown& a) {
                return a.IdCode == alarm->IdCode && a.Text.rfind(alarm->SmsText, 0) == 0;
            });
            const bool killedNear = std::any_of(s->KillsUs.begin(), s->KillsUs.end(), [&](std::uint64_t k) {
                return k + 2000000 >= ackUs && k <= ackUs + 5000000;
            });
            EXPECT_TRUE(seen || killedNear)
                << name << " never showed " << CAlarmTraffic::KindName(alarm->Kind) << " " << alarm->IdCode
                << " " << alarm->SmsText;
        }
        text += "  modem: longest reply " + std::to_string(s->LongestReplyUs / 1000) + " ms (ended at " +
                std::to_string(static_cast<long>(secondsAt(s->LongestReplyAtUs))) +
                " s), longest silence of the station " + std::to_string(s->LongestSilenceUs / 1000) +
                " ms (ended at " + std::to_string(static_cast<long>(secondsAt(s->LongestSilenceAtUs))) +
                " s)\n";
        text += "  showed " + std::to_string(shown.size()) + " alarms, " +
                std::to_string(shownKept - keptBefore) + " of them kept; said it wrote back " +
                std::to_string(WrittenBack(*s)) + "\n";
        EXPECT_EQ(SpoolCount(*s), 0) << name << ": kept alarms or edits left in its spool";
        EXPECT_EQ(LastDatabasePane(*s), DB_OK) << name;
        EXPECT_EQ(s->Mora->Stop(), 0) << name << ": " << CTempDir::ReadFile(s->Mora->ErrPath());
    }

    // Memory and descriptors of each station's longest-lived process, 10 minutes after its start
    // and at its end (flat: descriptors within 3, memory within a fifth plus 2 MB).
    std::string figures =
        "  station  starts  process  minutes  rss_kB@10min  rss_kB@end  fds@10min  fds@end\n";
    for (auto& s : m_stations) {
        int life = 0;
        double longest = -1;
        for (const SSample& sample : s->Samples) {
            if (sample.ResidentKb >= 0 && sample.SinceStart > longest) {
                longest = sample.SinceStart;
                life = sample.Start;
            }
        }
        const SSample* settledSample = nullptr;
        const SSample* last = nullptr;
        for (const SSample& sample : s->Samples) {
            if (sample.Start != life || sample.ResidentKb < 0) {
                continue;
            }
            if (settledSample == nullptr && sample.SinceStart >= 600) {
                settledSample = &sample;
            }
            last = &sample;
        }
        char line[160];
        std::snprintf(line, sizeof line, "  %7d %7d %8d %8.0f %13ld %11ld %10ld %8ld\n", s->Number,
                      s->Mora->Starts(), life, longest / 60, settledSample ? settledSample->ResidentKb : -1L,
                      last ? last->ResidentKb : -1L, settledSample ? settledSample->Descriptors : -1L,
                      last ? last->Descriptors : -1L);
        figures += line;
        if (settledSample != nullptr && last != settledSample) {
            EXPECT_LE(std::abs(last->Descriptors - settledSample->Descriptors), 3) << "station " << s->Number;
#if !defined(__SANITIZE_ADDRESS__)
            // (AddressSanitizer keeps freed memory in quarantine, so there memory only grows.)
            EXPECT_LE(last->ResidentKb, settledSample->ResidentKb * 6 / 5 + 2048) << "station " << s->Number;
#endif
        }
    }
    figures += "  samples (seconds: kB/fds per station):\n";
    for (std::size_t i = 0; i < m_stations.front()->Samples.size(); ++i) {
        figures += "  " + std::to_string(static_cast<long>(m_stations.front()->Samples[i].Seconds)) + ":";
        for (auto& s : m_stations) {
            if (i < s->Samples.size()) {
                figures += " " + std::to_string(s->Samples[i].ResidentKb) + "/" +
                           std::to_string(s->Samples[i].Descriptors);
            }
        }
        figures += "\n";
    }

    std::string summary = "fleet: seed " + std::to_string(seed) + ", " + std::to_string(stationCount) +
                          " stations, " + std::to_string(static_cast<long>(ranSeconds)) + " s, " +
                          std::to_string(calls) + " calls, " + std::to_string(smsCount) + " SMS, " +
                          std::to_string(stopsDone) + " server stops, " + std::to_string(killsDone) +
                          " kills (" + std::to_string(killsDuringOutage) + " while the server was away), " +
                          std::to_string(log.Rows().size()) + " rows in the log, stations showed " +
                          std::to_string(shownStored) + " alarms stored and " + std::to_string(shownKept) +
                          " kept, longest pause of the traffic thread " +
                          std::to_string(m_longestPauseMs.load()) + " ms\n";
    summary += "  total: " + CAlarmTraffic::Describe(total);
    CReliabilityTest::Report(summary + events + text + figures);

    EXPECT_EQ(stopsDone, stops);
    EXPECT_EQ(killsDone, kills);
    EXPECT_GT(total.Acknowledged, static_cast<std::size_t>(stationCount));
    EXPECT_EQ(total.Lost + total.LostInWindow, 0u);
    EXPECT_EQ(total.Duplicate + total.DuplicateInWindow, 0u);
    EXPECT_EQ(total.StoredOnce, total.Acknowledged);
    EXPECT_GT(shownKept, 0u) << "no alarm arrived while the server was away";
}
