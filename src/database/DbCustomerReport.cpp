/*
 * Reads and writes the CustomerReport table through the connection m_db. SetAddress keeps the
 * address for a customer name, updating the row or adding one. Due lists the named customers still
 * owed a report for a month, each with the count of ObjectInfo rows naming it as Customer.
 * MarkSent stores that month, so the same customer drops out of the next Due for it.
 */
#include "DbCustomerReport.h"

#include "DbConnection.h"
#include "DbSchema.h"

std::string CDbCustomerReport::Problem() {
    for (const CDbSchema::STable& table : CDbSchema::StationTables()) {
        if (std::string(table.name) == "CustomerReport") {
            return CDbSchema::CheckStationTable(m_db, table);
        }
    }
    return "no table CustomerReport";
}

std::string CDbCustomerReport::Address(const std::string& customer) {
    CDbStmt stmt = m_db.Prepare("SELECT ReportAddress FROM CustomerReport WHERE Name = ?1");
    stmt.Bind(1, customer);
    return stmt.Step() ? stmt.Text(0) : std::string();
}

void CDbCustomerReport::SetAddress(const std::string& customer, const std::string& address) {
    CDbTransaction transaction(m_db);
    CDbStmt update = m_db.Prepare("UPDATE CustomerReport SET ReportAddress = ?2 WHERE Name = ?1");
    update.Bind(1, customer, 40).Bind(2, address, 255).Execute();
    // A zero change count means no row has this name yet, so one is inserted with LastMonth 0,
    // which makes it due for every later month.
    if (m_db.Changes() == 0) {
        m_db.Prepare("INSERT INTO CustomerReport (Name, ReportAddress, LastMonth) VALUES (?1, ?2, 0)")
            .Bind(1, customer, 40)
            .Bind(2, address, 255)
            .Execute();
    }
    transaction.Commit();
}

std::vector<CDbCustomerReport::SDue> CDbCustomerReport::Due(int month) {
    CDbStmt stmt =
        m_db.Prepare("SELECT r.Name, r.ReportAddress, (SELECT COUNT(*) FROM ObjectInfo o WHERE o.Customer = "
                     "r.Name) FROM CustomerReport r WHERE r.ReportAddress <> '' "
                     "AND COALESCE(r.LastMonth, 0) < ?1 ORDER BY r.Name");
    // An empty address or a LastMonth at or past month leaves a row out, and NULL counts as 0:
    // with LastMonth 202404, month 202405 is due and 202404 is not.
    stmt.Bind(1, month);
    std::vector<SDue> due;
    while (stmt.Step()) {
        due.push_back({stmt.Text(0), stmt.Text(1), stmt.Int(2)});
    }
    return due;
}

void CDbCustomerReport::MarkSent(const std::string& customer, int month) {
    m_db.Prepare("UPDATE CustomerReport SET LastMonth = ?2 WHERE Name = ?1")
        .Bind(1, customer)
        .Bind(2, month)
        .Execute();
}
