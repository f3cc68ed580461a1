// Escalation with 1,000 open alarms that all fall due at once, among 50,000 finished ones, on a
// SQLite file: how long the pulse that finds them due takes from its start to each round's SMS
// handed to the GSM manager (median and worst), and what taking the alarms on costs. A round
// falls due between two pulses, so the pulse period (5 s) adds up to that much before the pulse.
#include "BenchSupport.h"
#include "AlarmInfoMsg.h"
#include "Clock.h"
#include "DatabaseHandler.h"
#include "DbConnection.h"
#include "DbSchema.h"
#include "Escalation.h"
#include "FrontEnd.h"
#include "MsgSink.h"
#include "SqliteDb.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int OPEN_ALARMS = 1000;
constexpr int FINISHED_ALARMS = 50000;

// Notes when each round's SMS is handed over.
class CTimingHost : public IEscalationHost {
public:
    bool SmsAvailable() const override { return true; }
    void SendSms(const std::string&, const std::string&) override { handed.push_back(std::chrono::steady_clock::now()); }
    void SendMail(const std::string&, const std::string&, const std::string&) override {}
    void AlarmEscalated(const CAlarmInfoMsg&, int, const std::string&) override {}
    void AlarmTakenBySms(std::uint32_t, int) override {}
    void SystemInfo(const std::string&) override {}
    std::vector<std::chrono::steady_clock::time_point> handed;
};

void Fill(CDbConnection& db, const CDateTime& now) {
    CDbSchema::CreateMissingTables(db);
    CDbTransaction batch(db);
    CDbStmt insert = db.Prepare("INSERT INTO AlarmInfo (IdCode, AlarmSource, AlarmType, IdInfo, OpFailType, Text, "
                                "AlarmStatus, AlarmTime) VALUES (?1, 1, 1, ?2, 0, '', ?3, ?4)");
    for (int i = 0; i < FINISHED_ALARMS + OPEN_ALARMS; ++i) {
        const bool open = i >= FINISHED_ALARMS;
        insert.Reset();
        insert.Bind(1, "L" + std::to_string(i % 10000))
            .Bind(2, "Lift " + std::to_string(i % 10000))
            .Bind(3, open ? CAlarmInfoMsg::ALARMSTATUS_NEW : CAlarmInfoMsg::ALARMSTATUS_FINISHED)
            .Bind(4, now.AddMinutes(open ? -1.0 : -1440.0 * (i % 300)));
        insert.Execute();
    }
    batch.Commit();
    CEscalation::SaveOnCall(db, {{"Anna", "+46702000001", "anna@example.com"},
                                 {"Bo", "+46702000002", ""},
                                 {"Cai", "", "cai@example.com"}});
}

void BM_RoundsOfAThousandAlarmsDueAtOnce(benchmark::State& state) {
    const std::filesystem::path folder = std::filesystem::current_path() / "mora-bench-escalation";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    CFakeClock clock;
    clock.SetNow(SLocalTime{2026, 12, 14, 2, 0, 0, 0, 1});
    CSqliteDb db;
    if (db.Open((folder / "MORA_10.mdb").string(), true) != 0) {
        state.SkipWithError("cannot open the file");
        return;
    }
    Fill(db, CDateTime::FromLocal(clock.Now()));
    db.MakeDurable(); // as the station keeps it: every commit waits for the disk
    CQuietFrontEnd frontEnd;
    CNullSink sink;
    CDatabaseHandler handler(frontEnd, clock, &sink);
    handler.Configure(&db, 0, false, false);
    SSettingsValues settings;
    settings.EscalationEnabled = 1;
    CTimingHost host;
    CEscalation escalation(host, settings, clock);
    escalation.SetDatabase(&handler);

    double takeOnMs = 0;
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto takeOn = std::chrono::steady_clock::now();
        escalation.OnPulse(); // takes the open alarms on, none is due yet
        takeOnMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - takeOn).count();
        clock.Advance(5 * 60000);
        host.handed.clear();
        const auto pulse = std::chrono::steady_clock::now();
        escalation.OnPulse();
        for (const auto& at : host.handed) {
            latencies.push_back(std::chrono::duration<double, std::milli>(at - pulse).count());
        }
    }
    if (latencies.size() != static_cast<std::size_t>(OPEN_ALARMS)) {
        state.SkipWithError(("rounds sent: " + std::to_string(latencies.size())).c_str());
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["take_on_ms"] = takeOnMs;
    state.counters["pulse_to_sms_median_ms"] = latencies[latencies.size() / 2];
    state.counters["pulse_to_sms_worst_ms"] = latencies.back();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RoundsOfAThousandAlarmsDueAtOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
