/*
 * Implements the station's self-watch on the user-interface thread. Started arms it and Stopping
 * disarms it. Between them, each OnPulse samples the handler threads, the waiting ports, the
 * shared server, the disks and the lift count into CFaultWatch, runs its Check, and pings the
 * systemd watchdog only when no thread is hung. It then refreshes the status line and may send the
 * daily sign of life. CFaultWatch reports each fault start or end back through FaultChanged, which
 * logs it, records it as an alarm and sends it to the on-call list by SMS and mail. The database
 * is read through the database handler's connection only while the server is not away, and a
 * failed read keeps the last result.
 */
#include "StationWatch.h"

#include "AlarmInfoMsg.h"
#include "DbConnection.h"
#include "DbResults.h"
#include "Escalation.h"
#include "GsmHandlerMsg.h"
#include "MORADoc.h"
#include "MailHandlerMsg.h"
#include "Paths.h"
#include "Report.h"
#include "StationFrontEnd.h"
#include "TextValidators.h"
#include "Translate.h"
#include "Utf8.h"

#include <cstdio>
#include <map>
#include <sys/statvfs.h>

namespace {

// Fault SMS texts are cut to this many characters before sending.
constexpr std::size_t SMS_CHARS = 160;

// Empty parts are skipped, so no leading or doubled separator appears: Join({"a", "", "b"}, ", ")
// gives "a, b", and all-empty input gives "".
std::string Join(const std::vector<std::string>& parts, const char* separator) {
    std::string joined;
    for (const std::string& part : parts) {
        if (!part.empty()) {
            joined += joined.empty() ? part : separator + part;
        }
    }
    return joined;
}

// Year*10000 + Month*100 + Day gives each day its own number, so one equality test tells whether
// today's sign of life has gone out.
int DayNumber(const SLocalTime& t) {
    return t.Year * 10000 + t.Month * 100 + t.Day;
}

} // namespace

CStationWatch::CStationWatch(CMORADoc& doc, IStationFrontEnd& frontEnd)
    : m_doc(doc), m_frontEnd(frontEnd), m_notify(doc.Clock()), m_faults(*this, doc.Clock()) {}

void CStationWatch::Started() {
    m_running = true;
    m_startTick = m_doc.Clock().Tick();
    // m_seen is cleared so the first pulse starts from fresh pass counts. Lifts are counted before
    // OnSettingsChanged so the silence watch gets the current count, and disks are checked at
    // once.
    m_seen.clear();
    CountLifts();
    OnSettingsChanged();
    CheckDisks();
    // A start after today's time: the next sign of life goes out tomorrow.
    const SLocalTime now = m_doc.Clock().Now();
    const int at = TextValidators::MinuteOfDay(m_doc.Settings().SignOfLifeTime);
    // Example: a time of 07:30 gives at = 450. A start at 09:00 (540 >= 450) marks today as done,
    // so the mail waits for tomorrow; a start at 06:00 leaves it due at 07:30.
    if (at >= 0 && now.Hour * 60 + now.Minute >= at) {
        m_signOfLifeDay = DayNumber(now);
    }
    m_notify.Ready();
    m_notify.Status(StatusLine());
}

void CStationWatch::Stopping() {
    // The guard makes a second call send nothing. Afterwards, OnPulse and OnHourlyTick do nothing.
    if (m_running) {
        m_running = false;
        m_notify.Stopping();
    }
}

void CStationWatch::OnSettingsChanged() {
    const SSettingsValues& s = m_doc.Settings();
    m_faults.SetEnabled(s.TelEnabled != 0, s.GsmEnabled != 0, s.MailEnabled != 0);
    int hours = s.LineSilenceHours;
    // An out-of-range stored value is replaced by 24 for this run only; the setting itself is
    // unchanged, and the message repeats at each hourly tick while it stays wrong.
    if (hours < 0 || hours > CFaultWatch::MAX_SILENCE_HOURS) {
        std::fprintf(
            stderr,
            "mora: LineSilenceHours %d is outside 0 to %d; the line's silence is watched for 24 hours\n",
            hours, CFaultWatch::MAX_SILENCE_HOURS);
        hours = 24;
    }
    m_silenceHours = hours;
    m_faults.SetLineSilence(hours, m_lifts);
    // This only reports the problem; CheckSignOfLife skips an unreadable time on its own.
    if (!s.SignOfLifeTime.empty() && TextValidators::MinuteOfDay(s.SignOfLifeTime) < 0) {
        std::fprintf(stderr, "mora: SignOfLifeTime \"%s\" is not a time HH:MM; no sign of life is sent\n",
                     s.SignOfLifeTime.c_str());
    }
}

void CStationWatch::OnGsmStatus(std::uint16_t code, std::uint16_t quality) {
    m_faults.OnGsmStatus(code, quality);
    // Only the network status carries a quality worth keeping; other codes leave the last value
    // for StatusLine.
    if (code == CGsmHandlerMsg::GHM_STATUS_NETWORK) {
        m_gsmQuality = quality;
    }
}

void CStationWatch::OnMailStatus(std::uint16_t code) {
    // Mail status codes other than these two are not passed to the fault watch.
    if (code == CMailHandlerMsg::MHM_STATUS_SEND_OK) {
        m_faults.OnMailResult(true);
    } else if (code == CMailHandlerMsg::MHM_STATUS_SEND_ERROR) {
        m_faults.OnMailResult(false);
    }
}

std::string CStationWatch::HungThreads() {
    struct SThread {
        const char* Name;
        const CHandler* Handler;
    };
    // m_seen is matched to this table by position, so the entries must keep their order between
    // calls.
    const SThread threads[] = {
        {"database", &m_doc.DatabaseMgr().Handler()},
        {"telephone", &m_doc.TelMgr().Handler()},
        {"modem link", &m_doc.TelMgr().Handler().LinkThread()},
        {"GSM", &m_doc.GsmMgr().Handler()},
        {"mail", &m_doc.MailMgr().Handler()},
    };
    m_seen.resize(std::size(threads));
    const std::uint32_t now = m_doc.Clock().Tick();
    std::vector<std::string> hung;
    for (std::size_t i = 0; i < std::size(threads); ++i) {
        SThreadSeen& seen = m_seen[i];
        const CHandler& handler = *threads[i].Handler;
        const std::uint64_t passes = handler.Passes();
        // A thread that moved its pass counter, or is not running, has its record reset to the
        // current tick and is not judged.
        if (!handler.IsRunning() || passes != seen.Passes) {
            seen = SThreadSeen{passes, now, 0};
            continue;
        }
        // Two checks without a pass as well as the time: a jump of the clock alone is no hang.
        ++seen.StillChecks;
        // Unsigned tick subtraction stays right across a wrap of the 32-bit tick. The seconds
        // reported run from the handler's own LastPassTick, not from ChangedTick.
        if (seen.StillChecks >= 2 && now - seen.ChangedTick >= CFaultWatch::HUNG_MS) {
            hung.push_back(std::string(threads[i].Name) + " " +
                           std::to_string((now - handler.LastPassTick()) / 1000) + " s");
        }
    }
    return Join(hung, ", ");
}

void CStationWatch::OnPulse() {
    if (!m_running) {
        return;
    }
    // The hung list is taken first so the watchdog ping below depends on this same pulse; any hung
    // thread withholds the ping.
    const std::string hung = HungThreads();
    m_faults.SetHungThreads(hung);
    m_faults.SetPortsMissing(m_doc.TelMgr().WaitingForPort(), m_doc.GsmMgr().WaitingForPort());
    m_faults.SetServerAway(m_doc.DatabaseMgr().Handler().ServerAway());
    const std::uint32_t now = m_doc.Clock().Tick();
    // Disks and lifts are refreshed once DISK_CHECK_MS has passed since the last disk check, so at
    // a 5000 ms pulse about every twelfth pulse.
    if (!m_diskChecked || now - m_lastDiskCheck >= DISK_CHECK_MS) {
        CheckDisks();
        // A lift given a test period arms the line's silence watch within the minute.
        CountLifts();
        m_faults.SetLineSilence(m_silenceHours, m_lifts);
    }
    // Check runs after every input of this pulse has been set, so it judges current values.
    m_faults.Check();
    if (hung.empty()) {
        m_notify.Alive(CHECK_MS);
    }
    m_notify.Status(StatusLine());
    CheckSignOfLife();
}

void CStationWatch::OnHourlyTick() {
    // Passing the settings again each hour re-checks the silence hours and repeats the log lines
    // for settings still out of range.
    if (m_running) {
        OnSettingsChanged();
    }
}

// ---------------------------------------------------------------------------------------------
// Measurements

std::vector<CFaultWatch::SDisk> CStationWatch::Disks() const {
    // The working folder is always listed; the database folder is added only for a local database
    // (no DatabaseUrl) whose path differs. f_bavail counts blocks free to unprivileged users, and
    // both counts are multiplied by f_frsize in 64 bits to give bytes.
    const SSettingsValues& s = m_doc.Settings();
    std::vector<std::string> paths;
    // The log files are written to the working directory; the database file to DatabasePath.
    paths.push_back(m_doc.WorkFolder().empty() ? Paths::WorkingDirectory() : m_doc.WorkFolder());
    if (s.DatabaseUrl.empty() && !s.DatabasePath.empty() && s.DatabasePath != paths.front()) {
        paths.push_back(s.DatabasePath);
    }
    std::vector<CFaultWatch::SDisk> disks;
    for (const std::string& path : paths) {
        struct statvfs fs {};
        CFaultWatch::SDisk disk;
        disk.Path = path;
        if (::statvfs(path.c_str(), &fs) == 0) {
            disk.FreeBytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
            disk.TotalBytes = static_cast<std::uint64_t>(fs.f_blocks) * fs.f_frsize;
        }
        disks.push_back(disk);
    }
    return disks;
}

void CStationWatch::CheckDisks() {
    m_diskChecked = true;
    m_lastDiskCheck = m_doc.Clock().Tick();
    m_faults.SetDisks(Disks());
}

std::string CStationWatch::DiskText() const {
    std::vector<std::string> parts;
    for (const CFaultWatch::SDisk& disk : Disks()) {
        char figures[96];
        // A total of 0 prints "?", which also avoids dividing by zero below. Otherwise the
        // percentage is FreeBytes*100/TotalBytes, rounded down: 25 free of 100 gives 25 %.
        if (disk.TotalBytes == 0) {
            std::snprintf(figures, sizeof figures, ": ?");
        } else {
            std::snprintf(figures, sizeof figures, ": %.2f GB (%u %%)",
                          static_cast<double>(disk.FreeBytes) / CFaultWatch::DISK_MIN_BYTES,
                          static_cast<unsigned>(disk.FreeBytes * 100 / disk.TotalBytes));
        }
        parts.push_back(disk.Path + figures);
    }
    return Join(parts, ", ");
}

void CStationWatch::CountLifts() {
    CDbConnection* db = m_doc.DatabaseMgr().Handler().Connection();
    // A failed query is only logged, so m_lifts keeps its last count here as well (0 before any
    // count).
    if (db == nullptr || m_doc.DatabaseMgr().Handler().ServerAway()) {
        return; // the last count stands
    }
    try {
        CDbStmt stmt = db->Prepare("SELECT COUNT(*) FROM ObjectInfo WHERE Days > 0");
        m_lifts = stmt.Step() ? static_cast<int>(stmt.Int(0)) : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "CStationWatch::CountLifts: %s\n", e.what());
    }
}

std::string CStationWatch::StatusLine() const {
    // For the administrator's systemctl status, like the log files: fixed English.
    auto state = [&](EStationFault kind, bool enabled, const std::string& ok) {
        return !enabled ? std::string("off") : m_faults.Active(kind) ? std::string("FAULT") : ok;
    };
    const SSettingsValues& s = m_doc.Settings();
    const std::string signal = m_gsmQuality < 0    ? std::string("starting")
                               : m_gsmQuality == 0 ? std::string("no network")
                                                   : std::to_string(m_gsmQuality) + "%";
    int newAlarms = 0;
    for (const SAlarmRow& row : m_doc.AlarmList().Rows()) {
        newAlarms += row.Status() == CAlarmInfoMsg::ALARMSTATUS_NEW ? 1 : 0;
    }
    // Example: "line ok, GSM 63%, mail off, database ok, 1 new alarm, no faults".
    std::string line = "line " + state(EStationFault::TelLink, s.TelEnabled != 0, "ok") + ", GSM " +
                       state(EStationFault::GsmNetwork, s.GsmEnabled != 0, signal) + ", mail " +
                       state(EStationFault::Mail, s.MailEnabled != 0, "ok") + ", database " +
                       (m_doc.DatabaseMgr().Handler().ServerAway() ? "away" : "ok") + ", " +
                       std::to_string(newAlarms) + " new alarm" + (newAlarms == 1 ? "" : "s");
    const std::vector<std::string> faults = m_faults.ActiveTexts();
    line += faults.empty() ? ", no faults" : ", faults: " + Join(faults, "; ");
    return line;
}

// ---------------------------------------------------------------------------------------------
// Fault notices

void CStationWatch::FaultChanged(const SFaultEvent& event) {
    // The fault is logged, shown and recorded as an alarm before the on-call list is consulted, so
    // it is kept even when nobody can be told.
    const char* kind = CFaultWatch::KindName(event.Kind);
    std::fprintf(stderr, "mora: station fault %s %s: %s\n", event.Start ? "start" : "end", kind,
                 event.Text.c_str());
    m_frontEnd.StationFault(event.Start, kind, event.Text);
    m_frontEnd.AddSystemInfo(event.Text, event.Start);
    RecordFault(event);

    // The on-call list is read when it can be; while the database is away the last one serves.
    CDbConnection* db = m_doc.DatabaseMgr().Handler().Connection();
    if (db != nullptr && !m_doc.DatabaseMgr().Handler().ServerAway()) {
        try {
            m_onCall = CEscalation::LoadOnCall(*db);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "CStationWatch: on-call list not read: %s\n", e.what());
        }
    }
    std::vector<std::string> numbers;
    std::vector<std::string> addresses;
    // Numbers and addresses are gathered per person, and Join drops empty ones, so a person with
    // only a number still gets the SMS.
    for (const SOnCallPerson& person : m_onCall) {
        numbers.push_back(person.SmsNumber);
        addresses.push_back(person.MailAddress);
    }
    const std::string station = ReportStationName(m_doc.Settings());
    // With nobody on call, a notice is added and nothing is sent.
    if (m_onCall.empty()) {
        m_frontEnd.AddSystemInfo(Text::Tr("IDS_FAULTWATCH_NOBODY"), false);
        return;
    }
    if (event.BySms) {
        m_doc.GsmMgr().SendFreeFormatSms(Utf8::Left(station + ": " + event.Text, SMS_CHARS),
                                         Join(numbers, ";"), 0);
    }
    if (event.ByMail) {
        const std::string subject = Text::TrF("IDS_FAULTWATCH_SUBJECT", station.c_str());
        // The mail body uses CR LF line ends: station, time, a blank line, then the text.
        const std::string when = CDateTime::FromLocal(m_doc.Clock().Now()).Format("%Y-%m-%d %H:%M:%S");
        m_doc.MailMgr().SendTextMail(subject, station + "\r\n" + when + "\r\n\r\n" + event.Text + "\r\n",
                                     Join(addresses, ";"));
    }
}

void CStationWatch::RecordFault(const SFaultEvent& event) {
    auto alarm = std::make_unique<CAlarmInfoMsg>(MsgKind::UI_ALARM_RECORD, AlarmResult::NEW_ALARM);
    alarm->AlarmType = CAlarmInfoMsg::ALARMTYPE_STATION_FAULT;
    alarm->AlarmSource = CAlarmInfoMsg::ALARMSOURCE_INTERNAL;
    // A starting fault is a NEW alarm and an ending one INFO, so only starts count among
    // StatusLine's new alarms. IdInfo is cut to 255 characters, while Text holds the full line.
    alarm->AlarmStatus = event.Start ? CAlarmInfoMsg::ALARMSTATUS_NEW : CAlarmInfoMsg::ALARMSTATUS_INFO;
    alarm->IdInfo = Utf8::Left(event.Text, 255);
    alarm->Text.AddLine(event.Text);
    alarm->AlarmTime = CDateTime::FromLocal(m_doc.Clock().Now());
    bool keep = true;
    // Stored like any new alarm (kept in the spool while a shared server is away); it belongs to
    // no lift, so it is not forwarded to a lift's recipients.
    m_doc.DatabaseMgr().Handler().StoreNewAlarm(*alarm, keep);
    // The front end is told while `alarm` still owns the message; the move below hands it to the
    // alarm list.
    m_frontEnd.AlarmShown(*alarm);
    m_doc.AlarmList().OnAlarmReply(std::move(alarm));
}

// ---------------------------------------------------------------------------------------------
// Daily sign of life

void CStationWatch::CheckSignOfLife() {
    const SSettingsValues& s = m_doc.Settings();
    const int at = TextValidators::MinuteOfDay(s.SignOfLifeTime);
    // Nothing is sent without a readable time or a supervisor address.
    if (at < 0 || s.SupervisorMailAddress.empty()) {
        return;
    }
    const SLocalTime now = m_doc.Clock().Now();
    if (now.Hour * 60 + now.Minute < at || DayNumber(now) == m_signOfLifeDay) {
        return;
    }
    // The day is marked before the mail goes out, so one mail is sent per day even if sending
    // fails. Example: with 07:30 set, the pulse at 07:30:04 sends, and later pulses that day find
    // the same day number.
    m_signOfLifeDay = DayNumber(now);
    std::string subject;
    const std::string body = SignOfLife(subject);
    m_doc.MailMgr().SendTextMail(subject, body, s.SupervisorMailAddress);
}

std::string CStationWatch::SignOfLife(std::string& subject) {
    const SSettingsValues& s = m_doc.Settings();
    const std::string station = ReportStationName(s);
    subject = Text::TrF("IDS_SIGNOFLIFE_SUBJECT", station.c_str());
    // Uptime in whole minutes: 1575 gives 1 day (1575/1440), 2 h (26 % 24) and 15 min (1575 % 60).
    const std::uint32_t up = (m_doc.Clock().Tick() - m_startTick) / 60000;
    std::string body =
        Text::TrF("IDS_SIGNOFLIFE_STATION", station.c_str(), CMORADoc::PRODUCT_NAME, CMORADoc::VERSION) +
        "\r\n";
    body += Text::TrF("IDS_SIGNOFLIFE_UPTIME", static_cast<int>(up / 1440), static_cast<int>(up / 60 % 24),
                      static_cast<int>(up % 60)) +
            "\r\n\r\n";

    const CDateTime now = CDateTime::FromLocal(m_doc.Clock().Now());
    CDbConnection* db = m_doc.DatabaseMgr().Handler().Connection();
    std::map<int, std::int64_t> byType;
    std::vector<std::string> overdue;
    bool read = false;
    // Alarms since this time yesterday are counted by type. A lift is overdue when its last test
    // alarm plus Days days lies before now: a test 10 days ago with Days 7 is overdue. `read` is
    // set only after both queries succeed.
    if (db != nullptr && !m_doc.DatabaseMgr().Handler().ServerAway()) {
        try {
            CDbStmt alarms = db->Prepare(
                "SELECT AlarmType, COUNT(*) FROM AlarmInfo WHERE AlarmTime >= ?1 GROUP BY AlarmType");
            alarms.Bind(1, now.AddDays(-1));
            while (alarms.Step()) {
                byType[static_cast<int>(alarms.Int(0))] = alarms.Int(1);
            }
            CDbStmt lifts =
                db->Prepare("SELECT IdCode, IdInfo, LastTestAlarm, Days FROM ObjectInfo WHERE Days > 0 "
                            "ORDER BY IdCode");
            while (lifts.Step()) {
                const CDateTime last = lifts.Date(2);
                if (last.AddDays(static_cast<double>(lifts.Int(3))) < now) {
                    overdue.push_back(lifts.Text(0) + " " + lifts.Text(1) + " (" +
                                      last.Format("%Y-%m-%d %H:%M") + ")");
                }
            }
            read = true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "CStationWatch::SignOfLife: %s\n", e.what());
        }
    }
    body += Text::Tr("IDS_SIGNOFLIFE_ALARMS") + "\r\n";
    // With no read, the notice is printed; with a read but no alarms, "0" is printed; otherwise
    // one line per type follows, in ascending type order from the map.
    if (!read) {
        body += "  " + Text::Tr("IDS_SIGNOFLIFE_NO_DATABASE") + "\r\n";
    } else if (byType.empty()) {
        body += "  0\r\n";
    }
    for (const auto& [type, count] : byType) {
        body += "  " +
                CAlarmInfoMsg::TypeText(CAlarmInfoMsg::ETextPlace::Mail, static_cast<std::uint8_t>(type)) +
                ": " + std::to_string(count) + "\r\n";
    }
    body += "\r\n" + Text::TrF("IDS_SIGNOFLIFE_OVERDUE", static_cast<int>(overdue.size())) + "\r\n";
    for (const std::string& lift : overdue) {
        body += "  " + lift + "\r\n";
    }
    const std::vector<CFaultWatch::SHistory> history = m_faults.History();
    body += "\r\n" + Text::TrF("IDS_SIGNOFLIFE_FAULTS", static_cast<int>(history.size())) + "\r\n";
    for (const CFaultWatch::SHistory& h : history) {
        // Each fault's clock time is rebuilt by subtracting its age in whole minutes from now, so
        // it is rounded down to the minute.
        const std::uint32_t ago = (m_doc.Clock().Tick() - h.Tick) / 60000;
        body +=
            "  " + now.AddMinutes(-static_cast<double>(ago)).Format("%Y-%m-%d %H:%M") + " " + h.Text + "\r\n";
    }
    body += "\r\n" + Text::TrF("IDS_SIGNOFLIFE_DISK", DiskText().c_str()) + "\r\n";
    return body;
}
