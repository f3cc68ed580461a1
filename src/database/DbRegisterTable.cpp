/*
 * Implements CDbRegisterTable over a Traits type and instantiates it for the three traits at the
 * end, so the template bodies live only here. Each operation gets its connection through Db()
 * inside a try and turns any exception into an error status, reported with the traits' prefix.
 * Add, Edit and Delete find the row by key through FirstRow inside a transaction and then insert,
 * or change the row by rowid. Find returns the matching rows chained through Next, or one
 * FIND_NONE record.
 */
#include "DbRegisterTable.h"

#include "CustomerInfoMsg.h"
#include "CustomerInfoReqMsg.h"
#include "DatabaseHandler.h"
#include "DbException.h"
#include "DbRegisterTraits.h"
#include "MailInfoMsg.h"
#include "MailInfoReqMsg.h"
#include "SmsNumInfoMsg.h"
#include "SmsNumInfoReqMsg.h"
#include "DbConnection.h"
#include "DbConnection.h"

#include <optional>
#include <sqlite3.h>

namespace {

// The row id of the first row with this key.
template <class Traits> std::optional<std::int64_t> FirstRow(CDbConnection& db, const std::string& key) {
    // The SQL text is built only from Traits constants; the key is bound as a parameter.
    CDbStmt stmt = db.Prepare(std::string("SELECT rowid FROM ") + Traits::TABLE + " WHERE " +
                                  Traits::KEY_COLUMN + " = ?1");
    // Bound with the same KEY_LENGTH that Add uses for the insert.
    stmt.Bind(1, key, Traits::KEY_LENGTH);
    if (!stmt.Step()) {
        return std::nullopt;
    }
    return stmt.Int(0);
}

} // namespace

// Called inside every operation's try, so an unset or closed connection ends as that operation's
// error status.
template <class Traits> CDbConnection& CDbRegisterTable<Traits>::Db() const {
    if (m_db == nullptr || !m_db->IsOpen()) {
        throw CDbException(SQLITE_MISUSE, "The database is not open");
    }
    return *m_db;
}

template <class Traits> std::unique_ptr<CDatabaseMsg> CDbRegisterTable<Traits>::Add(const Record& record) {
    // The reply kind comes from the record through Traits and is set before the try, so an error
    // reply has the right kind too.
    auto reply = std::make_unique<CDatabaseMsg>(Traits::ReplyKind(record));
    try {
        CDbConnection& db = Db();
        CDbTransaction transaction(db);
        // The check and the insert run in one transaction; an existing key returns without
        // committing.
        if (FirstRow<Traits>(db, Traits::Key(record))) {
            reply->Status = RegisterResult::ADD_EXISTS;
            return reply;
        }
        CDbStmt stmt = db.Prepare(std::string("INSERT INTO ") + Traits::TABLE + " (" +
                                      Traits::KEY_COLUMN + ", " + Traits::OTHER_COLUMN + ") VALUES (?1, ?2)");
        stmt.Bind(1, Traits::Key(record), Traits::KEY_LENGTH)
            .Bind(2, Traits::Other(record), Traits::OTHER_LENGTH);
        stmt.Execute();
        transaction.Commit();
        reply->Status = RegisterResult::ADD_DONE;
    } catch (const std::exception& e) {
        m_handler.ReportEngineError(Traits::ADD_PREFIX, e.what());
        reply->Status = RegisterResult::ADD_ERROR;
    }
    return reply;
}

template <class Traits>
std::unique_ptr<typename Traits::Record> CDbRegisterTable<Traits>::Find(const Request& request) {
    // Computed outside the try so the FIND_ERROR record gets the same kind.
    const std::uint16_t kind = Traits::ReplyKind(request);
    try {
        CDbConnection& db = Db();
        std::string sql = std::string("SELECT ") + Traits::KEY_COLUMN + ", " + Traits::OTHER_COLUMN +
                          " FROM " + Traits::TABLE;
        // ALL keeps FIND_LIST and BY_KEY switches to FIND_BY_KEY; any other type answers FIND_NONE
        // before a statement is prepared.
        std::uint16_t found = RegisterResult::FIND_LIST;
        if (request.Type == Request::BY_KEY) {
            sql += std::string(" WHERE ") + Traits::KEY_COLUMN + " = ?1";
            found = RegisterResult::FIND_BY_KEY;
        } else if (request.Type != Request::ALL) {
            return std::make_unique<Record>(kind, RegisterResult::FIND_NONE);
        }
        CDbStmt stmt = db.Prepare(sql);
        // Only the BY_KEY query has the ?1 parameter.
        if (request.Type == Request::BY_KEY) {
            stmt.Bind(1, request.Key, Traits::KEY_LENGTH);
        }
        std::unique_ptr<Record> head;
        Record* tail = nullptr;
        while (stmt.Step()) {
            // Every record in the chain gets the same kind and status: two rows for ALL give head
            // -> second, both FIND_LIST.
            auto record = std::make_unique<Record>(kind, found);
            Traits::Key(*record) = stmt.Text(0);
            Traits::Other(*record) = stmt.Text(1);
            Record* raw = record.get();
            if (tail == nullptr) {
                head = std::move(record);
            } else {
                tail->Next = std::move(record);
            }
            tail = raw;
        }
        // No row gives one FIND_NONE record rather than null, so the caller always gets a message.
        return head ? std::move(head) : std::make_unique<Record>(kind, RegisterResult::FIND_NONE);
    } catch (const std::exception& e) {
        m_handler.ReportEngineError(Traits::FIND_PREFIX, e.what());
        return std::make_unique<Record>(kind, RegisterResult::FIND_ERROR);
    }
}

template <class Traits> std::unique_ptr<CDatabaseMsg> CDbRegisterTable<Traits>::Edit(const Record& record) {
    auto reply = std::make_unique<CDatabaseMsg>(Traits::ReplyKind(record));
    try {
        CDbConnection& db = Db();
        CDbTransaction transaction(db);
        // Only OTHER_COLUMN is changed; the key picks the row and is never rewritten.
        const auto rowId = FirstRow<Traits>(db, Traits::Key(record));
        if (!rowId) {
            reply->Status = RegisterResult::EDIT_NOT_FOUND;
            return reply;
        }
        CDbStmt stmt = db.Prepare(std::string("UPDATE ") + Traits::TABLE + " SET " +
                                      Traits::OTHER_COLUMN + " = ?1 WHERE rowid = ?2");
        stmt.Bind(1, Traits::Other(record), Traits::OTHER_LENGTH).Bind(2, *rowId);
        stmt.Execute();
        transaction.Commit();
        reply->Status = RegisterResult::EDIT_CHANGED;
    } catch (const std::exception& e) {
        m_handler.ReportEngineError(Traits::EDIT_PREFIX, e.what());
        reply->Status = RegisterResult::EDIT_ERROR;
    }
    return reply;
}

template <class Traits>
std::unique_ptr<CDatabaseMsg> CDbRegisterTable<Traits>::Delete(const Request& request) {
    auto reply = std::make_unique<CDatabaseMsg>(Traits::ReplyKind(request));
    try {
        CDbConnection& db = Db();
        CDbTransaction transaction(db);
        // Delete takes its key from the request rather than from a record.
        const auto rowId = FirstRow<Traits>(db, request.Key);
        if (!rowId) {
            reply->Status = RegisterResult::DELETE_NOT_FOUND;
            return reply;
        }
        CDbStmt stmt = db.Prepare(std::string("DELETE FROM ") + Traits::TABLE + " WHERE rowid = ?1");
        stmt.Bind(1, *rowId);
        stmt.Execute();
        transaction.Commit();
        reply->Status = RegisterResult::DELETE_DONE;
    } catch (const std::exception& e) {
        m_handler.ReportEngineError(Traits::DELETE_PREFIX, e.what());
        reply->Status = RegisterResult::DELETE_ERROR;
    }
    return reply;
}

// Explicit instantiations: a new traits type needs its own line here, since the member definitions
// are in this file only.
template class CDbRegisterTable<SCustomerTraits>;
template class CDbRegisterTable<SMailTraits>;
template class CDbRegisterTable<SSmsNumTraits>;
