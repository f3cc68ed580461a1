/*
 * Creates a new SQLite database file with its five tables and indexes, reporting each step on the
 * front end's progress list, and provides the open, close and one-row copy steps that an importer
 * builds on. CreateDatabase uses its own short-lived connection and sets m_created once the file
 * exists; RemoveCreatedDatabase deletes only when that flag is set. The copy methods write through
 * m_db, so OpenDatabase must run first. Engine errors are shown in a warning box instead of being
 * thrown.
 */
#include "DbConvert.h"

#include "AlarmInfoSet.h"
#include "DbException.h"
#include "ObjectInfoSet.h"
#include "DbConnection.h"
#include "Translate.h"

#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One table's name, with the dictionary tags for its "creating" progress line and its failure
// line.
struct STableLines {
    const char* table;
    const char* creating;
    const char* error;
};

// CreateDatabase creates the tables in this order and stops at the first failure, so the tables
// before it remain.
const STableLines TABLE_LINES[] = {
    {"ObjectInfo", "IDS_DBCONVERT_MSG_3", "IDS_DBCONVERT_MSG_4"},
    {"CustomerInfo", "IDS_DBCONVERT_MSG_5", "IDS_DBCONVERT_MSG_6"},
    {"MailInfo", "IDS_DBCONVERT_MSG_7", "IDS_DBCONVERT_MSG_8"},
    {"SmsNumberInfo", "IDS_DBCONVERT_MSG_9", "IDS_DBCONVERT_MSG_10"},
    {"AlarmInfo", "IDS_DBCONVERT_MSG_11", "IDS_DBCONVERT_MSG_12"},
};

// lstat looks at the path itself, so a symbolic link there counts as existing even when its target
// is missing.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

CDbConvert::CDbConvert(IFrontEnd& frontEnd, std::string folder, std::string operatorName, const IClock& clock)
    : m_frontEnd(frontEnd), m_clock(clock), m_folder(std::move(folder)), m_operator(std::move(operatorName)) {
}

CDbConvert::~CDbConvert() = default;

void CDbConvert::Progress(const std::string& text) {
    m_frontEnd.DatabaseMgrProgress(text);
}

void CDbConvert::ShowEngineError(const std::string& description) {
    m_frontEnd.MessageBox(description, IFrontEnd::EButtons::Ok, IFrontEnd::EIcon::Warning, 0);
}

void CDbConvert::CreateTable(CDbConnection& db, const CDbSchema::STable& table) {
    db.Exec(CDbSchema::CreateTableSql(table));
}

bool CDbConvert::CreateDatabase() {
    Progress(Text::TrF("IDS_DBCONVERT_MSG_1", CDbSchema::FILE_NAME));
    const std::string file = CDbSchema::DatabaseFile(m_folder);
    CSqliteDb db;
    // rc holds an SQLite result code; SQLITE_CANTOPEN stands for the refusal of an existing file,
    // so both failure paths share the report below.
    int rc = SQLITE_OK;
    std::string error;
    if (FileExists(file)) {
        // Never overwrite or extend a file that is there: it may be someone's data.
        rc = SQLITE_CANTOPEN;
        error = "The database file '" + file + "' already exists";
    } else {
        rc = db.Open(file, true);
        if (rc == SQLITE_OK) {
            rc = db.MakeDurable();
        }
        if (rc != SQLITE_OK) {
            error = db.LastError();
        }
    }
    if (rc != SQLITE_OK) {
        ShowEngineError(error);
        Progress(Text::Tr("IDS_DBCONVERT_MSG_2"));
        return false;
    }
    bool ok = true;
    for (const STableLines& lines : TABLE_LINES) {
        Progress(Text::Tr(lines.creating));
        try {
            CreateTable(db, CDbSchema::Table(lines.table));
        } catch (const std::exception& e) {
            ShowEngineError(e.what());
            Progress(Text::Tr(lines.error));
            ok = false;
            break;
        }
    }
    if (ok) {
        try {
            CDbSchema::CreateIndexes(db);
        } catch (const std::exception& e) {
            // The station works without its indexes, only slower; they are made again on open.
            ShowEngineError(e.what());
        }
    }
    // This local connection is closed; any later copy opens m_db through OpenDatabase.
    db.Close();
    // From here on the file is ours, tables or not.
    m_created = true;
    return ok;
}

bool CDbConvert::RemoveCreatedDatabase() {
    if (!m_created) {
        return false;
    }
    m_db.Close();
    const std::string file = CDbSchema::DatabaseFile(m_folder);
    bool removed = true;
    // SQLite may leave WAL, shared-memory or rollback-journal files beside the database; ENOENT
    // means that file was never made and does not count as a failure.
    for (const std::string& path : {file, file + "-wal", file + "-shm", file + "-journal"}) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            ShowEngineError(path + ": " + std::strerror(errno));
            removed = false;
        }
    }
    // When a removal fails, m_created stays true, so a later call can try again.
    m_created = !removed;
    return removed;
}

bool CDbConvert::OpenDatabase() {
    int rc = m_db.Open(CDbSchema::DatabaseFile(m_folder), false);
    if (rc == SQLITE_OK) {
        rc = m_db.MakeDurable();
    }
    if (rc != SQLITE_OK) {
        ShowEngineError(m_db.LastError());
        // The connection is closed on failure, so no half-opened handle stays in m_db.
        m_db.Close();
        return false;
    }
    return true;
}

bool CDbConvert::CloseDatabase() {
    if (!m_db.Close()) {
        ShowEngineError(m_db.LastError());
        return false;
    }
    return true;
}

void CDbConvert::AddField(CDbConnection& db, const std::string& table, const CDbSchema::SColumn& column) {
    // The PostgreSQL flag lets ColumnSql write the column definition for that engine.
    db.Exec("ALTER TABLE " + table + " ADD COLUMN " + CDbSchema::ColumnSql(column, db.Engine() == CDbConnection::EEngine::Postgres));
}

bool CDbConvert::CopyObjectRecord(const CObjectInfoMsg& object) {
    try {
        // When a batch transaction is already open, this one joins it and Commit does nothing, so
        // the row is kept only when the batch commits.
        CDbTransaction transaction(m_db);
        CObjectInfoSet::Insert(m_db, object, false);
        transaction.Commit();
        return true;
    } catch (const std::exception& e) {
        ShowEngineError(e.what());
        return false;
    }
}

bool CDbConvert::CopyAlarmRecord(const CAlarmInfoMsg& alarm) {
    try {
        CDbTransaction transaction(m_db);
        CAlarmInfoSet::Insert(m_db, alarm);
        transaction.Commit();
        return true;
    } catch (const std::exception& e) {
        ShowEngineError(e.what());
        return false;
    }
}
