/*
 * Drives the telephone modem from one thread that starts its own link thread unless a link sink
 * overrides it. Each HandlerStep takes at most one message and advances a state machine that
 * checks the modem, idles, serves an incoming call or waits out errors. Link messages set
 * m_modemFlags, m_comError and m_linkDown, which the states read. Modem exchanges are stepped
 * primitives that return BUSY until done. They share one timer, the reply slot and WaitReply's
 * state, so only one can wait at a time. Alarms from reports are journaled and held per call until
 * handed out.
 */
#include "TelHandler.h"

#include "MsgKinds.h"
#include "Translate.h"

#include <algorithm>

namespace {

constexpr const char* THREAD_SOURCE = "TelHandler::ThreadMain";
constexpr const char* CHECK_SOURCE = "TelHandler::CheckSwHwInfo";

// Step states of the primitives.
enum : std::uint32_t { PRIM_IDLE = 0, PRIM_ARMED = 1, PRIM_WAIT = 2, PRIM_WAIT_MORE = 3 };
// These are WaitReply's own steps, kept apart from the PRIM_ states because SendReceive, SendRaw
// and ReadSwHwInfo all run their reply wait through it.
enum : std::uint32_t { WR_FIRST = 0, WR_WAIT_BUSY = 1, WR_WAIT_BUSY_END = 2, WR_WAIT_REPLY = 3 };

// The protocol a report of the modem belongs to, or -1 for reports of neither.
int ReportProtocol(std::uint8_t code) {
    // Both ranges are inclusive. A code in neither range gives -1, and TakeReport treats such a
    // report as a reply for whichever primitive accepts one.
    if (code >= TELREP_P100_MESSAGE && code <= TELREP_P100_TIMING_ERROR) {
        return TELHND_PROTOCOL_P100;
    }
    if (code >= TELREP_CPC_MESSAGE && code <= TELREP_CPC_NO_MESSAGE_2) {
        return TELHND_PROTOCOL_CPC;
    }
    return -1;
}

} // namespace

// The link is built without an owner, and this call manager is replaced at each start.
// HandlerStart sets the owner and creates the manager that the run uses.
CTelHandler::CTelHandler(IMsgSink* owner, const IClock& clock)
    : CHandler(owner, clock), m_link(nullptr, clock), m_callMgr(std::make_unique<CIncomingCallMgr>(clock)),
      m_primTimer(clock), m_stateTimer(clock) {}

CTelHandler::~CTelHandler() {
    Shutdown();
}

void CTelHandler::Log(const char* source, const std::string& text) {
    if (m_log) {
        m_log->Write(source, text);
    }
}

void CTelHandler::ThreadMain() {
    // HandlerStart has already released its log on this path, so HandlerEnd is not called.
    if (!HandlerStart()) {
        SetRunFlag(0);
        SetStatus(HANDLER_START_FAILED);
        return;
    }
    NameThread("mora-telephone");
    SetStatus(HANDLER_STARTED);
    while (IsRunning()) {
        HandlerStep();
    }
    SetStatus(HandlerEnd());
}

bool CTelHandler::HandlerStart() {
    m_log = std::make_unique<CLogFile>("TelHandler", 1000, Clock());
    // A step of a call writes several lines; the file is rewritten once, after the step.
    m_log->SetMode(CLogFile::EMode::Held);
    // Old messages are dropped before the link starts, so nothing the link posts in this run is
    // lost. An unattended mode found among them goes to the old call manager, whose value is
    // carried over below.
    DropOldMessages();
    IMsgSink* link = m_linkOverride;
    if (link == nullptr) {
        m_link.SetOwner(this);
        m_link.Configure(m_config.PortNumber, m_config.Speed);
        // With holding on, the link acknowledges a report to the modem only after HandleMessage
        // sends back COM_REPORT_TAKEN.
        m_link.HoldReportsUntilTaken(true);
        if (m_link.Start() != HANDLER_STARTED) {
            m_log.reset();
            return false;
        }
        // Either the own link or the override becomes the sink that m_telInfo encodes requests
        // into.
        link = &m_link;
    }
    Log(THREAD_SOURCE, "Startup - Ver. 2.65");
    m_state = TELHND_ST_START;
    m_modemFlags = 0;
    m_comError = 0;
    m_linkDown = false;
    m_flagsKnown = false;
    // The flags stay unknown until the first report, and START waits at most FIRST_FLAGS_WAIT_MS
    // for it.
    m_stateTimer.Start(FIRST_FLAGS_WAIT_MS);
    ResetPrimitives();
    m_telInfo.Init(link, m_log.get());
    // A fresh call manager, so that protocol steps cut off by an earlier stop do not carry over;
    // the unattended mode is the operator's choice and stays.
    const std::int32_t unattended = m_callMgr->Unattended();
    m_callMgr = std::make_unique<CIncomingCallMgr>(Clock());
    m_callMgr->SetUnattended(unattended);
    m_callMgr->Init(this, this, m_config.VoiceCallEnabled, m_log.get(), m_config.P100Enabled,
                    m_config.CpcEnabled, m_config.RingSignals, m_config.RedirectMode);
    return true;
}

std::uint16_t CTelHandler::HandlerEnd() {
    std::uint16_t result = HANDLER_STOPPED;
    // The link thread is stopped first, so no further report arrives while the unreturned alarms
    // are handed on.
    if (m_linkOverride == nullptr) {
        result = m_link.Stop() == HANDLER_STOPPED ? HANDLER_STOPPED : HANDLER_STOP_INCOMPLETE;
    }
    // A stop in the middle of a call: its alarms are journaled, hand them on now.
    HandOnUnreturned();
    Log(THREAD_SOURCE, "Shutdown");
    m_log.reset();
    m_replySlot.reset();
    return result;
}

void CTelHandler::DropOldMessages() {
    // Requests of the user interface and link reports that waited while the handler was stopped
    // belong to the run before: an old abort or relay request must not act on the new one.
    std::size_t dropped = 0;
    // For example, a queue of abort, unattended-on and relay drops two messages and switches
    // unattended mode on.
    while (MsgPtr msg = GetMsg()) {
        if (msg->Kind == MsgKind::TEL_UNATTENDED_MODE) {
            if (auto req = MsgCast<CTelHandlerMsg>(msg)) {
                m_callMgr->SetUnattended(req->Flag);
            }
            continue;
        }
        ++dropped;
    }
    if (dropped != 0 && m_log) {
        m_log->WriteF(THREAD_SOURCE, "Dropped %zu messages of the previous run", dropped);
    }
}

void CTelHandler::ResetPrimitives() {
    // Clearing the slot and the accept flag makes TakeReport stop decoding replies for a primitive
    // that no longer waits.
    m_replySlot.reset();
    m_acceptReply = false;
    m_srState = m_rawState = m_infoState = m_lcState = m_resetState = m_wrState = PRIM_IDLE;
}

void CTelHandler::HandleLinkFailure(const CComMsg& msg, const char* logText, const char* textTag) {
    Log(THREAD_SOURCE, logText);
    // Every waiting primitive ends with its communication error; the link opens the port again
    // by itself, and its first flags report ends the outage here.
    m_comError = 1;
    m_linkDown = true;
    // LinkValue 0 marks the first failure of an outage, which gets the translated failure text.
    // Later failures of the same outage only show the link as down.
    if (msg.LinkValue == 0) {
        TelStatus(TELSTATUS_SERIAL_FAILURE, Text::Tr(textTag));
    } else {
        TelStatus(TELSTATUS_LINK_DOWN);
    }
}

void CTelHandler::HandlerStep() {
    switch (m_state) {
    case TELHND_ST_IDLE:
    case TELHND_ST_LINK_DOWN:
    case TELHND_ST_RETRY_WAIT:
        // These states move on only for a message or a timer of this thread.
        WaitForWork();
        break;
    default:
        // Calls and modem dialogues step every millisecond, and at once for a message.
        WaitForWork(-1, 1);
        break;
    }
    if (MsgPtr msg = GetMsg()) {
        HandleMessage(std::move(msg));
    }
    // StepState runs every step, with or without a message, so in the busy states its timers are
    // checked about every millisecond.
    StepState();
    if (m_log) {
        m_log->Flush();
    }
}

std::uint16_t CTelHandler::SignalPercent(std::uint16_t raw) {
    // Below 5 gives 0 and above 20 gives 100. In between, raw 12 gives 7 * 4 / 3 = 9 steps, which
    // is 45 percent, and raw 20 gives 15 * 4 / 3 = 20 steps, which is 100 percent.
    if (raw < 5) {
        return 0;
    }
    if (raw > 20) {
        return 100;
    }
    // (raw - 5) / 0.75 truncated, in whole steps of 5 percent.
    return static_cast<std::uint16_t>(((raw - 5) * 4 / 3) * 5);
}

void CTelHandler::TelStatus(std::uint16_t code, const std::string& text) {
    // Every status carries the last known interface type and signal level, so a plain line-OK
    // status also refreshes the level shown.
    auto msg = std::make_unique<CTelHandlerMsg>(MsgKind::TEL_STATUS, code);
    msg->Text = text;
    msg->InterfaceType = m_interfaceType;
    msg->SignalLevel = m_signalLevel;
    PostToOwner(std::move(msg));
}

void CTelHandler::Send(std::unique_ptr<CTelMsg> request) {
    m_telInfo.Encode(std::move(request));
}

void CTelHandler::HandleFlags(const CComMsg& msg) {
    // Any flags report shows the link works: it clears the communication error and ends a
    // link-down outage.
    m_modemFlags = msg.Data[1];
    m_flagsKnown = true;
    m_comError = 0;
    m_linkDown = false;
    ReportLineStatus();
}

void CTelHandler::ReportLineStatus() {
    // Ring wins over line. Line OK is held back during a call so that the call's status stays.
    if ((m_modemFlags & TELFLAG_RING) != 0) {
        TelStatus(TELSTATUS_RING);
    } else if ((m_modemFlags & TELFLAG_LINE) != 0) {
        if (m_state != TELHND_ST_INCOMING) {
            TelStatus(TELSTATUS_LINE_OK);
        }
    } else {
        TelStatus(TELSTATUS_NO_LINE);
    }
}

void CTelHandler::HandleMessage(MsgPtr msg) {
    switch (msg->Kind) {
    case MsgKind::TEL_RAW_P100: {
        auto frame = MsgCast<CComMsg>(msg);
        // A decoded test record goes straight to the owner without journaling. A frame that cannot
        // be decoded is only logged.
        auto record = frame ? m_telInfo.P100().DecodeFrame(*frame) : nullptr;
        if (record) {
            PostToOwner(std::move(record));
        } else {
            Log(THREAD_SOURCE, "P100 test message could not be decoded");
        }
        return;
    }
    case MsgKind::TEL_ABORT_VOICE_CALL:
        m_callMgr->Abort();
        return;
    case MsgKind::TEL_SET_RELAY:
        if (auto req = MsgCast<CTelHandlerMsg>(msg)) {
            SetRelay(req->RelayNo, req->Flag);
        }
        return;
    case MsgKind::TEL_UNATTENDED_MODE:
        if (auto req = MsgCast<CTelHandlerMsg>(msg)) {
            m_callMgr->SetUnattended(req->Flag);
        }
        return;
    case MsgKind::COM_STATUS_FLAGS:
        if (auto flags = MsgCast<CComMsg>(msg)) {
            HandleFlags(*flags);
        }
        return;
    case MsgKind::COM_SIGNAL_LEVEL:
        if (auto level = MsgCast<CComMsg>(msg)) {
            // The new level goes out with a line-OK status, except during a call.
            m_signalLevel = SignalPercent(level->LinkValue);
            if (m_state != TELHND_ST_INCOMING) {
                TelStatus(TELSTATUS_LINE_OK);
            }
        }
        return;
    case MsgKind::COM_REPLY:
        if (auto frame = MsgCast<CComMsg>(msg)) {
            m_comError = 0;
            m_linkDown = false;
            TakeReport(*frame);
        }
        // This is sent even when the cast fails, so the link's hold ends for any reply message.
        // Only the own link holds reports.
        if (m_linkOverride == nullptr) {
            // Its alarm is on disk now: the modem may forget the report.
            m_link.PutMsg(std::make_unique<CComMsg>(MsgKind::COM_REPORT_TAKEN));
        }
        return;
    case MsgKind::COM_TIMEOUT:
        // A given-up request sets only the error, not link-down. Waiting primitives end with their
        // communication error, and the next flags report or reply clears it.
        m_comError = 1;
        return;
    case MsgKind::COM_RX_FAILURE:
        if (auto failure = MsgCast<CComMsg>(msg)) {
            HandleLinkFailure(*failure, "Serial Reception Failure", "IDS_TELHANDLER_MSG_2");
        }
        return;
    case MsgKind::COM_TX_FAILURE:
        if (auto failure = MsgCast<CComMsg>(msg)) {
            HandleLinkFailure(*failure, "Serial Transmission Failure", "IDS_TELHANDLER_MSG_1");
        }
        return;
    default:
        if (m_log) {
            m_log->WriteF(THREAD_SOURCE, "Unknown Message: %u", unsigned(msg->Kind));
        }
        return;
    }
}

bool CTelHandler::JournalAlarm(CTelHandlerMsg& record) {
    // Returns true for alarm-type records, which go to the journal. It returns false for a call's
    // identity records, which are only remembered, and for any other type.
    switch (record.MsgType) {
    case CTelHandlerMsg::MSGTYPE_USERID:
        m_callUserId = record.ID;
        m_callUserIdType = record.IdType;
        m_callUserModel = record.ModelCode;
        return false;
    case CTelHandlerMsg::MSGTYPE_MODELCODE:
        m_callCpcModel = record.Value;
        return false;
    case CTelHandlerMsg::MSGTYPE_USERDATA:
        // User data without an ID takes the identity from the call's last user-ID record.
        if (record.ID.empty() && !m_callUserId.empty()) {
            record.ID = m_callUserId;
            record.IdType = m_callUserIdType;
            record.ModelCode = m_callUserModel;
        }
        break;
    case CTelHandlerMsg::MSGTYPE_ALARM:
    case CTelHandlerMsg::MSGTYPE_VOICE:
    case CTelHandlerMsg::MSGTYPE_OPFAIL:
    case CTelHandlerMsg::MSGTYPE_TESTALARM:
        if (record.Protocol == CTelHandlerMsg::PROTOCOL_CPC) {
            record.Value = m_callCpcModel;
            // Delivered for the telephone only once it answers the acknowledgement request.
            record.Unconfirmed = true;
        }
        break;
    default:
        return false;
    }
    // A failed journal write is only logged; the record still continues and true is returned.
    if (m_journal != nullptr && !m_journal->Write(record, Clock().Now())) {
        Log(THREAD_SOURCE, "Alarm not written to the journal");
    }
    // Records with a journal id are kept until the call hands them out or ends, so none is lost if
    // the protocol stops early.
    if (record.JournalId != 0) {
        m_callJournaled[record.JournalId] = CAlarmJournal::CopyAlarm(record);
    }
    return true;
}

void CTelHandler::TakeReport(const CComMsg& frame) {
    const std::uint8_t code = frame.Data[0];
    const int protocol = ReportProtocol(code);
    // A protocol listens only while SendReceive waits and replies are accepted. Its own reports
    // then count as replies rather than strays.
    const bool listening = m_acceptReply && (m_srState == PRIM_WAIT || m_srState == PRIM_WAIT_MORE);
    if (protocol < 0 || (listening && protocol == m_srProtocol)) {
        // Replies are decoded only while a primitive waits for one; the rest are dropped.
        if (m_acceptReply || code == TELREP_IGNORED) {
            // A decoded reply lands in the slot only while a primitive accepts one. A later reply
            // replaces an earlier one that has not been taken.
            if (auto reply = m_telInfo.Decode(frame); reply && m_acceptReply) {
                if (reply->Record) {
                    JournalAlarm(*reply->Record);
                }
                m_replySlot = std::move(reply);
            }
        }
        return;
    }
    // A report nobody asked for: left in the modem by a run that died, or late after the call went
    // over to the other protocol. An alarm in it is still an alarm the lift may hold for delivered.
    auto reply = m_telInfo.Decode(frame);
    // A stray alarm with a recent twin in the journal is taken as already delivered and dropped.
    if (reply && reply->Record && m_journal != nullptr &&
        m_journal->TakeRecentTwin(*reply->Record, CDateTime::FromLocal(Clock().Now()))) {
        if (m_log) {
            m_log->WriteF(THREAD_SOURCE, "Report 0x%02X that no request waited for holds an alarm of %s journaled already",
                          unsigned(code), reply->Record->ID.c_str());
        }
        return;
    }
    // Otherwise the alarm is journaled and handed on at once, unconfirmed, and leaves the call's
    // list so the end of the call cannot send it twice. A stray user-ID or model record still
    // becomes the call's identity before JournalAlarm returns false, and is then logged as
    // ignored.
    if (reply && reply->Record && JournalAlarm(*reply->Record)) {
        auto record = std::move(reply->Record);
        m_callJournaled.erase(record->JournalId);
        record->Unconfirmed = true;
        if (m_log) {
            m_log->WriteF(THREAD_SOURCE, "Report 0x%02X that no request waited for holds an alarm of %s: handed on",
                          unsigned(code), record->ID.c_str());
        }
        PostToOwner(std::move(record));
        return;
    }
    if (m_log) {
        m_log->WriteF(THREAD_SOURCE,
                      listening ? "Report 0x%02X of the other protocol ignored"
                                : "Report 0x%02X that no request waited for ignored",
                      unsigned(code));
    }
}

void CTelHandler::HandOnUnreturned() {
    // Each alarm still held for the call goes to the owner marked unconfirmed. The moved-from
    // entries stay in the map until it is cleared after the loop.
    for (auto& [id, record] : m_callJournaled) {
        if (m_log) {
            m_log->WriteF(THREAD_SOURCE, "Alarm of %s not confirmed by the telephone: handed on all the same",
                          record->ID.c_str());
        }
        record->Unconfirmed = true;
        PostToOwner(std::move(record));
    }
    m_callJournaled.clear();
}

void CTelHandler::StepState() {
    // A call in progress ends by itself on the communication error; any other state gives way.
    if (m_linkDown && m_state != TELHND_ST_INCOMING && m_state != TELHND_ST_LINK_DOWN) {
        Log(THREAD_SOURCE, "TELHND_ST_LINK_DOWN: waiting for the serial link");
        // Primitives are reset so none is still waiting when the link returns and START runs them
        // afresh.
        ResetPrimitives();
        m_state = TELHND_ST_LINK_DOWN;
    }
    switch (m_state) {
    case TELHND_ST_START:
        // The own link reports the modem's flags at its first poll, within milliseconds.
        if (!m_flagsKnown && m_linkOverride == nullptr && !m_stateTimer.Expired()) {
            // With an override, no flags are awaited. After the time-out the flags are still the 0
            // set at start, so the check moves on to the modem info.
            break;
        }
        if ((m_modemFlags & TELFLAG_CONNECTED) != 0) {
            // No run of the station serves that call any more; the lift can only call again
            // once the line is free.
            Log(THREAD_SOURCE, "TELHND_ST_START: Line held by an earlier call, released");
            m_state = TELHND_ST_START_RELEASE;
        } else {
            m_state = TELHND_ST_MODEM_INFO;
        }
        break;

    case TELHND_ST_START_RELEASE:
        // Any nonzero result ends the release. A failed release is only logged, and the modem
        // check goes on.
        if (const std::uint16_t r = LineConnect(0); r != 0) {
            if (r != TELHND_LCRET_OK) {
                Log(THREAD_SOURCE, "TELHND_ST_START_RELEASE: TELHND_LCRET_COM_ERROR");
            }
            m_state = TELHND_ST_MODEM_INFO;
        }
        break;

    case TELHND_ST_MODEM_INFO: {
        std::shared_ptr<CSwHwInfo> info;
        const std::uint16_t r = ReadSwHwInfo(info);
        if (r == TELHND_RSRET_OK && info) {
            if (CheckSwHwInfo(*info)) {
                // Only modems at NET_SELECT_SW_VERSION or newer get the network selection, and its
                // outcome is not awaited.
                if (info->SwVersion >= NET_SELECT_SW_VERSION) {
                    auto net = std::make_unique<CTelMsg>(TELMSG_NET_SELECT);
                    net->Arg2 = static_cast<std::uint16_t>(m_config.NetSelection);
                    net->Param[0] = 0;
                    Send(std::move(net));
                }
                // The flags were reported before the interface type was known; report them again
                // so the status shows the line and not a hardware error.
                ReportLineStatus();
                m_state = TELHND_ST_IDLE;
            } else {
                // A rejected modem is checked again from START after RETRY_WAIT_MS.
                m_stateTimer.Start(RETRY_WAIT_MS);
                m_state = TELHND_ST_RETRY_WAIT;
            }
        } else if (r != TELHND_RSRET_BUSY) {
            Log(THREAD_SOURCE, "TELHND_RSRET_COM_ERROR");
            m_state = TELHND_ST_COM_ERROR;
        }
        break;
    }

    case TELHND_ST_IDLE:
        // The checks run in this order: a communication error, then a ring, then a line held with
        // no call, which needs a line reset.
        if (m_comError != 0) {
            Log(THREAD_SOURCE, "TELHND_ST_IDLE: Com Timeout");
            m_state = TELHND_ST_COM_TIMEOUT;
        } else if (m_callMgr->RingDetect()) {
            Log(THREAD_SOURCE, "TELHND_ST_IDLE: No of ring signals accepted");
            TelStatus(TELSTATUS_INCOMING_CALL);
            // The call's identity starts empty so that records of an earlier call cannot fill in
            // this one's.
            m_callUserId.clear();
            m_callUserIdType = m_callUserModel = m_callCpcModel = 0;
            m_state = TELHND_ST_INCOMING;
        } else if ((m_modemFlags & TELFLAG_CONNECTED) != 0) {
            Log(THREAD_SOURCE, "Modem Line Connect Error");
            TelStatus(TELSTATUS_COM_ERROR, Text::Tr("IDS_TELHANDLER_MSG_3"));
            m_state = TELHND_ST_LINE_RESET;
        }
        break;

    case TELHND_ST_INCOMING: {
        // The call manager is stepped every step and told of a communication error, on which it
        // ends the call itself. It returns a message only when it has one.
        auto msg = m_callMgr->IncomingCall(m_comError != 0);
        if (!msg) {
            break;
        }
        if (msg->Kind == MsgKind::TEL_CALL_FINISHED) {
            Log(THREAD_SOURCE, "TELHND_ST_INCOMING: Incoming call done");
            // Alarms the protocol did not hand out go on now, unconfirmed.
            HandOnUnreturned();
            if ((m_modemFlags & TELFLAG_OFF_HOOK) != 0) {
                Log(THREAD_SOURCE, "TELHND_ST_INCOMING: Phone off hook after call ended");
            }
            // After a link failure the pane keeps saying so until the link works again.
            if (!m_linkDown) {
                TelStatus(TELSTATUS_LINE_OK);
            }
            m_state = TELHND_ST_IDLE;
        } else {
            // An alarm the protocol hands out is confirmed in the journal if it was marked
            // unconfirmed. It then leaves the call's list so the end of the call does not send it
            // again.
            if (auto* record = dynamic_cast<CTelHandlerMsg*>(msg.get()); record && record->JournalId != 0) {
                // Handed out by the protocol: for a CPC alarm the telephone has confirmed it.
                if (record->Unconfirmed && m_journal != nullptr) {
                    m_journal->Confirm(record->JournalId);
                }
                record->Unconfirmed = false;
                m_callJournaled.erase(record->JournalId);
            }
            PostToOwner(std::move(msg));
        }
        break;
    }

    case TELHND_ST_LINE_RESET:
        // BUSY falls to the default case and keeps the state.
        switch (TelCommReset()) {
        case TELHND_TRRET_OK:
            m_state = TELHND_ST_IDLE;
            break;
        case TELHND_TRRET_LINE_HELD:
            Log(THREAD_SOURCE, "Modem TelComm Reset Error");
            TelStatus(TELSTATUS_COM_ERROR, Text::Tr("IDS_TELHANDLER_MSG_4"));
            m_stateTimer.Start(RETRY_WAIT_MS);
            m_state = TELHND_ST_RETRY_WAIT;
            break;
        case TELHND_TRRET_COM_ERROR:
            Log(THREAD_SOURCE, "TELHND_TRRET_COM_ERROR");
            m_state = TELHND_ST_COM_ERROR;
            break;
        default:
            break;
        }
        break;

    case TELHND_ST_COM_TIMEOUT:
        TelStatus(TELSTATUS_COM_TIMEOUT);
        // The link gets COM_WAIT_MS to recover on its own before this counts as a communication
        // error.
        m_stateTimer.Start(COM_WAIT_MS);
        m_state = TELHND_ST_COM_WAIT;
        break;

    case TELHND_ST_COM_WAIT:
        if (m_comError == 0) {
            m_state = TELHND_ST_START;
        } else if (m_stateTimer.Expired()) {
            m_state = TELHND_ST_COM_ERROR;
        }
        break;

    case TELHND_ST_COM_ERROR:
        TelStatus(TELSTATUS_COM_ERROR);
        // A modem that polls fine but does not answer a request leaves no com-error flag to wait
        // for; without a pause the check would repeat every few seconds and raise the operator's
        // window each time.
        m_stateTimer.Start(m_comError != 0 ? 0 : RETRY_WAIT_MS);
        // With the error still set the timer is 0, so the next state waits only for the error to
        // clear.
        m_state = TELHND_ST_COM_ERROR_WAIT;
        break;

    case TELHND_ST_COM_ERROR_WAIT:
        // Both conditions must hold: the error is cleared and the pause is over.
        if (m_comError == 0 && m_stateTimer.Expired()) {
            m_state = TELHND_ST_START;
        }
        break;

    case TELHND_ST_RETRY_WAIT:
        if (m_stateTimer.Expired()) {
            m_state = TELHND_ST_START;
        }
        break;

    case TELHND_ST_LINK_DOWN:
        // The link works again: check the modem as after every failure.
        if (!m_linkDown) {
            m_state = TELHND_ST_START;
        }
        break;

    default:
        // An unknown state restarts the modem check.
        m_state = TELHND_ST_START;
        break;
    }
}

bool CTelHandler::CheckSwHwInfo(const CSwHwInfo& info) {
    // Every field is logged before any test, so a rejected modem still leaves its data in the log.
    Log(CHECK_SOURCE, Text::TrF("IDS_TELHANDLER_MSG_5", int(info.ModelId)));
    Log(CHECK_SOURCE, Text::TrF("IDS_TELHANDLER_MSG_6", unsigned(info.Major()), unsigned(info.Minor())));
    Log(CHECK_SOURCE, Text::TrF("IDS_TELHANDLER_MSG_7", unsigned(info.SwInfo)));
    Log(CHECK_SOURCE, Text::TrF("IDS_TELHANDLER_MSG_8", int(info.HwVersion)));
    Log(CHECK_SOURCE, Text::TrF("IDS_TELHANDLER_MSG_9", int(info.InterfaceType)));

    if (info.ModelId != CSwHwInfo::MODEL_B5100) {
        TelStatus(TELSTATUS_MODEL_NOT_SUPPORTED, Text::Tr("IDS_TELHANDLER_MSG_18"));
        Log(CHECK_SOURCE, "Modem type not supported");
        return false;
    }
    // This is stored before the version test, so later statuses carry the interface type even for
    // a modem rejected as too old.
    m_interfaceType = info.InterfaceType;
    // The receiver shows the newest line on top, so the heading goes last.
    if (info.InterfaceType == CSwHwInfo::INTERFACE_LINE) {
        TelStatus(TELSTATUS_STARTUP_INFO, Text::Tr("IDS_TELHANDLER_MSG_10"));
    } else if (info.InterfaceType == CSwHwInfo::INTERFACE_GSM) {
        TelStatus(TELSTATUS_STARTUP_INFO, Text::Tr("IDS_TELHANDLER_MSG_11"));
    } else {
        TelStatus(TELSTATUS_STARTUP_INFO, Text::Tr("IDS_TELHANDLER_MSG_12"));
    }
    TelStatus(TELSTATUS_STARTUP_INFO, Text::TrF("IDS_TELHANDLER_MSG_13", int(info.HwVersion)));
    TelStatus(TELSTATUS_STARTUP_INFO, Text::TrF("IDS_TELHANDLER_MSG_14", unsigned(info.SwInfo)));
    TelStatus(TELSTATUS_STARTUP_INFO,
              Text::TrF("IDS_TELHANDLER_MSG_15", unsigned(info.Major()), unsigned(info.Minor())));
    TelStatus(TELSTATUS_STARTUP_INFO, Text::Tr("IDS_TELHANDLER_MSG_16"));

    // The version test comes after the startup lines, so those lines are shown for a too-old modem
    // as well.
    if (info.SwVersion < MIN_SW_VERSION) {
        TelStatus(TELSTATUS_SW_TOO_OLD, Text::TrF("IDS_TELHANDLER_MSG_17", 0x01u, 0x42u));
        Log(CHECK_SOURCE, "Modem SW Version Error");
        return false;
    }
    return true;
}

std::uint16_t CTelHandler::LineConnect(std::int32_t on) {
    // The first call sends the request and starts LINE_CONNECT_MS; later calls only watch the
    // flags.
    if (m_lcState == PRIM_IDLE) {
        auto request = std::make_unique<CTelMsg>(TELMSG_LINE_CONTROL);
        request->Arg = on != 0 ? 1 : 0;
        Send(std::move(request));
        m_primTimer.Start(LINE_CONNECT_MS);
        m_lcState = PRIM_WAIT;
        return TELHND_LCRET_BUSY;
    }
    // The request is done when the connected flag matches the wish; for example, on 0 with the
    // flag clear gives OK. This test comes before the error test, so a match wins even with the
    // error set.
    if (((m_modemFlags & TELFLAG_CONNECTED) != 0) == (on != 0)) {
        m_lcState = PRIM_IDLE;
        return TELHND_LCRET_OK;
    }
    if (m_primTimer.Expired() || m_comError != 0) {
        m_lcState = PRIM_IDLE;
        return TELHND_LCRET_COM_ERROR;
    }
    return TELHND_LCRET_BUSY;
}

std::uint16_t CTelHandler::WaitReply(std::unique_ptr<CTelMsg>& reply, std::uint16_t mode,
                                     std::uint32_t timeoutMs) {
    // A communication error ends any wait at once and resets the steps, so the caller's next call
    // starts afresh.
    if (m_comError != 0) {
        m_acceptReply = false;
        m_wrState = WR_FIRST;
        return TELHND_WRRET_COM_ERROR;
    }
    switch (m_wrState) {
    case WR_FIRST:
        // A reply left over from an earlier exchange must not be taken for this one.
        m_replySlot.reset();
        // REPLY mode waits timeoutMs for the reply itself. The other modes first wait BUSY_WAIT_MS
        // for the modem to show busy.
        if (mode == TELHND_WRMODE_REPLY) {
            m_acceptReply = true;
            m_primTimer.Start(timeoutMs);
            m_wrState = WR_WAIT_REPLY;
        } else {
            // A modem quick enough to report before it was ever seen busy has still answered this
            // request: take its report rather than lose it.
            m_acceptReply = mode == TELHND_WRMODE_BUSY_REPLY;
            m_primTimer.Start(BUSY_WAIT_MS);
            m_wrState = WR_WAIT_BUSY;
        }
        return TELHND_WRRET_BUSY;

    case WR_WAIT_BUSY:
        if (m_replySlot) {
            reply = std::move(m_replySlot);
            m_acceptReply = false;
            m_wrState = WR_FIRST;
            return TELHND_WRRET_OK;
        }
        // Seeing busy restarts the timer with timeoutMs for the second phase. BUSY_END then waits
        // for busy to clear, and the other modes wait for a reply.
        if ((m_modemFlags & TELFLAG_BUSY) != 0) {
            m_primTimer.Start(timeoutMs);
            if (mode == TELHND_WRMODE_BUSY_END) {
                m_wrState = WR_WAIT_BUSY_END;
            } else {
                m_acceptReply = true;
                m_wrState = WR_WAIT_REPLY;
            }
            return TELHND_WRRET_BUSY;
        }
        // A modem not seen busy within BUSY_WAIT_MS ends the wait with a time-out.
        if (m_primTimer.Expired()) {
            m_acceptReply = false;
            m_wrState = WR_FIRST;
            return TELHND_WRRET_TIMEOUT;
        }
        return TELHND_WRRET_BUSY;

    case WR_WAIT_BUSY_END:
        // In BUSY_END mode replies are not accepted, so only the flag ends the wait.
        if ((m_modemFlags & TELFLAG_BUSY) == 0) {
            m_wrState = WR_FIRST;
            return TELHND_WRRET_OK;
        }
        if (m_primTimer.Expired()) {
            m_wrState = WR_FIRST;
            return TELHND_WRRET_TIMEOUT;
        }
        return TELHND_WRRET_BUSY;

    case WR_WAIT_REPLY:
    default:
        if (m_replySlot) {
            reply = std::move(m_replySlot);
            m_acceptReply = false;
            m_wrState = WR_FIRST;
            return TELHND_WRRET_OK;
        }
        if (m_primTimer.Expired()) {
            m_acceptReply = false;
            m_wrState = WR_FIRST;
            return TELHND_WRRET_TIMEOUT;
        }
        return TELHND_WRRET_BUSY;
    }
}

std::uint16_t CTelHandler::SendReceive(std::uint16_t protocol, std::uint16_t param,
                                       std::unique_ptr<CTelHandlerMsg>& record) {
    switch (m_srState) {
    // The first call only arms the primitive; the request goes out on the next call.
    case PRIM_IDLE:
        m_srState = PRIM_ARMED;
        return TELHND_SRRET_BUSY;
    case PRIM_ARMED: {
        m_srTimeout = SEND_RECEIVE_TIMEOUT_MS;
        m_srProtocol = protocol;
        // P100 listens and CPC requests. The param goes along in Arg2, and m_srProtocol tells
        // TakeReport which reports are replies.
        auto request = std::make_unique<CTelMsg>(protocol == TELHND_PROTOCOL_P100 ? TELMSG_P100_LISTEN
                                                                                  : TELMSG_CPC_REQUEST);
        request->Arg2 = param;
        Send(std::move(request));
        m_wrState = WR_FIRST;
        m_srState = PRIM_WAIT;
        break;
    }
    default:
        break;
    }

    std::unique_ptr<CTelMsg> reply;
    const std::uint16_t w = WaitReply(reply, TELHND_WRMODE_BUSY_REPLY, m_srTimeout);
    if (w == TELHND_WRRET_BUSY) {
        return TELHND_SRRET_BUSY;
    }
    std::uint16_t result = TELHND_SRRET_COM_ERROR;
    // A wait that timed out or failed, or an OK without a reply, stays a communication error.
    if (w == TELHND_WRRET_OK && reply) {
        switch (reply->Kind) {
        case TELMSG_RX_RECORD:
            // A record reply without a record counts as retries exceeded, as does any unknown
            // reply kind.
            if (reply->Record) {
                record = std::move(reply->Record);
                result = TELHND_SRRET_RECEIVE_OK;
            } else {
                result = TELHND_SRRET_RETRIES_EXCEEDED;
            }
            break;
        case TELMSG_RX_START_TIMEOUT:
            result = TELHND_SRRET_START_TIMEOUT;
            break;
        case TELMSG_RX_NO_MESSAGE:
            result = TELHND_SRRET_RETRIES_EXCEEDED;
            break;
        case TELMSG_RX_MESSAGE_TIMEOUT:
            result = TELHND_SRRET_MESSAGE_TIMEOUT;
            break;
        case TELMSG_RX_CHECKSUM_ERROR:
            result = TELHND_SRRET_CHECKSUM_ERROR;
            break;
        case TELMSG_RX_TIMING_ERROR:
            result = TELHND_SRRET_TIMING_ERROR;
            break;
        default:
            result = TELHND_SRRET_RETRIES_EXCEEDED;
            break;
        }
    }
    const bool modemRetrying = result == TELHND_SRRET_MESSAGE_TIMEOUT ||
                               result == TELHND_SRRET_CHECKSUM_ERROR || result == TELHND_SRRET_TIMING_ERROR;
    if (modemRetrying) {
        // The modem retries on its own and reports again without a new request: keep taking
        // replies from now on, so its next report cannot slip past between two calls.
        m_srState = PRIM_WAIT_MORE;
        // The next call goes straight to WaitReply's reply wait with a fresh timer and sends
        // nothing.
        m_acceptReply = true;
        m_primTimer.Start(m_srTimeout);
        m_wrState = WR_WAIT_REPLY;
    } else {
        m_srState = PRIM_IDLE;
    }
    return result;
}

std::uint16_t CTelHandler::SendRaw(const CBufferMsg& bytes) {
    switch (m_rawState) {
    case PRIM_IDLE:
        m_rawState = PRIM_ARMED;
        return TELHND_RAWRET_BUSY;
    case PRIM_ARMED: {
        auto request = std::make_unique<CTelMsg>(TELMSG_SEND_RAW);
        // At most the buffer's size is copied, so a Length larger than Data.size() is cut to
        // Data.size().
        const std::uint16_t n =
            std::min<std::uint16_t>(bytes.Length, static_cast<std::uint16_t>(bytes.Data.size()));
        std::copy(bytes.Data.begin(), bytes.Data.begin() + n, request->Data.begin());
        request->Length = n;
        Send(std::move(request));
        m_wrState = WR_FIRST;
        m_rawState = PRIM_WAIT;
        break;
    }
    default:
        break;
    }
    std::unique_ptr<CTelMsg> reply;
    // A raw send is done once the modem has shown busy and then cleared it. A modem not seen busy
    // in time ends in COM_ERROR.
    const std::uint16_t w = WaitReply(reply, TELHND_WRMODE_BUSY_END, SEND_RAW_TIMEOUT_MS);
    if (w == TELHND_WRRET_BUSY) {
        return TELHND_RAWRET_BUSY;
    }
    m_rawState = PRIM_IDLE;
    return w == TELHND_WRRET_OK ? TELHND_RAWRET_SENT : TELHND_RAWRET_COM_ERROR;
}

std::uint16_t CTelHandler::ReadSwHwInfo(std::shared_ptr<CSwHwInfo>& info) {
    switch (m_infoState) {
    case PRIM_IDLE:
        m_infoState = PRIM_ARMED;
        return TELHND_RSRET_BUSY;
    case PRIM_ARMED:
        Send(std::make_unique<CTelMsg>(TELMSG_READ_INFO));
        m_wrState = WR_FIRST;
        m_infoState = PRIM_WAIT;
        break;
    default:
        break;
    }
    std::unique_ptr<CTelMsg> reply;
    // The info comes as a reply, waited for directly for up to READ_INFO_TIMEOUT_MS.
    const std::uint16_t w = WaitReply(reply, TELHND_WRMODE_REPLY, READ_INFO_TIMEOUT_MS);
    if (w == TELHND_WRRET_BUSY) {
        return TELHND_RSRET_BUSY;
    }
    m_infoState = PRIM_IDLE;
    // Any other reply kind, or one without the info, is a communication error.
    if (w == TELHND_WRRET_OK && reply && reply->Kind == TELMSG_RX_SWHW_INFO && reply->SwHwInfo) {
        info = reply->SwHwInfo;
        return TELHND_RSRET_OK;
    }
    return TELHND_RSRET_COM_ERROR;
}

std::uint16_t CTelHandler::TelCommReset() {
    switch (m_resetState) {
    case PRIM_IDLE:
        m_resetState = PRIM_ARMED;
        return TELHND_TRRET_BUSY;
    case PRIM_ARMED:
        Send(std::make_unique<CTelMsg>(TELMSG_RESET_LINE));
        // No reply is awaited. After RESET_MS the connected flag alone tells whether the line was
        // freed.
        m_primTimer.Start(RESET_MS);
        m_resetState = PRIM_WAIT;
        return TELHND_TRRET_BUSY;
    default:
        // A communication error ends the wait early.
        if (m_comError != 0) {
            m_resetState = PRIM_IDLE;
            return TELHND_TRRET_COM_ERROR;
        }
        if (m_primTimer.Expired()) {
            m_resetState = PRIM_IDLE;
            return (m_modemFlags & TELFLAG_CONNECTED) != 0 ? TELHND_TRRET_LINE_HELD : TELHND_TRRET_OK;
        }
        return TELHND_TRRET_BUSY;
    }
}

void CTelHandler::SetRelay(std::uint16_t relay, std::int32_t on) {
    // Relay and voice requests are sent without a wait, and their outcome is not checked here.
    auto request = std::make_unique<CTelMsg>(TELMSG_RELAY);
    request->Arg2 = relay;
    request->Arg = on != 0 ? 1 : 0;
    Send(std::move(request));
}

void CTelHandler::VoiceCall(std::int32_t on) {
    auto request = std::make_unique<CTelMsg>(TELMSG_VOICE_CALL);
    request->Arg = on != 0 ? 1 : 0;
    Send(std::move(request));
}
