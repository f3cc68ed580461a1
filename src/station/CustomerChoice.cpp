/*
 * Drives the customer drop-down by sending register requests through the request callback and
 * handling the replies that OnReply receives later. Open asks for every customer. The list reply
 * fills the names, and when the object's current customer is among them, Choose asks for that
 * customer by key; that reply fills the shown name and information. Add, edit and delete each push
 * their data onto a queue before sending, and the matching reply takes the oldest entry, since
 * replies come in request order. Report addresses live in a separate table reached through the
 * report store, read and written directly rather than by request.
 */
#include "CustomerChoice.h"

#include "CustomerInfoMsg.h"
#include "CustomerInfoReqMsg.h"
#include "DbCustomerReport.h"
#include "DbResults.h"
#include "MsgKinds.h"
#include "TextValidators.h"
#include "Translate.h"

#include <algorithm>
#include <utility>

using EIcon = IFrontEnd::EIcon;
using EButtons = IFrontEnd::EButtons;

namespace {

// Drops the oldest pending change when its reply is a failure; an empty queue, meaning a reply
// with no recorded request, is left as it is.
template <class T> void Done(std::deque<T>& pending) {
    if (!pending.empty()) {
        pending.pop_front();
    }
}

} // namespace

CCustomerChoice::CCustomerChoice(ICustomerView& view, std::function<void(MsgPtr)> request)
    : m_view(view), m_request(std::move(request)) {}

// Clearing the names and setting m_listing makes the next find reply be read as the full list, not
// as the answer for a chosen customer.
void CCustomerChoice::Open(const std::string& currentName) {
    m_initial = currentName;
    m_names.clear();
    ShowNone();
    m_listing = true;
    m_view.ShowCustomers();
    m_request(std::make_unique<CCustomerInfoReqMsg>(MsgKind::DB_CUSTOMER_FIND, CCustomerInfoReqMsg::ALL));
}

void CCustomerChoice::Choose(int entry) {
    // Entry 0, a negative entry, or one past the last name shows the no-customer entry; with 3
    // names, entry 4 lands here. Entry 1 maps to m_names[0].
    if (entry <= NO_CUSTOMER || entry > static_cast<int>(m_names.size())) {
        ShowNone();
        m_view.ShowCustomers();
        return;
    }
    // Nothing to edit until the register has answered for the new choice.
    ShowNone();
    m_selection = entry;
    m_view.ShowCustomers();
    m_request(std::make_unique<CCustomerInfoReqMsg>(MsgKind::DB_CUSTOMER_FIND, CCustomerInfoReqMsg::BY_KEY,
                                                    m_names[static_cast<std::size_t>(entry - 1)]));
}

void CCustomerChoice::AddCustomer(const std::string& name, const std::string& info,
                                  const std::string& reportAddress) {
    m_adding.push_back(SCustomer{name, info, reportAddress});
    auto record = std::make_unique<CCustomerInfoMsg>(MsgKind::DB_CUSTOMER_ADD);
    record->Name = name;
    record->Info = info;
    m_request(std::move(record));
}

// Only the shown customer is edited, with its name as the key sent; m_info changes only when the
// register confirms with EDIT_CHANGED.
void CCustomerChoice::EditCustomer(const std::string& info) {
    if (!m_shown) {
        return;
    }
    m_editing.push_back(info);
    auto record = std::make_unique<CCustomerInfoMsg>(MsgKind::DB_CUSTOMER_EDIT);
    record->Name = m_name;
    record->Info = info;
    m_request(std::move(record));
}

void CCustomerChoice::OnDelete() {
    if (!m_shown) {
        return;
    }
    // Nothing is sent unless the operator answers Yes.
    if (m_view.Ask(Text::Tr("IDS_CUSTOMERINFODLG_MSG_10"), EButtons::YesNo, EIcon::Warning) !=
        IFrontEnd::EResult::Yes) {
        return;
    }
    m_deleting.push_back(m_name);
    m_request(std::make_unique<CCustomerInfoReqMsg>(MsgKind::DB_CUSTOMER_DELETE, CCustomerInfoReqMsg::BY_KEY,
                                                    m_name));
}

// Other kinds, and messages of the right kind that are not database messages, are handed back
// untouched; every customer reply is consumed and nullptr is returned.
MsgPtr CCustomerChoice::OnReply(MsgPtr reply) {
    if (!reply || reply->Kind != MsgKind::UI_CUSTOMER_REPLY) {
        return reply;
    }
    auto* db = dynamic_cast<CDatabaseMsg*>(reply.get());
    if (db == nullptr) {
        return reply;
    }
    switch (db->Status) {
    case RegisterResult::FIND_LIST:
    case RegisterResult::FIND_NONE:
    case RegisterResult::FIND_ERROR:
        // While listing, any find result ends the listing. A list reply is walked link by link,
        // taking the next link before the current one is released, and links that are not
        // customers are skipped. A none or error reply leaves the names empty.
        if (m_listing) {
            m_listing = false;
            m_names.clear();
            if (db->Status == RegisterResult::FIND_LIST) {
                MsgPtr link = std::move(reply);
                while (link) {
                    MsgPtr next = link->TakeNext();
                    if (auto* customer = dynamic_cast<CCustomerInfoMsg*>(link.get())) {
                        m_names.push_back(std::move(customer->Name));
                    }
                    link = std::move(next);
                }
            }
            // The current customer is found by name, and Choose gets its 1-based entry: the third
            // name gives entry 3. An empty initial name always shows the no-customer entry.
            const auto it = std::find(m_names.begin(), m_names.end(), m_initial);
            if (!m_initial.empty() && it != m_names.end()) {
                Choose(static_cast<int>(it - m_names.begin()) + 1);
            } else {
                ShowNone();
            }
            m_view.ShowCustomers();
        } else {
            // The chosen customer is gone from the register.
            ShowNone();
            m_view.ShowCustomers();
        }
        break;
    case RegisterResult::FIND_BY_KEY:
        // The reply counts only if it still matches the current selection, so a reply for an
        // earlier choice, after the operator picked another, is dropped.
        if (auto* customer = dynamic_cast<CCustomerInfoMsg*>(db);
            customer != nullptr && m_selection != NO_CUSTOMER &&
            m_names[static_cast<std::size_t>(m_selection - 1)] == customer->Name) {
            m_name = customer->Name;
            m_info = customer->Info;
            m_shown = true;
            m_view.ShowCustomers();
        }
        break;
    case RegisterResult::ADD_DONE:
        // The added customer becomes the last entry and is selected; its report address is saved
        // only now that the register has taken it.
        if (!m_adding.empty()) {
            m_names.push_back(m_adding.front().Name);
            m_selection = static_cast<int>(m_names.size());
            m_name = m_adding.front().Name;
            m_info = m_adding.front().Info;
            m_shown = true;
            SaveReportAddress(m_name, m_adding.front().ReportAddress);
            m_adding.pop_front();
            m_view.ShowCustomers();
        }
        Tell(Text::Tr("IDS_CUSTOMERINFODLG_MSG_1"), EIcon::Information);
        break;
    case RegisterResult::ADD_EXISTS: {
        // The name is read before the entry is dropped, for use in the warning text.
        const std::string name = m_adding.empty() ? std::string() : m_adding.front().Name;
        Done(m_adding);
        Tell(Text::TrF("IDS_CUSTOMERINFODLG_MSG_2", name.c_str()), EIcon::Warning);
        break;
    }
    case RegisterResult::ADD_ERROR:
        Done(m_adding);
        Tell(Text::Tr("IDS_CUSTOMERINFODLG_MSG_3"), EIcon::Error);
        break;
    case RegisterResult::EDIT_CHANGED:
        if (!m_editing.empty()) {
            m_info = m_editing.front();
            m_editing.pop_front();
            m_view.ShowCustomers();
        }
        Tell(Text::Tr("IDS_CUSTOMERINFODLG_MSG_5"), EIcon::Information);
        break;
    case RegisterResult::EDIT_NOT_FOUND:
        Done(m_editing);
        Tell(Text::Tr("IDS_CUSTOMERINFODLG_MSG_6"), EIcon::Error);
        break;
    case RegisterResult::EDIT_ERROR:
        Done(m_editing);
        Tell(Text::Tr("IDS_CUSTOMERINFODLG_MSG_7"), EIcon::Error);
        break;
    case RegisterResult::DELETE_DONE:
        if (!m_deleting.empty()) {
            // Removing a name shifts later entries down by one, which is why the selection is
            // reset to none below.
            const auto it = std::find(m_names.begin(), m_names.end(), m_deleting.front());
            if (it != m_names.end()) {
                m_names.erase(it);
            }
            // A customer of the same name added later starts without reports.
            SaveReportAddress(m_deleting.front(), {});
            m_deleting.pop_front();
            ShowNone();
            m_view.ShowCustomers();
        }
        break;
    case RegisterResult::DELETE_NOT_FOUND:
        Done(m_deleting);
        Tell(Text::Tr("IDS_CUSTOMERINFODLG_MSG_8"), EIcon::Error);
        break;
    case RegisterResult::DELETE_ERROR:
        Done(m_deleting);
        Tell(Text::Tr("IDS_CUSTOMERINFODLG_MSG_9"), EIcon::Error);
        break;
    default:
        break;
    }
    return nullptr;
}

void CCustomerChoice::ShowNone() {
    m_selection = NO_CUSTOMER;
    m_name.clear();
    m_info.clear();
    m_shown = false;
}

void CCustomerChoice::Tell(const std::string& text, IFrontEnd::EIcon icon) {
    m_view.Ask(text, EButtons::Ok, icon);
}

std::string CCustomerChoice::ReportAddress(const std::string& name) const {
    // Without a report store or a name there is nothing to read; a table problem or an exception
    // also gives "".
    if (m_db == nullptr || name.empty()) {
        return {};
    }
    try {
        CDbCustomerReport table(*m_db);
        return table.Problem().empty() ? table.Address(name) : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

void CCustomerChoice::SaveReportAddress(const std::string& name, const std::string& address) {
    if (m_db == nullptr || name.empty()) {
        return;
    }
    // Table problems and exceptions are reported to the operator rather than thrown.
    try {
        CDbCustomerReport table(*m_db);
        std::string problem = table.Problem();
        if (problem.empty()) {
            // Asked first: an unchanged empty address adds no row.
            if (table.Address(name) == address) {
                return;
            }
            table.SetAddress(name, address);
            return;
        }
        Tell("CCustomerChoice::SaveReportAddress: " + problem, EIcon::Warning);
    } catch (const std::exception& e) {
        Tell(std::string("CCustomerChoice::SaveReportAddress: ") + e.what(), EIcon::Warning);
    }
}

bool CCustomerChoice::IsValidReportAddress(const std::string& address) {
    return address.empty() || TextValidators::IsValidAddressList(address);
}
