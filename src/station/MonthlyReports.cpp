/*
 * Mails each customer its compliance report for the previous month. OnHourlyTick does the work
 * when reports and mail are on and no earlier mail is still awaited. It holds a shared database
 * key so that only one of the stations sharing a server works, makes a PDF for each due customer
 * with lifts, and queues a mail whose Sender tag carries the month and the customer. OnMailResult
 * reads that tag back from mail statuses, removes the customer from m_pending, and on success
 * marks the month sent. m_pending blocks a new round until every queued mail has reported.
 */
#include "MonthlyReports.h"

#include "DbConnection.h"
#include "DbCustomerReport.h"
#include "DbSchema.h"
#include "MsgKinds.h"
#include "MsgSink.h"
#include "Settings.h"
#include "Translate.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::string MonthText(int month) {
    char text[16];
    // month is yyyymm, so 202406 gives "2024-06".
    std::snprintf(text, sizeof text, "%04d-%02d", month / 100, month % 100);
    return text;
}

// The mail carries whose report of which month it is: "MonthlyReports:202406:Customer".
std::string SenderTag(int month, const std::string& customer) {
    return std::string(CMonthlyReports::SENDER) + ":" + std::to_string(month) + ":" + customer;
}

bool ParseSenderTag(const std::string& tag, int& month, std::string& customer) {
    const std::string prefix = std::string(CMonthlyReports::SENDER) + ":";
    // rfind at position 0 checks only for the prefix, so tags of other senders are rejected.
    if (tag.rfind(prefix, 0) != 0) {
        return false;
    }
    const std::size_t colon = tag.find(':', prefix.size());
    if (colon == std::string::npos) {
        return false;
    }
    // The customer is everything after the first colon past the prefix, so it may itself contain
    // colons. A month that is not a number reads as 0 and is rejected.
    month = std::atoi(tag.substr(prefix.size(), colon - prefix.size()).c_str());
    customer = tag.substr(colon + 1);
    return month > 0;
}

} // namespace

int CMonthlyReports::DueMonth(const SLocalTime& now, CDateTime& from, CDateTime& to) {
    // Going back one day from the first of this month finds the previous month. For example, now
    // 2024-01-15 gives to 2023-12-31, from 2023-12-01, and returns 202312.
    const CDateTime first = CDateTime::FromLocal(now.Year, now.Month, 1);
    to = first.AddDays(-1);
    const SLocalTime last = to.ToLocal();
    from = CDateTime::FromLocal(last.Year, last.Month, 1);
    return last.Year * 100 + last.Month;
}

std::unique_ptr<CMailHandlerMsg> CMonthlyReports::Compose(const SSettingsValues& settings,
                                                          const std::string& address,
                                                          const std::string& customer, std::int64_t lifts,
                                                          int month, std::string pdf) {
    auto mail = std::make_unique<CMailHandlerMsg>(MsgKind::MAIL_SEND);
    const std::string station = ReportStationName(settings);
    const std::string monthText = MonthText(month);
    mail->Server = settings.SendMailServer;
    mail->Port = settings.MailPortNumber;
    mail->HeloName = settings.MailAccountName;
    mail->SenderAddress = settings.MailSenderAddress;
    mail->Recipients = address;
    mail->Subject = Text::TrF("IDS_REPORT_MAIL_SUBJECT", station.c_str(), monthText.c_str());
    mail->Body = Text::TrF("IDS_REPORT_MAIL_BODY", std::to_string(lifts).c_str(), monthText.c_str()) +
                 "\r\n\r\n" + Text::TrF("IDS_REPORT_ONE_CUSTOMER", customer.c_str()) + "\r\n" +
                 settings.MailHeader1 + "\r\n" + settings.MailHeader2 + "\r\n";
    // For example, month 202406 gives the attachment name "compliance-2024-06.pdf".
    mail->AttachmentName = "compliance-" + monthText + ".pdf";
    mail->AttachmentType = "application/pdf";
    mail->Attachment = std::move(pdf);
    mail->Sender = SenderTag(month, customer);
    return mail;
}

void CMonthlyReports::OnHourlyTick(CDbConnection& db, const SSettingsValues& settings, IMsgSink& mailQueue) {
    if (settings.MonthlyReportEnabled == 0 || settings.MailEnabled == 0 || m_maker == nullptr ||
        !m_pending.empty()) {
        return;
    }
    CDbCustomerReport table(db);
    try {
        if (const std::string problem = table.Problem(); !problem.empty()) {
            // m_toldTable keeps the same table problem from being shown again on later ticks.
            if (!m_toldTable) {
                m_toldTable = true;
                m_frontEnd.AddSystemInfo("CMonthlyReports::OnHourlyTick: " + problem, true);
            }
            return;
        }
        // Stations sharing a server mail each customer once: the one holding the key does it,
        // and another takes over when that station's connection goes.
        if (!db.TryHoldKey(CDbSchema::MONTHLY_REPORTS_KEY)) {
            return;
        }
        const CDateTime now = CDateTime::FromLocal(m_clock.Now());
        SReportRequest request;
        request.Kind = EReportKind::Compliance;
        const int month = DueMonth(m_clock.Now(), request.Filter.From, request.Filter.To);
        for (const CDbCustomerReport::SDue& due : table.Due(month)) {
            // Customers with no lifts get no mail and are not entered as pending.
            if (due.Lifts == 0) {
                continue; // nothing to report; asked again next time, when it may have lifts
            }
            request.Filter.Customer = due.Name;
            std::string pdf, error;
            if (!m_maker->MakePdf(db, request, now, ReportStationName(settings), pdf, error)) {
                m_frontEnd.AddSystemInfo(
                    Text::TrF("IDS_REPORT_MAIL_FAILED", due.Name.c_str(), due.Address.c_str()) + ": " + error,
                    true);
                // A failed PDF is reported with the customer's address. No mail is queued and the
                // customer is not entered as pending.
                continue;
            }
            // The customer is entered before its mail is queued, so a status arriving later finds
            // the entry.
            m_pending[due.Name] = month;
            mailQueue.PutMsg(Compose(settings, due.Address, due.Name, due.Lifts, month, std::move(pdf)));
        }
    } catch (const std::exception& e) {
        m_frontEnd.AddSystemInfo(std::string("CMonthlyReports::OnHourlyTick: ") + e.what(), true);
    }
}

bool CMonthlyReports::OnMailResult(CDbConnection& db, const CMailHandlerMsg& result) {
    int month = 0;
    std::string customer;
    if (!ParseSenderTag(result.Sender, month, customer)) {
        // False means the mail was not one of these reports, so the caller may handle it
        // elsewhere.
        return false;
    }
    if (result.Code != CMailHandlerMsg::MHM_STATUS_SEND_OK &&
        result.Code != CMailHandlerMsg::MHM_STATUS_SEND_ERROR) {
        // Any other status is not final: the customer stays pending and true says the mail was
        // ours.
        return true;
    }
    m_pending.erase(customer);
    if (result.Code == CMailHandlerMsg::MHM_STATUS_SEND_ERROR) {
        m_frontEnd.AddSystemInfo(
            Text::TrF("IDS_REPORT_MAIL_FAILED", customer.c_str(), result.Recipients.c_str()), true);
        // A failed send is not marked sent and is no longer pending, so Due may offer the customer
        // again on a later tick.
        return true;
    }
    try {
        CDbCustomerReport(db).MarkSent(customer, month);
        m_frontEnd.AddSystemInfo(
            Text::TrF("IDS_REPORT_MAIL_SENT", customer.c_str(), result.Recipients.c_str()), false);
    } catch (const std::exception& e) {
        // Sent, but not marked: the customer may get the month twice, which is better than never.
        m_frontEnd.AddSystemInfo(std::string("CMonthlyReports::OnMailResult: ") + e.what(), true);
    }
    return true;
}
