#pragma once

#include "DateTime.h"
#include "TelHandlerMsg.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The write-ahead journal of telephone alarms. An alarm decoded from the line is written here, and
// on disk, before the station lets the modem or the telephone consider it delivered; the intake
// marks it done once the alarm is in the log (or kept for it). Entries not done when the station
// starts are taken into the intake first, with their original time.
//
// One line per event, each with its own check sum, appended to one file:
//   W <id> <time> <record fields>   the alarm, written and synced before the acknowledgement
//   A <id>                          the telephone confirmed the acknowledgement
//   D <id>                          stored; the entry is finished
// A line cut short by a crash fails its check sum and is skipped. Once every entry is done and the
// file has grown, it is rewritten with only the last alarms (still needed to know a report the modem
// kept), so it stays small.
//
// Written by the telephone handler's thread, marked done on the user-interface thread.
class CAlarmJournal {
public:
    struct SEntry {
        std::uint64_t Id = 0;
        bool Confirmed = false;
        std::unique_ptr<CTelHandlerMsg> Record; // kind 42, with JournalId, Time and Replayed set
    };

    // Where a fault-injection hook is called (tests stop the station there).
    enum class EPoint { AfterWrite, BeforeDone };

    CAlarmJournal() = default;
    ~CAlarmJournal();
    CAlarmJournal(const CAlarmJournal&) = delete;
    CAlarmJournal& operator=(const CAlarmJournal&) = delete;

    // Reads what an earlier run left and keeps the unfinished entries for TakePending. False with
    // the reason when the file cannot be opened for appending.
    bool Open(const std::string& path, std::string& error);
    void Close();
    bool IsOpen() const;
    const std::string& Path() const { return m_path; }

    // Writes the alarm and waits until it is on disk. Sets the record's JournalId and Time (the
    // local time now, unless it has one). False when the journal is closed or the write failed.
    bool Write(CTelHandlerMsg& record, const SLocalTime& now);
    void Confirm(std::uint64_t id);
    void Done(std::uint64_t id);

    // The entries an earlier run left unfinished, oldest first; each is handed out once.
    std::vector<SEntry> TakePending();
    // Entries written and not yet done, in this run and left from the last.
    std::size_t OpenCount() const;

    // True (once per entry) when the alarm of a report that no request waited for is one written
    // here within the last 30 minutes, in this run or an earlier one: a report the modem kept because the
    // station stopped before acknowledging it, and already journaled.
    bool TakeRecentTwin(const CTelHandlerMsg& record, const CDateTime& now);

    void SetFaultHook(std::function<void(EPoint, std::uint64_t)> hook) { m_hook = std::move(hook); }

    // A copy of an alarm record's own fields (messages are not copyable as a whole: they chain).
    static std::unique_ptr<CTelHandlerMsg> CopyAlarm(const CTelHandlerMsg& record);

    // The line form of a written alarm and its reading; exposed for the file's tests.
    static std::string EncodeWrite(std::uint64_t id, const CTelHandlerMsg& record);
    static bool DecodeLine(const std::string& line, char& tag, std::uint64_t& id,
                           std::unique_ptr<CTelHandlerMsg>& record);

private:
    bool Append(const std::string& payload, bool sync);
    // Once every entry is done and the file has grown, it is rewritten with only the last alarms.
    void CompactIfIdle();
    void RememberRecent(const CTelHandlerMsg& record);

    static constexpr std::size_t RECENT_MAX = 16;
    static constexpr double RECENT_DAYS = 30.0 / 1440.0;
    static constexpr long COMPACT_BYTES = 32 * 1024;

    mutable std::mutex m_lock;
    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_nextId = 1;
    std::vector<std::uint64_t> m_open; // written, not done
    std::vector<SEntry> m_pending;     // left by an earlier run
    std::vector<std::unique_ptr<CTelHandlerMsg>> m_recent; // the last alarms written, for twins
    std::function<void(EPoint, std::uint64_t)> m_hook;
};
