/*
 * Runs the modem link as a loop of single steps. ThreadMain calls LinkStart once, then LinkStep
 * until the run flag drops, then LinkEnd; tests can call the same three directly. Each LinkStep
 * hands control to one state. Idle picks the next queued request or a poll, send writes it, and
 * wait reads and checks the reply and posts what changed to the owner. Retry resends or gives up,
 * and failed reopens the port after a growing pause. The request in flight, the owed report
 * acknowledgement and the last flags pass from state to state through member fields.
 */
#include "TelComHandler.h"

#include "MsgKinds.h"

#include <algorithm>
#include <cstdint>

namespace {
constexpr const char* SOURCE = "CTelComHandler::ThreadMain";
}

CTelComHandler::CTelComHandler(IMsgSink* owner, const IClock& clock)
    : CHandler(owner, clock), m_link(clock) {}

CTelComHandler::~CTelComHandler() {
    Shutdown();
}

void CTelComHandler::ThreadMain() {
    if (!LinkStart()) {
        SetRunFlag(0);
        SetStatus(HANDLER_START_FAILED);
        return;
    }
    NameThread("mora-tel-link");
    SetStatus(HANDLER_STARTED);
    // The run flag is read only between steps, so a stop takes effect once the current step
    // returns.
    while (IsRunning()) {
        LinkStep();
    }
    LinkEnd();
    SetStatus(HANDLER_STOPPED);
}

bool CTelComHandler::LinkStart() {
    m_log = std::make_unique<CLogFile>("TelComHandler", 1000, Clock());
    // The polling must not wait for the disk: lines of a step go to the file after it.
    m_log->SetMode(CLogFile::EMode::Held);
    if (!m_link.Open(m_portNumber, m_speed)) {
        m_log.reset();
        return false;
    }
    // The idle polling's status replies carry only the flags; a ring among them is noticed a
    // millisecond later, and reading each reply whole halves the thread's wake-ups.
    m_link.SetQuietFrame(REPLY_STATUS);
    // An ordinary user may not raise a thread's priority; the link then runs at normal priority,
    // which costs some promptness but no function.
    if (!RaiseThreadPriority()) {
        Log("Thread priority could not be raised, running at normal priority");
    }
    // The outage count, restart pause and reply statistics are reset only here and not in
    // BeginRun, so they carry across the port reopenings of one thread run.
    m_outageFailures = 0;
    m_restartPauseMs = 0;
    m_maxReplyTime = m_sumReplyTime = m_replyCount = m_avgReplyTime = 0;
    Log("Startup - Ver. 2.65");
    BeginRun();
    m_log->Flush();
    return true;
}

void CTelComHandler::BeginRun() {
    std::size_t dropped = m_pending.Count() + (m_current ? 1 : 0);
    m_pending.RemoveAll();
    m_current.reset();
    while (GetMsg()) {
        ++dropped;
    }
    if (dropped != 0 && m_log) {
        m_log->WriteF(SOURCE, "Dropped %zu requests of the previous run", dropped);
    }
    m_state = LINK_ST_IDLE;
    m_lastFlags = 0;
    // 0xFF can never equal the flags compared in StepWait, because the ICT error bit is cleared
    // there first, so the first reply of every run reports its flags to the owner.
    m_reportedFlags = 0xFF;
    m_reportedSignal = 0;
    m_invalidCount = 0;
    m_abortCount = 0;
    m_reportToAck = false;
    m_reportHeld = false;
    m_acceptExpected = false;
    m_pauseMs = 0;
    m_runStartTick = Clock().Tick();
}

void CTelComHandler::Fail(std::uint16_t kind) {
    const std::uint32_t now = Clock().Tick();
    // An outage ends once the link has run RECOVERED_AFTER_MS since its last start or reopen. For
    // example, a failure 90 s after a reopen resets the count, and the pause starts over at 2 s.
    if (m_outageFailures != 0 && now - m_runStartTick >= RECOVERED_AFTER_MS) {
        m_outageFailures = 0;
    }
    // Within one outage the pauses run 2, 4, 8, 16, 32 and then 60 s, and stay at 60 s. A failed
    // reopen in StepFailed doubles the same value.
    m_restartPauseMs =
        m_outageFailures == 0 ? FIRST_RESTART_PAUSE_MS : std::min(m_restartPauseMs * 2, MAX_RESTART_PAUSE_MS);
    auto msg = std::make_unique<CComMsg>(kind);
    // The owner sees the count from before this failure: 0 for the first failure of an outage, 1
    // for the second, and so on. The count stops at UINT16_MAX.
    msg->LinkValue = m_outageFailures;
    PostToOwner(std::move(msg));
    if (m_outageFailures < UINT16_MAX) {
        ++m_outageFailures;
    }
    m_current.reset();
    m_link.Close();
    m_failedTick = now;
    m_state = LINK_ST_FAILED;
    if (m_log) {
        m_log->WriteF(SOURCE, "Link failed, port closed, opening it again in %u ms", m_restartPauseMs);
    }
}

void CTelComHandler::StepFailed() {
    // A stop request ends the pause early.
    const std::uint32_t passed = Clock().Tick() - m_failedTick;
    // Each call waits only the time still left and then returns, so the run flag is read again.
    // For example, with 5 s of an 8 s pause gone, it waits 3 s.
    if (passed < m_restartPauseMs) {
        WaitForWork(-1, m_restartPauseMs - passed, ThreadWait::EWakeOn::Signal);
        return;
    }
    // A failed reopen doubles the pause and restarts it from now. It posts nothing and is not
    // counted as another failure of the outage.
    if (!m_link.Open(m_portNumber, m_speed)) {
        m_restartPauseMs = std::min(m_restartPauseMs * 2, MAX_RESTART_PAUSE_MS);
        m_failedTick = Clock().Tick();
        if (m_log) {
            m_log->WriteF(SOURCE, "Port cannot be opened, next try in %u ms", m_restartPauseMs);
        }
        return;
    }
    BeginRun();
    Log("Port opened again, polling resumes");
}

void CTelComHandler::LinkEnd() {
    m_link.Close();
    m_current.reset();
    if (m_log) {
        m_log->WriteF(SOURCE, "Shutdown - Max Reply Time: %u ms, Average Reply Time: %u ms", m_maxReplyTime,
                      m_avgReplyTime);
    }
    m_log.reset();
}

void CTelComHandler::LinkStep() {
    switch (m_state) {
    case LINK_ST_IDLE:
        StepIdle();
        break;
    case LINK_ST_SEND:
        StepSend();
        break;
    case LINK_ST_WAIT:
        StepWait();
        break;
    case LINK_ST_RETRY:
        StepRetry();
        break;
    case LINK_ST_FAILED:
    default:
        StepFailed();
        break;
    }
    if (m_log) {
        m_log->Flush();
    }
}

void CTelComHandler::StepIdle() {
    // A stop request ends the pause after a given-up request early.
    if (m_pauseMs != 0) {
        const std::uint32_t passed = Clock().Tick() - m_pauseStart;
        if (passed < m_pauseMs) {
            WaitForWork(-1, m_pauseMs - passed, ThreadWait::EWakeOn::Signal);
            return;
        }
        m_pauseMs = 0;
    }
    if (!TakeInput()) {
        return;
    }
    // A command waits while the modem is busy and while an acknowledgement is owed: the
    // acknowledgement must travel in a poll first.
    if (!m_current && (m_lastFlags & FLAG_BUSY) == 0 && !m_reportToAck) {
        // At most one request is taken per idle step. A queued entry that does not cast to CComMsg
        // comes out as null and is skipped.
        while (!m_current && !m_pending.IsEmpty()) {
            MsgPtr next = m_pending.RemoveHead();
            m_current = MsgCast<CComMsg>(next);
        }
    }
    if (!m_current) {
        m_current = std::make_unique<CComMsg>(MsgKind::COM_TRANSMIT);
        m_current->Data[0] = CMD_POLL;
        m_current->Length = 0;
    }
    m_retryCount = 0;
    m_state = LINK_ST_SEND;
}

bool CTelComHandler::TakeInput() {
    if (MsgPtr msg = GetMsg()) {
        if (msg->Kind == MsgKind::COM_REPORT_TAKEN) {
            m_reportHeld = false;
        } else if (auto frame = msg->Kind == MsgKind::COM_TRANSMIT ? MsgCast<CComMsg>(msg) : nullptr) {
            m_pending.AddTail(std::move(frame));
        } else {
            Log("Unknown Message");
        }
    }
    if (!m_reportHeld) {
        return true;
    }
    // The next frame would acknowledge the report, and the modem would forget it.
    const std::uint32_t held = Clock().Tick() - m_heldTick;
    // The hold lasts REPORT_HOLD_MS from the report's arrival. For example, 500 ms in, this waits
    // at most 1500 ms for work and the idle step ends without sending.
    if (held < REPORT_HOLD_MS) {
        WaitForWork(-1, REPORT_HOLD_MS - held);
        return false;
    }
    Log("Report acknowledged without an answer of the telephone handler");
    m_reportHeld = false;
    return true;
}

void CTelComHandler::StepSend() {
    if (m_current->Data[0] != CMD_POLL) {
        m_acceptExpected = true;
    }
    // The acknowledgement goes on whatever frame is next, request or poll, but only once the owner
    // has the report or the hold has timed out.
    if (m_reportToAck && !m_reportHeld) {
        m_current->Data[1] |= FLAG_ACK_REPORT;
        m_reportToAck = false;
    }
    m_link.DiscardInput();
    // The frame is the command byte plus Length bytes, capped at 255. For example, Length 4 sends
    // 5 bytes and Length 300 sends 255.
    const std::uint16_t n = static_cast<std::uint16_t>(std::min<unsigned>(m_current->Length + 1u, 255u));
    if (m_link.WriteFrame(m_current->Data.data(), n) == CTelLinkProt::TELLINK_TX_OK) {
        m_sendTick = Clock().Tick();
        m_state = LINK_ST_WAIT;
    } else {
        Fail(MsgKind::COM_TX_FAILURE);
    }
}

void CTelComHandler::StepWait() {
    std::uint8_t buffer[CTelLinkProt::FRAME_BUFFER_SIZE] = {};
    std::uint16_t n = 0;
    const std::uint16_t result = m_link.WaitFrame(buffer, n, REPLY_WAIT_MS);
    if (result == CTelLinkProt::TELLINK_RX_READ_ERROR) {
        Log("Serial Rx Error");
        Fail(MsgKind::COM_RX_FAILURE);
        return;
    }
    if (result != CTelLinkProt::TELLINK_RX_FRAME) {
        m_state = LINK_ST_RETRY;
        return;
    }
    if (m_abortCount != 0) {
        Log("Communication restored after timeout");
        m_abortCount = 0;
    }
    UpdateStatistics();

    const std::uint8_t code = buffer[0];
    // A reply without its flags byte is as unusable as one with an unknown code.
    if (code < REPLY_FIRST_VALID || code > REPLY_LAST_VALID || n == 0) {
        // An invalid reply resends the same frame after a rest without touching the retry count.
        // With MAX_INVALID at 3, the first two in a row are resent and the third fails the link.
        // Only a valid reply or a new run resets the count.
        ++m_invalidCount;
        if (m_invalidCount < MAX_INVALID) {
            m_log->WriteF(SOURCE, "Invalid RX command: %u, retrying: %d", unsigned(code),
                          int(m_invalidCount));
            Clock().Sleep(REST_MS);
            m_state = LINK_ST_SEND;
        } else {
            m_log->WriteF(SOURCE, "Invalid RX command: %u, Aborting", unsigned(code));
            Fail(MsgKind::COM_RX_FAILURE);
        }
        return;
    }
    m_invalidCount = 0;

    std::uint8_t flags = buffer[1];
    if ((flags & FLAG_ICT_ERROR) != 0) {
        Log("RX: - Modem ICT Error!");
        flags = static_cast<std::uint8_t>(flags & ~FLAG_ICT_ERROR);
    }
    if (code == REPLY_STATUS) {
        if (n == 2 && buffer[2] != m_reportedSignal) {
            auto msg = std::make_unique<CComMsg>(MsgKind::COM_SIGNAL_LEVEL);
            msg->LinkValue = buffer[2];
            PostToOwner(std::move(msg));
            m_reportedSignal = buffer[2];
        }
    } else {
        // Any other valid code is a report. The next frame must acknowledge it, and with holding
        // on, that waits for the owner's COM_REPORT_TAKEN in TakeInput.
        m_reportToAck = true;
        if (m_holdReports) {
            m_reportHeld = true;
            m_heldTick = Clock().Tick();
        }
        auto msg = std::make_unique<CComMsg>(MsgKind::COM_REPLY);
        // n counts the bytes after the code. The owner gets the code and all n bytes, with the ICT
        // bit cleared from the flags and Length counting the bytes after the flags; for example, n
        // 4 gives Length 3.
        std::copy(buffer, buffer + 1 + n, msg->Data.begin());
        msg->Data[1] = flags;
        msg->Length = static_cast<std::uint16_t>(n - 1);
        PostToOwner(std::move(msg));
    }
    if (flags != m_reportedFlags) {
        auto msg = std::make_unique<CComMsg>(MsgKind::COM_STATUS_FLAGS);
        msg->Data[0] = code;
        msg->Data[1] = flags;
        PostToOwner(std::move(msg));
        m_reportedFlags = flags;
    }
    bool failed = false;
    // A command reply without the accepted bit goes back through StepRetry like a timeout,
    // resending the same request and counting toward MAX_SENDS.
    if (m_acceptExpected && (flags & FLAG_ACCEPTED) == 0) {
        Log("RX: - TxAck Error!");
        failed = true;
    }
    m_acceptExpected = false;
    m_lastFlags = static_cast<std::uint8_t>(flags & ~FLAG_ACCEPTED);
    if (failed) {
        m_state = LINK_ST_RETRY;
    } else {
        m_current.reset();
        m_state = LINK_ST_IDLE;
    }
    Clock().Sleep(REST_MS);
}

void CTelComHandler::StepRetry() {
    ++m_retryCount;
    // With MAX_SENDS at 5, counts 1 to 4 resend, so a request goes out five times in all before it
    // is given up.
    if (m_retryCount < MAX_SENDS) {
        if (m_abortCount < MAX_ABORT_LOGS) {
            m_log->WriteF(SOURCE, "Reply Timeout, retrying: %d", int(m_retryCount));
        }
        m_state = LINK_ST_SEND;
        return;
    }
    if (m_abortCount < MAX_ABORT_LOGS) {
        Log("Reply Timeout, Aborting");
        ++m_abortCount;
    }
    m_current.reset();
    Post(MsgKind::COM_TIMEOUT);
    m_reportToAck = false;
    m_reportHeld = false;
    m_acceptExpected = false;
    m_reportedFlags = 0xFF;
    m_pauseStart = Clock().Tick();
    m_pauseMs = RESUME_PAUSE_MS;
    m_state = LINK_ST_IDLE;
}

void CTelComHandler::UpdateStatistics() {
    const std::uint32_t t = Clock().Tick() - m_sendTick;
    if (t > m_maxReplyTime) {
        m_maxReplyTime = t;
        m_log->WriteF(SOURCE, "MaxReplyTime updated, time: %u", t);
    }
    // The sum is tested in 64 bits so the test itself cannot wrap. For example, a sum of
    // 4294966000 plus 400 reaches the limit, so the counts restart, that reply is not averaged and
    // the maximum is kept.
    if (static_cast<std::uint64_t>(m_sumReplyTime) + t < STAT_SUM_LIMIT) {
        ++m_replyCount;
        m_sumReplyTime += t;
        m_avgReplyTime = m_sumReplyTime / m_replyCount;
    } else {
        m_log->WriteF(SOURCE,
                      "ReplyTime handling restarted, Max Reply Time: %u ms, Average Reply Time: %u ms",
                      m_maxReplyTime, m_avgReplyTime);
        m_replyCount = 0;
        m_sumReplyTime = 0;
        m_avgReplyTime = 0;
    }
}

void CTelComHandler::Post(std::uint16_t kind) {
    PostToOwner(std::make_unique<CComMsg>(kind));
}

void CTelComHandler::Log(const char* text) {
    if (m_log) {
        m_log->Write(SOURCE, text);
    }
}
