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
    std::vector<std::unique_ptr<CObjectInfoMsg>> objects;
    CDbStmt all = server.Prepare(std::string("SELECT ") + CObjectInfoSet::COLUMNS + " FROM ObjectInfo");
    while (all.Step()) {
        CObjectInfoSet::Read(all, *objects.emplace_back(std::make_unique<CObjectInfoMsg>()));
    }
    CDbTransaction transaction(m_db);
    m_db.Exec("DELETE FROM ObjectInfo");
    for (const auto& object : objects) {
        CObjectInfoSet::Insert(m_db, *object);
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

std::uint32_t CAlarmSpool::WriteOne(CDbConnection& server, CAlarmInfoMsg& alarm) {
    CDbTransaction transaction(server);
    server.LockKey(CDbSchema::TestAlarmLockKey(alarm.IdCode));
    if (alarm.Replayed) {
        // From the journal after a crash: its text may differ from the one stored before it (a
        // repeat note), so only its lift, source and journaled time tell it.
        constexpr double MARGIN_DAYS = 1.0 / 86400000.0;
        CDbStmt stored = server.Prepare("SELECT PrimaryKey FROM AlarmInfo WHERE AlarmTime >= ?1 AND AlarmTime <= ?2 "
                                        "AND IdCode = ?3 AND AlarmSource = ?4 LIMIT 1");
        stored.Bind(1, alarm.AlarmTime.AddDays(-MARGIN_DAYS))
            .Bind(2, alarm.AlarmTime.AddDays(MARGIN_DAYS))
            .Bind(3, alarm.IdCode, 20)
            .Bind(4, static_cast<int>(alarm.AlarmSource));
        if (stored.Step()) {
            return static_cast<std::uint32_t>(stored.Int(0));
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
        // Written before a crash that came between the server's commit and the spool's delete.
        return static_cast<std::uint32_t>(find.Int(0));
    }
    const std::uint32_t key = CAlarmInfoSet::Insert(server, alarm);
    if (alarm.AlarmType == CAlarmInfoMsg::ALARMTYPE_TEST) {
        // The lift did test itself: supervision must not count it silent. A later test alarm
        // already on the server stays the last one.
        CDbStmt object = server.Prepare("UPDATE ObjectInfo SET LastTestAlarm = ?1 WHERE IdCode = ?2 AND "
                                        "(LastTestAlarm IS NULL OR LastTestAlarm < ?1)");
        object.Bind(1, alarm.AlarmTime).Bind(2, alarm.IdCode, 20);
        object.Execute();
    }
    transaction.Commit();
    return key;
}

std::unique_ptr<CAlarmInfoMsg> CAlarmSpool::WriteTo(CDbConnection& server, std::string* error) {
    std::unique_ptr<CAlarmInfoMsg> head;
    CAlarmInfoMsg* tail = nullptr;
    try {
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
            alarm->PrimaryKey = WriteOne(server, *alarm);
            CDbStmt done = m_db.Prepare("DELETE FROM AlarmInfo WHERE PrimaryKey = ?1");
            done.Bind(1, static_cast<std::int64_t>(spoolKey));
            done.Execute();
            --m_count;
            CAlarmInfoMsg* raw = alarm.get();
            if (tail == nullptr) {
                head = std::move(alarm);
            } else {
                tail->Next = std::move(alarm);
            }
            tail = raw;
        }
    } catch (const CDbException& e) {
        if (error != nullptr) {
            *error = e.what();
        }
    }
    return head;
}
