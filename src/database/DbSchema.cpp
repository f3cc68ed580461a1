#include "DbSchema.h"

#include "DbConnection.h"
#include "DbException.h"

#include <sqlite3.h>

#include <stdexcept>

namespace {

using T = CDbSchema::EType;

std::vector<CDbSchema::STable> MakeTables() {
    return {
        {"ObjectInfo",
         {{"IdCode", T::Text, 20, false},
          {"IdInfo", T::Text, 255, false},
          {"Address", T::Text, 255, false},
          {"Days", T::Integer, 2, false},
          {"LastTestAlarm", T::Date, 8, false},
          {"TestAlarmOnly", T::Boolean, 1, false},
          {"AlarmPopUpEnabled", T::Boolean, 1, false},
          {"MailAddrTech1", T::Text, 255, false},
          {"MailAddrTech2", T::Text, 255, false},
          {"SmsNumTech", T::Text, 255, false},
          {"MailAddrEmg1", T::Text, 255, false},
          {"MailAddrEmg2", T::Text, 255, false},
          {"SmsNumEmg", T::Text, 255, false},
          {"ElevatorType", T::Text, 255, false},
          {"Customer", T::Text, 40, false},
          {"Notes1", T::Text, 255, false},
          {"Notes2", T::Text, 255, false},
          {"PhoneNumber", T::Text, 30, false}}},
        {"CustomerInfo", {{"Name", T::Text, 40, false}, {"Info", T::Memo, 65535, false}}},
        {"MailInfo", {{"Name", T::Text, 80, false}, {"Address", T::Text, 80, false}}},
        {"SmsNumberInfo", {{"Name", T::Text, 80, false}, {"Number", T::Text, 20, false}}},
        {"AlarmInfo",
         {{"PrimaryKey", T::Long, 4, true},
          {"IdCode", T::Text, 20, false},
          {"AlarmSource", T::Byte, 1, false},
          {"AlarmType", T::Byte, 1, false},
          {"IdInfo", T::Text, 255, false},
          {"OpFailType", T::Byte, 1, false},
          {"Text", T::Text, 255, false},
          {"AlarmStatus", T::Byte, 1, false},
          {"AlarmTime", T::Date, 8, false},
          {"AckTime", T::Date, 8, false},
          {"ExecTime", T::Date, 8, false},
          {"AckOperator", T::Text, 30, false},
          {"ExecOperator", T::Text, 30, false}}},
    };
}

struct SIndex {
    const char* name;
    const char* table;
    const char* columns;
    const char* firstColumn;
    const char* where;
    // The server's own column list where it differs: the alarm list's order, newest first with
    // alarms without time last, walked without a sort.
    const char* serverColumns = nullptr;
};

// The alarm list (by time, by status), the look-up of an object's last emergency alarm, and the
// object look-ups by ID code and by caller number.
const SIndex INDEXES[] = {
    {"IX_AlarmInfo_AlarmTime", "AlarmInfo", "AlarmTime", "AlarmTime", nullptr,
     "AlarmTime DESC NULLS LAST, PrimaryKey DESC"},
    {"IX_AlarmInfo_AlarmStatus", "AlarmInfo", "AlarmStatus, AlarmTime", "AlarmStatus", nullptr,
     "AlarmStatus, AlarmTime DESC NULLS LAST, PrimaryKey DESC"},
    // Only emergency-call alarms are looked up by ID code; a small index costs the purge little.
    {"IX_AlarmInfo_Emergency", "AlarmInfo", "IdCode, AlarmTime", "IdCode", "AlarmType = 8",
     "IdCode, AlarmTime DESC NULLS LAST, PrimaryKey DESC"},
    // The reports: an object's test alarms in time order, read without a sort.
    {"IX_AlarmInfo_Type", "AlarmInfo", "AlarmType, IdCode, AlarmTime", "AlarmType", nullptr},
    {"IX_ObjectInfo_IdCode", "ObjectInfo", "IdCode", "IdCode", nullptr},
    {"IX_ObjectInfo_PhoneNumber", "ObjectInfo", "PhoneNumber", "PhoneNumber", nullptr},
    {"IX_CustomerInfo_Name", "CustomerInfo", "Name", "Name", nullptr},
    {"IX_MailInfo_Address", "MailInfo", "Address", "Address", nullptr},
    {"IX_SmsNumberInfo_Number", "SmsNumberInfo", "Number", "Number", nullptr},
};

} // namespace

const std::vector<CDbSchema::STable>& CDbSchema::Tables() {
    static const std::vector<STable> tables = MakeTables();
    return tables;
}

const std::vector<CDbSchema::STable>& CDbSchema::StationTables() {
    static const std::vector<STable> tables = {
        {"SupervisionRun", {{"RunTime", EType::Date, 8, false}}},
        // The people alarms escalate to, in order, shared by the stations of one database.
        {"OnCall",
         {{"Position", EType::Integer, 2, false},
          {"Name", EType::Text, 64, false},
          {"SmsNumber", EType::Text, 32, false},
          {"MailAddress", EType::Text, 128, false}}},
        // One row per alarm that escalates: its reply code, the rounds sent, when the next is due.
        {"Escalation",
         {{"AlarmKey", EType::Long, 4, false},
          {"Code", EType::Text, 8, false},
          {"Rounds", EType::Integer, 2, false},
          {"NextDue", EType::Date, 8, false},
          {"State", EType::Integer, 2, false}}},
        // Per customer: where its monthly report goes, and the last month (year * 100 + month)
        // it went out for. Beside CustomerInfo, whose columns stay as the import knows them.
        {"CustomerReport",
         {{"Name", EType::Text, 40, false},
          {"ReportAddress", EType::Text, 255, false},
          {"LastMonth", EType::Long, 4, false}}},
    };
    return tables;
}

const CDbSchema::STable& CDbSchema::Table(const std::string& name) {
    for (const STable& table : Tables()) {
        if (name == table.name) {
            return table;
        }
    }
    throw std::out_of_range("no table " + name);
}

std::string CDbSchema::ColumnSql(const SColumn& column, bool postgres) {
    std::string sql = column.name;
    switch (column.type) {
    case EType::Text:
    case EType::Memo:
        sql += postgres ? " TEXT COLLATE \"C\"" : " TEXT";
        break;
    case EType::Byte:
    case EType::Integer:
    case EType::Boolean:
        sql += " INTEGER";
        break;
    case EType::Long:
        if (column.autoIncrement) {
            sql += postgres ? " INTEGER GENERATED ALWAYS AS IDENTITY PRIMARY KEY" : " INTEGER PRIMARY KEY AUTOINCREMENT";
        } else {
            sql += " INTEGER";
        }
        break;
    case EType::Date:
        sql += postgres ? " DOUBLE PRECISION" : " REAL";
        break;
    }
    return sql;
}

std::string CDbSchema::CreateTableSql(const STable& table, bool postgres) {
    std::string sql = "CREATE TABLE ";
    sql += table.name;
    sql += " (";
    bool ownKey = false;
    for (const SColumn& column : table.columns) {
        ownKey = ownKey || column.autoIncrement;
    }
    if (postgres && !ownKey) {
        sql += "rowid BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, ";
    }
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (i > 0) {
            sql += ", ";
        }
        sql += ColumnSql(table.columns[i], postgres);
    }
    sql += ")";
    return sql;
}

namespace {

bool HasIndex(CDbConnection& db, const char* name) {
    const bool server = db.Engine() == CDbConnection::EEngine::Postgres;
    CDbStmt stmt = db.Prepare(server ? "SELECT 1 FROM pg_catalog.pg_indexes WHERE schemaname = current_schema() "
                                       "AND indexname = lower(?1)"
                                     : "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1");
    stmt.Bind(1, name);
    return stmt.Step();
}

// The row rights a station uses on every table; sequences need none, the identity columns
// draw their numbers with the table's INSERT right.
constexpr const char* ROW_RIGHTS[] = {"SELECT", "INSERT", "UPDATE", "DELETE"};

} // namespace

void CDbSchema::CreateIndexes(CDbConnection& db, std::vector<std::string>* made) {
    const bool server = db.Engine() == CDbConnection::EEngine::Postgres;
    for (const SIndex& index : INDEXES) {
        // Asked first: on a server, even CREATE INDEX IF NOT EXISTS wants the table's owner.
        if (!db.HasColumn(index.table, index.firstColumn) || HasIndex(db, index.name)) {
            continue;
        }
        std::string sql = std::string("CREATE INDEX IF NOT EXISTS ") + index.name + " ON " + index.table + " (" +
                          (server && index.serverColumns != nullptr ? index.serverColumns : index.columns) + ")";
        if (index.where != nullptr) {
            sql += std::string(" WHERE ") + index.where;
        }
        db.Exec(sql);
        if (made != nullptr) {
            made->push_back(std::string("index ") + index.name);
        }
    }
}

std::vector<std::string> CDbSchema::CreateMissingTables(CDbConnection& db) {
    const bool postgres = db.Engine() == CDbConnection::EEngine::Postgres;
    std::vector<std::string> made;
    CDbTransaction transaction(db);
    // Two owners' commands at once must not both make the tables.
    db.LockKey(SCHEMA_LOCK_KEY);
    std::vector<const STable*> tables;
    for (const auto* list : {&Tables(), &StationTables()}) {
        for (const STable& table : *list) {
            tables.push_back(&table);
        }
    }
    for (const STable* each : tables) {
        const STable& table = *each;
        if (!db.HasTable(table.name)) {
            db.Exec(CreateTableSql(table, postgres));
            made.push_back(std::string("table ") + table.name);
            continue;
        }
        // A table of an older version lacks the columns added since.
        for (const SColumn& column : table.columns) {
            if (!db.HasColumn(table.name, column.name)) {
                db.Exec(std::string("ALTER TABLE ") + table.name + " ADD COLUMN " + ColumnSql(column, postgres));
                made.push_back(std::string("column ") + table.name + "." + column.name);
            }
        }
    }
    CreateIndexes(db, &made);
    transaction.Commit();
    return made;
}

namespace {

std::string TableProblem(CDbConnection& db, const CDbSchema::STable& table) {
    const bool postgres = db.Engine() == CDbConnection::EEngine::Postgres;
    const std::string remedy = postgres ? ": make the tables once with \"mora --init-database\" as the owner of the "
                                          "database"
                                        : "";
    if (!db.HasTable(table.name)) {
        return std::string("The database has no table ") + table.name + remedy;
    }
    for (const CDbSchema::SColumn& column : table.columns) {
        if (!db.HasColumn(table.name, column.name)) {
            return std::string("The table ") + table.name + " has no column " + column.name + remedy;
        }
    }
    if (!postgres) {
        return {};
    }
    CDbStmt rights = db.Prepare("SELECT has_table_privilege(quote_ident(current_schema()) || '.' || lower(?1), "
                                "?2), current_user");
    for (const char* right : ROW_RIGHTS) {
        rights.Reset();
        rights.Bind(1, table.name).Bind(2, right);
        if (rights.Step() && rights.Int(0) == 0) {
            return "The role " + rights.Text(1) + " lacks the right " + right + " on the table " + table.name +
                   ": grant the station's role SELECT, INSERT, UPDATE and DELETE on all its tables";
        }
    }
    return {};
}

} // namespace

std::string CDbSchema::CheckTables(CDbConnection& db) {
    for (const STable& table : Tables()) {
        if (std::string problem = TableProblem(db, table); !problem.empty()) {
            return problem;
        }
    }
    return {};
}

std::string CDbSchema::CheckStationTable(CDbConnection& db, const STable& table) {
    return TableProblem(db, table);
}

void CDbSchema::CreateStationTables(CDbConnection& db) {
    for (const STable& table : StationTables()) {
        if (!db.HasTable(table.name)) {
            db.Exec(CreateTableSql(table, db.Engine() == CDbConnection::EEngine::Postgres));
        }
    }
}

void CDbSchema::RequireTables(CDbConnection& db) {
    if (std::string missing = CheckTables(db); !missing.empty()) {
        throw CDbException(SQLITE_ERROR, missing);
    }
}

std::int64_t CDbSchema::TestAlarmLockKey(const std::string& idCode) {
    // FNV-1a: a fixed hash, the same in every station and every build.
    std::uint64_t hash = 1469598103934665603ULL;
    for (const char c : idCode) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    // Kept apart from the fixed keys above, which have this bit clear.
    return static_cast<std::int64_t>(hash | (1ULL << 62)) & INT64_MAX;
}
