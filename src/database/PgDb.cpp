#include "PgDb.h"

#include "DbException.h"
#include "PasswordMask.h"
#include "Utf8.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>
#include <optional>
#include <sqlite3.h>
#include <vector>

namespace {

// Every connection of a station: day counts sent back exactly, UTF-8, and time-outs so that no
// station waits without end for a lock another one holds, and a transaction that a stuck station
// leaves open is ended by the server (its locks with it) instead of stalling the others.
// synchronous_commit: a lift is told its alarm is delivered once the commit returns, so a
// server set to answer commits before they are written (a crash or an immediate stop then loses
// them) must not do so for the station's sessions.
constexpr const char* SESSION_SETUP =
    "SET extra_float_digits = 3; SET client_encoding = 'UTF8'; SET client_min_messages = warning; "
    "SET lock_timeout = '10s'; SET idle_in_transaction_session_timeout = '120s'; "
    "SET synchronous_commit = on";

// The SQLite code for a server error, by its SQLSTATE class, so the tables' error handling and
// the operator's messages stay the same on both engines.
int CodeOfState(const char* state) {
    if (state == nullptr || std::string_view(state).size() != 5) {
        return SQLITE_ERROR;
    }
    const std::string_view s(state);
    if (s.substr(0, 2) == "08" || s == "57P01" || s == "57P02" || s == "57P03") {
        return SQLITE_IOERR;
    }
    if (s.substr(0, 2) == "23") {
        return SQLITE_CONSTRAINT;
    }
    if (s == "53100") {
        return SQLITE_FULL;
    }
    if (s == "25006") {
        return SQLITE_READONLY;
    }
    if (s == "40001" || s == "40P01" || s == "55P03" || s == "57014") {
        return SQLITE_BUSY;
    }
    if (s.substr(0, 2) == "28") {
        return SQLITE_AUTH;
    }
    return SQLITE_ERROR;
}

struct SResult {
    explicit SResult(PGresult* r) : result(r) {}
    ~SResult() { PQclear(result); }
    SResult(const SResult&) = delete;
    SResult& operator=(const SResult&) = delete;
    PGresult* result;
};

// A statement runs when it is first stepped and keeps its rows, so several statements can be read
// side by side on one connection (the alarm list merges one stream per status).
class CPgStmt final : public IDbStmtImpl {
public:
    CPgStmt(CPgDb& db, std::string_view sql) : m_db(db) { Translate(sql); }
    ~CPgStmt() override { PQclear(m_result); }
    CPgStmt(const CPgStmt&) = delete;
    CPgStmt& operator=(const CPgStmt&) = delete;

    void BindText(int index, std::string_view text) override {
        // The server takes only valid UTF-8 without NUL bytes; an alarm must not fail on either.
        std::string value = Utf8::Sanitize(text);
        for (char& c : value) {
            if (c == '\0') {
                c = ' ';
            }
        }
        Set(index, std::move(value));
    }
    void BindInt(int index, std::int64_t value) override { Set(index, std::to_string(value)); }
    void BindDouble(int index, double value) override {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", value);
        Set(index, text);
    }
    void BindNull(int index) override {
        const std::size_t slot = Slot(index);
        if (slot < m_values.size()) {
            m_values[slot].reset();
        }
    }

    bool Step() override {
        if (m_result == nullptr) {
            Run();
        }
        ++m_row;
        return m_row < PQntuples(m_result);
    }
    void Reset() override {
        PQclear(m_result);
        m_result = nullptr;
        m_row = -1;
    }

    bool IsNull(int column) const override { return PQgetisnull(m_result, m_row, column) != 0; }
    std::string RawText(int column) const override {
        return std::string(PQgetvalue(m_result, m_row, column),
                           static_cast<std::size_t>(PQgetlength(m_result, m_row, column)));
    }
    std::int64_t Int(int column) const override {
        const char* text = PQgetvalue(m_result, m_row, column);
        // A boolean from the server reads as 1 or 0, as SQLite's would.
        if (*text == 't') {
            return 1;
        }
        char* end = nullptr;
        const long long value = std::strtoll(text, &end, 10);
        if (*end == '.' || *end == 'e' || *end == 'E') {
            return static_cast<std::int64_t>(std::strtod(text, nullptr));
        }
        return value;
    }
    double Double(int column) const override { return std::strtod(PQgetvalue(m_result, m_row, column), nullptr); }

private:
    // ?N becomes $M, numbered by first appearance: SQLite lets a statement leave numbers out,
    // the server would not know the type of a parameter it never sees.
    void Translate(std::string_view sql) {
        char quote = 0;
        for (std::size_t i = 0; i < sql.size(); ++i) {
            const char c = sql[i];
            if (quote != 0) {
                quote = c == quote ? 0 : quote;
                m_sql += c;
                continue;
            }
            if (c == '\'' || c == '"') {
                quote = c;
                m_sql += c;
                continue;
            }
            if (c != '?') {
                m_sql += c;
                continue;
            }
            int number = 0;
            while (i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') {
                number = number * 10 + (sql[++i] - '0');
            }
            if (number <= 0) {
                number = static_cast<int>(m_slots.size()) + 1;
            }
            if (static_cast<std::size_t>(number) >= m_slots.size()) {
                m_slots.resize(static_cast<std::size_t>(number) + 1, 0);
            }
            if (m_slots[static_cast<std::size_t>(number)] == 0) {
                m_slots[static_cast<std::size_t>(number)] = ++m_count;
            }
            m_sql += '$' + std::to_string(m_slots[static_cast<std::size_t>(number)]);
        }
        m_values.resize(static_cast<std::size_t>(m_count));
    }
    // The position of parameter ?index among those sent, or past the end when the SQL lacks it.
    std::size_t Slot(int index) const {
        if (index <= 0 || static_cast<std::size_t>(index) >= m_slots.size() || m_slots[static_cast<std::size_t>(index)] == 0) {
            return m_values.size();
        }
        return static_cast<std::size_t>(m_slots[static_cast<std::size_t>(index)] - 1);
    }
    void Set(int index, std::string value) {
        const std::size_t slot = Slot(index);
        if (slot < m_values.size()) {
            m_values[slot] = std::move(value);
        }
    }
    PGresult* Send() {
        if (m_db.Handle() == nullptr) {
            throw CDbException(SQLITE_MISUSE, "The database is not open");
        }
        std::vector<const char*> values(m_values.size(), nullptr);
        for (std::size_t i = 0; i < m_values.size(); ++i) {
            values[i] = m_values[i] ? m_values[i]->c_str() : nullptr;
        }
        return PQexecParams(m_db.Handle(), m_sql.c_str(), m_count, nullptr, values.data(), nullptr, nullptr,
                            0);
    }
    static bool Succeeded(const PGresult* result) {
        const ExecStatusType status = PQresultStatus(result);
        return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
    }
    void Run() {
        PGresult* result = Send();
        // A connection the server dropped (a restart, a failover) is found dead by the statement
        // that uses it: connected again, the statement is run once more before anything is
        // reported.
        if (!Succeeded(result) && m_db.ReconnectAfterLoss(result)) {
            PQclear(result);
            result = Send();
        }
        if (!Succeeded(result)) {
            SResult failed(result);
            m_db.Fail(result, "The database server did not answer");
        }
        const char* count = PQcmdTuples(result);
        m_db.SetChanges(*count != '\0' ? std::strtoll(count, nullptr, 10) : 0);
        m_result = result;
        m_row = -1;
    }

    CPgDb& m_db;
    std::string m_sql;
    std::vector<int> m_slots; // by ?N: the $M it became, 0 when not used
    int m_count = 0;
    std::vector<std::optional<std::string>> m_values;
    PGresult* m_result = nullptr;
    int m_row = -1;
};

// Whether a setting reaches its server over the network: a host name or address, not only the
// folder of a Unix socket (a host that begins with '/' or '@'). Several hosts: any of them.
bool NamesNetworkHost(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    PQfreemem(error);
    if (options == nullptr) {
        return false;
    }
    bool network = false;
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (o->val == nullptr || *o->val == '\0') {
            continue;
        }
        const std::string_view key(o->keyword);
        if (key == "hostaddr") {
            network = true;
        } else if (key == "host") {
            std::string_view hosts(o->val);
            while (!hosts.empty()) {
                const std::size_t comma = hosts.find(',');
                const std::string_view host = hosts.substr(0, comma);
                network = network || (!host.empty() && host.front() != '/' && host.front() != '@');
                hosts = comma == std::string_view::npos ? std::string_view() : hosts.substr(comma + 1);
            }
        }
    }
    PQconninfoFree(options);
    return network;
}

bool QueryFlag(CPgDb& db, std::string_view sql, std::string_view a, std::string_view b = {}) {
    CDbStmt stmt = db.Prepare(sql);
    stmt.Bind(1, a);
    if (!b.empty()) {
        stmt.Bind(2, b);
    }
    return stmt.Step();
}

} // namespace

CPgDb::~CPgDb() {
    Close();
}

bool CPgDb::IsServerSetting(std::string_view setting) {
    return setting.rfind("postgresql://", 0) == 0 || setting.rfind("postgres://", 0) == 0 ||
           setting.find('=') != std::string_view::npos;
}

int CPgDb::Open(const std::string& conninfo) {
    Close();
    m_lastError.clear();
    m_lastErrorCode = SQLITE_OK;
    m_conninfo = conninfo;
    const std::string connectTimeout = std::to_string(CONNECT_TIMEOUT_S);
    const std::string serverTimeout = std::to_string(SERVER_TIMEOUT_MS);
    // Ours first, the setting's own after them: what the operator wrote wins.
    std::vector<const char*> keys = {"connect_timeout",     "tcp_user_timeout", "keepalives_idle",
                                     "keepalives_interval", "keepalives_count", "application_name"};
    std::vector<const char*> values = {connectTimeout.c_str(), serverTimeout.c_str(), "10", "5", "3", "mora"};
    // The password and the alarms cross the network: encrypted, and to the server the certificate
    // names, unless the setting (or PGSSLMODE) asks for less.
    const char* sslmodeEnv = std::getenv("PGSSLMODE");
    if ((sslmodeEnv == nullptr || *sslmodeEnv == '\0') && NamesNetworkHost(conninfo)) {
        keys.push_back("sslmode");
        values.push_back("verify-full");
    }
    keys.push_back("dbname");
    values.push_back(conninfo.c_str());
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
        m_lastErrorCode = SQLITE_CANTOPEN;
        m_lastError = conn != nullptr ? MaskPassword(PQerrorMessage(conn), conninfo) : "Out of memory";
        while (!m_lastError.empty() && (m_lastError.back() == '\n' || m_lastError.back() == ' ')) {
            m_lastError.pop_back();
        }
        PQfinish(conn);
        return SQLITE_CANTOPEN;
    }
    m_conn = conn;
    try {
        // Dates are day counts in DOUBLE PRECISION: the server must send them back exactly.
        Run(SESSION_SETUP, false);
    } catch (const CDbException& e) {
        m_lastErrorCode = e.Code();
        m_lastError = e.what();
        Close();
        // The server may be going down or up: the station connects again later with the same
        // setting.
        m_conninfo = conninfo;
        return m_lastErrorCode;
    }
    Connected();
    return SQLITE_OK;
}

void CPgDb::Connected() {
    if (m_connected) {
        m_connected(BackendPid());
    }
}

bool CPgDb::ReconnectAfterLoss(const void* result) {
    const auto* res = static_cast<const PGresult*>(result);
    const int code = CodeOfState(res != nullptr ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr);
    if (m_transaction || m_conninfo.empty() || (!ConnectionLost() && code != SQLITE_IOERR)) {
        return false;
    }
    if (m_conn != nullptr && PQstatus(m_conn) == CONNECTION_OK) {
        // The server has ended the session; its socket may not have closed yet.
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    try {
        EnsureConnected();
    } catch (const CDbException& e) {
        std::fprintf(stderr, "CPgDb: %s\n", e.what());
        return false;
    }
    return m_conn != nullptr && PQstatus(m_conn) == CONNECTION_OK;
}

bool CPgDb::ConnectionLost() const {
    return m_conn == nullptr || PQstatus(m_conn) != CONNECTION_OK;
}

bool CPgDb::Reconnect() {
    if (m_conninfo.empty()) {
        return false;
    }
    return Open(std::string(m_conninfo)) == SQLITE_OK;
}

int CPgDb::Socket() const {
    return m_conn != nullptr ? PQsocket(m_conn) : -1;
}

int CPgDb::TakeNotifications(int ignorePid) {
    if (m_conn == nullptr || PQconsumeInput(m_conn) == 0) {
        return 0;
    }
    int count = 0;
    while (PGnotify* notify = PQnotifies(m_conn)) {
        if (notify->be_pid != ignorePid) {
            ++count;
        }
        PQfreemem(notify);
    }
    return count;
}

int CPgDb::BackendPid() const {
    return m_conn != nullptr ? PQbackendPID(m_conn) : 0;
}

bool CPgDb::Close() {
    m_transaction = false;
    m_conninfo.clear();
    if (m_conn != nullptr) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    return true;
}

void CPgDb::Fail(const void* result, const std::string& fallback) {
    const auto* res = static_cast<const PGresult*>(result);
    int code = CodeOfState(res != nullptr ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr);
    // The primary message only: the operator reads it in a message box, without the server's
    // LINE and HINT lines.
    const char* primary = res != nullptr ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string message = primary != nullptr ? primary : "";
    if (message.empty() && m_conn != nullptr) {
        message = PQerrorMessage(m_conn);
    }
    if (ConnectionLost()) {
        code = SQLITE_IOERR;
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    throw CDbException(code, message.empty() ? fallback : MaskPassword(message, m_conninfo));
}

void CPgDb::EnsureConnected() {
    if (m_conn == nullptr && m_conninfo.empty()) {
        throw CDbException(SQLITE_MISUSE, "The database is not open");
    }
    if (m_transaction || (m_conn != nullptr && PQstatus(m_conn) == CONNECTION_OK)) {
        return;
    }
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    if (now < m_nextAttemptMs) {
        throw CDbException(SQLITE_IOERR, "The database server cannot be reached");
    }
    if (m_conn == nullptr) {
        // Never reached since the start: a first connection.
        if (Open(std::string(m_conninfo)) != SQLITE_OK) {
            m_nextAttemptMs = now + m_reconnectMs;
            throw CDbException(SQLITE_IOERR, "The database server cannot be reached: " + m_lastError);
        }
        return;
    }
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        m_nextAttemptMs = now + m_reconnectMs;
        std::string message = MaskPassword(PQerrorMessage(m_conn), m_conninfo);
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
            message.pop_back();
        }
        throw CDbException(SQLITE_IOERR, "The database server cannot be reached: " + message);
    }
    std::fprintf(stderr, "CPgDb: connected to the database server again\n");
    Run(SESSION_SETUP, false);
    Connected();
}

void CPgDb::BeginWrite() {
    Exec("BEGIN");
    m_transaction = true;
}

void CPgDb::Exec(std::string_view sql) {
    const bool ends = sql == "COMMIT" || sql == "ROLLBACK";
    if (ends) {
        // Whatever the answer, the transaction is over; a lost one is not retried here.
        m_transaction = false;
    } else {
        EnsureConnected();
    }
    Run(sql, !ends);
}

void CPgDb::Run(std::string_view sql, bool mayRetry) {
    if (m_conn == nullptr) {
        throw CDbException(SQLITE_MISUSE, "The database is not open");
    }
    SResult result(PQexec(m_conn, std::string(sql).c_str()));
    const ExecStatusType status = PQresultStatus(result.result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        return;
    }
    if (mayRetry && ReconnectAfterLoss(result.result)) {
        Run(sql, false);
        return;
    }
    Fail(result.result, "The database server did not answer");
}

CDbStmt CPgDb::Prepare(std::string_view sql) {
    EnsureConnected();
    return CDbStmt(std::make_unique<CPgStmt>(*this, sql));
}

bool CPgDb::InTransaction() const {
    return m_transaction || (m_conn != nullptr && PQtransactionStatus(m_conn) != PQTRANS_IDLE &&
                             PQtransactionStatus(m_conn) != PQTRANS_UNKNOWN);
}

std::optional<CDateTime> CPgDb::ServerNow() {
    if (m_serverClock != nullptr) {
        return CDateTime::FromLocal(m_serverClock->Now());
    }
    try {
        // clock_timestamp, not now(): inside a transaction now() is the transaction's start.
        CDbStmt stmt = Prepare("SELECT extract(epoch FROM clock_timestamp())::float8");
        if (!stmt.Step()) {
            return std::nullopt;
        }
        const double seconds = stmt.Double(0);
        const double whole = std::floor(seconds);
        return CDateTime::FromUnixTime(static_cast<std::time_t>(whole)).AddDays((seconds - whole) / 86400.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "CPgDb::ServerNow: %s\n", e.what());
        return std::nullopt;
    }
}

bool CPgDb::IsReadOnly() const {
    // A hot standby answers every write with an error; it is the only read-only server we meet.
    if (m_conn == nullptr) {
        return false;
    }
    const char* value = PQparameterStatus(m_conn, "in_hot_standby");
    return value != nullptr && std::string_view(value) == "on";
}

// From pg_catalog, not information_schema: the latter hides a table from a role without rights
// on it, and a station must tell "no table" from "no right".
bool CPgDb::HasTable(std::string_view table) {
    return QueryFlag(*this,
                     "SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                     "WHERE n.nspname = current_schema() AND c.relname = lower(?1) AND c.relkind IN ('r', 'p')",
                     table);
}

bool CPgDb::HasColumn(std::string_view table, std::string_view column) {
    return QueryFlag(*this,
                     "SELECT 1 FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
                     "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = current_schema() "
                     "AND c.relname = lower(?1) AND a.attname = lower(?2) AND a.attnum > 0 AND NOT a.attisdropped",
                     table, column);
}

void CPgDb::LockKey(std::int64_t key) {
    CDbStmt stmt = Prepare("SELECT pg_advisory_xact_lock(?1)");
    stmt.Bind(1, key);
    stmt.Execute();
}

bool CPgDb::TryLockKey(std::int64_t key) {
    CDbStmt stmt = Prepare("SELECT pg_try_advisory_xact_lock(?1)");
    stmt.Bind(1, key);
    return stmt.Step() && stmt.Int(0) != 0;
}

bool CPgDb::TryHoldKey(std::int64_t key) {
    if (m_holdingPid != BackendPid()) {
        m_held.clear(); // a new connection holds nothing
        m_holdingPid = BackendPid();
    }
    if (std::find(m_held.begin(), m_held.end(), key) != m_held.end()) {
        return true; // asked once only: the server counts each taking
    }
    CDbStmt stmt = Prepare("SELECT pg_try_advisory_lock(?1)");
    stmt.Bind(1, key);
    if (!stmt.Step() || stmt.Int(0) == 0) {
        return false;
    }
    m_held.push_back(key);
    m_holdingPid = BackendPid();
    return true;
}

void CPgDb::NotifyAlarmsChanged() {
    // Inside a transaction the server sends it at commit, and not at all after a rollback.
    Exec(std::string("NOTIFY ") + ALARM_CHANNEL);
}
