#pragma once

#include "Clock.h"
#include "FrontEnd.h"
#include "MailHandlerMsg.h"
#include "Report.h"

#include <map>
#include <memory>
#include <string>

class CDbConnection;
class IMsgSink;
struct SSettingsValues;

// Draws a report as PDF; the windows' library has the charts, so the front end hands one in.
class IReportPdfMaker {
public:
    virtual ~IReportPdfMaker() = default;
    // The report's PDF file as bytes; false with the reason in the current language.
    virtual bool MakePdf(CDbConnection& db, const SReportRequest& request, const CDateTime& now,
                         const std::string& stationName, std::string& pdf, std::string& error) = 0;
};

// The monthly report by mail: at the first hourly tick of a month (or the first after the
// station was down then), every customer with a report address and lifts gets the compliance
// report of the month before for its lifts, as a PDF attached to a mail in the station's
// language. A month counts as sent only once the server took the mail; a failed one is tried
// again at the next hourly tick and told in the system information.
class CMonthlyReports {
public:
    static constexpr const char* SENDER = "MonthlyReports";

    CMonthlyReports(IFrontEnd& frontEnd, const IClock& clock = CSystemClock::Instance())
        : m_frontEnd(frontEnd), m_clock(clock) {}

    void SetPdfMaker(IReportPdfMaker* maker) { m_maker = maker; }

    // Queues the reports that are due on mailQueue (the mail handler); nothing when
    // MonthlyReportEnabled or mail is off, or while mails of an earlier tick are unanswered.
    void OnHourlyTick(CDbConnection& db, const SSettingsValues& settings, IMsgSink& mailQueue);
    // A result of the mail handler; false when the mail is not one of these reports.
    bool OnMailResult(CDbConnection& db, const CMailHandlerMsg& result);

    // The month a report is due for at now: the one before, as year * 100 + month, with its first
    // and last day.
    static int DueMonth(const SLocalTime& now, CDateTime& from, CDateTime& to);
    // The mail of one customer's report.
    static std::unique_ptr<CMailHandlerMsg> Compose(const SSettingsValues& settings,
                                                    const std::string& address, const std::string& customer,
                                                    std::int64_t lifts, int month, std::string pdf);

    std::size_t Pending() const { return m_pending.size(); }

private:
    IFrontEnd& m_frontEnd;
    const IClock& m_clock;
    IReportPdfMaker* m_maker = nullptr;
    // Mails queued and not yet answered: customer and month.
    std::map<std::string, int> m_pending;
    bool m_toldTable = false;
};
