#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDbConnection;

// The customers' report addresses and the months their reports went out for, in the station
// table CustomerReport. A database without that table still works: the addresses are then
// neither kept nor reports sent (Usable says why).
class CDbCustomerReport {
public:
    struct SDue {
        std::string Name;
        std::string Address;
        std::int64_t Lifts = 0;
    };

    explicit CDbCustomerReport(CDbConnection& db) : m_db(db) {}

    // Empty when the table can be used, else what keeps it from being used.
    std::string Problem();
    // The customer's report address ("" when none). Throws on an engine error.
    std::string Address(const std::string& customer);
    // Keeps the address (an empty one ends the reports). Throws on an engine error.
    void SetAddress(const std::string& customer, const std::string& address);
    // Customers with an address whose report for month (year * 100 + month) has not gone out,
    // with the number of their lifts. Throws on an engine error.
    std::vector<SDue> Due(int month);
    // The report for month went out. Throws on an engine error.
    void MarkSent(const std::string& customer, int month);

private:
    CDbConnection& m_db;
};
