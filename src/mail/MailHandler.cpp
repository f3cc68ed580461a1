/*
 * Sends one mail at a time on a worker thread by driving an SMTP dialogue as a state machine. In
 * idle, a MAIL_SEND message is taken. The machine then connects, sends HELO, MAIL FROM, one RCPT
 * TO per recipient, DATA, the message and QUIT. In disconnect, the same message goes back to the
 * owner as MAIL_STATUS with success or an error code, and a pause follows. Each turn of ThreadMain
 * waits as the state requires, runs one Step, then moves at most one reply from the codec into
 * m_lastReply. WaitReply consumes that reply. Failures record m_errorCode and jump to QUIT once
 * HELO has been sent, or straight to DISCONNECT before that.
 */
#include "MailHandler.h"

#include "MsgKinds.h"

#include <string>

// The codec and both timers measure time with the same injected clock.
CMailHandler::CMailHandler(IMsgSink* owner, const IClock& clock)
    : CHandler(owner, clock), m_info(clock), m_replyTimer(clock), m_pauseTimer(clock) {}

// Shutdown runs before any member is destroyed.
CMailHandler::~CMailHandler() {
    Shutdown();
}

// Does nothing while the thread runs, because the thread owns these fields; otherwise it drops any
// mail and returns to idle with no reply, error or wait pending.
void CMailHandler::ResetState() {
    if (IsRunning()) {
        return;
    }
    m_info.Close();
    m_mail.reset();
    m_recipients.RemoveAll();
    m_lastReply = CMailInfo::MAILINFO_REPLY_NONE;
    m_errorCode = 0;
    m_accepted = false;
    m_connectStarted = false;
    m_recipientCount = 0;
    m_recipientIndex = 0;
    m_waiting = false;
    m_waitingFlag.store(false);
    SetState(MAILHND_ST_IDLE);
}

void CMailHandler::Log(const char* source, std::string_view text) {
    if (m_log) {
        m_log->Write(source, text);
    }
}

void CMailHandler::ThreadMain() {
    // The log exists only while the thread runs; outside ThreadMain m_log is null, so Log writes
    // nothing.
    m_log = std::make_unique<CLogFile>("MailHandler", LOG_LINES, Clock());
    // When the codec cannot start, the run flag is cleared and the log is detached from the codec
    // before it is freed; then the start failure is reported.
    if (!m_info.Init(m_log.get())) {
        SetRunFlag(0);
        m_info.SetLog(nullptr);
        m_log.reset();
        SetStatus(HANDLER_START_FAILED);
        return;
    }
    NameThread("mora-mail");
    SetStatus(HANDLER_STARTED);
    Log("MailHandler::ThreadMain", "Startup - Ver. 2.65");

    while (IsRunning()) {
        WaitForNextStep();
        Step();
        // One reply at a time: the next one stays with the codec until the dialogue has taken
        // this one, so that no reply is overwritten before a step has seen it.
        if (m_lastReply == CMailInfo::MAILINFO_REPLY_NONE) {
            // Anything Receive gives outside the range from MAILINFO_REPLY_2XX to
            // MAILINFO_REPLY_5XX, including no reply, is dropped.
            const int reply = m_info.Receive();
            if (reply >= CMailInfo::MAILINFO_REPLY_2XX && reply <= CMailInfo::MAILINFO_REPLY_5XX) {
                m_lastReply = reply;
            }
        }
    }

    // A mail interrupted by the stop is only logged; it is not posted back to the owner.
    if (m_mail) {
        Log("MailHandler::ThreadMain", "Stopped in " + std::string(StateName(GetState())) + ": the mail to " +
                                           m_mail->Recipients + " was not sent");
    }
    // A name lookup still running is given up here: the stop does not wait for it.
    m_info.Close();
    m_mail.reset();
    m_connectStarted = false;
    m_waiting = false;
    m_waitingFlag.store(false);
    SetState(MAILHND_ST_IDLE);
    Log("MailHandler::ThreadMain", "Shutdown");
    // The codec is detached before the log is freed, so it keeps no pointer into a freed log.
    m_info.SetLog(nullptr);
    m_log.reset();
    SetStatus(HANDLER_STOPPED);
}

void CMailHandler::WaitForNextStep() {
    using ThreadWait::EWakeOn;
    // How long the thread sleeps before the next Step depends on the state.
    switch (GetState()) {
    case MAILHND_ST_IDLE:
        WaitForWork();
        break;
    case MAILHND_ST_PAUSE:
        // Mail queued meanwhile waits for the end of the pause.
        WaitForWork(-1, ThreadWait::FOREVER, EWakeOn::Signal);
        break;
    case MAILHND_ST_CONNECT:
        // The name lookup and the connection are looked at every millisecond, as before.
        WaitForWork(-1, 1, EWakeOn::Signal);
        break;
    case MAILHND_ST_CONNECT_WAITRESP:
    case MAILHND_ST_HELO_WAITRESP:
    case MAILHND_ST_MAIL_FROM_WAITRESP:
    case MAILHND_ST_RCPT_TO_WAITRESP:
    case MAILHND_ST_DATA_WAITRESP:
    case MAILHND_ST_MESSAGE_WAITRESP:
    case MAILHND_ST_QUIT_WAITRESP:
        // When a reply is already taken, buffered in the codec, or the connection is gone, there
        // is no sleep, so Step sees that case at once; otherwise the thread sleeps until the
        // socket becomes readable or it is signalled.
        if (m_lastReply == CMailInfo::MAILINFO_REPLY_NONE && !m_info.ReplyBuffered() &&
            !m_info.ConnectionLost()) {
            // Until the server answers or the reply timer runs out.
            WaitForWork(m_info.SocketFd(), ThreadWait::FOREVER, EWakeOn::Signal);
        }
        break;
    // Idle falls through to here as well, waiting for new work.
    default:
        // A state that sends moves on at once.
        break;
    }
}

// Works in two calls. The first only starts the timer and returns busy, without reading
// m_lastReply. Later calls consume the reply, which lets ThreadMain fetch the next one. The
// expected reply wins over expiry, and expiry wins over a wrong reply. With 2XX expected: a 5XX
// before expiry gives WRONG; no reply after expiry gives TIMEOUT; a lost connection with no reply
// gives WRONG at once.
int CMailHandler::WaitReply(int expected, std::uint32_t timeout) {
    if (!m_waiting) {
        m_replyTimer.Start(timeout);
        m_waiting = true;
        m_waitingFlag.store(true);
        return MAILHND_WAIT_BUSY;
    }
    const int reply = m_lastReply;
    m_lastReply = CMailInfo::MAILINFO_REPLY_NONE;
    int result = MAILHND_WAIT_BUSY;
    if (reply == expected) {
        result = MAILHND_WAIT_OK;
    } else if (m_replyTimer.Expired()) {
        result = MAILHND_WAIT_TIMEOUT;
    } else if (reply != CMailInfo::MAILINFO_REPLY_NONE) {
        result = MAILHND_WAIT_WRONG;
    } else if (m_info.ConnectionLost()) {
        // No reply can come over a connection that is gone: do not wait out the time-out.
        result = MAILHND_WAIT_WRONG;
    }
    // Any final result ends the wait, so the next WaitReply starts a fresh timer.
    if (result != MAILHND_WAIT_BUSY) {
        m_waiting = false;
        m_waitingFlag.store(false);
    }
    return result;
}

// True only for the expected reply. Busy keeps the state; a time-out or a wrong reply records
// errorCode and moves to onError.
bool CMailHandler::AwaitReply(int expected, EState next, std::uint16_t errorCode, EState onError) {
    switch (WaitReply(expected, REPLY_TIMEOUT_MS)) {
    case MAILHND_WAIT_BUSY:
        return false;
    case MAILHND_WAIT_OK:
        SetState(next);
        return true;
    default:
        Fail("Error/Timeout", errorCode, onError);
        return false;
    }
}

void CMailHandler::ReportStatus(std::uint16_t code) {
    PostToOwner(std::make_unique<CMailHandlerMsg>(MsgKind::MAIL_STATUS, code));
}

// Logs the name of the state before changing it, so the log shows where the dialogue failed.
void CMailHandler::Fail(const char* text, std::uint16_t errorCode, EState next) {
    Log("MailHandler::Step", std::string(StateName(GetState())) + ": " + text);
    m_errorCode = errorCode;
    SetState(next);
}

void CMailHandler::Step() {
    switch (GetState()) {
    // A message that is not a MAIL_SEND mail is logged and dropped.
    case MAILHND_ST_IDLE: {
        MsgPtr msg = GetMsg();
        if (!msg) {
            break;
        }
        const std::uint16_t kind = msg->Kind;
        auto mail = MsgCast<CMailHandlerMsg>(msg);
        if (!mail || kind != MsgKind::MAIL_SEND) {
            Log("MailHandler::Step", "MAILHND_ST_IDLE: message of kind " + std::to_string(kind) + " ignored");
            break;
        }
        // Clears everything left over from the previous mail before this one starts.
        m_mail = std::move(mail);
        m_errorCode = 0;
        m_accepted = false;
        m_connectStarted = false;
        m_lastReply = CMailInfo::MAILINFO_REPLY_NONE;
        m_waiting = false;
        m_recipients.SplitList(m_mail->Recipients);
        if (m_recipients.IsEmpty()) {
            // Nothing to send RCPT TO for: end at once, before any connection is made.
            Fail("No recipient address", CMailHandlerMsg::MHM_ERROR_RCPT_TO, MAILHND_ST_DISCONNECT);
            break;
        }
        ReportStatus(CMailHandlerMsg::MHM_STATUS_CONNECTING);
        SetState(MAILHND_ST_CONNECT);
        break;
    }
    // The name lookup and the connection advance without blocking; this state is polled until
    // ConnectProgress reports a result.
    case MAILHND_ST_CONNECT:
        if (!m_connectStarted) {
            // A name lookup gets the time of a reply wait, counted from before the lookup starts:
            // a clock read after it would give a lookup already under way more time.
            m_replyTimer.Start(REPLY_TIMEOUT_MS);
            // When Connect refuses at once, the mail ends in DISCONNECT with the connect error.
            if (!m_info.Connect(m_mail->Server, m_mail->Port)) {
                Fail("Connect Error", CMailHandlerMsg::MHM_ERROR_CONNECT, MAILHND_ST_DISCONNECT);
                break;
            }
            m_connectStarted = true;
        }
        switch (m_info.ConnectProgress()) {
        case CMailInfo::MAILINFO_CONNECT_OK:
            // m_connectStarted is cleared on every outcome, so the next mail starts a new Connect.
            m_connectStarted = false;
            SetState(MAILHND_ST_CONNECT_WAITRESP);
            break;
        case CMailInfo::MAILINFO_CONNECT_FAILED:
            m_connectStarted = false;
            Fail("Connect Error", CMailHandlerMsg::MHM_ERROR_CONNECT, MAILHND_ST_DISCONNECT);
            break;
        default:
            if (m_replyTimer.Expired()) {
                m_connectStarted = false;
                Fail("Connect Error (name lookup timed out)", CMailHandlerMsg::MHM_ERROR_CONNECT,
                     MAILHND_ST_DISCONNECT);
            }
            break;
        }
        break;
    case MAILHND_ST_CONNECT_WAITRESP:
        // Before HELO there is no dialogue to end, so a bad greeting goes straight to DISCONNECT.
        // From HELO on, errors go through QUIT.
        AwaitReply(CMailInfo::MAILINFO_REPLY_2XX, MAILHND_ST_HELO, CMailHandlerMsg::MHM_ERROR_CONNECT,
                   MAILHND_ST_DISCONNECT);
        break;
    case MAILHND_ST_HELO:
        ReportStatus(CMailHandlerMsg::MHM_STATUS_AUTHORIZING);
        m_info.Send(CMailInfo::MAILINFO_CMD_HELO, m_mail->HeloName);
        SetState(MAILHND_ST_HELO_WAITRESP);
        break;
    case MAILHND_ST_HELO_WAITRESP:
        AwaitReply(CMailInfo::MAILINFO_REPLY_2XX, MAILHND_ST_MAIL_FROM, CMailHandlerMsg::MHM_ERROR_HELO,
                   MAILHND_ST_QUIT);
        break;
    case MAILHND_ST_MAIL_FROM:
        m_info.Send(CMailInfo::MAILINFO_CMD_MAIL_FROM, m_mail->SenderAddress);
        SetState(MAILHND_ST_MAIL_FROM_WAITRESP);
        break;
    case MAILHND_ST_MAIL_FROM_WAITRESP:
        if (AwaitReply(CMailInfo::MAILINFO_REPLY_2XX, MAILHND_ST_RCPT_TO,
                       CMailHandlerMsg::MHM_ERROR_MAIL_FROM, MAILHND_ST_QUIT)) {
            // The recipient count is fixed once MAIL FROM is accepted, and both the index and the
            // list's counter start at 0.
            m_recipientCount = static_cast<std::uint16_t>(m_recipients.GetCount());
            m_recipientIndex = 0;
            m_recipients.SetCounter(0);
        }
        break;
    case MAILHND_ST_RCPT_TO:
        if (m_recipientIndex >= m_recipients.GetCount()) {
            Fail("No recipient address", CMailHandlerMsg::MHM_ERROR_RCPT_TO, MAILHND_ST_QUIT);
            break;
        }
        // The list's counter is set to the number of RCPT TO commands sent so far.
        m_info.Send(CMailInfo::MAILINFO_CMD_RCPT_TO, m_recipients.GetAt(m_recipientIndex));
        m_recipients.SetCounter(m_recipientIndex + 1);
        SetState(MAILHND_ST_RCPT_TO_WAITRESP);
        break;
    case MAILHND_ST_RCPT_TO_WAITRESP:
        // AwaitReply moves to DATA, and a further recipient moves back to RCPT_TO. With 3
        // recipients, after the second acceptance the index is 2 < 3, so RCPT_TO follows; after
        // the third it is 3, so DATA stays. One rejected recipient ends the whole mail with the
        // RCPT TO error.
        if (AwaitReply(CMailInfo::MAILINFO_REPLY_2XX, MAILHND_ST_DATA, CMailHandlerMsg::MHM_ERROR_RCPT_TO,
                       MAILHND_ST_QUIT)) {
            ++m_recipientIndex;
            if (m_recipientIndex < m_recipientCount) {
                SetState(MAILHND_ST_RCPT_TO);
            }
        }
        break;
    case MAILHND_ST_DATA:
        m_info.Send(CMailInfo::MAILINFO_CMD_DATA, {});
        SetState(MAILHND_ST_DATA_WAITRESP);
        break;
    case MAILHND_ST_DATA_WAITRESP:
        // DATA is the one command whose reply must be 3XX; the status SENDING is reported only
        // when the server is ready for the message.
        if (AwaitReply(CMailInfo::MAILINFO_REPLY_3XX, MAILHND_ST_MESSAGE, CMailHandlerMsg::MHM_ERROR_DATA,
                       MAILHND_ST_QUIT)) {
            ReportStatus(CMailHandlerMsg::MHM_STATUS_SENDING);
        }
        break;
    case MAILHND_ST_MESSAGE:
        m_info.SendMessage(*m_mail, m_recipients);
        SetState(MAILHND_ST_MESSAGE_WAITRESP);
        break;
    case MAILHND_ST_MESSAGE_WAITRESP:
        // Success and failure both go to QUIT; only success sets m_accepted, which decides how
        // QUIT's reply is judged.
        if (AwaitReply(CMailInfo::MAILINFO_REPLY_2XX, MAILHND_ST_QUIT, CMailHandlerMsg::MHM_ERROR_MESSAGE,
                       MAILHND_ST_QUIT)) {
            m_accepted = true;
        }
        break;
    case MAILHND_ST_QUIT:
        m_info.Send(CMailInfo::MAILINFO_CMD_QUIT, {});
        SetState(MAILHND_ST_QUIT_WAITRESP);
        break;
    case MAILHND_ST_QUIT_WAITRESP:
        // Without acceptance, a QUIT that fails records MHM_ERROR_QUIT in m_errorCode, replacing
        // the code of an earlier failed step.
        if (!m_accepted) {
            AwaitReply(CMailInfo::MAILINFO_REPLY_2XX, MAILHND_ST_DISCONNECT, CMailHandlerMsg::MHM_ERROR_QUIT,
                       MAILHND_ST_DISCONNECT);
            break;
        }
        // The server has taken the message and will deliver it: a QUIT that goes wrong now must
        // not make the operator believe the alarm mail was lost.
        switch (WaitReply(CMailInfo::MAILINFO_REPLY_2XX, REPLY_TIMEOUT_MS)) {
        case MAILHND_WAIT_BUSY:
            break;
        case MAILHND_WAIT_OK:
            SetState(MAILHND_ST_DISCONNECT);
            break;
        default:
            Log("MailHandler::Step",
                "MAILHND_ST_QUIT_WAITRESP: Error/Timeout after the message was accepted: "
                "the mail counts as sent");
            SetState(MAILHND_ST_DISCONNECT);
            break;
        }
        break;
    case MAILHND_ST_DISCONNECT:
        // The mail message is reused as the answer: its kind becomes MAIL_STATUS, and its code is
        // SEND_OK or SEND_ERROR with the recorded error code.
        m_info.Close();
        if (m_mail) {
            if (m_errorCode != 0) {
                Log("MailHandler::Step", "MHM_STATUS_SEND_ERROR");
                m_mail->Code = CMailHandlerMsg::MHM_STATUS_SEND_ERROR;
                m_mail->ErrorCode = m_errorCode;
            } else {
                m_mail->Code = CMailHandlerMsg::MHM_STATUS_SEND_OK;
            }
            m_mail->Kind = MsgKind::MAIL_STATUS;
            PostToOwner(std::move(m_mail));
        }
        m_mail.reset();
        // Every mail, sent or failed, is followed by a pause of PAUSE_MS before the next one is
        // taken.
        m_pauseTimer.Start(PAUSE_MS);
        SetState(MAILHND_ST_PAUSE);
        break;
    case MAILHND_ST_PAUSE:
        if (m_pauseTimer.Expired()) {
            SetState(MAILHND_ST_IDLE);
        }
        break;
    default:
        // An unknown state closes the connection and drops the mail without posting it back.
        Log("MailHandler::Step", "unknown state " + std::to_string(GetState()) + ", back to idle");
        m_info.Close();
        m_mail.reset();
        m_connectStarted = false;
        m_waiting = false;
        SetState(MAILHND_ST_IDLE);
        break;
    }
}

// Names of states for the log; any value not listed gives MAILHND_ST_UNKNOWN.
const char* CMailHandler::StateName(int state) {
    switch (state) {
    case MAILHND_ST_IDLE:
        return "MAILHND_ST_IDLE";
    case MAILHND_ST_CONNECT:
        return "MAILHND_ST_CONNECT";
    case MAILHND_ST_CONNECT_WAITRESP:
        return "MAILHND_ST_CONNECT_WAITRESP";
    case MAILHND_ST_HELO:
        return "MAILHND_ST_HELO";
    case MAILHND_ST_HELO_WAITRESP:
        return "MAILHND_ST_HELO_WAITRESP";
    case MAILHND_ST_MAIL_FROM:
        return "MAILHND_ST_MAIL_FROM";
    case MAILHND_ST_MAIL_FROM_WAITRESP:
        return "MAILHND_ST_MAIL_FROM_WAITRESP";
    case MAILHND_ST_RCPT_TO:
        return "MAILHND_ST_RCPT_TO";
    case MAILHND_ST_RCPT_TO_WAITRESP:
        return "MAILHND_ST_RCPT_TO_WAITRESP";
    case MAILHND_ST_DATA:
        return "MAILHND_ST_DATA";
    case MAILHND_ST_DATA_WAITRESP:
        return "MAILHND_ST_DATA_WAITRESP";
    case MAILHND_ST_MESSAGE:
        return "MAILHND_ST_MESSAGE";
    case MAILHND_ST_MESSAGE_WAITRESP:
        return "MAILHND_ST_MESSAGE_WAITRESP";
    case MAILHND_ST_QUIT:
        return "MAILHND_ST_QUIT";
    case MAILHND_ST_QUIT_WAITRESP:
        return "MAILHND_ST_QUIT_WAITRESP";
    case MAILHND_ST_DISCONNECT:
        return "MAILHND_ST_DISCONNECT";
    case MAILHND_ST_PAUSE:
        return "MAILHND_ST_PAUSE";
    default:
        return "MAILHND_ST_UNKNOWN";
    }
}
