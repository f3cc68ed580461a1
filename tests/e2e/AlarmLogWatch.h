#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

// Watches the alarm log from a connection of its own, every few milliseconds, and notes when each
// row first became visible there: the moment its commit was durable, as near as a reader outside
// the station can tell. The log is a database file (SQLite) or, for stations on a shared server,
// a PostgreSQL database. Survives the station being killed (a hot journal only makes the reads
// fail until the next start recovers it) and the server going away (reads fail until it is back).
class CAlarmLogWatch {
public:
    struct SRow {
        long Key = 0;
        std::string IdCode;
        std::string Text;
        int Type = 0;
        double AlarmDays = 0;     // AlarmTime as stored (days since 1899-12-30, local time)
        std::uint64_t SeenUs = 0; // steady_clock in microseconds
    };

    // The log in the database file at `path`.
    explicit CAlarmLogWatch(std::string path);
    struct SServer {
        std::string ConnInfo; // libpq connection string
    };
    // The log on a PostgreSQL server.
    explicit CAlarmLogWatch(SServer server);
    ~CAlarmLogWatch();
    CAlarmLogWatch(const CAlarmLogWatch&) = delete;
    CAlarmLogWatch& operator=(const CAlarmLogWatch&) = delete;

    std::vector<SRow> Rows() const;
    // Rows whose IdCode is `idCode` (and whose text begins with `textStart`, when given).
    std::vector<SRow> Find(const std::string& idCode, const std::string& textStart = {}) const;
    // The row with this key (Key 0 when none has been seen).
    SRow ByKey(long key) const;
    // Reads at once (used after a kill, when the thread may be between two reads). On a server,
    // reads the whole log, so that a row whose key was passed over is found too.
    void Refresh();
    // On a server: whether the last read reached it.
    bool Reached() const { return m_reached; }

    static std::uint64_t NowUs();

private:
    void Run();
    void ReadFile();
    // Rows with a key above `after`; false when the server could not be read.
    bool ReadServer(long after);
    void Add(std::vector<SRow> rows);

    std::string m_path;
    bool m_onServer = false;
    mutable std::mutex m_lock;
    std::vector<SRow> m_rows;
    std::multimap<std::string, std::size_t> m_byId;
    std::map<long, std::size_t> m_byKey;
    long m_lastKey = 0;
    // On a server, keys are taken when a row is added but become visible at its commit, so a
    // lower key may appear after a higher one: the poll reads from the lowest key not yet seen,
    // and gives up a gap only after long enough for any open transaction to have ended.
    long m_floor = 0;
    std::map<long, std::uint64_t> m_gapSinceUs;
    void* m_connection = nullptr; // PGconn
    std::atomic<bool> m_reached{false};
    std::mutex m_readLock;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
