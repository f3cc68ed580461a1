/*
 * Polls an alarm log, either a SQLite file or a PostgreSQL server, from a thread started by the
 * constructor, and stamps each new row with the steady-clock moment it was first seen. Run loops
 * until the destructor sets m_stop. Files are read through ReadFile and servers through
 * ReadServer, and both pass their rows to Add, which indexes them by key and by IdCode under
 * m_lock. m_readLock keeps the thread's poll and a caller's Refresh from reading, or using the one
 * connection, at the same time.
 */
#include "AlarmLogWatch.h"

#include "SqliteReader.h"

#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr const char* COLUMNS = "PrimaryKey, IdCode, Text, AlarmType, AlarmTime";
// A key not visible after this long belongs to a row that was rolled back (the server's own
// idle-in-transaction time-out of the stations' sessions is two minutes).
constexpr std::uint64_t GAP_GIVE_UP_US = 180ULL * 1000 * 1000;

void IgnoreNotice(void*, const char*) {}

// Gives 0 for empty text or text not starting with a digit, so an empty column never reaches
// std::stol: "" gives 0, "42" gives 42.
long Number(const std::string& text) {
    return text.empty() || text[0] < '0' || text[0] > '9' ? 0L : std::stol(text);
}

} // namespace

// The thread starts here, but m_path and m_onServer are declared before m_thread, so they are set
// before Run can read them.
CAlarmLogWatch::CAlarmLogWatch(std::string path) : m_path(std::move(path)), m_thread([this] { Run(); }) {}

CAlarmLogWatch::CAlarmLogWatch(SServer server)
    : m_path(std::move(server.ConnInfo)), m_onServer(true), m_thread([this] { Run(); }) {}

// The thread is joined before the connection is finished, because ReadServer on that thread uses
// it.
CAlarmLogWatch::~CAlarmLogWatch() {
    m_stop = true;
    m_thread.join();
    if (m_connection != nullptr) {
        PQfinish(static_cast<PGconn*>(m_connection));
    }
}

std::uint64_t CAlarmLogWatch::NowUs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void CAlarmLogWatch::Run() {
    while (!m_stop) {
        if (m_onServer) {
            std::lock_guard readGuard(m_readLock);
            // Polls from m_floor rather than m_lastKey, so a lower key that commits after a higher
            // one is still fetched.
            ReadServer(m_floor);
        } else {
            Refresh();
        }
        // A server is shared with the stations under test: asked less often than a file.
        std::this_thread::sleep_for(std::chrono::milliseconds(m_onServer ? 100 : 3));
    }
}

void CAlarmLogWatch::Refresh() {
    std::lock_guard readGuard(m_readLock);
    if (m_onServer) {
        // Reads from key 0, so any row passed over by the floor is found; Add drops the ones
        // already known.
        ReadServer(0);
    } else {
        ReadFile();
    }
}

void CAlarmLogWatch::ReadFile() {
    std::error_code ec;
    if (!std::filesystem::exists(m_path, ec)) {
        return;
    }
    // A fresh connection each time: one that lived across a kill could keep a stale view.
    CSqliteReader db(m_path);
    if (!db.IsOpen()) {
        return;
    }
    // Only keys above the highest already read are fetched.
    const auto rows = db.Rows(std::string("SELECT ") + COLUMNS + " FROM AlarmInfo WHERE PrimaryKey > " +
                              std::to_string(m_lastKey) + " ORDER BY PrimaryKey");
    std::vector<SRow> found;
    for (const auto& r : rows) {
        found.push_back(
            {Number(r[0]), r[1], r[2], static_cast<int>(Number(r[3])), std::atof(r[4].c_str()), 0});
        m_lastKey = std::max(m_lastKey, found.back().Key);
    }
    Add(std::move(found));
}

bool CAlarmLogWatch::ReadServer(long after) {
    auto* conn = static_cast<PGconn*>(m_connection);
    // A connection that broke since the last poll is dropped and a new one is made below.
    if (conn != nullptr && PQstatus(conn) != CONNECTION_OK) {
        PQfinish(conn);
        conn = nullptr;
    }
    if (conn == nullptr) {
        conn = PQconnectdb(m_path.c_str());
        if (PQstatus(conn) != CONNECTION_OK) {
            PQfinish(conn);
            m_connection = nullptr;
            m_reached = false;
            return false;
        }
        // The server's shutdown notices are expected here; the stations' logs tell their side.
        PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
    }
    m_connection = conn;
    const std::string sql = std::string("SELECT ") + COLUMNS + " FROM AlarmInfo WHERE PrimaryKey > " +
                            std::to_string(after) + " ORDER BY PrimaryKey";
    PGresult* result = PQexec(conn, sql.c_str());
    // The connection is kept on a failed query; the status check at the top decides on the next
    // call.
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        PQclear(result);
        m_reached = false;
        return false;
    }
    std::vector<SRow> found;
    const int count = PQntuples(result);
    for (int i = 0; i < count; ++i) {
        found.push_back({std::atol(PQgetvalue(result, i, 0)), PQgetvalue(result, i, 1),
                         PQgetvalue(result, i, 2), std::atoi(PQgetvalue(result, i, 3)),
                         std::atof(PQgetvalue(result, i, 4)), 0});
    }
    PQclear(result);
    m_reached = true;
    // Add runs before the floor loop so that m_byKey already holds this read's keys.
    Add(std::move(found));

    // The floor moves past every key seen, and past a gap that stayed empty too long.
    const std::uint64_t now = NowUs();
    std::lock_guard guard(m_lock);
    const long highest = m_byKey.empty() ? 0 : m_byKey.rbegin()->first;
    // Example: floor 3, keys 4 and 6 seen. The floor moves to 4. Key 5 is missing, so its gap time
    // is recorded and the loop stops. Once 180 s have passed with 5 still absent, the gap is
    // erased and the floor moves on to 6.
    while (m_floor < highest) {
        const long next = m_floor + 1;
        if (m_byKey.count(next) == 0) {
            const auto gap = m_gapSinceUs.emplace(next, now).first;
            if (now - gap->second < GAP_GIVE_UP_US) {
                break;
            }
        }
        m_gapSinceUs.erase(next);
        m_floor = next;
    }
    return true;
}

void CAlarmLogWatch::Add(std::vector<SRow> rows) {
    const std::uint64_t now = NowUs();
    std::lock_guard guard(m_lock);
    for (SRow& row : rows) {
        // A known key is skipped, so rereads neither duplicate a row nor move its SeenUs.
        if (m_byKey.count(row.Key) != 0) {
            continue;
        }
        row.SeenUs = now;
        // The indexes hold positions in m_rows, which only grows, so they stay valid.
        m_byId.emplace(row.IdCode, m_rows.size());
        m_byKey.emplace(row.Key, m_rows.size());
        m_rows.push_back(std::move(row));
    }
}

std::vector<CAlarmLogWatch::SRow> CAlarmLogWatch::Rows() const {
    std::lock_guard guard(m_lock);
    return m_rows;
}

CAlarmLogWatch::SRow CAlarmLogWatch::ByKey(long key) const {
    std::lock_guard guard(m_lock);
    const auto it = m_byKey.find(key);
    return it == m_byKey.end() ? SRow{} : m_rows[it->second];
}

std::vector<CAlarmLogWatch::SRow> CAlarmLogWatch::Find(const std::string& idCode,
                                                       const std::string& textStart) const {
    std::lock_guard guard(m_lock);
    std::vector<SRow> found;
    const auto range = m_byId.equal_range(idCode);
    for (auto it = range.first; it != range.second; ++it) {
        const SRow& row = m_rows[it->second];
        // rfind at position 0 tests whether Text starts with textStart.
        if (textStart.empty() || row.Text.rfind(textStart, 0) == 0) {
            found.push_back(row);
        }
    }
    return found;
}
