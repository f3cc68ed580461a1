// SQLite file and PostgreSQL server side by side, each with 10,000 objects and 1,000,000 alarms
// (MORA_BENCH_ALARMS overrides the count, e.g. 100000 for a quick try): durable intake of new
// alarms through CDatabaseHandler, one commit each, by one station and by four stations at once
// on the server; and the alarm list's 200 newest, all statuses and two statuses.
//
// The server: MORA_BENCH_PG may name one (a libpq connection string; the role needs CREATE on
// the database, as the benchmark works in a schema of its own that it drops afterwards).
// Otherwise the benchmark starts its own with initdb and pg_ctl on a Unix socket, with fsync,
// synchronous_commit and full_page_writes on: a commit waits for the disk, as the SQLite file's
// does with synchronous=FULL.
#include "BenchSupport.h"
#include "AlarmInfoMsg.h"
#include "AlarmInfoReqMsg.h"
#include "Clock.h"
#include "DatabaseHandler.h"
#include "DbConnection.h"
#include "DbSchema.h"
#include "FrontEnd.h"
#include "MsgSink.h"
#include "ObjectInfoMsg.h"
#include "ObjectInfoSet.h"
#include "PgDb.h"
#include "SqliteDb.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <grp.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using EEngine = CDbConnection::EEngine;

constexpr int OBJECTS = 10000;
constexpr int DEFAULT_ALARMS = 1000000;
// The alarms lie evenly over the two years before "now".
const CDateTime FIRST_ALARM = CDateTime::FromLocal(2023, 1, 10);
constexpr double SPAN_DAYS = 730.0;
const CDateTime NOW = FIRST_ALARM.AddDays(SPAN_DAYS);

int AlarmCount() {
    static const int count = [] {
        const char* env = std::getenv("MORA_BENCH_ALARMS");
        int value = DEFAULT_ALARMS;
        if (env != nullptr) {
            const char* end = env + std::strlen(env);
            if (std::from_chars(env, end, value).ptr != end || value < 0) {
                value = DEFAULT_ALARMS;
            }
        }
        return value;
    }();
    return count;
}

std::string IdCode(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "L%07d", n);
    return text;
}

std::string TempFolder(const char* prefix) {
    // /tmp rather than TMPDIR: the server's Unix socket path may not exceed 107 bytes.
    std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a folder under /tmp: %s\n", std::strerror(errno));
        std::abort();
    }
    return pattern;
}

// Tables, indexes and rows on an empty database of either engine. The rows go in one
// transaction through one prepared statement, so the fill costs no disk flush per row.
void Fill(CDbConnection& db) {
    const auto start = std::chrono::steady_clock::now();
    CDbSchema::CreateMissingTables(db);
    std::mt19937 random(42);
    CDbTransaction batch(db);
    for (int i = 0; i < OBJECTS; ++i) {
        CObjectInfoMsg object;
        object.IdCode = IdCode(i);
        object.IdInfo = "Lift " + std::to_string(i % 7 + 1) + ", Hamngatan " + std::to_string(i / 7);
        object.Address = "Hamngatan " + std::to_string(i / 7) + ", 123 45 Brennvik";
        object.Days = 3;
        object.LastTestAlarm = NOW.AddDays(-1.0 - (i % 10) * 0.1);
        object.MailAddrTech = "service@example.com";
        object.SmsNumTech = "+46701112233";
        object.MailAddrEmg = "rescue@example.com";
        object.SmsNumEmg = "+46704445566";
        object.PhoneNumber = "0" + std::to_string(8100000 + i);
        CObjectInfoSet::Insert(db, object);
    }
    CDbStmt insert = db.Prepare(
        "INSERT INTO AlarmInfo (IdCode, AlarmSource, AlarmType, IdInfo, OpFailType, Text, AlarmStatus, "
        "AlarmTime, AckTime, ExecTime, AckOperator, ExecOperator) "
        "VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    const int alarms = AlarmCount();
    for (int i = 0; i < alarms; ++i) {
        const std::string idCode = IdCode(static_cast<int>(random() % OBJECTS));
        const CDateTime time = FIRST_ALARM.AddDays(SPAN_DAYS * i / alarms);
        // Two in three are test alarms; of the rest nearly all are finished, a few per
        // thousand still new or acknowledged.
        const unsigned pick = random() % 1000;
        int type = CAlarmInfoMsg::ALARMTYPE_TEST;
        int status = CAlarmInfoMsg::ALARMSTATUS_INFO;
        if (pick >= 667) {
            type = pick < 750 ? CAlarmInfoMsg::ALARMTYPE_EMERGENCY_CALL : CAlarmInfoMsg::ALARMTYPE_P100;
            status = pick >= 997   ? CAlarmInfoMsg::ALARMSTATUS_NEW
                     : pick >= 994 ? CAlarmInfoMsg::ALARMSTATUS_ACKNOWLEDGED
                                   : CAlarmInfoMsg::ALARMSTATUS_FINISHED;
        }
        insert.Bind(1, idCode)
            .Bind(2, static_cast<int>(CAlarmInfoMsg::ALARMSOURCE_TEL))
            .Bind(3, type)
            .Bind(4, "Lift of " + idCode)
            .Bind(5, "Alarm from " + idCode)
            .Bind(6, status)
            .Bind(7, time);
        if (status == CAlarmInfoMsg::ALARMSTATUS_NEW) {
            insert.BindNull(8).BindNull(9).Bind(10, "").Bind(11, "");
        } else {
            insert.Bind(8, time.AddMinutes(2)).Bind(9, time.AddMinutes(30)).Bind(10, "Anna").Bind(11, "Erik");
        }
        insert.Execute();
        insert.Reset();
    }
    batch.Commit();
    // The planner's statistics; on the server also the hint bits and the visibility map, which
    // the first reads would otherwise write.
    db.Exec(db.Engine() == EEngine::Postgres ? "VACUUM ANALYZE" : "ANALYZE");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "filled %s with %d objects and %d alarms in %.0f s\n",
                 db.Engine() == EEngine::Postgres ? "the server database" : "the SQLite file", OBJECTS, alarms,
                 took.count());
}

// The SQLite file, made once per process.
class CSqliteFile {
public:
    static CSqliteFile& Instance() {
        static CSqliteFile file;
        return file;
    }
    std::string Path() const { return CDbSchema::DatabaseFile(m_folder + "/"); }
    ~CSqliteFile() {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

private:
    CSqliteFile() : m_folder(TempFolder("mora-serverbench-")) {
        CSqliteDb db;
        if (db.Open(Path(), true) != 0 || db.MakeDurable() != 0) {
            std::fprintf(stderr, "cannot make %s: %s\n", Path().c_str(), db.LastError().c_str());
            std::abort();
        }
        Fill(db);
        db.Close();
    }
    std::string m_folder;
};

// The PostgreSQL database, filled once per process: on the server MORA_BENCH_PG names, or on one
// of our own that lives as long as the process.
class CServer {
public:
    static CServer& Instance() {
        static CServer server;
        return server;
    }
    // Empty when a server is there; otherwise why not.
    const std::string& Reason() const { return m_reason; }
    // Connects to the benchmark's schema; false with the reason in db.LastError().
    bool Open(CPgDb& db) const {
        if (db.Open(m_conninfo) != 0) {
            return false;
        }
        db.Exec("SET search_path = " + m_schema);
        return true;
    }
    // The settings that make a commit durable, for the label.
    const std::string& Settings() const { return m_settings; }

    ~CServer() {
        if (m_ownFolder.empty()) {
            CPgDb db;
            if (!m_conninfo.empty() && db.Open(m_conninfo) == 0) {
                db.Exec("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
            }
            return;
        }
        if (m_started) {
            Run({Program("pg_ctl"), "stop", "-w", "-t", "60", "-D", m_ownFolder + "/data", "-m", "fast"});
        }
        std::error_code ec;
        fs::remove_all(m_ownFolder, ec);
    }

private:
    struct SUser {
        uid_t uid;
        gid_t gid;
    };

    CServer() : m_schema("mora_bench_" + std::to_string(getpid())) {
        const char* given = std::getenv("MORA_BENCH_PG");
        if (given != nullptr && *given != '\0') {
            m_conninfo = given;
        } else if (!StartOwn()) {
            return;
        }
        try {
            CPgDb db;
            if (db.Open(m_conninfo) != 0) {
                m_reason = "cannot connect: " + db.LastError();
                return;
            }
            db.Exec("CREATE SCHEMA " + m_schema);
            db.Exec("SET search_path = " + m_schema);
            CDbStmt settings = db.Prepare(
                "SELECT version(), 'fsync=' || current_setting('fsync') || ', synchronous_commit=' || "
                "current_setting('synchronous_commit') || ', full_page_writes=' || current_setting('full_page_writes') "
                "|| ', shared_buffers=' || current_setting('shared_buffers')");
            if (settings.Step()) {
                m_settings = settings.Text(1);
                std::fprintf(stderr, "server: %s\n        %s\n", settings.Text(0).c_str(), m_settings.c_str());
            }
            Fill(db);
        } catch (const std::exception& e) {
            m_reason = std::string("cannot fill the server database: ") + e.what();
        }
    }

    bool StartOwn() {
        // Debian's layout: the newest /usr/lib/postgresql/<version>/bin.
        int best = -1;
        std::error_code ec;
        for (fs::directory_iterator it("/usr/lib/postgresql", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            int version = -1;
            const auto [rest, err] = std::from_chars(name.data(), name.data() + name.size(), version);
            if (err == std::errc() && rest == name.data() + name.size() && version > best &&
                access((it->path() / "bin" / "initdb").c_str(), X_OK) == 0) {
                best = version;
                m_binDir = (it->path() / "bin").string();
            }
        }
        if (best < 0) {
            m_reason = "no server programs in /usr/lib/postgresql/*/bin (install postgresql) and no MORA_BENCH_PG";
            return false;
        }
        // The server refuses to run as root.
        if (geteuid() == 0) {
            const passwd* user = getpwnam("postgres");
            if (user == nullptr) {
                m_reason = "running as root, and there is no postgres user to run the server";
                return false;
            }
            m_user = SUser{user->pw_uid, user->pw_gid};
        }
        m_ownFolder = TempFolder("mora-serverbench-pg-");
        if (m_user && chown(m_ownFolder.c_str(), m_user->uid, m_user->gid) != 0) {
            m_reason = "cannot hand " + m_ownFolder + " to the postgres user";
            return false;
        }
        const std::string data = m_ownFolder + "/data";
        if (!Run({Program("initdb"), "-D", data, "-U", "mora", "--auth=trust", "-E", "UTF8", "--locale=C"})) {
            return false;
        }
        // The defaults of a fresh installation, stated so that no configuration elsewhere
        // weakens them; pg_ctl hands -o to /bin/sh, hence the quotes.
        const std::string options = "-k " + m_ownFolder + " -c listen_addresses='' -p 55433 -c fsync=on "
                                    "-c synchronous_commit=on -c full_page_writes=on -c wal_sync_method=fdatasync";
        m_started = Run({Program("pg_ctl"), "start", "-w", "-t", "60", "-D", data, "-l", m_ownFolder + "/server.log",
                         "-o", options});
        if (!m_started) {
            return false;
        }
        CPgDb db;
        const std::string server = "host=" + m_ownFolder + " port=55433 user=mora dbname=";
        if (db.Open(server + "postgres") != 0) {
            m_reason = "cannot connect to the server: " + db.LastError();
            return false;
        }
        db.Exec("CREATE DATABASE mora");
        m_conninfo = server + "mora";
        return true;
    }

    std::string Program(const char* name) const { return m_binDir + "/" + name; }

    // Runs a server program (as the postgres user when we are root) and waits for it; its output
    // goes to commands.log in the server's folder.
    bool Run(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        const int log = open((m_ownFolder + "/commands.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const pid_t pid = log >= 0 ? fork() : -1;
        if (pid == 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            if (m_user && (setgroups(0, nullptr) != 0 || setgid(m_user->gid) != 0 || setuid(m_user->uid) != 0)) {
                _exit(126);
            }
            // The postgres user may not enter our working directory.
            if (chdir(m_ownFolder.c_str()) != 0) {
                _exit(126);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (log >= 0) {
            close(log);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            // The folder goes at exit: the reason keeps what the program said.
            std::ifstream in(m_ownFolder + "/commands.log");
            const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            m_reason = fs::path(args[0]).filename().string() + " failed:\n" +
                       said.substr(said.size() > 2000 ? said.size() - 2000 : 0);
            return false;
        }
        return true;
    }

    std::string m_schema;
    std::string m_conninfo;
    std::string m_reason;
    std::string m_settings;
    std::string m_binDir;
    std::string m_ownFolder;
    std::optional<SUser> m_user;
    bool m_started = false;
};

// One station: its own connection to the loaded database and a configured intake.
class CStation {
public:
    explicit CStation(EEngine engine) {
        m_clock.SetNow(NOW.ToLocal());
        CDbConnection* db = nullptr;
        if (engine == EEngine::Sqlite) {
            if (m_sqlite.Open(CSqliteFile::Instance().Path()) != 0 || m_sqlite.MakeDurable() != 0) {
                m_error = m_sqlite.LastError();
            }
            db = &m_sqlite;
        } else {
            const CServer& server = CServer::Instance();
            if (!server.Reason().empty()) {
                m_error = server.Reason();
            } else if (!server.Open(m_pg)) {
                m_error = m_pg.LastError();
            }
            db = &m_pg;
        }
        m_handler = std::make_unique<CDatabaseHandler>(m_frontEnd, m_clock, &m_sink);
        m_handler->Configure(db, 0, false, false);
    }

    // Empty when the station is connected.
    const std::string& Error() const { return m_error; }
    CDatabaseHandler& Handler() { return *m_handler; }

private:
    CQuietFrontEnd m_frontEnd;
    CFakeClock m_clock;
    CNullSink m_sink;
    CSqliteDb m_sqlite;
    CPgDb m_pg;
    std::string m_error;
    std::unique_ptr<CDatabaseHandler> m_handler;
};

} // namespace

// New alarms as the telephone line delivers them, each stored by StoreNewAlarm in one durable
// commit: a voice alarm (object look-up and insert), or a test alarm (the object's LastTestAlarm
// moves on in the same commit). With several threads each is a station of its own.
static void BM_Intake(benchmark::State& state, EEngine engine, bool testAlarm) {
    CStation station(engine);
    if (!station.Error().empty()) {
        state.SkipWithError(station.Error().c_str());
        return;
    }
    std::mt19937 random(7 + static_cast<unsigned>(state.thread_index()));
    for (auto _ : state) {
        CAlarmInfoMsg alarm(MsgKind::UI_ALARM_RECORD, AlarmResult::NEW_ALARM);
        alarm.IdCode = IdCode(static_cast<int>(random() % OBJECTS));
        alarm.AlarmSource = CAlarmInfoMsg::ALARMSOURCE_TEL;
        alarm.AlarmType = testAlarm ? CAlarmInfoMsg::ALARMTYPE_TEST : CAlarmInfoMsg::ALARMTYPE_VOICE;
        alarm.AlarmStatus = testAlarm ? CAlarmInfoMsg::ALARMSTATUS_INFO : CAlarmInfoMsg::ALARMSTATUS_NEW;
        alarm.AlarmTime = NOW;
        alarm.Text.AddLine(testAlarm ? "Test alarm" : "Voice alarm");
        bool keep = true;
        station.Handler().StoreNewAlarm(alarm, keep);
        if (alarm.PrimaryKey == 0) {
            state.SkipWithError("alarm not stored");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        state.SetLabel(engine == EEngine::Sqlite ? "WAL, synchronous=FULL" : CServer::Instance().Settings());
    }
}
BENCHMARK_CAPTURE(BM_Intake, sqlite_voice, EEngine::Sqlite, false)
    ->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK_CAPTURE(BM_Intake, postgres_voice, EEngine::Postgres, false)
    ->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK_CAPTURE(BM_Intake, sqlite_test, EEngine::Sqlite, true)
    ->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK_CAPTURE(BM_Intake, postgres_test, EEngine::Postgres, true)
    ->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
// Four stations storing at once on one server: the server can join their commits.
BENCHMARK_CAPTURE(BM_Intake, postgres_voice_4_stations, EEngine::Postgres, false)
    ->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime()->Threads(4);

// The alarm list's query: the 200 newest alarms of the statuses in the mask.
static void BM_Newest200(benchmark::State& state, EEngine engine, std::uint8_t mask) {
    CStation station(engine);
    if (!station.Error().empty()) {
        state.SkipWithError(station.Error().c_str());
        return;
    }
    std::size_t rows = 0;
    for (auto _ : state) {
        CAlarmInfoReqMsg request(MsgKind::DB_ALARM_FIND, CAlarmInfoReqMsg::FIND_BY_STATUS);
        request.StatusMask = mask;
        request.MaxCount = 200;
        const std::unique_ptr<CAlarmInfoMsg> reply = station.Handler().AlarmTable().FindAlarmInfo(request);
        rows = 0;
        for (const CAlarmInfoMsg* r = reply.get(); r != nullptr && r->PrimaryKey != 0; r = r->NextRecord()) {
            ++rows;
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK_CAPTURE(BM_Newest200, sqlite_all, EEngine::Sqlite, CAlarmInfoReqMsg::MASK_ALL)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Newest200, postgres_all, EEngine::Postgres, CAlarmInfoReqMsg::MASK_ALL)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
// The open alarms, new and acknowledged: two rare statuses, one index walk each.
BENCHMARK_CAPTURE(BM_Newest200, sqlite_new_ack, EEngine::Sqlite,
                  static_cast<std::uint8_t>(CAlarmInfoReqMsg::MASK_NEW | CAlarmInfoReqMsg::MASK_ACKNOWLEDGED))
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Newest200, postgres_new_ack, EEngine::Postgres,
                  static_cast<std::uint8_t>(CAlarmInfoReqMsg::MASK_NEW | CAlarmInfoReqMsg::MASK_ACKNOWLEDGED))
    ->Unit(benchmark::kMillisecond)->UseRealTime();
