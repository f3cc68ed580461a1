#pragma once

#include "DateTime.h"
#include "SqliteDb.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CAlarmInfoMsg;
class CObjectInfoMsg;

// Alarms that arrived while the shared database server could not be reached, kept in a small
// SQLite file beside the settings (the AlarmInfo columns, in arrival order) until the server is
// back. The file also holds a copy of the object register, so that an alarm that arrives while
// the server is away still finds its lift's name and recipients and is forwarded. Each is then written to the server once, with its own times, and only then taken out of
// the file: a station that dies in between finds the alarm on the server when it tries again
// (same lift, source, type, time and text) and does not write it twice.
class CAlarmSpool {
public:
    static constexpr const char* FILE_NAME = "AlarmSpool.db";

    // Opens the file, making it when missing; false with *error on failure.
    bool Open(const std::string& path, std::string* error = nullptr);
    bool IsOpen() const { return m_db.IsOpen(); }
    void Close() { m_db.Close(); }
    // What waits for the log: kept alarms and pending edits.
    std::size_t Count() const { return m_count + m_edits; }
    std::size_t AlarmCount() const { return m_count; }

    // Keeps an alarm, durably, and returns its key in the spool (throws CDbException).
    std::uint32_t Put(const CAlarmInfoMsg& alarm);
    // Writes the pending edits, then the kept alarms, to the server in order, and returns the
    // alarms as a chain with their server keys (null when none was written). Stops at the first
    // failure, which it leaves in *error; what was not written stays kept.
    // clockSkewDays: the server's clock minus this station's, added to a test alarm's time where
    // it moves the lift's last test alarm.
    std::unique_ptr<CAlarmInfoMsg> WriteTo(CDbConnection& server, std::string* error = nullptr,
                                           double clockSkewDays = 0);
    // The kept alarms in arrival order, each with its SpoolKey (null when none).
    std::unique_ptr<CAlarmInfoMsg> Kept();

    // The operator's status change of a kept alarm (by its SpoolKey), kept with it: status, and
    // the acknowledgement and finish when their operators are given. False when the alarm is no
    // longer kept (written meanwhile). A status is never lowered. Throws CDbException.
    bool EditKept(const CAlarmInfoMsg& edit);
    // A status change of an alarm in the log (by its PrimaryKey) that the log did not take now;
    // applied at the write-back unless the row has a higher status by then. Throws CDbException.
    void PutEdit(const CAlarmInfoMsg& edit);
    // An end-of-alarm of idCode at endTime: finishes the newest emergency-call alarm of idCode
    // received by then (acknowledged too when it is New), in the spool at once when it is kept
    // there, else at the write-back. Throws CDbException.
    void PutClose(const std::string& idCode, const CDateTime& endTime, const CDateTime& now,
                  const std::string& ackOperator, const std::string& execOperator);

    // Replaces the copy of the object register with the server's, in one transaction: on failure
    // the old copy stays (throws CDbException).
    void CopyRegister(CDbConnection& server);
    // Keeps one object of the copy up to date: replaced (or added), or removed by its IdCode.
    void PutObject(const CObjectInfoMsg& object);
    void RemoveObject(const std::string& idCode);
    // The object with this IdCode (or PhoneNumber when byPhone) in the copy; false when none.
    bool FindObject(const std::string& key, bool byPhone, CObjectInfoMsg& object);

private:
    // After the AlarmInfo columns of a read.
    static constexpr int REPLAYED_COLUMN = 13;

    // Writes one alarm unless the server has it already (then raises its status to the kept
    // one); its server key.
    static std::uint32_t WriteOne(CDbConnection& server, CAlarmInfoMsg& alarm, double clockSkewDays);
    // Applies one pending edit to the server (no transaction of its own).
    void ApplyEdit(CDbConnection& server, const CDbStmt& edit);
    void Recount();

    CSqliteDb m_db;
    std::size_t m_count = 0;
    std::size_t m_edits = 0;
};
