/*
 * Holds the state of one alarm's dialog: the texts, colours and button states a view draws. It is
 * filled once from the alarm record and then changed by the operator's buttons, by call events and
 * by status changes from the list. Every change goes to the list's view through Changed until the
 * dialog is closed. In voice-call mode the dialog follows the telephone call through OnCallEvent,
 * alerts while the phone should be picked up, and tells the list once, through EndCall, when the
 * call ends. Acknowledging, finishing and closing go back to the list.
 */
#include "AlarmDialog.h"

#include "AlarmList.h"
#include "Translate.h"

#include <cstdio>

using Text::Tr;

namespace {

// Maps the alarm type to the translation tag of the title. A type outside 1 to 11 gives no tag and
// so an empty title.
const char* TitleTag(int type) {
    switch (type) {
    case 1:
        return "IDS_EVENTMSGDLG_MSG_8";
    case 2:
        return "IDS_EVENTMSGDLG_MSG_9";
    case 3:
        return "IDS_EVENTMSGDLG_MSG_10";
    case 4:
        return "IDS_EVENTMSGDLG_MSG_11";
    case 5:
        return "IDS_EVENTMSGDLG_MSG_12";
    case 6:
        return "IDS_EVENTMSGDLG_MSG_13";
    case 7:
        return "IDS_EVENTMSGDLG_MSG_14";
    case 8:
        return "IDS_EVENTMSGDLG_MSG_15";
    case 9:
        return "IDS_EVENTMSGDLG_MSG_16";
    case 10:
        return "IDS_EVENTMSGDLG_MSG_17";
    case 11:
        return "IDS_EVENTMSGDLG_MSG_18";
    default:
        return nullptr;
    }
}

// The same for the alarm source: 1 to 4 have a tag, any other value gives an empty source text.
const char* SourceTag(int source) {
    switch (source) {
    case 1:
        return "IDS_EVENTMSGDLG_MSG_19";
    case 2:
        return "IDS_EVENTMSGDLG_MSG_20";
    case 3:
        return "IDS_EVENTMSGDLG_MSG_21";
    case 4:
        return "IDS_EVENTMSGDLG_MSG_22";
    default:
        return nullptr;
    }
}

// Unlike the two maps above, an unknown operating-failure kind still gets a text, the catch-all
// tag of the default branch.
const char* OpFailTag(int kind) {
    switch (kind) {
    case 1:
        return "IDS_EVENTMSGDLG_MSG_25";
    case 2:
        return "IDS_EVENTMSGDLG_MSG_26";
    case 3:
        return "IDS_EVENTMSGDLG_MSG_27";
    case 4:
        return "IDS_EVENTMSGDLG_MSG_28";
    case 5:
        return "IDS_EVENTMSGDLG_MSG_29";
    case 6:
        return "IDS_EVENTMSGDLG_MSG_37";
    case 7:
        return "IDS_EVENTMSGDLG_MSG_38";
    default:
        return "IDS_EVENTMSGDLG_MSG_30";
    }
}

// Keeps Tr from being called with a null tag.
std::string TagOrEmpty(const char* tag) {
    return tag != nullptr ? Tr(tag) : std::string();
}

} // namespace

// m_status starts equal to m_filledStatus but changes with SetStatus. m_filledStatus keeps the
// record's status, which decides the times and operator lines shown.
CAlarmDialog::CAlarmDialog(CAlarmList& list, const CAlarmInfoMsg& alarm, EMode mode,
                           const std::string& typeText, bool alertEnabled)
    : m_list(list), m_mode(mode), m_key(alarm.PrimaryKey), m_status(alarm.AlarmStatus),
      m_source(alarm.AlarmSource), m_objectFound(alarm.ObjectFound), m_alertEnabled(alertEnabled),
      m_alarmType(alarm.AlarmType), m_opFailType(alarm.OpFailType), m_truncated(alarm.Text.Truncated()),
      m_notes(alarm.Notes), m_ackOperator(alarm.AckOperator), m_execOperator(alarm.ExecOperator),
      m_filledStatus(alarm.AlarmStatus) {
    // Test alarms get a blue title bar; every other type gets red.
    m_titleBackground = alarm.AlarmType == CAlarmInfoMsg::ALARMTYPE_TEST ? Colours::Blue : Colours::Red;
    m_idCode = alarm.IdCode;
    m_idInfo = alarm.IdInfo;
    m_dateText = alarm.AlarmTime.Format("%y-%m-%d");
    m_timeText = alarm.AlarmTime.Format("%H:%M:%S");
    // The record is const, so its text is copied in order to rewind and read it. Each line is cut
    // to CMsgText::MAX_CHARS and ends in CRLF.
    CMsgText lines = alarm.Text;
    lines.RewindRead();
    for (int i = 0, n = lines.GetLineCount(); i < n; ++i) {
        m_alarmLines += lines.GetLine(CMsgText::MAX_CHARS) + "\r\n";
    }
    // The acknowledgement time is filled from acknowledged on, the finish time only for finished.
    // Other records leave both empty.
    if (m_filledStatus == CAlarmInfoMsg::ALARMSTATUS_ACKNOWLEDGED ||
        m_filledStatus == CAlarmInfoMsg::ALARMSTATUS_FINISHED) {
        m_ackTime = alarm.AckTime.Format("%y-%m-%d  %H:%M:%S");
    }
    if (m_filledStatus == CAlarmInfoMsg::ALARMSTATUS_FINISHED) {
        m_finishTime = alarm.ExecTime.Format("%y-%m-%d  %H:%M:%S");
    }
    // A voice call starts with Ignore enabled, Silent enabled only when alerting is allowed, and
    // the blink timer running.
    if (m_mode == EMode::VoiceCall) {
        m_ignoreEnabled = true;
        m_silentEnabled = m_alertEnabled;
        m_timerRunning = true;
    }
    SetTexts(typeText);
}

void CAlarmDialog::SetTexts(const std::string& typeText) {
    m_caption = Tr("IDC_EVENTMSG_CAPTION");
    m_title = TagOrEmpty(TitleTag(m_alarmType));
    m_sourceText = TagOrEmpty(SourceTag(m_source));
    // The message text runs in this order: the type line, the kind for an operating failure, the
    // alarm lines, a note when the text was truncated, and the notes after a blank line.
    std::string text = typeText + "\r\n";
    if (m_alarmType == CAlarmInfoMsg::ALARMTYPE_OPFAIL) {
        text += Tr("IDS_EVENTMSGDLG_MSG_24") + Tr(OpFailTag(m_opFailType)) + "\r\n";
    }
    text += m_alarmLines;
    if (m_truncated) {
        text += Tr("IDS_EVENTMSGDLG_MSG_31") + "\r\n";
    }
    if (!m_notes.empty()) {
        text += "\r\n" + Tr("IDS_EVENTMSGDLG_MSG_32") + "\r\n" + m_notes + "\r\n";
    }
    m_messageText = std::move(text);
    // Who handled the alarm, as the record it was filled from says.
    if (m_filledStatus == CAlarmInfoMsg::ALARMSTATUS_ACKNOWLEDGED) {
        m_ackLine = Tr("IDS_EVENTMSGDLG_MSG_33") + m_ackOperator;
    } else if (m_filledStatus == CAlarmInfoMsg::ALARMSTATUS_FINISHED) {
        m_ackLine = Tr("IDS_EVENTMSGDLG_MSG_34") + m_ackOperator;
        m_finishLine = Tr("IDS_EVENTMSGDLG_MSG_35") + m_execOperator;
    }
    m_objectButtonText = Tr(m_objectFound ? "IDS_EVENTMSGDLG_MSG_7" : "IDC_EVENTMSG_ADD_EDIT_OBJECTINFO");
    // ApplyStatus runs last so that the status line and button texts are translated along with the
    // rest.
    ApplyStatus();
}

void CAlarmDialog::Retranslate(const std::string& typeText) {
    SetTexts(typeText);
    m_escalationLine = EscalationText(m_escalated);
    // The voice text is rebuilt only when one is shown. A dialog that never had one, or whose
    // panel CallTakenOver cleared, keeps it empty.
    switch (m_voiceText.empty() ? 0 : m_lastState) {
    case CALL_PICK_UP_PHONE:
        m_voiceText = Tr("IDS_EVENTMSGDLG_PICK_UP_PHONE");
        break;
    case CALL_IN_PROGRESS:
        m_voiceText = Tr("IDS_EVENTMSGDLG_CALL_IN_PROGRESS");
        break;
    case CALL_FINISHED:
        m_voiceText = Tr("IDS_EVENTMSGDLG_CALL_FINISHED");
        break;
    case CALL_ABORTED:
        m_voiceText = Tr("IDS_EVENTMSGDLG_CALL_ABORTED");
        break;
    case CALL_TIMEOUT:
        m_voiceText = Tr("IDS_EVENTMSGDLG_CALL_TIMEOUT");
        break;
    default:
        break;
    }
    Changed();
}

CAlarmDialog::SObjectRequest CAlarmDialog::ObjectRequest() const {
    if (!m_objectFound) {
        return {EObjectAction::AddObject, m_idCode};
    }
    // Caller-ID alarms open the object by phone number when the list is set to use it, otherwise
    // by id code. The id code is passed in every case.
    if (m_source == CAlarmInfoMsg::ALARMSOURCE_CALLER_ID && m_list.UseCidPhoneNumber()) {
        return {EObjectAction::OpenByPhone, m_idCode};
    }
    return {EObjectAction::OpenByIdCode, m_idCode};
}

void CAlarmDialog::ApplyStatus() {
    // The close button reads Ignore unless the finished or info status replaces it below.
    m_closeButtonText = Tr("IDC_EVENTMSG_ALARM_IGNORE");
    switch (m_status) {
    case CAlarmInfoMsg::ALARMSTATUS_NEW:
        m_statusLine = Tr("IDS_EVENTMSGDLG_MSG_1");
        m_statusText = Colours::White;
        m_statusBackground = Colours::Red;
        break;
    case CAlarmInfoMsg::ALARMSTATUS_ACKNOWLEDGED:
        m_statusLine = Tr("IDS_EVENTMSGDLG_MSG_2");
        m_statusText = Colours::Black;
        m_statusBackground = Colours::Yellow;
        break;
    case CAlarmInfoMsg::ALARMSTATUS_FINISHED:
        m_statusLine = Tr("IDS_EVENTMSGDLG_MSG_3");
        m_statusText = Colours::Black;
        m_statusBackground = Colours::Green;
        m_closeButtonText = Tr("IDS_EVENTMSGDLG_MSG_4");
        break;
    case CAlarmInfoMsg::ALARMSTATUS_INFO:
        m_statusLine = Tr("IDS_EVENTMSGDLG_MSG_5");
        m_statusText = Colours::White;
        m_statusBackground = Colours::Blue;
        m_closeButtonText = Tr("IDS_EVENTMSGDLG_MSG_6");
        break;
    // An unknown status shows no status line, in black on white.
    default:
        m_statusLine.clear();
        m_statusText = Colours::Black;
        m_statusBackground = Colours::White;
        break;
    }
}

void CAlarmDialog::SetStatus(int status) {
    m_status = status;
    ApplyStatus();
    Changed();
}

void CAlarmDialog::SetVoicePanel(const char* tag, SColour background) {
    m_voiceText = Tr(tag);
    m_voiceBackground = background;
}

void CAlarmDialog::OnCallEvent(std::uint16_t state, std::uint16_t secondsLeft) {
    if (m_mode != EMode::VoiceCall) {
        return;
    }
    m_list.AlarmView().RaiseDialog(*this);
    // Panel, sound and button changes happen only on a change of state, so a repeated event only
    // brings the dialog forward and refreshes the time left.
    if (state != m_lastState) {
        switch (state) {
        case CALL_PICK_UP_PHONE:
            SetVoicePanel("IDS_EVENTMSGDLG_PICK_UP_PHONE", Colours::Red);
            m_alerting = true;
            // The alert sounds only when alerting is allowed and the operator has not pressed
            // Silent.
            if (m_alertEnabled && !m_silenced) {
                m_list.AlarmView().PlayAlertSound();
            }
            break;
        case CALL_IN_PROGRESS:
            SetVoicePanel("IDS_EVENTMSGDLG_CALL_IN_PROGRESS", Colours::Green);
            m_silentEnabled = false;
            m_ignoreEnabled = false;
            m_timerRunning = false;
            m_alerting = false;
            m_blinkCounter = 0;
            break;
        case CALL_FINISHED:
            SetVoicePanel("IDS_EVENTMSGDLG_CALL_FINISHED", Colours::Blue);
            m_timerRunning = false;
            m_alerting = false;
            m_blinkCounter = 0;
            // Finished and aborted calls end with skipForwarding true and a timeout with false.
            // The flag goes to the list's VoiceDialogFinished.
            EndCall(true);
            break;
        case CALL_ABORTED:
            SetVoicePanel("IDS_EVENTMSGDLG_CALL_ABORTED", Colours::Purple);
            m_timerRunning = false;
            m_alerting = false;
            m_blinkCounter = 0;
            m_silentEnabled = false;
            m_ignoreEnabled = false;
            EndCall(true);
            break;
        case CALL_TIMEOUT:
            SetVoicePanel("IDS_EVENTMSGDLG_CALL_TIMEOUT", Colours::Teal);
            m_timerRunning = false;
            m_alerting = false;
            m_blinkCounter = 0;
            m_silentEnabled = false;
            m_ignoreEnabled = false;
            EndCall(false);
            break;
        default:
            break;
        }
    }
    m_lastState = state;
    char left[16];
    // The seconds are shown as minutes and seconds, so 125 becomes 02:05.
    std::snprintf(left, sizeof left, "%02d:%02d", secondsLeft / 60, secondsLeft % 60);
    m_timeLeft = left;
    Changed();
}

void CAlarmDialog::EndCall(bool skipForwarding) {
    // The list is told once per call, whichever way the call ends.
    if (!m_callEnded) {
        m_callEnded = true;
        m_list.VoiceDialogFinished(*this, skipForwarding);
    }
}

void CAlarmDialog::CallTakenOver() {
    // The list has already decided the old alarm's forwarding; this dialog only stops alerting and
    // shows that it follows no call any more.
    m_callEnded = true;
    m_timerRunning = false;
    m_alerting = false;
    m_blinkCounter = 0;
    m_silentEnabled = false;
    m_ignoreEnabled = false;
    m_voiceText.clear();
    m_voiceBackground = Colours::Grey;
    m_timeLeft.clear();
    Changed();
}

void CAlarmDialog::CallLost() {
    // Acts only for a voice dialog whose call has not ended. The call is shown as aborted and
    // reported with skipForwarding true.
    if (m_mode != EMode::VoiceCall || m_callEnded) {
        return;
    }
    SetVoicePanel("IDS_EVENTMSGDLG_CALL_ABORTED", Colours::Purple);
    m_lastState = CALL_ABORTED;
    m_timerRunning = false;
    m_alerting = false;
    m_blinkCounter = 0;
    m_silentEnabled = false;
    m_ignoreEnabled = false;
    m_timeLeft.clear();
    EndCall(true);
    Changed();
}

void CAlarmDialog::OnBlinkTimer() {
    if (!m_timerRunning) {
        return;
    }
    if (m_alerting) {
        // While alerting, the counter cycles 0 to 9 on each tick; otherwise it stays at 0.
        m_blinkCounter = (m_blinkCounter + 1) % 10;
    } else {
        m_blinkCounter = 0;
    }
    Changed();
}

void CAlarmDialog::OnSilent() {
    m_silenced = true;
    m_silentEnabled = false;
    Changed();
}

void CAlarmDialog::OnIgnore() {
    // Ignore only asks the list to end the call; the dialog stays open.
    if (m_mode == EMode::VoiceCall) {
        m_list.SendVoiceCallEnd(*this);
    }
}

void CAlarmDialog::OnAcknowledge() {
    // The status goes to the list before the close. In voice mode the operator may still refuse
    // the close, leaving the dialog open with the new status.
    m_list.SetAlarmStatus(*this, CAlarmInfoMsg::ALARMSTATUS_ACKNOWLEDGED);
    OnClose();
}

void CAlarmDialog::OnFinish() {
    m_list.SetAlarmStatus(*this, CAlarmInfoMsg::ALARMSTATUS_FINISHED);
    OnClose();
}

bool CAlarmDialog::OnClose() {
    // Closing twice does nothing more and reports success.
    if (m_closed) {
        return true;
    }
    if (m_mode == EMode::VoiceCall) {
        const auto answer = m_list.FrontEnd().MessageBox(
            Tr("IDS_EVENTMSGDLG_MSG_36"), IFrontEnd::EButtons::OkCancel, IFrontEnd::EIcon::Warning, 0);
        // Cancel keeps the dialog and the call; false tells the caller the close did not happen.
        if (answer != IFrontEnd::EResult::Ok) {
            return false;
        }
        m_list.SendVoiceCallEnd(*this);
        EndCall(true);
    }
    m_closed = true;
    m_timerRunning = false;
    m_list.DialogClosed(*this);
    return true;
}

void CAlarmDialog::Dismiss() {
    // Unlike OnClose, this asks no confirmation and neither ends the call nor tells the list that
    // the call ended.
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_timerRunning = false;
    m_list.DialogClosed(*this);
}

void CAlarmDialog::Changed() {
    // Once closed, changes are no longer sent to the view.
    if (!m_closed) {
        m_list.AlarmView().DialogChanged(*this);
    }
}

void CAlarmDialog::SetEscalated(int rounds) {
    m_escalated = rounds;
    m_escalationLine = EscalationText(rounds);
}

std::string CAlarmDialog::EscalationText(int rounds) {
    // Zero or fewer rounds give no line and one round has its own text. More rounds go into a
    // format as their number, so 3 rounds become the text 3.
    if (rounds <= 0) {
        return {};
    }
    return rounds == 1 ? Text::Tr("IDS_ALARMDIALOG_ESCALATED_ONE")
                       : Text::TrF("IDS_ESCALATION_DIALOG_LINE", std::to_string(rounds).c_str());
}
