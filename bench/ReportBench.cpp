// The three reports on a SQLite file and on a PostgreSQL server side by side, each holding 10,000
// lifts of 100 customers and 1,000,000 alarms over one year (MORA_BENCH_ALARMS overrides the
// count): every report for all lifts over a month and over the year, and for one lift over the
// year, as the reports window and mora --report run them (CReport::Run, the compliance report
// with its twelve timelines). The counter peak_MB is how far the process's resident memory rose
// above its size before the run.
//
// The server: MORA_BENCH_PG may name one (a libpq connection string whose role may create a
// schema); otherwise the benchmark makes its own with initdb and pg_ctl on a Unix socket (run as
// the postgres user when started as root) and removes it at the end.
#include "AlarmInfoMsg.h"
#include "DbConnection.h"
#include "DbSchema.h"
#include "Dictionary.h"
#include "PgDb.h"
#include "Report.h"
#include "SqliteDb.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Lift(0) to Lift(LIFTS - 1); ONE_LIFT asks for Lift(4711), which lies in this range.
constexpr int LIFTS = 10000;
// Lift i belongs to "Customer " + (i % CUSTOMERS), so each customer has 100 lifts.
constexpr int CUSTOMERS = 100;
const CDateTime YEAR_START = CDateTime::FromLocal(2024, 1, 1);
// 2024 is a leap year, so alarm i falls at YEAR_START + 366 * i / alarms, always within 2024.
constexpr double YEAR_DAYS = 366.0;

// std::from_chars leaves value unchanged when nothing parses, keeping 1000000. It stops at the
// first non-digit, so "100k" gives 100, and "-5" gives -5, for which the fill loop inserts no
// alarm.
int AlarmCount() {
    const char* env = std::getenv("MORA_BENCH_ALARMS");
    int value = 1000000;
    if (env != nullptr) {
        std::from_chars(env, env + std::strlen(env), value);
    }
    return value;
}

// Adds 100000 so every id has six digits: Lift(4711) is "R104711".
std::string Lift(int n) {
    return "R" + std::to_string(100000 + n);
}

// Lifts, then alarms in time order through one prepared statement in one transaction: four in
// five are test alarms (information, no handling), the rest voice, P100, emergency and missed-test
// alarms, acknowledged after half a minute to a quarter of an hour and finished within the hour,
// a few never acknowledged.
void Fill(CDbConnection& db) {
    // The start time is only for the fill-time line written to stderr.
    const auto start = std::chrono::steady_clock::now();
    CDbSchema::CreateMissingTables(db);
    CDbTransaction batch(db);
    CDbStmt lift = db.Prepare("INSERT INTO ObjectInfo (IdCode, IdInfo, Address, Days, Customer) "
                              "VALUES (?1, ?2, ?3, 3, ?4)");
    for (int i = 0; i < LIFTS; ++i) {
        lift.Bind(1, Lift(i))
            .Bind(2, "Lift " + std::to_string(i % 7 + 1) + ", Hamngatan " + std::to_string(i / 7))
            .Bind(3, "Hamngatan " + std::to_string(i / 7) + ", 123 45 Brennvik")
            .Bind(4, "Customer " + std::to_string(i % CUSTOMERS));
        lift.Execute();
        // Reset after each Execute so the same prepared statement runs again with the next row's
        // bindings.
        lift.Reset();
    }
    CDbStmt alarm =
        db.Prepare("INSERT INTO AlarmInfo (IdCode, AlarmSource, AlarmType, IdInfo, OpFailType, Text, "
                   "AlarmStatus, AlarmTime, AckTime, ExecTime, AckOperator, ExecOperator) "
                   "VALUES (?1, 1, ?2, ?3, 0, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    std::mt19937 random(33);
    const int alarms = AlarmCount();
    // The non-test types, picked with random() % 4.
    const int types[] = {CAlarmInfoMsg::ALARMTYPE_VOICE, CAlarmInfoMsg::ALARMTYPE_P100,
                         CAlarmInfoMsg::ALARMTYPE_EMERGENCY_CALL, CAlarmInfoMsg::ALARMTYPE_TEST_FAIL};
    for (int i = 0; i < alarms; ++i) {
        const std::string id = Lift(static_cast<int>(random() % LIFTS));
        const CDateTime time = YEAR_START.AddDays(YEAR_DAYS * i / alarms);
        // random() % 5 != 0 holds for four values in five, the test alarms.
        const bool test = random() % 5 != 0;
        alarm.Bind(1, id).Bind(3, "Lift of " + id).Bind(4, "Alarm from " + id).Bind(6, time);
        if (test) {
            alarm.Bind(2, static_cast<int>(CAlarmInfoMsg::ALARMTYPE_TEST))
                .Bind(5, static_cast<int>(CAlarmInfoMsg::ALARMSTATUS_INFO))
                .BindNull(7)
                .BindNull(8)
                .Bind(9, "")
                .Bind(10, "");
        } else if (random() % 200 == 0) {
            // One in 200 of the non-test alarms stays new, with null acknowledgement and finish
            // times.
            alarm.Bind(2, types[random() % 4])
                .Bind(5, static_cast<int>(CAlarmInfoMsg::ALARMSTATUS_NEW))
                .BindNull(7)
                .BindNull(8)
                .Bind(9, "")
                .Bind(10, "");
        } else {
            // Acknowledged 30 to 899 seconds after the alarm, (30 + random() % 870) / 86400 days,
            // then finished 60 to 3599 seconds after that.
            const CDateTime ack = time.AddDays((30 + random() % 870) / 86400.0);
            alarm.Bind(2, types[random() % 4])
                .Bind(5, static_cast<int>(CAlarmInfoMsg::ALARMSTATUS_FINISHED))
                .Bind(7, ack)
                .Bind(8, ack.AddDays((60 + random() % 3540) / 86400.0))
                .Bind(9, "Anna")
                .Bind(10, "Erik");
        }
        alarm.Execute();
        alarm.Reset();
    }
    batch.Commit();
    // PostgreSQL takes VACUUM ANALYZE, which also prepares the table's visibility data; SQLite
    // takes only ANALYZE.
    db.Exec(db.Engine() == CDbConnection::EEngine::Postgres ? "VACUUM ANALYZE" : "ANALYZE");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "filled %s: %d lifts, %d alarms in %.0f s\n",
                 db.Engine() == CDbConnection::EEngine::Postgres ? "the server" : "the file", LIFTS, alarms,
                 took.count());
}

// Returns the folder without a trailing slash; CFile::Path adds the file name.
std::string TempFolder(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    return pattern;
}

// Built on the first Instance call, with the database made durable and filled in the constructor.
// An open or MakeDurable failure aborts the process, and the folder goes at exit.
class CFile {
public:
    static CFile& Instance() {
        static CFile file;
        return file;
    }
    std::string Path() const { return m_folder + "/MORA_10.mdb"; }
    ~CFile() {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

private:
    CFile() : m_folder(TempFolder("mora-reportbench-")) {
        CSqliteDb db;
        if (db.Open(Path(), true) != 0 || db.MakeDurable() != 0) {
            std::abort();
        }
        Fill(db);
    }
    std::string m_folder;
};

// A server named by MORA_BENCH_PG or one of its own. A non-empty Reason means none is usable. The
// schema carries the process id, so runs at the same time on one server use different schemas.
class CServer {
public:
    static CServer& Instance() {
        static CServer server;
        return server;
    }
    const std::string& Conninfo() const { return m_conninfo; }
    const std::string& Reason() const { return m_reason; }
    ~CServer() {
        // A server of its own is stopped and its folder removed. On a given server only the schema
        // is dropped, CASCADE taking its tables along.
        if (!m_folder.empty()) {
            Shell(AsPostgres(m_bin + "/pg_ctl stop -w -m fast -D " + m_folder + "/data") +
                  " >/dev/null 2>&1");
            std::error_code ec;
            fs::remove_all(m_folder, ec);
        } else if (!m_conninfo.empty()) {
            CPgDb db;
            if (db.Open(m_base) == 0) {
                db.Exec("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
            }
        }
    }

private:
    static int Shell(const std::string& command) { return std::system(command.c_str()); }
    static std::string AsPostgres(const std::string& command) {
        // Prefixes runuser when the effective user id is 0, so the server programs run as
        // postgres.
        return geteuid() == 0 ? "runuser -u postgres -- " + command : command;
    }

    CServer() : m_schema("mora_reportbench_" + std::to_string(getpid())) {
        const char* given = std::getenv("MORA_BENCH_PG");
        if (given != nullptr && *given != '\0') {
            m_base = given;
        } else {
            // Takes the last entry the iterator yields, and the order of a directory_iterator is
            // unspecified, so with several versions installed any of them may be chosen.
            for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql")) {
                m_bin = (entry.path() / "bin").string();
            }
            if (m_bin.empty()) {
                m_reason = "no PostgreSQL programs in /usr/lib/postgresql and no MORA_BENCH_PG";
                return;
            }
            m_folder = TempFolder("mora-reportbench-pg-");
            if (geteuid() == 0) {
                // Hands the folder to the postgres user, who will write the data directory and
                // socket in it.
                Shell("chown postgres " + m_folder);
            }
            const std::string data = m_folder + "/data";
            // initdb creates a cluster with trust authentication and the role mora. pg_ctl then
            // starts it with only a Unix socket in the folder, listen_addresses empty and port
            // 55434.
            if (Shell(AsPostgres(m_bin + "/initdb -D " + data + " -U mora --auth=trust -E UTF8 --locale=C") +
                      " >" + m_folder + "/initdb.log 2>&1") != 0 ||
                Shell(AsPostgres(m_bin + "/pg_ctl start -w -D " + data + " -l " + data +
                                 "/server.log -o \"-k " + m_folder + " -c listen_addresses='' -p 55434\"") +
                      " >/dev/null 2>&1") != 0) {
                // m_folder is cleared so the destructor neither stops a server nor removes the
                // folder, leaving the logs for the message to point at.
                m_reason = "the benchmark's own server did not start; see " + m_folder;
                m_folder.clear();
                return;
            }
            // A libpq host that begins with "/" names the socket directory, not a host name.
            m_base = "host=" + m_folder + " port=55434 user=mora dbname=postgres";
        }
        CPgDb db;
        if (db.Open(m_base) != 0) {
            m_reason = "cannot connect: " + db.LastError();
            return;
        }
        db.Exec("CREATE SCHEMA " + m_schema);
        // The options parameter sets search_path for every connection opened with Conninfo, so
        // unqualified table names resolve in the benchmark's schema.
        m_conninfo = m_base + " options=-csearch_path=" + m_schema;
        CPgDb filled;
        if (filled.Open(m_conninfo) != 0) {
            m_reason = "cannot connect: " + filled.LastError();
            return;
        }
        Fill(filled);
    }

    // m_conninfo is set only after the schema exists, and the destructor drops the schema only
    // then; m_base is the connection without the schema.
    std::string m_schema, m_base, m_conninfo, m_bin, m_folder, m_reason;
};

// Resident memory in kB: now, and the peak since the last reset.
long Status(const char* field) {
    // Finds the line that begins with field, such as "VmRSS:   123456 kB", and parses the number
    // after it; strtol skips the spaces. A missing field gives 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
        }
    }
    return 0;
}

void ResetPeak() {
    // Writing "5" to clear_refs sets the peak VmHWM back to the current resident size, so the peak
    // read afterwards belongs to this run.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Values 0 to 2 match the names in Register's scopes array, which casts the index to EScope.
enum EScope { MONTH, YEAR, ONE_LIFT };

// The dictionary is loaded once per process, and DoNotOptimize keeps its result in use. Each
// benchmark opens its own connection, so a failure to connect skips only that benchmark, with the
// server's Reason or the connection error.
void Report(benchmark::State& state, bool server, EReportKind kind, EScope scope) {
    static const bool english = [] {
        CDictionary::Instance().InstallAsTranslator();
        return CDictionary::Instance().Load() && CDictionary::Instance().SetLanguage("en");
    }();
    benchmark::DoNotOptimize(english);
    std::unique_ptr<CDbConnection> db;
    if (server) {
        CServer& s = CServer::Instance();
        auto pg = std::make_unique<CPgDb>();
        if (!s.Reason().empty() || pg->Open(s.Conninfo()) != 0) {
            state.SkipWithError(s.Reason().empty() ? pg->LastError().c_str() : s.Reason().c_str());
            return;
        }
        db = std::move(pg);
    } else {
        auto file = std::make_unique<CSqliteDb>();
        if (file->Open(CFile::Instance().Path()) != 0) {
            state.SkipWithError(file->LastError().c_str());
            return;
        }
        db = std::move(file);
    }
    SReportRequest request;
    request.Kind = kind;
    // MONTH covers 1 to 30 June 2024. YEAR and ONE_LIFT cover the whole filled year, ONE_LIFT
    // narrowed to a single lift.
    request.Filter.From = scope == MONTH ? CDateTime::FromLocal(2024, 6, 1) : YEAR_START;
    request.Filter.To =
        scope == MONTH ? CDateTime::FromLocal(2024, 6, 30) : CDateTime::FromLocal(2024, 12, 31);
    if (scope == ONE_LIFT) {
        request.Filter.Lift = Lift(4711);
    }
    // A fixed "now" after the reported year, so every run gets the same result.
    const CDateTime now = CDateTime::FromLocal(2025, 1, 15);
    std::size_t rows = 0;
    const long before = Status("VmRSS:");
    // The resident size is read before the peak is reset, so peak_MB is the rise above the pre-run
    // size.
    ResetPeak();
    for (auto _ : state) {
        SReportData data;
        std::string error;
        if (!CReport::Run(*db, request, now, data, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // The row count of the last run's table, kept so the counter shows the report's size.
        rows = CReport::Table(data).Rows.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
    // Kilobytes to megabytes: a peak of 300000 kB over 200000 kB before gives 97.7.
    state.counters["peak_MB"] = static_cast<double>(Status("VmHWM:") - before) / 1024.0;
}

// Registers 2 × 3 × 3 = 18 benchmarks, such as "Sqlite/Compliance/AllLiftsMonth", all SQLite ones
// first. The index k is cast directly to EReportKind, so kinds[k] must name enum value k.
void Register() {
    const char* kinds[] = {"Compliance", "Handling", "Activity"};
    const char* scopes[] = {"AllLiftsMonth", "AllLiftsYear", "OneLiftYear"};
    for (const bool server : {false, true}) {
        for (int k = 0; k < 3; ++k) {
            for (int s = 0; s < 3; ++s) {
                const std::string name =
                    std::string(server ? "Server/" : "Sqlite/") + kinds[k] + "/" + scopes[s];
                benchmark::RegisterBenchmark(name.c_str(), Report, server, static_cast<EReportKind>(k),
                                             static_cast<EScope>(s))
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->Iterations(3);
            }
        }
    }
}

// Runs Register during static initialization, before main calls the benchmark library, as the
// BENCHMARK macros do.
[[maybe_unused]] const bool g_registered = (Register(), true);

} // namespace
