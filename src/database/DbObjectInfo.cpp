/*
 * Answers object register requests on the connection given by SetDatabase. Each operation builds
 * its reply first and sets a status code on it, so an engine error becomes a status plus a report
 * through the handler rather than an escaping exception. Add and edit check that IdCode and a
 * non-empty PhoneNumber stay unique inside the same transaction as their write. Edit and delete
 * look up the target's row id first and change that row by rowid. Find returns records chained
 * through Next, and for a search by key it attaches the customer record of the first row.
 */
#include "DbObjectInfo.h"

#include "CustomerInfoReqMsg.h"
#include "DatabaseHandler.h"
#include "DbCustomerInfo.h"
#include "DbException.h"
#include "ObjectInfoSet.h"
#include "DbConnection.h"
#include "DbConnection.h"

#include "Utf8.h"

#include <optional>
#include <sqlite3.h>

namespace {

constexpr const char* ADD_PREFIX = "CDbObjectInfo::AddObjectInfo: ";
constexpr const char* FIND_PREFIX = "CDbObjectInfo::FindObjectInfo: ";
constexpr const char* EDIT_PREFIX = "CDbObjectInfo::EditObjectInfo: ";
constexpr const char* DELETE_PREFIX = "CDbObjectInfo::DeleteObjectInfo: ";

// The column list comes from CObjectInfoSet, so the order CObjectInfoSet::Read expects matches the
// query; condition is either empty or starts with a space, e.g. " WHERE IdCode = ?1".
std::string Select(const char* condition) {
    return std::string("SELECT ") + CObjectInfoSet::COLUMNS + " FROM ObjectInfo" + condition;
}

// The row id of the first row whose IdCode (or PhoneNumber) is the key, and that row's IdCode.
std::optional<std::int64_t> FirstRow(CDbConnection& db, const char* column, const std::string& key,
                                     std::size_t length, std::string* idCode = nullptr) {
    // column is only ever one of the fixed names passed by this file; the key itself goes in as a
    // bound parameter.
    CDbStmt stmt =
        db.Prepare(std::string("SELECT rowid, IdCode FROM ObjectInfo WHERE ") + column + " = ?1");
    stmt.Bind(1, key, length);
    // No matching row gives nullopt; only the first row is read, so an optional idCode is filled
    // only when a row exists.
    if (!stmt.Step()) {
        return std::nullopt;
    }
    if (idCode != nullptr) {
        *idCode = stmt.Text(1);
    }
    return stmt.Int(0);
}

// A key as it is stored: valid UTF-8, cut to its column.
std::string StoredKey(const std::string& key, std::size_t length) {
    return Utf8::Left(Utf8::Sanitize(key), length);
}

} // namespace

// Every operation calls this inside its try, so a missing or closed connection becomes that
// operation's error status instead of escaping.
CDbConnection& CDbObjectInfo::Db() const {
    if (m_db == nullptr || !m_db->IsOpen()) {
        throw CDbException(SQLITE_MISUSE, "The database is not open");
    }
    return *m_db;
}

std::unique_ptr<CDatabaseMsg> CDbObjectInfo::AddObjectInfo(const CObjectInfoMsg& record) {
    auto reply = std::make_unique<CDatabaseMsg>(MsgKind::UI_OBJECT_REPLY);
    // Declared outside the first try so the uniqueness checks and the insert share one
    // transaction; the early returns leave it uncommitted.
    std::unique_ptr<CDbTransaction> transaction;
    try {
        CDbConnection& db = Db();
        transaction = std::make_unique<CDbTransaction>(db);
        if (FirstRow(db, "IdCode", record.IdCode, CObjectInfoMsg::IDCODE_LENGTH)) {
            reply->Status = ObjectResult::ADD_ID_EXISTS;
            return reply;
        }
        if (!record.PhoneNumber.empty() &&
            FirstRow(db, "PhoneNumber", record.PhoneNumber, CObjectInfoMsg::PHONENUMBER_LENGTH)) {
            reply->Status = ObjectResult::ADD_PHONE_EXISTS;
            return reply;
        }
    } catch (const std::exception& e) {
        // The checks report the engine's description alone.
        m_handler.ReportEngineError("", e.what());
        reply->Status = ObjectResult::ADD_ERROR;
        return reply;
    }
    try {
        // m_db is used directly because Db() already succeeded above, which also means transaction
        // is set here.
        CObjectInfoSet::Insert(*m_db, record);
        transaction->Commit();
        reply->Status = ObjectResult::ADD_DONE;
    } catch (const std::exception& e) {
        m_handler.ReportEngineError(ADD_PREFIX, e.what());
        reply->Status = ObjectResult::ADD_ERROR;
    }
    return reply;
}

std::unique_ptr<CObjectInfoMsg> CDbObjectInfo::FindObjectInfo(const CObjectInfoReqMsg& request) {
    // A ReplyKind of 0 selects the default kind UI_OBJECT_REPLY.
    const std::uint16_t replyKind = request.ReplyKind != 0 ? request.ReplyKind : MsgKind::UI_OBJECT_REPLY;
    // This message becomes the first row's record and stays FIND_NONE when no row matches, so the
    // caller always gets a reply of the requested kind.
    auto reply = std::make_unique<CObjectInfoMsg>(replyKind, ObjectResult::FIND_NONE);
    std::uint16_t found = 0;
    try {
        CDbConnection& db = Db();
        std::unique_ptr<CDbStmt> stmt;
        switch (request.Type) {
        case CObjectInfoReqMsg::BY_IDCODE:
            stmt = std::make_unique<CDbStmt>(db.Prepare(Select(" WHERE IdCode = ?1")));
            stmt->Bind(1, request.Key, CObjectInfoMsg::IDCODE_LENGTH);
            found = ObjectResult::FIND_BY_ID;
            break;
        case CObjectInfoReqMsg::BY_PHONENUMBER:
            stmt = std::make_unique<CDbStmt>(db.Prepare(Select(" WHERE PhoneNumber = ?1")));
            stmt->Bind(1, request.Key, CObjectInfoMsg::PHONENUMBER_LENGTH);
            found = ObjectResult::FIND_BY_PHONE;
            break;
        case CObjectInfoReqMsg::ALL:
            stmt = std::make_unique<CDbStmt>(db.Prepare(Select("")));
            found = ObjectResult::FIND_LIST;
            break;
        // An unknown request type runs no query and answers FIND_NONE.
        default:
            return reply;
        }
        // rest owns the records after the first; tail points at its last one so each row is
        // appended without walking the chain.
        std::unique_ptr<CObjectInfoMsg> rest;
        CObjectInfoMsg* tail = nullptr;
        bool first = true;
        while (stmt->Step()) {
            if (first) {
                CObjectInfoSet::Read(*stmt, *reply);
                first = false;
                continue;
            }
            auto record = std::make_unique<CObjectInfoMsg>(MsgKind::UI_OBJECT_REPLY, found);
            CObjectInfoSet::Read(*stmt, *record);
            CObjectInfoMsg* raw = record.get();
            if (tail == nullptr) {
                rest = std::move(record);
            } else {
                tail->Next = std::move(record);
            }
            tail = raw;
        }
        // first still set means no row matched, so the FIND_NONE reply is returned unchanged.
        if (first) {
            return reply;
        }
        // With three rows the chain is reply(row 1) -> row 2 -> row 3, all with status found, but
        // only the head has replyKind.
        reply->Status = found;
        reply->Next = std::move(rest);
    } catch (const std::exception& e) {
        m_handler.ReportEngineError(FIND_PREFIX, e.what());
        // Rows read before the error are dropped; no customer is looked up.
        return std::make_unique<CObjectInfoMsg>(replyKind, ObjectResult::FIND_ERROR);
    }
    // The customer is fetched only for a search by key and only for the first record; a customer
    // that is not found just leaves CustomerInfo unset.
    if (found != ObjectResult::FIND_LIST && !reply->Customer.empty()) {
        CCustomerInfoReqMsg customerRequest(MsgKind::DB_CUSTOMER_FIND, CCustomerInfoReqMsg::BY_KEY,
                                            reply->Customer);
        std::unique_ptr<CCustomerInfoMsg> customer = m_customers.FindCustomerInfo(customerRequest);
        if (customer->Status == RegisterResult::FIND_BY_KEY) {
            reply->CustomerInfo = std::move(customer);
        }
    }
    return reply;
}

std::unique_ptr<CDatabaseMsg> CDbObjectInfo::EditObjectInfo(const CObjectInfoMsg& record) {
    auto reply = std::make_unique<CDatabaseMsg>(MsgKind::UI_OBJECT_REPLY);
    try {
        CDbConnection& db = Db();
        CDbTransaction transaction(db);
        // An empty PhoneNumber skips the check, so any number of objects may have no phone.
        if (!record.PhoneNumber.empty()) {
            std::string owner;
            // owner is the IdCode as stored, so the record's IdCode is compared in stored form
            // (valid UTF-8, cut to its column); the phone then only counts as taken when another
            // object holds it.
            if (FirstRow(db, "PhoneNumber", record.PhoneNumber, CObjectInfoMsg::PHONENUMBER_LENGTH, &owner) &&
                owner != StoredKey(record.IdCode, CObjectInfoMsg::IDCODE_LENGTH)) {
                reply->Status = ObjectResult::EDIT_PHONE_TAKEN;
                return reply;
            }
        }
        // The row is found by IdCode and updated by rowid.
        const auto rowId = FirstRow(db, "IdCode", record.IdCode, CObjectInfoMsg::IDCODE_LENGTH);
        if (!rowId) {
            reply->Status = ObjectResult::EDIT_NOT_FOUND;
            return reply;
        }
        CObjectInfoSet::Update(db, *rowId, record);
        transaction.Commit();
        reply->Status = ObjectResult::EDIT_CHANGED;
    } catch (const std::exception& e) {
        m_handler.ReportEngineError(EDIT_PREFIX, e.what());
        reply->Status = ObjectResult::EDIT_ERROR;
    }
    return reply;
}

std::unique_ptr<CDatabaseMsg> CDbObjectInfo::DeleteObjectInfo(const CObjectInfoReqMsg& request) {
    auto reply = std::make_unique<CDatabaseMsg>(MsgKind::UI_OBJECT_REPLY);
    try {
        CDbConnection& db = Db();
        CDbTransaction transaction(db);
        const auto rowId = FirstRow(db, "IdCode", request.Key, CObjectInfoMsg::IDCODE_LENGTH);
        if (!rowId) {
            reply->Status = ObjectResult::DELETE_NOT_FOUND;
            return reply;
        }
        // The row id was found inside this transaction, so the delete removes exactly the row that
        // matched.
        CDbStmt stmt = db.Prepare("DELETE FROM ObjectInfo WHERE rowid = ?1");
        stmt.Bind(1, *rowId);
        stmt.Execute();
        transaction.Commit();
        reply->Status = ObjectResult::DELETE_DONE;
    } catch (const std::exception& e) {
        m_handler.ReportEngineError(DELETE_PREFIX, e.what());
        reply->Status = ObjectResult::DELETE_ERROR;
    }
    return reply;
}
