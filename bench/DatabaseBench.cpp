// The database under the load of a busy station: 10,000 objects and 1,000,000 alarms in
// MORA_10.mdb. Durable intake of new alarms, the alarm list's finds for every status filter, a
// find by key, the supervision of 100,000 objects and a purge of 500,000 alarms.
#include "BenchSupport.h"
#include "AlarmInfoReqMsg.h"
#include "AlarmInfoSet.h"
#include "DatabaseHandler.h"
#include "DbConvert.h"
#include "DbSchema.h"
#include "ObjectInfoSet.h"
#include "SqliteDb.h"
#include "DbConnection.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// Object ids run from IdCode(0) to IdCode(OBJECTS - 1). Both Fill and BM_StoreNewAlarm draw them
// as random() % OBJECTS, so every alarm points at an existing object.
constexpr int OBJECTS = 10000;
// BM_AlarmFindByKey draws its keys from 1 to ALARMS, so a key can fall on any of the filled
// alarms.
constexpr int ALARMS = 1000000;
// Alarms spread evenly over two years before "now"; half of them are older than one year.
const CDateTime FIRST_ALARM = CDateTime::FromLocal(2022, 6, 15);
// "Now" for a station is FIRST_ALARM plus SPAN_DAYS, the time of the newest filled alarm.
// BM_PurgeHalfTheAlarms keeps SPAN_DAYS / 2 = 365 days, which leaves the newer half.
constexpr double SPAN_DAYS = 730.0;

// Zero-pads to eight digits, so 42 gives "00000042". Ids of equal length sort as text in the same
// order as their numbers, and the 16-byte buffer holds any int.
std::string IdCode(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%08d", n);
    return text;
}

// A folder with a database of OBJECTS objects and `alarms` alarms, made once per process.
struct SDatabaseFiles {
    // Ends with "/", as NewFolder returns it, and is passed as is to CDbSchema::DatabaseFile.
    std::string folder;
    // The error_code overload of remove_all reports failure in ec instead of throwing. That keeps
    // a leftover folder from throwing out of a destructor, which could run at process exit.
    ~SDatabaseFiles() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

// mkdtemp replaces the XXXXXX in place and creates a new, empty directory. The process aborts if
// it cannot, since no benchmark can run without one.
std::string NewFolder() {
    std::string pattern = (fs::temp_directory_path() / "mora-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    return pattern + "/";
}

// Creates the schema through CDbConvert, then inserts every object and alarm inside one
// transaction. The seed of 42 gives the same rows in every process, and a single durable commit
// replaces one disk flush per row.
void Fill(const std::string& folder, int objects, int alarms) {
    CQuietFrontEnd frontEnd;
    CDbConvert convert(frontEnd, folder, "Bench");
    if (!convert.CreateDatabase()) {
        std::abort();
    }
    CSqliteDb db;
    db.Open(CDbSchema::DatabaseFile(folder));
    db.MakeDurable();
    std::mt19937 random(42);
    {
        CDbTransaction batch(db);
        for (int i = 0; i < objects; ++i) {
            CObjectInfoMsg object;
            object.IdCode = IdCode(i);
            object.IdInfo = "Lift " + object.IdCode + ", Storgatan " + std::to_string(i % 200);
            object.Address = "Storgatan " + std::to_string(i % 200) + ", Brennvik";
            object.Days = 7;
            // Test alarms arrive on time: nothing is overdue at "now".
            object.LastTestAlarm = FIRST_ALARM.AddDays(SPAN_DAYS - 1.0 - (i % 5) * 0.1);
            object.MailAddrTech = "service@example.com";
            object.SmsNumTech = "+46701234567";
            object.MailAddrEmg = "emergency@example.com";
            object.SmsNumEmg = "+46709999999";
            CObjectInfoSet::Insert(db, object);
        }
        for (int i = 0; i < alarms; ++i) {
            CAlarmInfoMsg alarm;
            // Each alarm picks its object at random, so about ALARMS / OBJECTS = 100 alarms fall
            // on each object.
            alarm.IdCode = IdCode(static_cast<int>(random() % OBJECTS));
            alarm.AlarmSource = CAlarmInfoMsg::ALARMSOURCE_TEL;
            // pick runs from 0 to 999. Values 0 to 599 (60%) are info test alarms, 600 to 699
            // (10%) emergency calls and 700 to 999 (30%) P100. Of the non-test alarms, only pick
            // 999 stays new and 998 acknowledged: 2 in 1000 open, the rest finished.
            const unsigned pick = random() % 1000;
            // Mostly test alarms (info) and finished alarms; few new or acknowledged ones.
            if (pick < 600) {
                alarm.AlarmType = CAlarmInfoMsg::ALARMTYPE_TEST;
                alarm.AlarmStatus = CAlarmInfoMsg::ALARMSTATUS_INFO;
            } else {
                alarm.AlarmType =
                    pick < 700 ? CAlarmInfoMsg::ALARMTYPE_EMERGENCY_CALL : CAlarmInfoMsg::ALARMTYPE_P100;
                alarm.AlarmStatus = pick == 999   ? CAlarmInfoMsg::ALARMSTATUS_NEW
                                    : pick == 998 ? CAlarmInfoMsg::ALARMSTATUS_ACKNOWLEDGED
                                                  : CAlarmInfoMsg::ALARMSTATUS_FINISHED;
            }
            alarm.IdInfo = "Lift " + alarm.IdCode;
            alarm.Text.AddLine("Alarm from lift " + alarm.IdCode);
            // The time grows with i as SPAN_DAYS * i / alarms. For i = 500000 of 1000000 that is
            // 365 days after FIRST_ALARM, so the first half of the rows lies more than a year
            // before "now".
            alarm.AlarmTime = FIRST_ALARM.AddDays(SPAN_DAYS * i / alarms);
            CAlarmInfoSet::Insert(db, alarm);
        }
        batch.Commit();
    }
    // ANALYZE gathers SQLite's planner statistics, so the timed queries run with the plans of a
    // loaded database.
    db.Exec("ANALYZE");
    db.Close();
}

// The function-local static is built once, by the first benchmark that calls this, and C++ makes
// that first call safe across threads. The benchmarks after it share the same file, including the
// alarms BM_StoreNewAlarm has added, and the folder goes when static objects are destroyed at
// exit.
const SDatabaseFiles& LoadedDatabase() {
    static SDatabaseFiles files = [] {
        SDatabaseFiles f{NewFolder()};
        Fill(f.folder, OBJECTS, ALARMS);
        return f;
    }();
    return files;
}

// An open database with a configured handler on a copy of the loaded files.
struct SStation {
    // Opens the file in the given folder itself, so rows stored through this station stay in that
    // file. The fake clock is set to the newest filled alarm's time, and purgeDays goes to
    // Configure, with 365 unless given.
    explicit SStation(const std::string& folder, std::uint32_t purgeDays = 365) {
        clock.SetNow((FIRST_ALARM.AddDays(SPAN_DAYS)).ToLocal());
        db.Open(CDbSchema::DatabaseFile(folder));
        db.MakeDurable();
        handler = std::make_unique<CDatabaseHandler>(frontEnd, clock, &sink);
        handler->Configure(&db, purgeDays, false, false);
    }
    // The handler was given a pointer to db, so it is released before the connection is closed
    // explicitly.
    ~SStation() {
        handler.reset();
        db.Close();
    }
    CQuietFrontEnd frontEnd;
    CFakeClock clock;
    CNullSink sink;
    CSqliteDb db;
    std::unique_ptr<CDatabaseHandler> handler;
};

} // namespace

// Arg 0 stores voice alarms, Arg 1 test alarms. UseRealTime measures wall time, so waiting for
// each durable commit counts.
static void BM_StoreNewAlarm(benchmark::State& state) {
    SStation station(LoadedDatabase().folder);
    std::mt19937 random(7);
    const bool testAlarm = state.range(0) != 0;
    for (auto _ : state) {
        CAlarmInfoMsg alarm(MsgKind::UI_ALARM_RECORD, AlarmResult::NEW_ALARM);
        alarm.IdCode = IdCode(static_cast<int>(random() % OBJECTS));
        alarm.AlarmSource = CAlarmInfoMsg::ALARMSOURCE_TEL;
        alarm.AlarmType = testAlarm ? CAlarmInfoMsg::ALARMTYPE_TEST : CAlarmInfoMsg::ALARMTYPE_VOICE;
        alarm.AlarmStatus = testAlarm ? CAlarmInfoMsg::ALARMSTATUS_INFO : CAlarmInfoMsg::ALARMSTATUS_NEW;
        alarm.AlarmTime = CDateTime::FromLocal(station.clock.Now());
        alarm.Text.AddLine("Voice alarm");
        bool keep = true;
        station.handler->StoreNewAlarm(alarm, keep);
        // A PrimaryKey still 0 after StoreNewAlarm counts as a failed store, and the run stops
        // with that error instead of timing failures.
        if (alarm.PrimaryKey == 0) {
            state.SkipWithError("alarm not stored");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(testAlarm ? "test alarm: object edit + alarm, 1 durable commit"
                             : "voice alarm, 1 durable commit");
}
BENCHMARK(BM_StoreNewAlarm)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

// DenseRange(1, 15) runs every non-zero four-bit StatusMask, each asking for at most 200 rows.
static void BM_AlarmListFind(benchmark::State& state) {
    SStation station(LoadedDatabase().folder);
    std::size_t rows = 0;
    for (auto _ : state) {
        CAlarmInfoReqMsg request(MsgKind::DB_ALARM_FIND, CAlarmInfoReqMsg::FIND_BY_STATUS);
        request.MaxCount = 200;
        request.StatusMask = static_cast<std::uint8_t>(state.range(0));
        auto reply = station.handler->AlarmTable().FindAlarmInfo(request);
        rows = 0;
        // The reply is a chain of records linked by NextRecord. Counting walks it from the head,
        // and the counter keeps the count of the last iteration.
        for (const CAlarmInfoMsg* r = reply.get(); r != nullptr; r = r->NextRecord()) {
            ++rows;
        }
        benchmark::DoNotOptimize(reply);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_AlarmListFind)->DenseRange(1, 15)->Unit(benchmark::kMillisecond);

static void BM_AlarmFindByKey(benchmark::State& state) {
    SStation station(LoadedDatabase().folder);
    std::mt19937 random(3);
    for (auto _ : state) {
        auto request =
            std::make_unique<CAlarmInfoReqMsg>(MsgKind::DB_ALARM_FIND, CAlarmInfoReqMsg::FIND_BY_KEY);
        // 1 + random() % ALARMS gives keys from 1 to ALARMS.
        request->PrimaryKey = 1 + random() % ALARMS;
        // The request as the alarm list sends it, with the object look-up that follows.
        station.handler->ProcessRequest(std::move(request));
    }
}
BENCHMARK(BM_AlarmFindByKey)->Unit(benchmark::kMicrosecond);

// Builds its own empty database, then inserts 'objects' objects in one transaction, with the
// second argument as the percentage that are overdue.
static void BM_CheckTestAlarms(benchmark::State& state) {
    const int objects = static_cast<int>(state.range(0));
    const int overduePercent = static_cast<int>(state.range(1));
    SDatabaseFiles files{NewFolder()};
    Fill(files.folder, 0, 0);
    {
        CSqliteDb db;
        db.Open(CDbSchema::DatabaseFile(files.folder));
        CDbTransaction batch(db);
        for (int i = 0; i < objects; ++i) {
            CObjectInfoMsg object;
            object.IdCode = IdCode(i);
            object.IdInfo = "Lift " + object.IdCode;
            object.Days = 7;
            // With overduePercent = 10, the objects with i % 100 from 0 to 9 are overdue: 10000 of
            // 100000. Their last test alarm lies 30 days before "now", the others' 1 day before.
            const bool overdue = i % 100 < overduePercent;
            object.LastTestAlarm = FIRST_ALARM.AddDays(SPAN_DAYS - (overdue ? 30.0 : 1.0));
            object.MailAddrTech = "service@example.com";
            CObjectInfoSet::Insert(db, object);
        }
        batch.Commit();
    }
    for (auto _ : state) {
        // The untimed setup sets the overdue rows' LastTestAlarm back to 30 days ago. The test
        // (rowid - 1) % 100 matches the insert loop's i % 100 as long as rowids run from 1 in
        // insert order.
        state.PauseTiming();
        {
            // Every run finds the same overdue objects again.
            CSqliteDb db;
            db.Open(CDbSchema::DatabaseFile(files.folder));
            CDbStmt stmt =
                db.Prepare("UPDATE ObjectInfo SET LastTestAlarm = ?1 WHERE (rowid - 1) % 100 < ?2");
            stmt.Bind(1, FIRST_ALARM.AddDays(SPAN_DAYS - 30.0)).Bind(2, overduePercent);
            stmt.Execute();
        }
        // A new handler each iteration. The untimed first CheckTestAlarms call is followed by a
        // second reset of the same rows, so the timed call starts from the same overdue objects
        // each time; with 0% no row matches, hence the skip.
        SStation station(files.folder);
        station.handler->CheckTestAlarms(); // the first run after start arms it
        if (overduePercent > 0) {
            CSqliteDb db;
            db.Open(CDbSchema::DatabaseFile(files.folder));
            CDbStmt stmt =
                db.Prepare("UPDATE ObjectInfo SET LastTestAlarm = ?1 WHERE (rowid - 1) % 100 < ?2");
            stmt.Bind(1, FIRST_ALARM.AddDays(SPAN_DAYS - 30.0)).Bind(2, overduePercent);
            stmt.Execute();
        }
        state.ResumeTiming();
        // Only this second call is timed.
        station.handler->CheckTestAlarms();
    }
    state.SetLabel(std::to_string(objects) + " objects, " + std::to_string(overduePercent) +
                   "% overdue (edited and alarmed in one commit)");
}
// Iterations is fixed at 3 because each iteration rebuilds its state.
BENCHMARK(BM_CheckTestAlarms)
    ->Args({100000, 0})
    ->Args({100000, 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Each iteration overwrites a copy with the loaded file, so each purge starts from the same rows.
// The loaded file itself is never purged.
static void BM_PurgeHalfTheAlarms(benchmark::State& state) {
    const SDatabaseFiles& loaded = LoadedDatabase();
    SDatabaseFiles copy{NewFolder()};
    std::int64_t deleted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(CDbSchema::DatabaseFile(loaded.folder), CDbSchema::DatabaseFile(copy.folder),
                      fs::copy_options::overwrite_existing);
        {
            // Counts the rows in a station of its own, closed at the end of this block before the
            // timed station opens.
            SStation station(copy.folder, static_cast<std::uint32_t>(SPAN_DAYS / 2));
            CDbStmt count = station.db.Prepare("SELECT count(*) FROM AlarmInfo");
            count.Step();
            deleted = count.Int(0);
        }
        // SPAN_DAYS / 2 truncates to 365 kept days. With "now" at the newest alarm, the older half
        // of the filled alarms, about 500,000, is due.
        SStation station(copy.folder, static_cast<std::uint32_t>(SPAN_DAYS / 2));
        state.ResumeTiming();
        station.handler->PurgeAlarms();
        state.PauseTiming();
        CDbStmt count = station.db.Prepare("SELECT count(*) FROM AlarmInfo");
        count.Step();
        // Rows before minus rows after: the count the purge deleted, kept from the last iteration.
        deleted -= count.Int(0);
        state.ResumeTiming();
    }
    state.counters["deleted"] = static_cast<double>(deleted);
}
BENCHMARK(BM_PurgeHalfTheAlarms)->Unit(benchmark::kMillisecond)->Iterations(3);
