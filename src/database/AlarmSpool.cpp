#include "AlarmSpool.h"

#include "AlarmInfoMsg.h"
#include "AlarmInfoSet.h"
#include "DbException.h"
#include "DbSchema.h"
#include "ObjectInfoMsg.h"
#include "ObjectInfoSet.h"
#include "Paths.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Only the station's user may read the spool: it holds the register's names, numbers and
// addresses, and the alarms. Its folder is made for that user alone; a folder or file of ours
// that others could read loses those rights (never those of a folder another user owns).
bool KeepPrivate(const std::string& path, std::string& error) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        if (!Paths::MakeFolders(folder) || ::chmod(folder.c_str(), 0700) != 0) {
            error = folder + ": " + std::strerror(errno);
            return false;
        }
    } else if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
        ::chmod(folder.c_str(), st.st_mode & 0700);
    }
    // SQLite gives the -wal and -shm files the mode of the database file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::string file = path + suffix;
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 077) != 0) {
            ::chmod(file.c_str(), 0600);
        }
    }
    return true;
}

// Sets an alarm's status, and its acknowledgement and finish when their operators are given (as
// the operator's edit of a stored alarm does). Unless again is set, a status is never lowered nor
// set twice. The rows changed.
std::int64_t SetStatus(CDbConnection& db, std::int64_t key, int status, const CDateTime& ackTime,
                       const std::string& ackOperator, const CDateTime& execTime,
                       const std::string& execOperator, bool again) {
    std::string sql = "UPDATE AlarmInfo SET AlarmStatus = ?1";
    if (!ackOperator.empty()) {
        sql += ", AckTime = ?2, AckOperator = ?3";
    }
    if (!execOperator.empty()) {
        sql += ", ExecTime = ?4, ExecOperator = ?5";
    }
    sql += again ? " WHERE PrimaryKey = ?6" : " WHERE PrimaryKey = ?6 AND AlarmStatus < ?1";
    CDbStmt stmt = db.Prepare(sql);
    stmt.Bind(1, status)
        .Bind(2, ackTime)
        .Bind(3, ackOperator, 30)
        .Bind(4, execTime)
        .Bind(5, execOperator, 30)
        .Bind(6, key);
    stmt.Execute();
    return db.Changes();
}

// Finishes the newest emergency-call alarm of idCode received up to endTime; false when there is
// none. One already finished is finished again with the new time and operator.
bool CloseNewestEmergency(CDbConnection& db, const std::string& idCode, const CDateTime& endTime,
                          const CDateTime& now, const std::string& ackOperator,
                          const std::string& execOperator) {
    CDbStmt find =
        db.Prepare(std::string("SELECT PrimaryKey, AlarmStatus FROM AlarmInfo WHERE IdCode = ?1 AND "
                               "AlarmType = ?2 AND AlarmTime IS NOT NULL") +
                   (endTime.IsNull() ? "" : " AND AlarmTime <= ?3") +
                   " ORDER BY AlarmTime DESC, PrimaryKey DESC LIMIT 1");
    find.Bind(1, idCode, 20).Bind(2, static_cast<int>(CAlarmInfoMsg::ALARMTYPE_EMERGENCY_CALL));
    if (!endTime.IsNull()) {
        find.Bind(3, endTime);
    }
    if (!find.Step()) {
        return false;
    }
    const std::int64_t key = find.Int(0);
    const bool wasNew = find.Int(1) == CAlarmInfoMsg::ALARMSTATUS_NEW;
    SetStatus(db, key, CAlarmInfoMsg::ALARMSTATUS_FINISHED, now, wasNew ? ackOperator : std::string(), now,
              execOperator, true);
    return true;
}

constexpr int EDIT_STATUS = 1;
constexpr int EDIT_CLOSE = 2;

// Adds a record at the end of a reply chain known by its head and its last record.
void AppendToChain(std::unique_ptr<CAlarmInfoMsg>& head, CAlarmInfoMsg*& tail, std::unique_ptr<CAlarmInfoMsg> alarm) {
    CAlarmInfoMsg* added = alarm.get();
    if (tail == nullptr) {
        head = std::move(alarm);
    } else {
        tail->Next = std::move(alarm);
    }
    tail = added;
}

} // namespace

bool CAlarmSpool::Open(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error != nullptr) {
            *error = text;
        }
        m_db.Close();
        return false;
    };
    if (std::string why; !KeepPrivate(path, why)) {
        return fail(why);
    }
    if (m_db.Open(path, true) != SQLITE_OK) {
        return fail(m_db.LastError());
    }
    if (m_db.MakeDurable() != SQLITE_OK) {
        return fail(m_db.LastError());
    }
    try {
        // Under the write lock: another process of the same user may be making them too.
        CDbTransaction transaction(m_db);
        for (const char* table : {"AlarmInfo", "ObjectInfo"}) {
            if (!m_db.HasTable(table)) {
                m_db.Exec(CDbSchema::CreateTableSql(CDbSchema::Table(table)));
            }
        }
        if (!m_db.HasTable("PendingEdit")) {
            // What the operator or an end-of-alarm changed in the log while it took no writes.
            m_db.Exec(
                "CREATE TABLE PendingEdit (Seq INTEGER PRIMARY KEY AUTOINCREMENT, Kind INTEGER NOT NULL, "
                "AlarmKey INTEGER NOT NULL DEFAULT 0, IdCode TEXT, UpTo REAL, AlarmStatus INTEGER NOT NULL "
                "DEFAULT 0, AckTime REAL, AckOperator TEXT, ExecTime REAL, ExecOperator TEXT, Now REAL)");
        }
        if (!m_db.HasColumn("AlarmInfo", "Replayed")) {
            // An alarm from the journal is checked against the log as the intake checks it.
            m_db.Exec("ALTER TABLE AlarmInfo ADD COLUMN Replayed INTEGER NOT NULL DEFAULT 0");
        }
        transaction.Commit();
        Recount();
    } catch (const CDbException& e) {
        return fail(e.what());
    }
    return true;
}

void CAlarmSpool::Recount() {
    CDbStmt stmt = m_db.Prepare("SELECT count(*) FROM AlarmInfo");
    m_count = stmt.Step() ? static_cast<std::size_t>(stmt.Int(0)) : 0;
    CDbStmt edits = m_db.Prepare("SELECT count(*) FROM PendingEdit");
    m_edits = edits.Step() ? static_cast<std::size_t>(edits.Int(0)) : 0;
}

bool CAlarmSpool::EditKept(const CAlarmInfoMsg& edit) {
    SetStatus(m_db, edit.SpoolKey, edit.AlarmStatus, edit.AckTime, edit.AckOperator, edit.ExecTime,
              edit.ExecOperator, false);
    CDbStmt kept = m_db.Prepare("SELECT 1 FROM AlarmInfo WHERE PrimaryKey = ?1");
    kept.Bind(1, static_cast<std::int64_t>(edit.SpoolKey));
    return kept.Step();
}

void CAlarmSpool::PutEdit(const CAlarmInfoMsg& edit) {
    CDbStmt put =
        m_db.Prepare("INSERT INTO PendingEdit (Kind, AlarmKey, IdCode, AlarmStatus, AckTime, AckOperator, "
                     "ExecTime, ExecOperator) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    put.Bind(1, EDIT_STATUS)
        .Bind(2, static_cast<std::int64_t>(edit.PrimaryKey))
        .Bind(3, edit.IdCode)
        .Bind(4, static_cast<int>(edit.AlarmStatus))
        .Bind(5, edit.AckTime)
        .Bind(6, edit.AckOperator)
        .Bind(7, edit.ExecTime)
        .Bind(8, edit.ExecOperator);
    put.Execute();
    ++m_edits;
}

void CAlarmSpool::PutClose(const std::string& idCode, const CDateTime& endTime, const CDateTime& now,
                           const std::string& ackOperator, const std::string& execOperator) {
    CDbTransaction transaction(m_db);
    if (CloseNewestEmergency(m_db, idCode, endTime, now, ackOperator, execOperator)) {
        // Its emergency-call alarm is kept here too: it goes to the log finished.
        transaction.Commit();
        return;
    }
    CDbStmt put = m_db.Prepare("INSERT INTO PendingEdit (Kind, IdCode, UpTo, Now, AckOperator, ExecOperator) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    put.Bind(1, EDIT_CLOSE)
        .Bind(2, idCode)
        .Bind(3, endTime)
        .Bind(4, now)
        .Bind(5, ackOperator)
        .Bind(6, execOperator);
    put.Execute();
    transaction.Commit();
    ++m_edits;
}

void CAlarmSpool::ApplyEdit(CDbConnection& server, const CDbStmt& edit) {
    // Columns: Seq, Kind, AlarmKey, IdCode, UpTo, AlarmStatus, AckTime, AckOperator, ExecTime,
    // ExecOperator, Now.
    if (edit.Int(1) == EDIT_CLOSE) {
        CloseNewestEmergency(server, edit.Text(3), edit.Date(4), edit.Date(10), edit.Text(7), edit.Text(9));
    } else if (SetStatus(server, edit.Int(2), static_cast<int>(edit.Int(5)), edit.Date(6), edit.Text(7),
                         edit.Date(8), edit.Text(9), false) == 0) {
        // Deleted meanwhile, or another station moved it on further: nothing to bring back.
        return;
    }
    server.NotifyAlarmsChanged();
}

std::unique_ptr<CAlarmInfoMsg> CAlarmSpool::Kept() {
    std::unique_ptr<CAlarmInfoMsg> head;
    CAlarmInfoMsg* tail = nullptr;
    CDbStmt all =
        m_db.Prepare(std::string("SELECT ") + CAlarmInfoSet::COLUMNS + " FROM AlarmInfo ORDER BY PrimaryKey");
    while (all.Step()) {
        auto alarm = std::make_unique<CAlarmInfoMsg>(MsgKind::UI_ALARM_RECORD, AlarmResult::SPOOL_KEPT);
        CAlarmInfoSet::Read(all, *alarm);
        alarm->SpoolKey = alarm->PrimaryKey;
        alarm->PrimaryKey = 0;
        AppendToChain(head, tail, std::move(alarm));
    }
    return head;
}

std::uint32_t CAlarmSpool::Put(const CAlarmInfoMsg& alarm) {
    CDbTransaction transaction(m_db);
    const std::uint32_t key = CAlarmInfoSet::Insert(m_db, alarm);
    if (alarm.Replayed) {
        CDbStmt mark = m_db.Prepare("UPDATE AlarmInfo SET Replayed = 1 WHERE PrimaryKey = ?1");
        mark.Bind(1, static_cast<std::int64_t>(key));
        mark.Execute();
    }
    transaction.Commit();
    ++m_count;
    return key;
}

void CAlarmSpool::CopyRegister(CDbConnection& server) {
    // Row by row into one transaction: a register of thousands of lifts is never held twice in
    // memory, and a read that fails half-way rolls back to the older copy.
    CDbStmt all = server.Prepare(std::string("SELECT ") + CObjectInfoSet::COLUMNS + " FROM ObjectInfo");
    CDbTransaction transaction(m_db);
    m_db.Exec("DELETE FROM ObjectInfo");
    while (all.Step()) {
        CObjectInfoMsg object;
        CObjectInfoSet::Read(all, object);
        CObjectInfoSet::Insert(m_db, object);
    }
    transaction.Commit();
}

void CAlarmSpool::PutObject(const CObjectInfoMsg& object) {
    CDbTransaction transaction(m_db);
    RemoveObject(object.IdCode);
    CObjectInfoSet::Insert(m_db, object);
    transaction.Commit();
}

void CAlarmSpool::RemoveObject(const std::string& idCode) {
    CDbStmt remove = m_db.Prepare("DELETE FROM ObjectInfo WHERE IdCode = ?1");
    remove.Bind(1, idCode, CObjectInfoMsg::IDCODE_LENGTH);
    remove.Execute();
}

bool CAlarmSpool::FindObject(const std::string& key, bool byPhone, CObjectInfoMsg& object) {
    if (key.empty()) {
        return false;
    }
    CDbStmt find = m_db.Prepare(std::string("SELECT ") + CObjectInfoSet::COLUMNS + " FROM ObjectInfo WHERE " +
                                (byPhone ? "PhoneNumber" : "IdCode") + " = ?1 LIMIT 1");
    find.Bind(1, key);
    if (!find.Step()) {
        return false;
    }
    CObjectInfoSet::Read(find, object);
    return true;
}

std::uint32_t CAlarmSpool::WriteOne(CDbConnection& server, CAlarmInfoMsg& alarm, double clockSkewDays) {
    CDbTransaction transaction(server);
    server.LockKey(CDbSchema::TestAlarmLockKey(alarm.IdCode));
    if (alarm.Replayed) {
        // From the journal after a crash: its text may differ from the one stored before it (a
        // repeat note), so only its lift, source and journaled time tell it.
        constexpr double MARGIN_DAYS = 1.0 / 86400000.0;
        CDbStmt stored =
            server.Prepare("SELECT PrimaryKey FROM AlarmInfo WHERE AlarmTime >= ?1 AND AlarmTime <= ?2 "
                           "AND IdCode = ?3 AND AlarmSource = ?4 LIMIT 1");
        stored.Bind(1, alarm.AlarmTime.AddDays(-MARGIN_DAYS))
            .Bind(2, alarm.AlarmTime.AddDays(MARGIN_DAYS))
            .Bind(3, alarm.IdCode, 20)
            .Bind(4, static_cast<int>(alarm.AlarmSource));
        if (stored.Step()) {
            const std::int64_t key = stored.Int(0);
            SetStatus(server, key, alarm.AlarmStatus, alarm.AckTime, alarm.AckOperator, alarm.ExecTime,
                      alarm.ExecOperator, false);
            transaction.Commit();
            return static_cast<std::uint32_t>(key);
        }
    }
    CDbStmt find = server.Prepare("SELECT PrimaryKey FROM AlarmInfo WHERE IdCode = ?1 AND AlarmSource = ?2 AND "
                                  "AlarmType = ?3 AND AlarmTime = ?4 AND Text = ?5 LIMIT 1");
    find.Bind(1, alarm.IdCode)
        .Bind(2, static_cast<int>(alarm.AlarmSource))
        .Bind(3, static_cast<int>(alarm.AlarmType))
        .Bind(4, alarm.AlarmTime)
        .Bind(5, alarm.Text.Text());
    if (find.Step()) {
        // Written before a crash that came between the server's commit and the spool's delete;
        // what the operator did to it meanwhile still goes to it.
        const std::int64_t key = find.Int(0);
        SetStatus(server, key, alarm.AlarmStatus, alarm.AckTime, alarm.AckOperator, alarm.ExecTime,
                  alarm.ExecOperator, false);
        transaction.Commit();
        return static_cast<std::uint32_t>(key);
    }
    const std::uint32_t key = CAlarmInfoSet::Insert(server, alarm);
    if (alarm.AlarmType == CAlarmInfoMsg::ALARMTYPE_TEST) {
        // The lift did test itself: supervision must not count it silent. A later test alarm
        // already on the server stays the last one.
        CDbStmt object = server.Prepare("UPDATE ObjectInfo SET LastTestAlarm = ?1 WHERE IdCode = ?2 AND "
                                        "(LastTestAlarm IS NULL OR LastTestAlarm < ?1)");
        object.Bind(1, alarm.AlarmTime.AddDays(clockSkewDays)).Bind(2, alarm.IdCode, 20);
        object.Execute();
    }
    transaction.Commit();
    return key;
}

std::unique_ptr<CAlarmInfoMsg> CAlarmSpool::WriteTo(CDbConnection& server, std::string* error, double clockSkewDays) {
    std::unique_ptr<CAlarmInfoMsg> head;
    CAlarmInfoMsg* tail = nullptr;
    try {
        // The edits first: they concern alarms in the log already, and an end-of-alarm among them
        // must not close an emergency-call alarm that came after it.
        while (m_edits > 0) {
            CDbStmt next =
                m_db.Prepare("SELECT Seq, Kind, AlarmKey, IdCode, UpTo, AlarmStatus, AckTime, AckOperator, "
                             "ExecTime, ExecOperator, Now FROM PendingEdit ORDER BY Seq LIMIT 1");
            if (!next.Step()) {
                m_edits = 0;
                break;
            }
            try {
                CDbTransaction transaction(server);
                ApplyEdit(server, next);
                transaction.Commit();
            } catch (const CDbException& e) {
                // An edit the server refuses for good (a right revoked, a row it will not take)
                // must not hold up the alarms behind it: it is dropped and logged. One the server
                // cannot take now waits.
                const int code = e.Code() & 0xFF;
                if (code != SQLITE_ERROR && code != SQLITE_CONSTRAINT && code != SQLITE_AUTH) {
                    throw;
                }
                std::fprintf(stderr, "CAlarmSpool: kept change of alarm %lld (%s) dropped: %s\n",
                             static_cast<long long>(next.Int(2)), next.Text(3).c_str(), e.what());
            }
            CDbStmt done = m_db.Prepare("DELETE FROM PendingEdit WHERE Seq = ?1");
            done.Bind(1, next.Int(0));
            done.Execute();
            --m_edits;
        }
        while (m_count > 0) {
            CDbStmt next = m_db.Prepare(std::string("SELECT ") + CAlarmInfoSet::COLUMNS +
                                        ", Replayed FROM AlarmInfo ORDER BY PrimaryKey LIMIT 1");
            if (!next.Step()) {
                m_count = 0;
                break;
            }
            auto alarm = std::make_unique<CAlarmInfoMsg>(MsgKind::UI_ALARM_RECORD, AlarmResult::FIND_LIST);
            CAlarmInfoSet::Read(next, *alarm);
            alarm->Replayed = next.Int(REPLAYED_COLUMN) != 0;
            const std::uint32_t spoolKey = alarm->PrimaryKey;
            alarm->SpoolKey = spoolKey;
            alarm->PrimaryKey = WriteOne(server, *alarm, clockSkewDays);
            CDbStmt done = m_db.Prepare("DELETE FROM AlarmInfo WHERE PrimaryKey = ?1");
            done.Bind(1, static_cast<std::int64_t>(spoolKey));
            done.Execute();
            --m_count;
            AppendToChain(head, tail, std::move(alarm));
        }
    } catch (const CDbException& e) {
        if (error != nullptr) {
            *error = e.what();
        }
    }
    return head;
}
