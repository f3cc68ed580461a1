/*
 * Runs the CPC exchange with a telephone as small state machines that advance one step per call,
 * each step being one request sent through the telephone handler and its reply judged. ReceiveMsg
 * asks for the telephone's identity, then its alarm code, then acknowledges the alarm and, for
 * alarms other than voice, sends the disconnect. The alarm record is held in m_alarm until it is
 * handed to the caller. SendDisconnect and SendTimeUpdate share SendAcknowledged, each with its
 * own state variable, and every machine uses m_retries. Finish returns the receive machine to idle
 * and drops an alarm not yet handed out.
 */
#include "CpcProtCom.h"

#include "CpcInfo.h"

#include <string>

namespace {

constexpr const char* RECEIVE_SOURCE = "CCpcProtCom::ReceiveMsg";
constexpr const char* DISCONNECT_SOURCE = "CCpcProtCom::SendDisconnect";
constexpr const char* TIME_UPDATE_SOURCE = "CCpcProtCom::SendTimeUpdate";

// A start timeout or exhausted retries in the handler both count as a negative report, which uses
// up one of this side's tries.
bool IsNegativeReport(std::uint16_t result) {
    return result == TELHND_SRRET_START_TIMEOUT || result == TELHND_SRRET_RETRIES_EXCEEDED;
}

} // namespace

CCpcProtCom::CCpcProtCom(const IClock& clock) : CProtCom(clock) {}

CCpcProtCom::~CCpcProtCom() = default;

std::uint16_t CCpcProtCom::SendRequest(std::uint16_t requestKind, std::unique_ptr<CTelHandlerMsg>& reply) {
    // Without a telephone handler every request fails as a communication error, which ends the
    // exchange.
    if (m_telHandler == nullptr) {
        return TELHND_SRRET_COM_ERROR;
    }
    return m_telHandler->SendReceive(TELHND_PROTOCOL_CPC, requestKind, reply);
}

bool CCpcProtCom::IsAckOk(const CTelHandlerMsg* reply) {
    // Only an acknowledgement whose value is 1 counts as positive. A missing reply or any other
    // value is treated as a Nack.
    return reply != nullptr && reply->MsgType == CTelHandlerMsg::MSGTYPE_ACK && reply->Value == 1;
}

std::uint16_t CCpcProtCom::Finish(std::uint16_t result) {
    // Both the state and the handed-out flag are cleared, so the next ReceiveMsg starts a fresh
    // exchange from idle.
    m_receiveState = CPCPROTCOM_RMST_IDLE;
    m_alarmHandedOut = false;
    // Whatever is still held here was not handed out: it is discarded with the failed exchange.
    m_alarm.reset();
    return result;
}

std::uint16_t CCpcProtCom::ReceiveNegative(const char* stateName) {
    LogF(RECEIVE_SOURCE, "%s: Error/Timeout", stateName);
    // With CPC_RETRIES at 2, the first negative report leaves 1 and the step is repeated on the
    // next call. The second leaves 0 and the exchange ends in a receive timeout.
    if (--m_retries <= 0) {
        return Finish(PROTCOM_RMRET_RECEIVE_TIMEOUT);
    }
    return PROTCOM_RMRET_BUSY;
}

std::uint16_t CCpcProtCom::ReceiveNotOk(std::uint16_t result, const char* stateName) {
    if (IsNegativeReport(result)) {
        return ReceiveNegative(stateName);
    }
    if (result == TELHND_SRRET_COM_ERROR) {
        return ReceiveComError(stateName);
    }
    // Any other handler result leaves the state and the retries untouched, so the same request is
    // sent again on the next call.
    return PROTCOM_RMRET_BUSY;
}

std::uint16_t CCpcProtCom::ReceiveComError(const char* stateName) {
    LogF(RECEIVE_SOURCE, "%s: TELHND_SRRET_COM_ERROR", stateName);
    // A communication error is not retried: the exchange ends at once.
    return Finish(PROTCOM_RMRET_COM_ERROR);
}

std::uint16_t CCpcProtCom::ReceiveMsg(std::unique_ptr<CTelHandlerMsg>& record) {
    switch (m_receiveState) {
    case CPCPROTCOM_RMST_IDLE:
        // The idle call only prepares; the first request goes out on the next call.
        m_retries = CPC_RETRIES;
        m_alarm.reset();
        m_receiveState = CPCPROTCOM_RMST_REQ_ID;
        return PROTCOM_RMRET_BUSY;
    case CPCPROTCOM_RMST_REQ_ID:
        return ReceiveReqId();
    case CPCPROTCOM_RMST_REQ_ALARMCODE:
        return ReceiveReqAlarmCode();
    case CPCPROTCOM_RMST_SEND_ALARM_ACK:
        return ReceiveSendAlarmAck(record);
    case CPCPROTCOM_RMST_SEND_DISCONNECT:
        return ReceiveSendDisconnect(record);
    default:
        // An unknown state ends the exchange as a receive error and returns to idle.
        return Finish(PROTCOM_RMRET_RECEIVE_ERROR);
    }
}

std::uint16_t CCpcProtCom::ReceiveReqId() {
    constexpr const char* STATE = "CPCPROTCOM_RMST_REQ_ID";
    std::unique_ptr<CTelHandlerMsg> reply;
    const std::uint16_t result = SendRequest(CPC_REQ_ID, reply);
    if (result == TELHND_SRRET_RECEIVE_OK) {
        LogF(RECEIVE_SOURCE, "%s: TELHND_SRRET_RECEIVE_OK", STATE);
        if (reply != nullptr && reply->MsgType == CTelHandlerMsg::MSGTYPE_MODELCODE) {
            m_modelCode = reply->Value;
            LogF(RECEIVE_SOURCE, "Model Code: %d", int(m_modelCode));
            // Each step that succeeds refills the retries, so every request gets its own two
            // tries.
            m_retries = CPC_RETRIES;
            m_receiveState = CPCPROTCOM_RMST_REQ_ALARMCODE;
            return PROTCOM_RMRET_BUSY;
        }
        Log(RECEIVE_SOURCE, "");
        return Finish(PROTCOM_RMRET_RECEIVE_ERROR);
    }
    return ReceiveNotOk(result, STATE);
}

std::uint16_t CCpcProtCom::ReceiveReqAlarmCode() {
    constexpr const char* STATE = "CPCPROTCOM_RMST_REQ_ALARMCODE";
    std::unique_ptr<CTelHandlerMsg> reply;
    const std::uint16_t result = SendRequest(CPC_REQ_ALARMCODE, reply);
    if (result == TELHND_SRRET_RECEIVE_OK) {
        LogF(RECEIVE_SOURCE, "%s: TELHND_SRRET_RECEIVE_OK", STATE);
        // A missing reply gets type NONE and falls into the unknown-type branch, so it is never
        // dereferenced.
        const std::uint8_t type =
            reply != nullptr ? reply->MsgType : std::uint8_t{CTelHandlerMsg::MSGTYPE_NONE};
        if (type == CTelHandlerMsg::MSGTYPE_VOICE) {
            LogF(RECEIVE_SOURCE, "MsgType: Voice, ID: %s", reply->ID.c_str());
            // The kind of acknowledgement follows from the alarm type and is sent by the next
            // state.
            m_ackKind = CPC_REQ_ACK_VOICE;
        } else if (type == CTelHandlerMsg::MSGTYPE_OPFAIL || type == CTelHandlerMsg::MSGTYPE_TESTALARM) {
            LogF(RECEIVE_SOURCE, "MsgType: %d, ID: %s, OfType: %d", int(type), reply->ID.c_str(),
                 int(reply->OfType));
            m_ackKind = CPC_REQ_ACK_OTHER;
        } else {
            Log(RECEIVE_SOURCE, "Unknown message type");
            return Finish(PROTCOM_RMRET_RECEIVE_ERROR);
        }
        m_alarm = std::move(reply);
        // The telephone's model code travels with its alarm.
        m_alarm->Value = m_modelCode;
        m_retries = CPC_RETRIES;
        m_receiveState = CPCPROTCOM_RMST_SEND_ALARM_ACK;
        return PROTCOM_RMRET_BUSY;
    }
    return ReceiveNotOk(result, STATE);
}

std::uint16_t CCpcProtCom::ReceiveSendAlarmAck(std::unique_ptr<CTelHandlerMsg>& record) {
    constexpr const char* STATE = "CPCPROTCOM_RMST_SEND_ALARM_ACK";
    std::unique_ptr<CTelHandlerMsg> reply;
    const std::uint16_t result = SendRequest(m_ackKind, reply);
    if (result == TELHND_SRRET_RECEIVE_OK) {
        LogF(RECEIVE_SOURCE, "%s: TELHND_SRRET_RECEIVE_OK", STATE);
        // Both a positive acknowledgement and a held alarm are needed; otherwise the exchange ends
        // as a receive error.
        if (IsAckOk(reply.get()) && m_alarm != nullptr) {
            // A voice alarm is handed out and the exchange ends here with no disconnect step. The
            // time-update countdown restarts from the full period.
            if (m_alarm->MsgType == CTelHandlerMsg::MSGTYPE_VOICE) {
                m_timeUpdateCountdown = TIME_UPDATE_PERIOD;
                Log(RECEIVE_SOURCE, "Ack OK, MessageType: Voice");
                record = std::move(m_alarm);
                return Finish(PROTCOM_RMRET_VOICE);
            }
            Log(RECEIVE_SOURCE, "Ack OK, MessageType: Battery/TestAlarm");
            m_retries = CPC_RETRIES;
            m_receiveState = CPCPROTCOM_RMST_SEND_DISCONNECT;
            // The telephone holds the alarm for delivered from now on: it goes to the intake
            // before the disconnect exchange, which takes over half a second.
            record = std::move(m_alarm);
            m_alarmHandedOut = true;
            return PROTCOM_RMRET_MESSAGE;
        }
        Log(RECEIVE_SOURCE, "Invalid message type or Nack");
        return Finish(PROTCOM_RMRET_RECEIVE_ERROR);
    }
    return ReceiveNotOk(result, STATE);
}

// The telephone answered "Ack OK" to the acknowledgement before this step: it holds the alarm for
// delivered and will not call again. However the disconnect goes, the alarm is handed out and the
// call ends as after a good exchange.
std::uint16_t CCpcProtCom::ReceiveSendDisconnect(std::unique_ptr<CTelHandlerMsg>& record) {
    constexpr const char* STATE = "CPCPROTCOM_RMST_SEND_DISCONNECT";
    std::unique_ptr<CTelHandlerMsg> reply;
    const std::uint16_t result = SendRequest(CPC_REQ_DISCONNECT, reply);
    bool confirmed = false;
    if (result == TELHND_SRRET_RECEIVE_OK) {
        LogF(RECEIVE_SOURCE, "%s: TELHND_SRRET_RECEIVE_OK", STATE);
        confirmed = IsAckOk(reply.get());
        Log(RECEIVE_SOURCE, confirmed ? "Ack OK" : "Invalid message type or Nack");
    } else if (IsNegativeReport(result)) {
        LogF(RECEIVE_SOURCE, "%s: Error/Timeout", STATE);
        if (--m_retries > 0) {
            return PROTCOM_RMRET_BUSY;
        }
    } else if (result == TELHND_SRRET_COM_ERROR) {
        LogF(RECEIVE_SOURCE, "%s: TELHND_SRRET_COM_ERROR", STATE);
    } else {
        return PROTCOM_RMRET_BUSY;
    }
    // Reached only when the step is over: after a reply, after the last negative report, or on a
    // com error. The error result is kept for an exchange with no alarm, neither held nor already
    // handed out.
    if (m_alarm == nullptr && !m_alarmHandedOut) {
        return Finish(PROTCOM_RMRET_RECEIVE_ERROR);
    }
    if (!confirmed) {
        Log(RECEIVE_SOURCE, "Disconnect not confirmed; the acknowledged alarm was handed out");
    }
    record = std::move(m_alarm);
    // The result is DONE whether the disconnect was confirmed, refused, or ran out of retries.
    return Finish(PROTCOM_RMRET_DONE);
}

// SendDisconnect and SendTimeUpdate are one machine with different requests, texts and states.
// Their result codes share the same numbers.
static_assert(PROTCOM_SDRET_BUSY == PROTCOM_STRET_BUSY && PROTCOM_SDRET_DONE == PROTCOM_STRET_DONE &&
              PROTCOM_SDRET_RECEIVE_ERROR == PROTCOM_STRET_RECEIVE_ERROR &&
              PROTCOM_SDRET_RECEIVE_TIMEOUT == PROTCOM_STRET_RECEIVE_TIMEOUT &&
              PROTCOM_SDRET_COM_ERROR == PROTCOM_STRET_COM_ERROR);

std::uint16_t CCpcProtCom::SendAcknowledged(std::int32_t& state, std::uint16_t requestKind,
                                            const char* source, const char* stateName) {
    // State 0 is idle. The first call only arms the machine and refills the retries; the request
    // is sent from the next call on.
    if (state == 0) {
        m_retries = CPC_RETRIES;
        state = 1;
        return PROTCOM_SDRET_BUSY;
    }
    std::unique_ptr<CTelHandlerMsg> reply;
    const std::uint16_t result = SendRequest(requestKind, reply);
    // Results other than those handled below keep the machine busy and resend on the next call
    // without using up a try.
    std::uint16_t done = PROTCOM_SDRET_BUSY;
    if (result == TELHND_SRRET_RECEIVE_OK) {
        if (IsAckOk(reply.get())) {
            LogF(source, "%s: TELHND_SRRET_RECEIVE_OK - Ack OK", stateName);
            done = PROTCOM_SDRET_DONE;
        } else {
            LogF(source, "%s: TELHND_SRRET_RECEIVE_OK - Nack", stateName);
            done = PROTCOM_SDRET_RECEIVE_ERROR;
        }
    } else if (IsNegativeReport(result)) {
        LogF(source, "%s: Error/Timeout", stateName);
        if (--m_retries <= 0) {
            done = PROTCOM_SDRET_RECEIVE_TIMEOUT;
        }
    } else if (result == TELHND_SRRET_COM_ERROR) {
        LogF(source, "%s: TELHND_SRRET_COM_ERROR", stateName);
        done = PROTCOM_SDRET_COM_ERROR;
    }
    if (done != PROTCOM_SDRET_BUSY) {
        // Any final result returns the machine to idle, so the next call starts a fresh request.
        state = 0;
    }
    return done;
}

std::uint16_t CCpcProtCom::SendDisconnect() {
    return SendAcknowledged(m_disconnectState, CPC_REQ_DISCONNECT, DISCONNECT_SOURCE, "CPCPROTCOM_SDST_SEND");
}

std::uint16_t CCpcProtCom::SendTimeUpdate() {
    return SendAcknowledged(m_timeUpdateState, CPC_REQ_TIME_UPDATE, TIME_UPDATE_SOURCE,
                            "CPCPROTCOM_STST_SEND");
}

std::uint16_t CCpcProtCom::IsTimeUpdateDue(std::uint16_t /*remainingSeconds*/) {
    std::uint16_t due = 0;
    // The argument plays no part; only the call count decides. The countdown starts at 0, so the
    // first call is due and leaves 169. Another 169 calls bring it back to 0, and the 171st call
    // overall is due again, so updates come every 170 calls.
    if (m_timeUpdateCountdown <= 0) {
        m_timeUpdateCountdown = TIME_UPDATE_PERIOD;
        due = 1;
    }
    --m_timeUpdateCountdown;
    return due;
}
