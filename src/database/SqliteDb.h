#pragma once

#include "DbConnection.h"

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;

// One connection to a database file. Open never creates a file unless asked to and never writes
// to it, so it can probe a file. MakeDurable then switches to the write-ahead log with full
// synchronisation: a committed change is on disk when the commit returns and survives a crash
// or power cut.
class CSqliteDb : public CDbConnection {
public:
    // How long a statement waits for a lock held by another connection before it fails.
    static constexpr int BUSY_TIMEOUT_MS = 2000;

    CSqliteDb() = default;
    ~CSqliteDb() override;

    // Opens an existing file (create: or makes a new one) and reads its schema, which is where a
    // file that is not a database shows. Returns the engine's result code (0 when open); on
    // failure the connection stays closed and LastError() holds the description.
    int Open(const std::string& path, bool create = false);
    // Write-ahead log and full synchronisation; the engine's result code.
    int MakeDurable();
    const std::string& Path() const { return m_path; }
    void SetBusyTimeout(int milliseconds);
    sqlite3* Handle() const { return m_db; }

    EEngine Engine() const override { return EEngine::Sqlite; }
    bool IsOpen() const override { return m_db != nullptr; }
    bool Close() override;
    void Exec(std::string_view sql) override;
    CDbStmt Prepare(std::string_view sql) override;
    std::int64_t Changes() const override;
    bool InTransaction() const override;
    void BeginWrite() override { Exec("BEGIN IMMEDIATE"); }
    bool IsReadOnly() const override;
    bool HasTable(std::string_view table) override;
    bool HasColumn(std::string_view table, std::string_view column) override;

private:
    sqlite3* m_db = nullptr;
    std::string m_path;
};
