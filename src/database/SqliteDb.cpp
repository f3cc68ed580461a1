/*
 * Puts the SQLite C interface behind the CDbConnection and statement interfaces. A CSqliteStmt is
 * compiled in its constructor and finalised in its destructor. Every result it does not expect
 * becomes a CDbException that carries the connection's extended code and message. Open probes a
 * file without writing to it, and rejects a file that can only be read. MakeDurable is meant to
 * follow a successful Open. Close gives the handle to the engine when statements are still open,
 * so statements that outlive their connection only delay the real close.
 */
#include "SqliteDb.h"

#include "DbException.h"

#include <sqlite3.h>

namespace {

// Owns one compiled statement; copying is deleted so that only one object finalises it.
class CSqliteStmt final : public IDbStmtImpl {
public:
    // A closed connection throws SQLITE_MISUSE before anything is compiled. Only the first
    // statement in sql is compiled, because the tail pointer is not asked for.
    CSqliteStmt(sqlite3* db, std::string_view sql) : m_db(db) {
        if (db == nullptr) {
            throw CDbException(SQLITE_MISUSE, "The database is not open");
        }
        // The byte length is passed, so the text of a string_view needs no terminating NUL.
        const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr);
        if (rc != SQLITE_OK) {
            // A throw from the constructor means the destructor never runs, so the statement is
            // finalised here; finalising a null statement does nothing.
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            Fail(rc);
        }
    }
    ~CSqliteStmt() override { sqlite3_finalize(m_stmt); }
    CSqliteStmt(const CSqliteStmt&) = delete;
    CSqliteStmt& operator=(const CSqliteStmt&) = delete;

    void BindText(int index, std::string_view text) override {
        // SQLITE_TRANSIENT makes the engine copy the text at once, so the caller's buffer may end
        // after this call. Parameter indexes count from 1.
        Check(sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
    void BindInt(int index, std::int64_t value) override { Check(sqlite3_bind_int64(m_stmt, index, value)); }
    void BindDouble(int index, double value) override { Check(sqlite3_bind_double(m_stmt, index, value)); }
    void BindNull(int index) override { Check(sqlite3_bind_null(m_stmt, index)); }

    // Gives true for each row and false once the statement is done. Any other code throws,
    // including SQLITE_BUSY after the busy timeout has run out.
    bool Step() override {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        Fail(rc);
    }
    // The reset's result is ignored, and the bound values stay bound for the next run.
    void Reset() override { sqlite3_reset(m_stmt); }

    bool IsNull(int column) const override { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    // A NULL column gives an empty string, so only IsNull tells NULL from ''. The length comes
    // from sqlite3_column_bytes, called after the text was fetched, so embedded NUL bytes are
    // kept.
    std::string RawText(int column) const override {
        const auto* text = sqlite3_column_text(m_stmt, column);
        if (text == nullptr) {
            return {};
        }
        return std::string(reinterpret_cast<const char*>(text),
                           static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
    }
    // Column indexes count from 0, and a NULL reads as 0 or 0.0.
    std::int64_t Int(int column) const override { return sqlite3_column_int64(m_stmt, column); }
    double Double(int column) const override { return sqlite3_column_double(m_stmt, column); }

private:
    void Check(int rc) const {
        if (rc != SQLITE_OK) {
            Fail(rc);
        }
    }
    // The connection's extended code is more precise than rc; for a unique-key violation, rc is
    // SQLITE_CONSTRAINT (19) while the extended code is SQLITE_CONSTRAINT_UNIQUE (2067). rc is
    // used when the connection reports OK, and sqlite3_errstr is used when there is no message.
    [[noreturn]] void Fail(int rc) const {
        const int code = m_db != nullptr ? sqlite3_extended_errcode(m_db) : rc;
        const char* message = m_db != nullptr ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        throw CDbException(code != SQLITE_OK ? code : rc, message != nullptr ? message : sqlite3_errstr(rc));
    }

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace

CSqliteDb::~CSqliteDb() {
    Close();
}

// Closes any earlier connection and clears the last error first, so a failed Open leaves the
// object closed.
int CSqliteDb::Open(const std::string& path, bool create) {
    Close();
    m_lastError.clear();
    m_lastErrorCode = SQLITE_OK;
    // Without SQLITE_OPEN_CREATE, a missing file fails with SQLITE_CANTOPEN instead of becoming a
    // new empty database.
    int flags = SQLITE_OPEN_READWRITE;
    if (create) {
        flags |= SQLITE_OPEN_CREATE;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
        // Reading the schema is where a file that is not a database, or is damaged, shows.
        char* error = nullptr;
        // The engine reads the file lazily, so a file that is not a database is only rejected
        // here, with SQLITE_NOTADB.
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &error);
        // A file opened for writing that can only be read is still opened by the engine in
        // read-only mode; that case is turned into SQLITE_READONLY with its own message.
        if (rc == SQLITE_OK && sqlite3_db_readonly(db, "main") == 1) {
            rc = SQLITE_READONLY;
            sqlite3_free(error);
            error = sqlite3_mprintf("The database file '%s' can only be read", path.c_str());
        }
        if (rc != SQLITE_OK) {
            // For the SQLITE_READONLY case made above, the extended code is still OK, so rc is
            // kept instead.
            m_lastErrorCode = sqlite3_extended_errcode(db);
            if (m_lastErrorCode == SQLITE_OK) {
                m_lastErrorCode = rc;
            }
            // The message is copied before the buffer is freed and the handle is closed.
            m_lastError = error != nullptr ? error : sqlite3_errmsg(db);
            sqlite3_free(error);
            sqlite3_close_v2(db);
            return rc;
        }
        m_db = db;
        m_path = path;
        return SQLITE_OK;
    }
    // The engine normally hands back a handle even when opening fails, and that handle holds the
    // message; only when memory ran out is it null, and then sqlite3_errstr is used.
    m_lastErrorCode = db != nullptr ? sqlite3_extended_errcode(db) : rc;
    m_lastError = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return rc;
}

int CSqliteDb::MakeDurable() {
    if (m_db == nullptr) {
        return SQLITE_MISUSE;
    }
    // Write-ahead log with full synchronisation: a commit returns only once the change is on
    // disk, and a crash at any moment leaves the last committed state.
    char* error = nullptr;
    // The larger page cache keeps a purge of many alarms from spilling pages before its commit.
    const int rc =
        sqlite3_exec(m_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-65536",
                     nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        m_lastErrorCode = sqlite3_extended_errcode(m_db);
        m_lastError = error != nullptr ? error : sqlite3_errmsg(m_db);
    }
    sqlite3_free(error);
    return rc;
}

// Autocommit is off only while a BEGIN is open; a closed connection counts as having no
// transaction.
bool CSqliteDb::InTransaction() const {
    return m_db != nullptr && sqlite3_get_autocommit(m_db) == 0;
}

// True when the connection closed now or was already closed.
bool CSqliteDb::Close() {
    if (m_db == nullptr) {
        return true;
    }
    // sqlite3_close refuses, with SQLITE_BUSY, while any statement of this connection is not
    // finalised.
    const int rc = sqlite3_close(m_db);
    if (rc != SQLITE_OK) {
        m_lastErrorCode = rc;
        m_lastError = sqlite3_errmsg(m_db);
        // Statements still open: let the engine close the connection once they are finalised.
        sqlite3_close_v2(m_db);
        // The object counts as closed either way; open statements keep their own copy of the
        // handle until they are finalised.
        m_db = nullptr;
        return false;
    }
    m_db = nullptr;
    return true;
}

// Runs every statement in sql, separated by semicolons, and discards any rows. The copy into a
// std::string supplies the terminating NUL.
void CSqliteDb::Exec(std::string_view sql) {
    if (m_db == nullptr) {
        throw CDbException(SQLITE_MISUSE, "The database is not open");
    }
    const std::string text(sql);
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const std::string message = error != nullptr ? error : sqlite3_errmsg(m_db);
        sqlite3_free(error);
        throw CDbException(sqlite3_extended_errcode(m_db), message);
    }
}

// A closed connection passes a null handle, so the statement's constructor throws SQLITE_MISUSE.
CDbStmt CSqliteDb::Prepare(std::string_view sql) {
    return CDbStmt(std::make_unique<CSqliteStmt>(m_db, sql));
}

// The rows changed by the last INSERT, UPDATE or DELETE on this connection, and 0 when it is
// closed.
std::int64_t CSqliteDb::Changes() const {
    return m_db != nullptr ? sqlite3_changes64(m_db) : 0;
}

// Has no effect while closed, and Open sets it back to BUSY_TIMEOUT_MS.
void CSqliteDb::SetBusyTimeout(int milliseconds) {
    if (m_db != nullptr) {
        sqlite3_busy_timeout(m_db, milliseconds);
    }
}

bool CSqliteDb::IsReadOnly() const {
    return m_db != nullptr && sqlite3_db_readonly(m_db, "main") == 1;
}

// Only an exact name of type 'table' matches, so a view of that name gives false. Throws when the
// connection is closed.
bool CSqliteDb::HasTable(std::string_view table) {
    CDbStmt stmt = Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    stmt.Bind(1, table);
    return stmt.Step();
}

bool CSqliteDb::HasColumn(std::string_view table, std::string_view column) {
    CDbStmt stmt = Prepare("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
    stmt.Bind(1, table).Bind(2, column);
    return stmt.Step();
}
