#pragma once

#include "DateTime.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// What one engine's prepared statement does; CDbStmt is the handle the tables use.
class IDbStmtImpl {
public:
    virtual ~IDbStmtImpl() = default;
    virtual void BindText(int index, std::string_view text) = 0;
    virtual void BindInt(int index, std::int64_t value) = 0;
    virtual void BindDouble(int index, double value) = 0;
    virtual void BindNull(int index) = 0;
    virtual bool Step() = 0;
    virtual void Reset() = 0;
    virtual bool IsNull(int column) const = 0;
    // Raw bytes of a text column (empty for NULL).
    virtual std::string RawText(int column) const = 0;
    virtual std::int64_t Int(int column) const = 0;
    virtual double Double(int column) const = 0;
};

// One prepared statement, released when the object goes. Values only ever reach the engine as
// bound parameters (written ?1, ?2 ... and 1-based), never as SQL text. Engine errors throw
// CDbException.
class CDbStmt {
public:
    explicit CDbStmt(std::unique_ptr<IDbStmtImpl> impl) : m_impl(std::move(impl)) {}

    CDbStmt& Bind(int index, std::string_view text);
    // A text column of at most maxChars characters: made valid UTF-8 and cut to fit.
    CDbStmt& Bind(int index, std::string_view text, std::size_t maxChars);
    CDbStmt& Bind(int index, std::int64_t value);
    CDbStmt& Bind(int index, int value) { return Bind(index, static_cast<std::int64_t>(value)); }
    CDbStmt& Bind(int index, double value);
    // A null date binds NULL.
    CDbStmt& Bind(int index, const CDateTime& date);
    CDbStmt& BindNull(int index);

    // Runs one step: true when a row is there, false when the statement is done.
    bool Step() { return m_impl->Step(); }
    // Runs a statement that returns no rows to its end.
    void Execute();
    // Back to the start; bindings stay.
    void Reset() { m_impl->Reset(); }

    bool IsNull(int column) const { return m_impl->IsNull(column); }
    // Text of a column as valid UTF-8 (empty for NULL).
    std::string Text(int column) const;
    std::int64_t Int(int column) const { return m_impl->Int(column); }
    double Double(int column) const { return m_impl->Double(column); }
    // NULL reads as a null date.
    CDateTime Date(int column) const;

private:
    std::unique_ptr<IDbStmtImpl> m_impl;
};

// One connection to the station's database, on either engine: a SQLite file of one station, or a
// PostgreSQL database that several stations share. The tables, the intake and the supervision see
// only this interface, and get the same result codes from both (the SQLite codes, to which the
// server's errors are mapped).
class CDbConnection {
public:
    enum class EEngine { Sqlite, Postgres };

    CDbConnection() = default;
    virtual ~CDbConnection() = default;
    CDbConnection(const CDbConnection&) = delete;
    CDbConnection& operator=(const CDbConnection&) = delete;

    virtual EEngine Engine() const = 0;
    virtual bool IsOpen() const = 0;
    // Closes the connection; false (with LastError()) when the engine refuses.
    virtual bool Close() = 0;
    // Throws CDbException on an engine error.
    virtual void Exec(std::string_view sql) = 0;
    virtual CDbStmt Prepare(std::string_view sql) = 0;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    virtual std::int64_t Changes() const = 0;
    // Whether a transaction is open on the connection.
    virtual bool InTransaction() const = 0;
    // Begins a transaction that writes (on SQLite it takes the write lock at once).
    virtual void BeginWrite() = 0;
    virtual bool IsReadOnly() const = 0;
    // Whether a table, or a column of a table, exists (throws on an engine error).
    virtual bool HasTable(std::string_view table) = 0;
    virtual bool HasColumn(std::string_view table, std::string_view column) = 0;
    // Inside a transaction: serialises it against every other connection that takes the same key,
    // until it ends. A single SQLite file needs none: its write transaction excludes all others.
    virtual void LockKey(std::int64_t /*key*/) {}
    // Tries to take a key for the whole database until the transaction ends; false when another
    // connection holds it (SQLite: always true).
    virtual bool TryLockKey(std::int64_t /*key*/) { return true; }
    // Tries to take a key for as long as the connection lives (it goes with a lost connection);
    // false when another connection holds it (SQLite: always true).
    virtual bool TryHoldKey(std::int64_t /*key*/) { return true; }
    // Announces a change of the alarm log to the other stations on the same database, at commit.
    virtual void NotifyAlarmsChanged() {}

    // The database server's own time, in this station's local time (none for a file).
    virtual std::optional<CDateTime> ServerNow() { return std::nullopt; }

    // Called after a transaction of CDbTransaction's has ended, committed or rolled back.
    void SetTransactionEndHook(std::function<void()> hook) { m_transactionEnd = std::move(hook); }
    void TransactionEnded() {
        if (m_transactionEnd) {
            m_transactionEnd();
        }
    }

    const std::string& LastError() const { return m_lastError; }
    int LastErrorCode() const { return m_lastErrorCode; }

protected:
    std::string m_lastError;
    int m_lastErrorCode = 0;

private:
    std::function<void()> m_transactionEnd;
};

// A write transaction: begun at construction, rolled back at destruction unless Commit() ran.
// Throws CDbException on an engine error.
//
// Inside a transaction that is already open it joins it and does nothing itself, so a batch (an
// import, a supervision run) commits many changes at once with one write to disk.
class CDbTransaction {
public:
    explicit CDbTransaction(CDbConnection& db);
    ~CDbTransaction();
    CDbTransaction(const CDbTransaction&) = delete;
    CDbTransaction& operator=(const CDbTransaction&) = delete;

    void Commit();

private:
    CDbConnection& m_db;
    bool m_open = false;
};
