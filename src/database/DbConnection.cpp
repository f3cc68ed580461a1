#include "DbConnection.h"

#include "Utf8.h"

CDbStmt& CDbStmt::Bind(int index, std::string_view text) {
    m_impl->BindText(index, text);
    return *this;
}

CDbStmt& CDbStmt::Bind(int index, std::string_view text, std::size_t maxChars) {
    return Bind(index, Utf8::Left(Utf8::Sanitize(text), maxChars));
}

CDbStmt& CDbStmt::Bind(int index, std::int64_t value) {
    m_impl->BindInt(index, value);
    return *this;
}

CDbStmt& CDbStmt::Bind(int index, double value) {
    m_impl->BindDouble(index, value);
    return *this;
}

CDbStmt& CDbStmt::Bind(int index, const CDateTime& date) {
    return date.IsNull() ? BindNull(index) : Bind(index, date.Days());
}

CDbStmt& CDbStmt::BindNull(int index) {
    m_impl->BindNull(index);
    return *this;
}

void CDbStmt::Execute() {
    while (Step()) {
    }
}

std::string CDbStmt::Text(int column) const {
    std::string text = m_impl->RawText(column);
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            // Another tool may have written bytes that are not UTF-8; what we hand on is valid.
            return Utf8::Sanitize(text);
        }
    }
    return text;
}

CDateTime CDbStmt::Date(int column) const {
    if (IsNull(column)) {
        return CDateTime::Null();
    }
    return CDateTime::FromDays(Double(column));
}

CDbTransaction::CDbTransaction(CDbConnection& db) : m_db(db) {
    if (m_db.InTransaction()) {
        return;
    }
    m_db.BeginWrite();
    m_open = true;
}

CDbTransaction::~CDbTransaction() {
    if (m_open) {
        try {
            m_db.Exec("ROLLBACK");
        } catch (...) {
            // The engine has already rolled back after the error that brought us here.
        }
        try {
            m_db.TransactionEnded();
        } catch (...) {
        }
    }
}

void CDbTransaction::Commit() {
    if (!m_open) {
        return;
    }
    m_open = false;
    try {
        m_db.Exec("COMMIT");
    } catch (...) {
        // A transaction left open would swallow every later change into a commit that never
        // comes: end it, and let the caller report the error.
        if (m_db.InTransaction()) {
            try {
                m_db.Exec("ROLLBACK");
            } catch (...) {
            }
        }
        m_db.TransactionEnded();
        throw;
    }
    m_db.TransactionEnded();
}
