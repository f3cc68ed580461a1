#include "DatabaseHandler.h"

#include "AlarmInfoReqMsg.h"
#include "AlarmSpool.h"
#include "DbException.h"
#include "IntervalTimer.h"
#include "DbConnection.h"
#include "DbSchema.h"
#include "Translate.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

// Takes over a message as its expected class; a mislabelled message gives null.
template <class T> std::unique_ptr<T> As(MsgPtr& msg) {
    return MsgCast<T>(msg);
}

} // namespace

CDatabaseHandler::CDatabaseHandler(IFrontEnd& frontEnd, const IClock& clock, IMsgSink* owner,
                                   std::string userMsgFolder)
    : CHandler(owner, clock), m_frontEnd(frontEnd), m_messageMgr(clock, std::move(userMsgFolder)),
      m_customers(*this), m_alarms(*this), m_objects(*this, m_customers), m_mail(*this), m_smsNums(*this),
      m_shared(frontEnd, [this](MsgPtr msg) { PostToOwner(std::move(msg)); }) {}

CDatabaseHandler::~CDatabaseHandler() {
    Shutdown();
    if (m_db != nullptr) {
        m_db->SetTransactionEndHook({});
    }
}

void CDatabaseHandler::Configure(CDbConnection* db, std::uint32_t purgeDays, bool useCidPhoneNumber,
                                 bool testAlarmFilter) {
    if (m_db != nullptr && m_db != db) {
        m_db->SetTransactionEndHook({});
    }
    if (m_db != db) {
        m_clockSkewDays = 0;
        m_shared.SetClockSkew(0);
        m_supervisionRecord = -1;
    }
    m_db = db;
    if (db != nullptr) {
        db->SetTransactionEndHook([this] { ShowDeferredErrors(); });
    }
    m_purgeDays = purgeDays;
    m_useCidPhoneNumber = useCidPhoneNumber;
    m_testAlarmFilter = testAlarmFilter;
    m_alarms.SetDatabase(db);
    m_objects.SetDatabase(db);
    m_customers.SetDatabase(db);
    m_mail.SetDatabase(db);
    m_smsNums.SetDatabase(db);
    m_shared.SetDatabase(db);
}

void CDatabaseHandler::ReportEngineError(const std::string& prefix, const std::string& description) {
    if (m_db != nullptr && m_db->InTransaction()) {
        // A modal box would keep the transaction, and the locks it holds, open until someone
        // clicks OK, and the other stations' intake would wait for them: it is shown once the
        // transaction has ended.
        m_deferredErrors.push_back(prefix + description);
        return;
    }
    m_frontEnd.MessageBox(prefix + description, IFrontEnd::EButtons::Ok, IFrontEnd::EIcon::Warning, 0);
}

void CDatabaseHandler::ShowDeferredErrors() {
    std::vector<std::string> errors;
    errors.swap(m_deferredErrors);
    for (const std::string& text : errors) {
        m_frontEnd.MessageBox(text, IFrontEnd::EButtons::Ok, IFrontEnd::EIcon::Warning, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Thread

void CDatabaseHandler::ThreadMain() {
    NameThread("mora-database");
    SetStatus(HANDLER_STARTED);
    CIntervalTimer hourTimer(Clock());
    hourTimer.Start(HOUR_TIMER_MS);
    CIntervalTimer pulseTimer(Clock());
    pulseTimer.Start(PULSE_MS);
    while (IsRunning()) {
        // Sleeps until an event is queued or the hour timer runs out.
        WaitForWork();
        if (MsgPtr msg = GetMsg()) {
            HandleEvent(std::move(msg));
        }
        if (hourTimer.Expired()) {
            const SLocalTime now = Clock().Now();
            if (now.Hour != m_lastHour) {
                PostToOwner(std::make_unique<CMsg>(MsgKind::UI_HOURLY_TICK));
                m_lastHour = static_cast<std::int16_t>(now.Hour);
            }
            hourTimer.Start(HOUR_TIMER_MS);
        }
        if (pulseTimer.Expired()) {
            PostToOwner(std::make_unique<CMsg>(MsgKind::UI_PULSE));
            pulseTimer.Start(PULSE_MS);
        }
    }
    SetStatus(HANDLER_STOPPED);
}

void CDatabaseHandler::HandleEvent(MsgPtr msg) {
    switch (msg->Kind) {
    case MsgKind::GSM_SMS_RECEIVED:
    case MsgKind::GSM_CALLER_IDENTIFIED:
    case MsgKind::TEL_ALARM: {
        std::unique_ptr<CAlarmInfoMsg> record;
        try {
            record = m_messageMgr.ProcessMessage(*msg);
        } catch (const std::exception& e) {
            // The hub thread must outlive any fault of one event.
            std::fprintf(stderr, "CDatabaseHandler::HandleEvent: event of kind %u not converted: %s\n",
                         static_cast<unsigned>(msg->Kind), e.what());
        }
        if (record) {
            PostToOwner(std::move(record));
        }
        break;
    }
    case MsgKind::MAIL_STATUS:
    case MsgKind::GSM_STATUS:
    case MsgKind::TEL_STATUS:
    case MsgKind::TEL_CALL_EVENT:
        PostToOwner(std::move(msg));
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Requests

void CDatabaseHandler::ProcessRequest(MsgPtr request) {
    if (!request) {
        return;
    }
    MsgPtr reply;
    switch (request->Kind) {
    case MsgKind::DB_OBJECT_ADD:
        if (auto r = As<CObjectInfoMsg>(request)) {
            reply = m_objects.AddObjectInfo(*r);
            FollowObjectChange(*reply, ObjectResult::ADD_DONE, r.get(), r->IdCode);
        }
        break;
    case MsgKind::DB_OBJECT_FIND:
        if (auto r = As<CObjectInfoReqMsg>(request)) {
            reply = m_objects.FindObjectInfo(*r);
        }
        break;
    case MsgKind::DB_OBJECT_EDIT:
        if (auto r = As<CObjectInfoMsg>(request)) {
            reply = m_objects.EditObjectInfo(*r);
            FollowObjectChange(*reply, ObjectResult::EDIT_CHANGED, r.get(), r->IdCode);
        }
        break;
    case MsgKind::DB_OBJECT_DELETE:
        if (auto r = As<CObjectInfoReqMsg>(request)) {
            reply = m_objects.DeleteObjectInfo(*r);
            FollowObjectChange(*reply, ObjectResult::DELETE_DONE, nullptr, r->Key);
        }
        break;
    case MsgKind::DB_ALARM_FIND:
        if (auto r = As<CAlarmInfoReqMsg>(request)) {
            const bool byKey = r->Type == CAlarmInfoReqMsg::FIND_BY_KEY;
            std::unique_ptr<CAlarmInfoMsg> alarm = m_alarms.FindAlarmInfo(*r);
            if (byKey && alarm->Status == AlarmResult::FIND_BY_KEY) {
                LookUpObjectOfAlarm(*alarm);
            }
            reply = std::move(alarm);
        }
        break;
    case MsgKind::DB_ALARM_EDIT:
        if (auto r = As<CAlarmInfoMsg>(request)) {
            reply = EditAlarm(*r);
        }
        break;
    case MsgKind::DB_ALARM_DELETE:
        if (auto r = As<CAlarmInfoReqMsg>(request)) {
            reply = m_alarms.DeleteAlarmInfo(*r);
        }
        break;
    case MsgKind::DB_CUSTOMER_ADD:
        if (auto r = As<CCustomerInfoMsg>(request)) {
            reply = m_customers.AddCustomerInfo(*r);
        }
        break;
    case MsgKind::DB_CUSTOMER_FIND:
        if (auto r = As<CCustomerInfoReqMsg>(request)) {
            reply = m_customers.FindCustomerInfo(*r);
        }
        break;
    case MsgKind::DB_CUSTOMER_EDIT:
        if (auto r = As<CCustomerInfoMsg>(request)) {
            reply = m_customers.EditCustomerInfo(*r);
        }
        break;
    case MsgKind::DB_CUSTOMER_DELETE:
        if (auto r = As<CCustomerInfoReqMsg>(request)) {
            reply = m_customers.DeleteCustomerInfo(*r);
        }
        break;
    case MsgKind::DB_MAILREC_ADD:
        if (auto r = As<CMailInfoMsg>(request)) {
            reply = m_mail.AddMailInfo(*r);
        }
        break;
    case MsgKind::DB_MAILREC_FIND:
        if (auto r = As<CMailInfoReqMsg>(request)) {
            reply = m_mail.FindMailInfo(*r);
        }
        break;
    case MsgKind::DB_MAILREC_EDIT:
        if (auto r = As<CMailInfoMsg>(request)) {
            reply = m_mail.EditMailInfo(*r);
        }
        break;
    case MsgKind::DB_MAILREC_DELETE:
        if (auto r = As<CMailInfoReqMsg>(request)) {
            reply = m_mail.DeleteMailInfo(*r);
        }
        break;
    case MsgKind::DB_SMSNUM_ADD:
        if (auto r = As<CSmsNumInfoMsg>(request)) {
            reply = m_smsNums.AddSmsNumInfo(*r);
        }
        break;
    case MsgKind::DB_SMSNUM_FIND:
        if (auto r = As<CSmsNumInfoReqMsg>(request)) {
            reply = m_smsNums.FindSmsNumInfo(*r);
        }
        break;
    case MsgKind::DB_SMSNUM_EDIT:
        if (auto r = As<CSmsNumInfoMsg>(request)) {
            reply = m_smsNums.EditSmsNumInfo(*r);
        }
        break;
    case MsgKind::DB_SMSNUM_DELETE:
        if (auto r = As<CSmsNumInfoReqMsg>(request)) {
            reply = m_smsNums.DeleteSmsNumInfo(*r);
        }
        break;
    default:
        break;
    }
    if (reply) {
        PostToOwner(std::move(reply));
    }
}

std::uint16_t CDatabaseHandler::ObjectFindType(const CAlarmInfoMsg& alarm) const {
    // A caller-identified test call names its object by the caller's number.
    const bool byPhone = alarm.AlarmType == CAlarmInfoMsg::ALARMTYPE_TEST &&
                         alarm.AlarmSource == CAlarmInfoMsg::ALARMSOURCE_CALLER_ID && m_useCidPhoneNumber;
    return byPhone ? CObjectInfoReqMsg::BY_PHONENUMBER : CObjectInfoReqMsg::BY_IDCODE;
}

void CDatabaseHandler::LookUpObjectOfAlarm(CAlarmInfoMsg& alarm) {
    const CObjectInfoReqMsg request(MsgKind::DB_OBJECT_FIND, ObjectFindType(alarm), alarm.IdCode);
    const std::unique_ptr<CObjectInfoMsg> object = m_objects.FindObjectInfo(request);
    if (object->Status == ObjectResult::FIND_BY_ID || object->Status == ObjectResult::FIND_BY_PHONE) {
        alarm.ObjectFound = true;
        alarm.Notes = object->Notes;
    }
}

// ---------------------------------------------------------------------------------------------
// Intake and supervision

void CDatabaseHandler::CopyObjectToAlarm(const CObjectInfoMsg& object, CAlarmInfoMsg& alarm) {
    alarm.IdInfo = object.IdInfo;
    alarm.PopUpEnabled = object.AlarmPopUpEnabled;
    alarm.Notes = object.Notes;
    alarm.Address = object.Address;
    switch (alarm.AlarmType) {
    case CAlarmInfoMsg::ALARMTYPE_VOICE:
    case CAlarmInfoMsg::ALARMTYPE_EMERGENCY_CALL:
    case CAlarmInfoMsg::ALARMTYPE_VOICE_REDIRECTED:
        alarm.MailRecipients = object.MailAddrEmg;
        alarm.SmsRecipients = object.SmsNumEmg;
        break;
    default:
        alarm.MailRecipients = object.MailAddrTech;
        alarm.SmsRecipients = object.SmsNumTech;
        break;
    }
    alarm.ObjectFound = true;
}

bool CDatabaseHandler::StoreNewAlarm(CAlarmInfoMsg& alarm, bool& keep) {
    bool testOnly = false;
    if (m_shared.Active()) {
        // Alarms reach the log in the order they came: the kept ones first, and while they cannot
        // be written the new one waits behind them.
        if ((m_shared.Pending() && !m_shared.WriteBack()) || !m_shared.Reachable()) {
            bool spooled = false;
            const bool converted = KeepWhileAway(alarm, keep, spooled, true);
            if (spooled || !keep) {
                alarm.Durable = true;
                return converted;
            }
        }
    }
    // The object's new LastTestAlarm and the alarm are committed together: one write to disk, and
    // the object moves on only with its alarm stored. Stations sharing a server take the lift's
    // lock before reading the object, so that two test alarms of one lift arriving at two
    // stations at once are filtered as if one station had received both.
    std::unique_ptr<CDbTransaction> batch = BeginBatch();
    LockInBatch(batch, CDbSchema::TestAlarmLockKey(alarm.IdCode));
    const CObjectInfoReqMsg request(MsgKind::DB_OBJECT_FIND, ObjectFindType(alarm), alarm.IdCode);
    const std::unique_ptr<CObjectInfoMsg> object = m_objects.FindObjectInfo(request);
    const bool found =
        object->Status == ObjectResult::FIND_BY_ID || object->Status == ObjectResult::FIND_BY_PHONE;
    if (object->Status == ObjectResult::FIND_ERROR && m_shared.Active()) {
        // The log cannot even be read now (on a server the failed read has aborted the
        // transaction as well): the lift comes from the register copy, and the alarm is kept.
        batch.reset();
        bool spooled = false;
        const bool converted = KeepWhileAway(alarm, keep, spooled, !m_shared.Reachable());
        if (spooled || !keep) {
            alarm.Durable = true;
            return converted;
        }
    }
    if (found && !object->IdInfo.empty() && object->IdInfo.front() == CObjectInfoMsg::HIDDEN_MARK) {
        keep = false;
        alarm.Durable = true;
        return false;
    }
    if (alarm.Replayed && m_alarms.IsStoredTelAlarm(alarm)) {
        // Its commit made it before the crash; only the journal's note of it did not.
        std::fprintf(stderr, "CDatabaseHandler::StoreNewAlarm: alarm of %s from the journal is stored already\n",
                     alarm.IdCode.c_str());
        keep = false;
        alarm.Durable = true;
        return false;
    }
    if (alarm.AlarmSource == CAlarmInfoMsg::ALARMSOURCE_SMS && m_alarms.IsStoredSms(alarm)) {
        // An SMS left in the modem by a crash between its commit and its deletion.
        std::fprintf(stderr, "CDatabaseHandler::StoreNewAlarm: SMS from %s is stored already, dropped\n",
                     alarm.IdCode.c_str());
        keep = false;
        alarm.Durable = true;
        return false;
    }
    if (found) {
        keep = true;
        if (object->TestAlarmOnly) {
            alarm.AlarmType = CAlarmInfoMsg::ALARMTYPE_TEST;
            alarm.AlarmStatus = CAlarmInfoMsg::ALARMSTATUS_INFO;
            testOnly = true;
        }
        if (alarm.AlarmType == CAlarmInfoMsg::ALARMTYPE_TEST) {
            // In the server's time on a shared server: a station whose clock is wrong must not
            // move the lift's last test alarm away from where the other stations see it.
            const CDateTime testTime = alarm.AlarmTime.AddDays(m_clockSkewDays);
            if (m_testAlarmFilter && testTime.MinutesSince(object->LastTestAlarm) < TEST_ALARM_FILTER_MINUTES) {
                keep = false;
            } else {
                object->LastTestAlarm = testTime;
                m_objects.EditObjectInfo(*object);
            }
        }
        CopyObjectToAlarm(*object, alarm);
    }
    if (!keep) {
        // Filtered: nothing of it is to be stored.
        alarm.Durable = true;
        CommitBatch(batch, "CDatabaseHandler::StoreNewAlarm: ");
        return testOnly;
    }
    // A failed add is posted too (code 3): the alarm is still shown and forwarded.
    std::unique_ptr<CDatabaseMsg> reply = m_alarms.AddAlarmInfo(alarm);
    if (reply->Status != AlarmResult::ADD_STORED) {
        batch.reset(); // the object keeps its LastTestAlarm
    } else if (!CommitBatch(batch, "CDatabaseHandler::StoreNewAlarm: ")) {
        reply->Status = AlarmResult::ADD_ERROR;
        alarm.PrimaryKey = 0;
    } else {
        alarm.Durable = true;
    }
    // Whatever refused it (a full disk, a read-only standby, a time-out, a lost connection), the
    // alarm is kept for the log. Should a failed commit have reached the server after all, the
    // write-back finds it there and does not write it twice.
    if (reply->Status == AlarmResult::ADD_ERROR && m_shared.Keep(alarm, !m_shared.Reachable())) {
        return testOnly;
    }
    PostToOwner(std::move(reply));
    return testOnly;
}

std::unique_ptr<CDbTransaction> CDatabaseHandler::BeginBatch() {
    if (m_db == nullptr || !m_db->IsOpen()) {
        return nullptr;
    }
    try {
        return std::make_unique<CDbTransaction>(*m_db);
    } catch (const std::exception&) {
        // Each change then commits on its own (and reports its own error).
        return nullptr;
    }
}

void CDatabaseHandler::LockInBatch(std::unique_ptr<CDbTransaction>& batch, std::int64_t key) {
    if (!batch) {
        return;
    }
    try {
        m_db->LockKey(key);
    } catch (const std::exception& e) {
        // Without the lock the run still stores what it must; only the exclusion is lost. On a
        // server the failed statement has aborted the transaction, which would fail every later
        // change of the run: it is rolled back, and each change commits on its own.
        std::fprintf(stderr, "CDatabaseHandler: lock %lld not taken: %s\n", static_cast<long long>(key), e.what());
        batch.reset();
    }
}

bool CDatabaseHandler::TryLockInBatch(std::unique_ptr<CDbTransaction>& batch, std::int64_t key) {
    if (!batch) {
        return true;
    }
    try {
        if (m_db->TryLockKey(key)) {
            return true;
        }
        // Another station runs it now; waiting for it would hold up this station's intake.
        std::fprintf(stderr, "CDatabaseHandler: lock %lld held by another station, its run is left to it\n",
                     static_cast<long long>(key));
    } catch (const std::exception& e) {
        // As with any lock: the run goes on without the exclusion, each change on its own.
        std::fprintf(stderr, "CDatabaseHandler: lock %lld not taken: %s\n", static_cast<long long>(key), e.what());
        batch.reset();
        return true;
    }
    batch.reset();
    return false;
}

bool CDatabaseHandler::CommitBatch(std::unique_ptr<CDbTransaction>& batch, const char* prefix) {
    if (!batch) {
        return true;
    }
    bool ok = true;
    try {
        batch->Commit();
    } catch (const std::exception& e) {
        ReportEngineError(prefix, e.what());
        ok = false;
    }
    batch.reset();
    return ok;
}

bool CDatabaseHandler::KeepWhileAway(CAlarmInfoMsg& alarm, bool& keep, bool& spooled, bool away) {
    bool testOnly = false;
    CObjectInfoMsg object;
    bool found = false;
    try {
        found = m_shared.Spool()->FindObject(
            alarm.IdCode, ObjectFindType(alarm) == CObjectInfoReqMsg::BY_PHONENUMBER, object);
    } catch (const std::exception& e) {
        // Kept all the same, only without its lift's name and recipients.
        std::fprintf(stderr, "CDatabaseHandler: register copy not read: %s\n", e.what());
    }
    if (found) {
        if (!object.IdInfo.empty() && object.IdInfo.front() == CObjectInfoMsg::HIDDEN_MARK) {
            keep = false;
            return false;
        }
        if (object.TestAlarmOnly) {
            alarm.AlarmType = CAlarmInfoMsg::ALARMTYPE_TEST;
            alarm.AlarmStatus = CAlarmInfoMsg::ALARMSTATUS_INFO;
            testOnly = true;
        }
        CopyObjectToAlarm(object, alarm);
    }
    keep = true;
    spooled = m_shared.Keep(alarm, away);
    return testOnly;
}

void CDatabaseHandler::FollowObjectChange(const CMsg& reply, std::uint16_t done, const CObjectInfoMsg* object,
                                          const std::string& idCode) {
    const auto* result = dynamic_cast<const CDatabaseMsg*>(&reply);
    CAlarmSpool* spool = m_shared.Spool();
    if (spool == nullptr || result == nullptr || result->Status != done) {
        return;
    }
    try {
        if (object != nullptr) {
            spool->PutObject(*object);
        } else {
            spool->RemoveObject(idCode);
        }
    } catch (const std::exception& e) {
        // The hourly copy mends it.
        std::fprintf(stderr, "CDatabaseHandler: register copy not updated for %s: %s\n", idCode.c_str(), e.what());
    }
}

MsgPtr CDatabaseHandler::EditAlarm(const CAlarmInfoMsg& edit) {
    if (edit.PrimaryKey == 0) {
        // A kept alarm: the change is kept with it. No reply: the list has changed its row.
        if (edit.SpoolKey != 0) {
            m_shared.KeepEdit(edit);
        }
        return nullptr;
    }
    // A change that the log cannot take now is kept and applied at the write-back, after those
    // kept before it; the list shows it as done.
    auto kept = [&] {
        return std::make_unique<CDatabaseMsg>(MsgKind::UI_ALARM_RECORD, AlarmResult::EDIT_CHANGED);
    };
    if (m_shared.Behind() && m_shared.KeepEdit(edit)) {
        return kept();
    }
    std::unique_ptr<CDatabaseMsg> reply = m_alarms.EditAlarmInfo(edit);
    if (reply->Status == AlarmResult::EDIT_ERROR && m_shared.Active() && !m_shared.Reachable() &&
        m_shared.KeepEdit(edit)) {
        return kept();
    }
    return reply;
}

void CDatabaseHandler::CloseEmergencyAlarm(const CAlarmInfoMsg& alarm) {
    const CDateTime now = CDateTime::FromLocal(Clock().Now());
    const std::string ackOperator = Text::Tr("IDS_DATABASEHANDLER_MSG_1");
    const std::string execOperator = Text::Tr("IDS_DATABASEHANDLER_MSG_2");
    // Its emergency-call alarm may be kept, or the log may not take the change now: then the
    // closing is kept and done at the write-back.
    if (m_shared.Behind() && m_shared.KeepClose(alarm, now, ackOperator, execOperator)) {
        return;
    }
    auto keepWhenAway = [&] {
        if (m_shared.Active() && !m_shared.Reachable()) {
            m_shared.KeepClose(alarm, now, ackOperator, execOperator);
        }
    };
    CAlarmInfoReqMsg request(MsgKind::DB_ALARM_FIND, CAlarmInfoReqMsg::FIND_LAST_EMERGENCY);
    request.IdCode = alarm.IdCode;
    const std::unique_ptr<CAlarmInfoMsg> found = m_alarms.FindAlarmInfo(request);
    if (found->Status == AlarmResult::FIND_ERROR) {
        keepWhenAway();
        return;
    }
    if (found->Status != AlarmResult::FIND_EMERGENCY) {
        return;
    }
    CAlarmInfoMsg edit(MsgKind::DB_ALARM_EDIT);
    edit.PrimaryKey = found->PrimaryKey;
    edit.AlarmStatus = CAlarmInfoMsg::ALARMSTATUS_FINISHED;
    if (found->AlarmStatus == CAlarmInfoMsg::ALARMSTATUS_NEW) {
        edit.AckTime = now;
        edit.AckOperator = ackOperator;
    }
    edit.ExecTime = now;
    edit.ExecOperator = execOperator;
    if (m_alarms.EditAlarmInfo(edit)->Status == AlarmResult::EDIT_ERROR) {
        keepWhenAway();
    }
}

bool CDatabaseHandler::OnSharedServer() const {
    return m_db != nullptr && m_db->IsOpen() && m_db->Engine() == CDbConnection::EEngine::Postgres;
}

void CDatabaseHandler::MeasureServerClock() {
    if (!OnSharedServer() || m_db->InTransaction()) {
        return;
    }
    const std::optional<CDateTime> server = m_db->ServerNow();
    if (!server) {
        return; // the difference last measured stays
    }
    const CDateTime station = CDateTime::FromLocal(Clock().Now());
    // Whole seconds: the round trip makes the milliseconds noise.
    m_clockSkewDays = std::round((server->Days() - station.Days()) * 86400.0) / 86400.0;
    m_shared.SetClockSkew(m_clockSkewDays);
    const double minutes = m_clockSkewDays * 1440.0;
    // Told at the start and at each hourly run, not again by a run soon after the start's.
    const bool toldLately = m_clockToldTick.has_value() && Clock().Tick() - *m_clockToldTick < CLOCK_WARNING_GAP_MS;
    if (std::fabs(minutes) > CLOCK_WARNING_MINUTES && !toldLately) {
        m_clockToldTick = Clock().Tick();
        char shown[32];
        std::snprintf(shown, sizeof shown, "%+.0f", -minutes);
        m_frontEnd.AddSystemInfo(Text::TrF("IDS_DATABASE_CLOCK_DIFFERS", shown,
                                           station.Format("%Y-%m-%d %H:%M:%S").c_str(),
                                           server->Format("%Y-%m-%d %H:%M:%S").c_str()),
                                 true);
    }
}

CDateTime CDatabaseHandler::SharedNow() const {
    return CDateTime::FromLocal(Clock().Now()).AddDays(m_clockSkewDays);
}

bool CDatabaseHandler::SupervisionRecordUsable() {
    if (m_supervisionRecord >= 0) {
        return m_supervisionRecord == 1;
    }
    try {
        const std::string problem = CDbSchema::CheckStationTable(*m_db, CDbSchema::StationTables().front());
        m_supervisionRecord = problem.empty() ? 1 : 0;
        if (!problem.empty()) {
            m_frontEnd.AddSystemInfo("CDatabaseHandler::CheckTestAlarms: " + problem, true);
        }
    } catch (const std::exception& e) {
        // Asked again at the next run.
        std::fprintf(stderr, "CDatabaseHandler: supervision record not checked: %s\n", e.what());
    }
    return m_supervisionRecord == 1;
}

CDateTime CDatabaseHandler::LastSupervisionRun() {
    try {
        CDbStmt stmt = m_db->Prepare("SELECT max(RunTime) FROM SupervisionRun");
        return stmt.Step() ? stmt.Date(0) : CDateTime();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "CDatabaseHandler: last supervision run not read: %s\n", e.what());
        return {};
    }
}

void CDatabaseHandler::RecordSupervisionRun(const CDateTime& now) {
    try {
        CDbStmt update = m_db->Prepare("UPDATE SupervisionRun SET RunTime = ?1");
        update.Bind(1, now).Execute();
        if (m_db->Changes() == 0) {
            m_db->Prepare("INSERT INTO SupervisionRun (RunTime) VALUES (?1)").Bind(1, now).Execute();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "CDatabaseHandler: supervision run not recorded: %s\n", e.what());
    }
}

void CDatabaseHandler::CheckTestAlarms() {
    MeasureServerClock();
    // On a shared server the first run after this station's start must not give every overdue
    // lift a new period when another station (or this one before its restart) watched them
    // lately: their test alarms were missed with a station listening. Read before the run's
    // transaction: a failed read must not abort it.
    const bool recorded = OnSharedServer() && SupervisionRecordUsable();
    bool armed = m_supervisionArmed;
    if (!armed && recorded) {
        const CDateTime last = LastSupervisionRun();
        const std::int64_t since = SharedNow().MinutesSince(last);
        armed = !last.IsNull() && since >= 0 && since < RECENT_SUPERVISION_MINUTES;
    }
    // The changes of one run are committed together, before any reply or alarm is posted.
    // Stations sharing a server run it one after the other: the later run reads the objects the
    // earlier one moved on and raises nothing twice.
    std::unique_ptr<CDbTransaction> batch = BeginBatch();
    if (!TryLockInBatch(batch, CDbSchema::SUPERVISION_LOCK_KEY)) {
        return;
    }
    const CObjectInfoReqMsg request(MsgKind::DB_OBJECT_FIND, CObjectInfoReqMsg::ALL);
    std::unique_ptr<CObjectInfoMsg> objects = m_objects.FindObjectInfo(request);
    const CDateTime now = SharedNow();
    if (objects->Status != ObjectResult::FIND_LIST) {
        batch.reset();
        if (recorded && objects->Status != ObjectResult::FIND_ERROR) {
            RecordSupervisionRun(now); // an empty register is watched too
        }
        m_supervisionArmed = true;
        return;
    }
    std::vector<std::pair<MsgPtr, std::unique_ptr<CAlarmInfoMsg>>> raised;
    for (CObjectInfoMsg* object = objects.get(); object != nullptr; object = object->NextRecord()) {
        if (object->Days == 0) {
            continue;
        }
        const CDateTime due = object->LastTestAlarm.AddDays(object->Days).AddHours(SUPERVISION_GRACE_HOURS);
        if (!(due < now)) {
            continue;
        }
        object->LastTestAlarm = now;
        m_objects.EditObjectInfo(*object);
        if (armed) {
            auto alarm = std::make_unique<CAlarmInfoMsg>(MsgKind::UI_ALARM_RECORD, AlarmResult::NEW_ALARM);
            alarm->AlarmType = CAlarmInfoMsg::ALARMTYPE_TEST_FAIL;
            alarm->AlarmSource = CAlarmInfoMsg::ALARMSOURCE_INTERNAL;
            alarm->AlarmStatus = CAlarmInfoMsg::ALARMSTATUS_NEW;
            alarm->IdCode = object->IdCode;
            alarm->AlarmTime = now;
            CopyObjectToAlarm(*object, *alarm);
            MsgPtr added = m_alarms.AddAlarmInfo(*alarm);
            raised.emplace_back(std::move(added), std::move(alarm));
        }
    }
    if (!CommitBatch(batch, "CDatabaseHandler::CheckTestAlarms: ")) {
        // Nothing of the run is stored; the alarms are still raised.
        for (auto& entry : raised) {
            static_cast<CDatabaseMsg&>(*entry.first).Status = AlarmResult::ADD_ERROR;
            entry.second->PrimaryKey = 0;
        }
    }
    if (recorded) {
        RecordSupervisionRun(now);
    }
    for (auto& entry : raised) {
        PostToOwner(std::move(entry.first));
        PostToOwner(std::move(entry.second));
    }
    m_supervisionArmed = true;
}

void CDatabaseHandler::PurgeAlarms() {
    if (m_purgeDays == 0) {
        // No valid age (KeepAirMonths below 1): keep everything rather than empty the log.
        return;
    }
    CAlarmInfoReqMsg request(MsgKind::DB_ALARM_DELETE, CAlarmInfoReqMsg::DELETE_PURGE);
    request.Days = static_cast<std::uint16_t>(m_purgeDays > 0xFFFF ? 0xFFFF : m_purgeDays);
    // One station's purge is enough for a shared server; the others find the work done.
    std::unique_ptr<CDbTransaction> batch = BeginBatch();
    if (!TryLockInBatch(batch, CDbSchema::PURGE_LOCK_KEY)) {
        return;
    }
    m_alarms.DeleteAlarmInfo(request);
    CommitBatch(batch, "CDatabaseHandler::PurgeAlarms: ");
}
