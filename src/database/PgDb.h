#pragma once

#include "Clock.h"
#include "DbConnection.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;

// One connection to a PostgreSQL database that several stations share, through libpq. The SQL of
// the tables is written once: ?N parameters become $N here, and the server's errors become the
// SQLite result codes the tables already answer to (a lost connection is SQLITE_IOERR, so that
// the station can keep an alarm aside while the server is away).
class CPgDb : public CDbConnection {
public:
    // The channel on which a station announces a change of the alarm log.
    static constexpr const char* ALARM_CHANNEL = "mora_alarms";
    // How long a connection attempt, or a server that stops answering, may hold the station.
    static constexpr int CONNECT_TIMEOUT_S = 5;
    static constexpr int SERVER_TIMEOUT_MS = 10000;

    CPgDb() = default;
    ~CPgDb() override;

    // Whether a database setting names a server ("postgresql://..." or "postgres://..." URI, or a
    // key=value connection string); an empty setting means the SQLite file.
    static bool IsServerSetting(std::string_view setting);
    // Connects; the SQLite result code (0 when open, SQLITE_CANTOPEN when the server cannot be
    // reached or refuses), with LastError() holding the server's words.
    int Open(const std::string& conninfo);
    // Whether the last failure lost the connection (the server is away).
    bool ConnectionLost() const;
    // Connects again after a loss; true when the connection is back.
    bool Reconnect();
    // How long after a failed attempt the next statement may try to connect again; until then
    // statements fail at once instead of holding the station for the connect time-out each.
    // A new interval counts from now: the next statement may try at once.
    void SetReconnectInterval(int milliseconds) {
        m_reconnectMs = milliseconds;
        m_nextAttemptMs = 0;
    }
    // The connection's socket, for a listener that waits for notifications (-1 when closed).
    int Socket() const;
    // Takes the notifications that have arrived; the number taken, leaving out those sent by the
    // server process ignorePid (a station's own changes).
    int TakeNotifications(int ignorePid = 0);
    // The server process of this connection (0 when closed).
    int BackendPid() const;
    // Called with the new server process whenever the connection is made or made again, so
    // that the station tells its own notifications from those of another process that got the
    // same number.
    void SetConnectedHook(std::function<void(int)> hook) { m_connected = std::move(hook); }
    pg_conn* Handle() const { return m_conn; }
    // A clock that stands in for the server's own in ServerNow (tests: a server whose time the
    // test sets); null: the server's.
    void UseServerClock(const IClock* clock) { m_serverClock = clock; }

    EEngine Engine() const override { return EEngine::Postgres; }
    bool IsOpen() const override { return m_conn != nullptr; }
    bool Close() override;
    void Exec(std::string_view sql) override;
    CDbStmt Prepare(std::string_view sql) override;
    std::int64_t Changes() const override { return m_changes; }
    bool InTransaction() const override;
    void BeginWrite() override;
    bool IsReadOnly() const override;
    bool HasTable(std::string_view table) override;
    bool HasColumn(std::string_view table, std::string_view column) override;
    void LockKey(std::int64_t key) override;
    bool TryLockKey(std::int64_t key) override;
    bool TryHoldKey(std::int64_t key) override;
    void NotifyAlarmsChanged() override;
    std::optional<CDateTime> ServerNow() override;

    // For the statements: the count of the last command, and errors thrown as CDbException.
    void SetChanges(std::int64_t changes) { m_changes = changes; }
    [[noreturn]] void Fail(const void* result, const std::string& fallback);
    // After a statement failed: when it lost the connection outside a transaction, connects again
    // so that the statement may be run once more; true when the connection is back.
    bool ReconnectAfterLoss(const void* result);

private:
    // Outside a transaction, a lost connection is made again (at most once per interval) before
    // the next statement. Never inside one: a COMMIT on a new connection would report a
    // transaction as stored that the server has dropped.
    void EnsureConnected();
    void Run(std::string_view sql, bool mayRetry);
    void Connected();

    pg_conn* m_conn = nullptr;
    bool m_transaction = false;
    int m_reconnectMs = 5000;
    std::int64_t m_nextAttemptMs = 0;
    std::string m_conninfo;
    std::int64_t m_changes = 0;
    std::function<void(int)> m_connected;
    const IClock* m_serverClock = nullptr;
    int m_holdingPid = 0; // the server process that holds the keys taken with TryHoldKey
    std::vector<std::int64_t> m_held;
};
