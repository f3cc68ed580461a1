#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CDbConnection;

// The five tables of MORA_10.mdb, column by column in creation order, and how each column type
// is kept in the engine: texts as TEXT (their lengths are kept by our code), Byte, Integer and
// Boolean as INTEGER, dates as REAL day counts (NULL for no date), the alarm key as an
// auto-increment key that never gives a deleted key again.
class CDbSchema {
public:
    static constexpr const char* FILE_NAME = "MORA_10.mdb";

    // Keys of the locks that stations sharing one server database take (see CDbConnection).
    static constexpr std::int64_t SCHEMA_LOCK_KEY = 0x4D4F5241'0001;
    static constexpr std::int64_t SUPERVISION_LOCK_KEY = 0x4D4F5241'0002;
    static constexpr std::int64_t PURGE_LOCK_KEY = 0x4D4F5241'0003;
    static constexpr std::int64_t ESCALATION_LOCK_KEY = 0x4D4F5241'0004;
    // Held by the one station of a server that mails the monthly reports.
    static constexpr std::int64_t MONTHLY_REPORTS_KEY = 0x4D4F5241'0005;
    // The test alarms of one ID code: the filter's look-up and the store are one step.
    static std::int64_t TestAlarmLockKey(const std::string& idCode);

    enum class EType { Text, Memo, Byte, Integer, Long, Date, Boolean };

    struct SColumn {
        const char* name;
        EType type;
        std::size_t size; // characters for Text, bytes otherwise
        bool autoIncrement;
    };

    struct STable {
        const char* name;
        std::vector<SColumn> columns;
    };

    // In creation order: ObjectInfo, CustomerInfo, MailInfo, SmsNumberInfo, AlarmInfo.
    static const std::vector<STable>& Tables();
    static const STable& Table(const std::string& name);
    // Tables the station keeps beyond those five (SupervisionRun: when the supervision of the
    // test alarms last ran on any station; OnCall and Escalation: the escalation of alarms
    // nobody takes). Made with the others; a database without them still works, only without
    // what they add.
    static const std::vector<STable>& StationTables();

    // The column definition in SQL ("IdCode TEXT", "PrimaryKey INTEGER PRIMARY KEY AUTOINCREMENT").
    // On PostgreSQL texts compare byte by byte as in SQLite, dates are DOUBLE PRECISION day
    // counts, and the alarm key is an identity column.
    static std::string ColumnSql(const SColumn& column, bool postgres = false);
    // On PostgreSQL a table without its own key gets a "rowid" identity column first, which the
    // register's finds and deletions use as SQLite's row id.
    static std::string CreateTableSql(const STable& table, bool postgres = false);
    // Makes every table, column and index that the catalogue lacks, and nothing else, in one
    // transaction under a lock; what it made, one line each (throws on an engine error). On a
    // shared server this is the owner's command (mora --init-database): a complete schema costs
    // no DDL, so a station's role without rights to make tables passes through it unharmed.
    static std::vector<std::string> CreateMissingTables(CDbConnection& db);
    // What keeps a station from working on this database, read from the catalogue: a missing
    // table or column, or (on a server) a row right the station's role lacks. Empty when none.
    static std::string CheckTables(CDbConnection& db);
    // CheckTables as an error: throws CDbException with its text.
    static void RequireTables(CDbConnection& db);
    // What keeps the station from using one of the station tables, as CheckTables says it.
    static std::string CheckStationTable(CDbConnection& db, const STable& table);
    // Makes the station tables a file lacks (throws on an engine error).
    static void CreateStationTables(CDbConnection& db);

    // Creates the indexes the finds of the station need, where missing (throws on an engine
    // error). Harmless on a file whose tables lack a column: that index is skipped. The names
    // of the indexes made are added to *made.
    static void CreateIndexes(CDbConnection& db, std::vector<std::string>* made = nullptr);

    // A file of the database folder: the folder text followed directly by the file name. A folder
    // typed in by hand may lack its trailing separator; the file still belongs inside it.
    static std::string FileInFolder(const std::string& folder, const std::string& name) {
        return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
    }
    static std::string DatabaseFile(const std::string& folder) { return FileInFolder(folder, FILE_NAME); }
};
