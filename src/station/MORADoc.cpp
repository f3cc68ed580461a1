/*
 * Runs the station's core on the user-interface thread. The constructor loads the settings and
 * initialises the managers. Start brings the managers up in a fixed order: operator, database,
 * journal replay, mail, telephone, GSM, then the alarm list. Shutdown stops them again and drains
 * the queue. Worker threads hand messages to PostMsg, which queues them and wakes the front end;
 * each wake-up calls OnUserMessage, which pops one message and routes it by kind. New alarm
 * records pass through HandleAlarmRecord, which filters escalation replies, marks repeats, stores
 * the record, closes its journal entry, releases its SMS, and then forwards and shows the alarm.
 */
#include "MORADoc.h"

#include "AlarmInfoMsg.h"
#include "AlarmInfoReqMsg.h"
#include "DbResults.h"
#include "GsmHandlerMsg.h"
#include "MailHandlerMsg.h"
#include "MsgKinds.h"
#include "TelHandlerMsg.h"
#include "Translate.h"

#include "Paths.h"

#include <cstdio>

// m_databaseMgr is given m_workFolder and not the moved-from parameter; this works because
// m_workFolder is declared before the managers in the class.
CMORADoc::CMORADoc(IStationFrontEnd& frontEnd, const IClock& clock, std::string workFolder)
    : m_frontEnd(frontEnd), m_clock(clock), m_workFolder(std::move(workFolder)),
      m_databaseMgr(frontEnd, clock, m_workFolder), m_telMgr(clock), m_mailMgr(clock),
      m_gsmMgr(m_settings, frontEnd, clock), m_escalation(*this, m_settings, clock),
      m_monthlyReports(frontEnd, clock), m_alarmList(*this, frontEnd, frontEnd) {
    // The settings must be loaded before Init, because each manager's Init takes m_settings.
    m_settings.Load();
    m_databaseMgr.Init(m_settings, m_operator);
    m_telMgr.Init(&frontEnd, &m_settings);
    m_mailMgr.Init(frontEnd, m_settings);
}

// Shutdown returns at once when Start never succeeded or Shutdown already ran, so this is a no-op
// in those cases.
CMORADoc::~CMORADoc() {
    Shutdown();
}

bool CMORADoc::Start() {
    // The title has no operator name yet; SelectOperator adds it once the operator is chosen.
    m_frontEnd.SetTitle(Text::Format("%s Ver. %s - ", PRODUCT_NAME, VERSION));
    m_frontEnd.Beep(IFrontEnd::EBeep::Default);
    if (!SelectOperator(true)) {
        return false;
    }
    m_databaseMgr.SetOperatorName(m_operator);
    if (!m_databaseMgr.Start(this)) {
        return false;
    }
    // The flag is set as soon as the database runs, so a later failed step still lets Shutdown
    // stop the database and whatever else was started.
    m_started = true;
    // This is the baseline for OnIdle's fallback watch, so the first idle call does not run the
    // watch at once.
    m_lastWatchTick = Clock().Tick();
    m_escalation.SetDatabase(&m_databaseMgr.Handler());
    // Runs before mail, telephone and GSM start, so records from an earlier run reach the database
    // handler's queue ahead of any new alarm.
    OpenJournal();
    IMsgSink* hub = &m_databaseMgr.Handler();
    if (!m_mailMgr.Start(hub)) {
        return false;
    }
    // The telephone handler writes to the journal only when the journal opened; otherwise it gets
    // null.
    m_telMgr.Handler().UseJournal(m_journal.IsOpen() ? &m_journal : nullptr);
    // The telephone manager's Start returns a number, and zero means it failed.
    if (m_telMgr.Start(hub) == 0) {
        return false;
    }
    if (!m_gsmMgr.Start(hub)) {
        return false;
    }
    m_alarmList.LoadAlarmTypeTexts(m_workFolder);
    m_alarmList.ArmRefreshTimer();
    m_watch.Started();
    return true;
}

void CMORADoc::Shutdown() {
    if (!m_started || m_stopped) {
        return;
    }
    // Set before anything stops, so the drain below and every branch of OnUserMessage that checks
    // m_stopped skip ticks, refreshes and requests.
    m_stopped = true;
    m_watch.Stopping();
    m_telMgr.Stop();
    // Each stop is followed by a pause of STOP_PAUSE_MS, 100 ms, before the next manager stops.
    Pause();
    m_mailMgr.Stop();
    Pause();
    m_gsmMgr.Stop();
    Pause();
    // Alarms the workers reported just before they stopped wait in the queue as records that are
    // not stored yet; store them while the database is still open.
    for (std::size_t n = m_uiQueue.Count(); n > 0; --n) {
        // The count is taken once, so messages posted during the drain stay queued. Alarm records
        // still go through HandleAlarmRecord, which does not check m_stopped.
        OnUserMessage();
    }
    // Escalation is detached before the database stops, so it cannot reach a stopped handler.
    m_escalation.SetDatabase(nullptr);
    m_databaseMgr.Stop();
}

void CMORADoc::OpenJournal() {
    // For example, a work folder of "/srv/st" gives "/srv/st/AlarmJournal.dat".
    const std::string folder = m_workFolder.empty() ? Paths::WorkingDirectory() : m_workFolder + "/";
    std::string error;
    if (!m_journal.Open(folder + JOURNAL_FILE, error)) {
        // The station still receives alarms; only a crash may lose one now.
        std::fprintf(stderr, "CMORADoc: alarm journal %s%s not opened: %s\n", folder.c_str(), JOURNAL_FILE,
                     error.c_str());
        m_frontEnd.AddSystemInfo(
            Text::TrF("IDS_MORADOC_MSG_3", (folder + JOURNAL_FILE).c_str(), error.c_str()), true);
        // Start goes on without a journal; the operator sees the error at the front of the system
        // info.
        return;
    }
    std::vector<CAlarmJournal::SEntry> pending = m_journal.TakePending();
    if (pending.empty()) {
        return;
    }
    m_frontEnd.AddSystemInfo(Text::TrF("IDS_MORADOC_MSG_4", static_cast<unsigned>(pending.size())), false);
    // The database thread turns them into alarm records in this order, ahead of every new one.
    for (CAlarmJournal::SEntry& entry : pending) {
        // Each record is moved into the database handler's queue, so the entries are used up here.
        m_databaseMgr.Handler().PutMsg(std::move(entry.Record));
    }
}

void CMORADoc::MarkRepeat(CAlarmInfoMsg& alarm) {
    // Only telephone alarms are tracked; every other source passes unmarked and is not recorded.
    if (alarm.AlarmSource != CAlarmInfoMsg::ALARMSOURCE_TEL) {
        return;
    }
    auto apart = [](const CDateTime& a, const CDateTime& b) {
        const std::int64_t m = a.MinutesSince(b);
        return m < 0 ? -m : m;
    };
    // This drops entries more than 6 hours from this alarm's time, in either direction.
    std::erase_if(m_recentTel, [&](const SRecentTelAlarm& e) { return apart(alarm.AlarmTime, e.Time) > 6 * 60; });
    const bool uncertain = alarm.Unconfirmed || alarm.Replayed;
    for (const SRecentTelAlarm& e : m_recentTel) {
        // A match needs the same id code and type, at least one uncertain side, at most
        // REPEAT_MINUTES (10) apart, and a different time, so a record is never its own repeat.
        // For example, an unconfirmed alarm at 12:00 marks the same one at 12:07, but not at
        // 12:11.
        if (e.IdCode == alarm.IdCode && e.AlarmType == alarm.AlarmType && (uncertain || e.Uncertain) &&
            apart(alarm.AlarmTime, e.Time) <= REPEAT_MINUTES && !(e.Time == alarm.AlarmTime)) {
            alarm.Text.AddLine(Text::TrF("IDS_MESSAGEMGR_MSG_25", e.Time.Format("%Y-%m-%d %H:%M:%S").c_str()));
            // Only the first matching earlier alarm is named.
            break;
        }
    }
    // The list is capped at 1000 entries by dropping the oldest. Each tracked alarm is appended,
    // repeats included.
    if (m_recentTel.size() >= 1000) {
        m_recentTel.pop_front();
    }
    m_recentTel.push_back(SRecentTelAlarm{alarm.IdCode, alarm.AlarmType, alarm.AlarmTime, uncertain});
}

void CMORADoc::PostMsg(MsgPtr msg) {
    if (!msg) {
        return;
    }
    // Exactly one wake-up is asked for each queued message, so each OnUserMessage call has a
    // message to pop.
    m_uiQueue.Push(std::move(msg));
    m_frontEnd.WakeUp();
}

bool CMORADoc::SelectOperator(bool startup) {
    std::string name;
    // If the front end declines, the previous operator, settings and title stay unchanged.
    if (!m_frontEnd.SelectOperator(startup, name)) {
        return false;
    }
    m_operator = name;
    m_settings.SaveLastOperator(name);
    m_databaseMgr.SetOperatorName(name);
    m_frontEnd.SetTitle(Text::Format("%s Ver. %s - %s", PRODUCT_NAME, VERSION, name.c_str()));
    return true;
}

void CMORADoc::OnIdle() {
    if (!m_started || m_stopped) {
        return;
    }
    const std::uint32_t now = Clock().Tick();
    // The unsigned subtraction stays correct when the tick counter wraps. Every UI_PULSE resets
    // m_lastWatchTick, so this runs only after two watch periods with no pulse.
    if (now - m_lastWatchTick >= 2 * CStationWatch::CHECK_MS) {
        m_lastWatchTick = now;
        m_watch.OnPulse();
    }
}

void CMORADoc::OnUserMessage() {
    // On an empty queue Pop gives null and the call does nothing. A message that a receiver hands
    // back is assigned to msg again and freed when msg leaves scope; so is any kind left
    // unhandled.
    MsgPtr msg = m_uiQueue.Pop();
    if (!msg) {
        return;
    }
    switch (msg->Kind) {
    case MsgKind::UI_ALARM_RECORD: {
        // A kind-31 message that is not a database message is simply freed.
        auto* db = dynamic_cast<CDatabaseMsg*>(msg.get());
        if (db == nullptr) {
            break;
        }
        if (db->Status == AlarmResult::FIND_CHAIN || db->Status == AlarmResult::FIND_PRINT) {
            msg = m_frontEnd.DeliverReply(std::move(msg)); // for the print dialog
            break;
        }
        msg = HandleAlarmRecord(std::move(msg));
        break;
    }
    case MsgKind::UI_GSM_SMSNUM_REPLY:
    case MsgKind::UI_GSM_SMSNUM_REPLY2:
        m_gsmMgr.OnSmsNumReply(std::move(msg));
        break;
    case MsgKind::UI_ALARMS_CHANGED:
        // Another station stored or changed an alarm in the shared database, or the server is
        // back: what this station kept meanwhile goes to it first.
        if (m_started && !m_stopped) {
            // The spool is written before the refresh, so alarms this station kept meanwhile are
            // in the list it reads.
            m_databaseMgr.Handler().WriteSpool();
            m_alarmList.Refresh();
        }
        break;
    case MsgKind::UI_PULSE:
        if (m_started && !m_stopped) {
            m_escalation.OnPulse();
            // The pulse proves the database thread is alive, so OnIdle's fallback is pushed back.
            m_lastWatchTick = Clock().Tick();
            m_watch.OnPulse();
        }
        break;
    case MsgKind::UI_HOURLY_TICK:
        if (m_started && !m_stopped) {
            m_databaseMgr.Handler().WriteSpool();
            // Monthly reports run last in the hour, after the spool write, the copy, the
            // test-alarm check and the purge.
            m_databaseMgr.Handler().CopyRegisterToSpool();
            m_databaseMgr.Handler().CheckTestAlarms();
            m_databaseMgr.Handler().PurgeAlarms();
            m_watch.OnHourlyTick();
            m_monthlyReports.OnHourlyTick(m_databaseMgr.Connection(), m_settings, m_mailMgr.Handler());
        }
        break;
    case MsgKind::MAIL_STATUS:
        if (auto* m = dynamic_cast<CMailHandlerMsg*>(msg.get())) {
            m_mailMgr.OnMailStatus(*m);
            // One mail status feeds three receivers: the mail manager, the watch and the monthly
            // reports, which match their own mails by the Sender tag.
            m_watch.OnMailStatus(m->Code);
            m_monthlyReports.OnMailResult(m_databaseMgr.Connection(), *m);
        }
        break;
    case MsgKind::GSM_STATUS:
        if (auto* m = dynamic_cast<CGsmHandlerMsg*>(msg.get())) {
            m_gsmMgr.OnStatus(*m);
            m_watch.OnGsmStatus(m->Code, m->Quality);
        }
        break;
    case MsgKind::TEL_STATUS:
        if (auto* m = dynamic_cast<CTelHandlerMsg*>(msg.get())) {
            m_telMgr.OnStatus(*m);
            m_watch.OnTelStatus(m->Code);
            FollowTelephoneStatus(m->Code);
        }
        break;
    case MsgKind::TEL_CALL_EVENT:
        if (auto* m = dynamic_cast<CTelHandlerMsg*>(msg.get())) {
            m_frontEnd.CallEvent(m->Value, m->Seconds);
            m_alarmList.OnCallEvent(m->Value, m->Seconds);
        }
        break;
    case MsgKind::UI_OBJECT_REPLY:
    case MsgKind::UI_EXPORT_OBJECT_REPLY:
    case MsgKind::UI_CUSTOMER_REPLY:
    case MsgKind::UI_MAILREC_REPLY:
    case MsgKind::UI_SMSNUM_REPLY:
        msg = m_frontEnd.DeliverReply(std::move(msg));
        break;
    default:
        break; // not expected on this queue
    }
}

MsgPtr CMORADoc::HandleAlarmRecord(MsgPtr msg) {
    // A record that is not an alarm, or whose status is not NEW_ALARM, is a reply for the alarm
    // list, which takes ownership.
    auto* alarm = dynamic_cast<CAlarmInfoMsg*>(msg.get());
    if (alarm == nullptr || alarm->Status != AlarmResult::NEW_ALARM) {
        m_alarmList.OnAlarmReply(std::move(msg));
        return nullptr;
    }
    if (m_escalation.TakeReply(*alarm)) {
        // A reply to an escalation, obeyed or refused: it is no alarm, and the modem may let go.
        if (alarm->SmsMark != 0) {
            m_gsmMgr.OnSmsStored(alarm->SmsMark);
        }
        return msg;
    }
    // StoreNewAlarm may clear notify. When it is false the alarm is neither forwarded nor shown,
    // and the record is returned to be freed.
    bool notify = true;
    // Test-fail alarms are neither marked as repeats nor stored here. They still close their
    // journal entry, release their SMS, and are forwarded and shown.
    if (alarm->AlarmType != CAlarmInfoMsg::ALARMTYPE_TEST_FAIL) {
        MarkRepeat(*alarm);
        if (m_databaseMgr.Handler().StoreNewAlarm(*alarm, notify)) {
            // The object takes test alarms only: end the voice call it is making.
            SendToTelephone(std::make_unique<CTelHandlerMsg>(MsgKind::TEL_ABORT_VOICE_CALL));
        }
    }
    // Only durable records with a journal id are removed from the journal.
    if (alarm->JournalId != 0 && alarm->Durable) {
        m_journal.Done(alarm->JournalId);
    }
    if (alarm->SmsMark != 0) {
        // Stored, a repeat, or refused with an error the operator is told about and an alarm that
        // is still shown and forwarded: the SMS has done its work in the modem.
        m_gsmMgr.OnSmsStored(alarm->SmsMark);
    }
    if (!notify) {
        return msg;
    }
    if (alarm->AlarmType == CAlarmInfoMsg::ALARMTYPE_END_OF_ALARM) {
        // An end-of-alarm closes the matching emergency alarm, and the list is refreshed to drop
        // it.
        m_databaseMgr.Handler().CloseEmergencyAlarm(*alarm);
        m_alarmList.Refresh();
    }
    bool forward = true;
    switch (alarm->AlarmType) {
    case CAlarmInfoMsg::ALARMTYPE_VOICE:
        // A voice alarm is forwarded only when voice calls are disabled, a test alarm only when
        // test mail is set, and a maintenance alarm never.
        forward = m_settings.VoiceCallEnabled == 0;
        break;
    case CAlarmInfoMsg::ALARMTYPE_TEST:
        forward = m_settings.SendMailAtTestAlarm != 0;
        break;
    case CAlarmInfoMsg::ALARMTYPE_MAINTENANCE:
        forward = false;
        break;
    default:
        break;
    }
    if (forward) {
        ForwardAlarm(*alarm);
    }
    // The front end sees the alarm before the list takes ownership of the record.
    m_frontEnd.AlarmShown(*alarm);
    m_alarmList.OnAlarmReply(std::move(msg));
    return nullptr;
}

void CMORADoc::ForwardAlarm(const CAlarmInfoMsg& alarm) {
    m_mailMgr.SendAlarmMail(&alarm, alarm.MailRecipients);
    m_gsmMgr.SendAlarmSms(&alarm, alarm.SmsRecipients);
}

void CMORADoc::SendSms(const std::string& text, const std::string& recipients) {
    m_gsmMgr.SendFreeFormatSms(text, recipients, 0);
}

void CMORADoc::SendMail(const std::string& subject, const std::string& body, const std::string& recipients) {
    m_mailMgr.SendTextMail(subject, body, recipients);
}

void CMORADoc::AlarmEscalated(const CAlarmInfoMsg& alarm, int round, const std::string& names) {
    m_alarmList.Escalated(alarm, round);
    m_frontEnd.AlarmEscalated(alarm, round, names);
}

void CMORADoc::AlarmTakenBySms(std::uint32_t key, int status) {
    m_frontEnd.AlarmStatusChanged(key, status);
    m_alarmList.Refresh();
}

void CMORADoc::DbRequest(MsgPtr request) {
    // Requests made before Start succeeded or after Shutdown are dropped, and the request is
    // freed.
    if (!m_started || m_stopped) {
        return;
    }
    m_databaseMgr.Handler().ProcessRequest(std::move(request));
}

void CMORADoc::SendToTelephone(MsgPtr msg) {
    m_telMgr.SendToHandler(std::move(msg));
}

void CMORADoc::OnSettingsChanged(unsigned groups) {
    IMsgSink* hub = &m_databaseMgr.Handler();
    if ((groups & SETTINGS_GROUP_TEL) != 0) {
        // A failed restart asks the front end to close, but the remaining groups are still
        // handled.
        m_telMgr.Stop();
        if (m_telMgr.Start(hub) == 0) {
            m_frontEnd.RequestClose();
        }
        m_alarmList.TelephoneLost(); // the restart ended any call
    }
    if ((groups & SETTINGS_GROUP_GSM) != 0) {
        m_gsmMgr.Stop();
        if (!m_gsmMgr.Start(hub)) {
            m_frontEnd.RequestClose();
        }
    }
    if ((groups & SETTINGS_GROUP_MAIL) != 0) {
        m_frontEnd.SetPaneText(
            MAIL_PANE, Text::Tr(m_settings.MailEnabled != 0 ? "IDS_MORADOC_MSG_1" : "IDS_MORADOC_MSG_2"));
    }
    if ((groups & SETTINGS_GROUP_DB) != 0) {
        // The workers post to the database handler, so they stop with it and start again after.
        m_escalation.SetDatabase(nullptr);
        m_databaseMgr.Stop();
        if (!m_databaseMgr.Start(this)) {
            m_frontEnd.RequestClose();
        }
        m_escalation.SetDatabase(&m_databaseMgr.Handler());
    }
    // These two run for every call, whichever groups changed.
    m_alarmList.ArmRefreshTimer();
    m_watch.OnSettingsChanged();
}

// ---------------------------------------------------------------------------------------------
// The alarm list's view of the telephone line and of the log's New alarms

void CMORADoc::FollowTelephoneStatus(std::uint16_t code) {
    // Each listed status means the handler lost any call it was carrying, so the list stops
    // showing one.
    switch (code) {
    case TELSTATUS_COM_TIMEOUT:
    case TELSTATUS_COM_ERROR:
    case TELSTATUS_SERIAL_FAILURE:
    case TELSTATUS_LINK_DOWN:
    case TELSTATUS_PORT_FOUND: // the manager started the handler anew
        m_alarmList.TelephoneLost();
        break;
    default:
        break;
    }
}

// Returns false when the log cannot be read now. Returns true when it was read, and then the flags
// are only ever set, never cleared. FIND_NONE leaves both flags as the caller set them.
bool CMORADoc::NewAlarmsInLog(bool& voice, bool& other) {
    // While the shared server is away an engine error would be shown to the operator each time.
    if (!m_started || m_stopped || m_databaseMgr.Handler().ServerAway()) {
        return false;
    }
    CAlarmInfoReqMsg request(MsgKind::DB_ALARM_FIND, CAlarmInfoReqMsg::FIND_BY_STATUS);
    request.StatusMask = CAlarmInfoReqMsg::MASK_NEW;
    request.MaxCount = NEW_ALARMS_READ_MAX;
    const std::unique_ptr<CAlarmInfoMsg> found = m_databaseMgr.Handler().AlarmTable().FindAlarmInfo(request);
    if (found->Status == AlarmResult::FIND_NONE) {
        return true;
    }
    if (found->Status != AlarmResult::FIND_LIST) {
        return false;
    }
    // The loop stops early once both flags are true. For example, a voice alarm followed by any
    // other type sets both and ends the walk.
    for (const CAlarmInfoMsg* a = found.get(); a != nullptr && !(voice && other); a = a->NextRecord()) {
        (a->AlarmType == CAlarmInfoMsg::ALARMTYPE_VOICE ? voice : other) = true;
    }
    return true;
}
