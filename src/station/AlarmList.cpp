/*
 * Keeps the alarm list's rows and turns the database's alarm replies into rows, pop-up dialogs and
 * relay state. Rows with key 0 are alarms the log does not hold: the list keeps its own record of
 * each in m_unstored under a local id, and dialogs of such alarms are tied to that id in
 * m_unstoredDialogs. Status changes go out as edit requests and are applied to the rows and open
 * dialogs at once; each request is queued in m_pendingEdits, and the edit replies are matched to
 * that queue in order. m_dialogs owns every dialog, m_voiceDialog points at the one that follows
 * the current voice call, and closed dialogs are freed only by ForgetClosedDialogs at the next
 * event.
 */
#include "AlarmList.h"

#include "AlarmInfoReqMsg.h"
#include "DbResults.h"
#include "MsgKinds.h"
#include "TelHandlerMsg.h"
#include "Translate.h"

#include <algorithm>
#include <iterator>

using Text::Tr;

namespace {

// Index of the front end's pane that shows the progress texts of a fill and a sort.
constexpr int MESSAGE_PANE = 0;

// Maps an alarm type to the translation tag of its list text; any type not listed gets the default
// tag. ALARMTYPE_P100 never gets here from TypeText.
const char* TypeTag(int type) {
    switch (type) {
    case 2:
        return "IDS_MAINVIEW_MSG_16";
    case 3:
        return "IDS_MAINVIEW_MSG_17";
    case 4:
        return "IDS_MAINVIEW_MSG_19";
    case 5:
        return "IDS_MAINVIEW_MSG_21";
    case 6:
        return "IDS_MAINVIEW_MSG_20";
    case 7:
        return "IDS_MAINVIEW_MSG_22";
    case 8:
        return "IDS_MAINVIEW_MSG_23";
    case 9:
        return "IDS_MAINVIEW_MSG_24";
    case 10:
        return "IDS_MAINVIEW_MSG_25";
    case 11:
        return "IDS_MAINVIEW_MSG_18";
    case CAlarmInfoMsg::ALARMTYPE_STATION_FAULT:
        return "IDS_FAULTWATCH_TYPE";
    default:
        return "IDS_MAINVIEW_MSG_26";
    }
}

// The list's own copy of an alarm whose storage failed: the record exists nowhere else.
std::unique_ptr<CAlarmInfoMsg> CopyOf(const CAlarmInfoMsg& a) {
    // Copies field by field, so a field added to CAlarmInfoMsg is lost from unstored alarms unless
    // it is added here too.
    auto copy = std::make_unique<CAlarmInfoMsg>(a.Kind, a.Status);
    copy->PrimaryKey = a.PrimaryKey;
    copy->IdCode = a.IdCode;
    copy->AlarmSource = a.AlarmSource;
    copy->AlarmType = a.AlarmType;
    copy->IdInfo = a.IdInfo;
    copy->OpFailType = a.OpFailType;
    copy->Text = a.Text;
    copy->AlarmStatus = a.AlarmStatus;
    copy->AlarmTime = a.AlarmTime;
    copy->AckTime = a.AckTime;
    copy->ExecTime = a.ExecTime;
    copy->AckOperator = a.AckOperator;
    copy->ExecOperator = a.ExecOperator;
    copy->Address = a.Address;
    copy->MailRecipients = a.MailRecipients;
    copy->SmsRecipients = a.SmsRecipients;
    copy->PopUpEnabled = a.PopUpEnabled;
    copy->ObjectFound = a.ObjectFound;
    copy->Notes = a.Notes;
    copy->SpoolKey = a.SpoolKey;
    return copy;
}

} // namespace

// Reads the status back from the row's text, the only place a row keeps it: "  3" gives 3, while
// "Undef" or any other text gives 0.
int SAlarmRow::Status() const {
    if (statusText.size() == 3 && statusText[0] == ' ' && statusText[1] == ' ' && statusText[2] >= '1' &&
        statusText[2] <= '4') {
        return statusText[2] - '0';
    }
    return 0;
}

// Columns 1 to 4 are type, ID code, ID info and time; 0 and any other number give the status text.
// Sort compares these strings.
const std::string& SAlarmRow::Column(int column) const {
    switch (column) {
    case 1:
        return typeText;
    case 2:
        return idCode;
    case 3:
        return idInfo;
    case 4:
        return timeText;
    default:
        return statusText;
    }
}

CAlarmList::CAlarmList(IAlarmListHost& host, IFrontEnd& frontEnd, IAlarmView& view)
    : m_host(host), m_frontEnd(frontEnd), m_view(view) {
    // Loaded here so that GetAlarmTypeText has texts before any folder has been read.
    m_typeTexts.LoadDefaults();
}

CAlarmList::~CAlarmList() = default;

void CAlarmList::LoadAlarmTypeTexts(const std::string& folder) {
    // Goes back to the defaults before the folder is read, as the constructor does.
    m_typeTexts.LoadDefaults();
    m_typeTexts.LoadAlarmTypeTexts(folder);
}

// Two spaces and the digit, so that SAlarmRow::Status can parse it: 2 gives "  2", while 0 or 5
// give "Undef".
std::string CAlarmList::StatusText(int status) {
    if (status >= 1 && status <= 4) {
        return std::string("  ") + static_cast<char>('0' + status);
    }
    return "Undef";
}

// P100 is shown as it stands in every language; every other type goes through its translation tag.
std::string CAlarmList::TypeText(int alarmType) {
    if (alarmType == CAlarmInfoMsg::ALARMTYPE_P100) {
        return "P100";
    }
    return Tr(TypeTag(alarmType));
}

// The key is set first because the Stored() checks below read the row.
SAlarmRow CAlarmList::MakeRow(const CAlarmInfoMsg& alarm) const {
    SAlarmRow row;
    row.key = alarm.PrimaryKey;
    row.alarmType = alarm.AlarmType;
    row.statusText = StatusText(alarm.AlarmStatus);
    row.typeText = TypeText(alarm.AlarmType);
    row.idCode = alarm.IdCode;
    // Shown for what it is: not in the log, so gone at a restart and not found by a search.
    row.idInfo = row.Stored() ? alarm.IdInfo : Tr("IDS_MAINVIEW_MSG_36") + " " + alarm.IdInfo;
    // Year first and zero-padded, so the string order of this column is the time order within one
    // century.
    row.timeText = alarm.AlarmTime.Format("%y-%m-%d     %H:%M:%S");
    // Only a stored alarm can have escalation rounds in the host; an unstored one shows 0.
    row.escalated = row.Stored() ? m_host.EscalationRounds(row.key) : 0;
    return row;
}

void CAlarmList::ForgetClosedDialogs() {
    // Freeing a dialog here, never inside its own handler, keeps the dialog that called
    // DialogClosed alive until that call returns. DialogClosed has already cleared the raw
    // pointers to it.
    std::erase_if(m_dialogs, [](const std::unique_ptr<CAlarmDialog>& d) { return d->Closed(); });
}

// Dispatches a database reply by its status code. Every branch first drops the closed dialogs.
void CAlarmList::OnAlarmReply(MsgPtr reply) {
    ForgetClosedDialogs();
    if (!reply) {
        return;
    }
    auto* db = dynamic_cast<CDatabaseMsg*>(reply.get());
    if (db == nullptr) {
        return;
    }
    const std::uint16_t code = db->Status;
    // Edit replies carry no key, so they are matched to m_pendingEdits first in, first out. This
    // relies on the replies coming back in the order the edits were sent. A success pops the
    // oldest entry; EditFailed pops it on failure.
    if (code == AlarmResult::EDIT_CHANGED || code == AlarmResult::EDIT_NOT_FOUND ||
        code == AlarmResult::EDIT_ERROR) {
        if (code != AlarmResult::EDIT_CHANGED) {
            EditFailed(code);
        } else if (!m_pendingEdits.empty()) {
            m_pendingEdits.erase(m_pendingEdits.begin());
        }
        return;
    }
    // A nonzero key marks an empty answer to View's search by key. A zero key marks an empty list,
    // which drops only the stored rows, because the unstored ones are in no log.
    if (code == AlarmResult::FIND_NONE) {
        const auto* empty = dynamic_cast<const CAlarmInfoMsg*>(db);
        if (empty != nullptr && empty->PrimaryKey != 0) {
            // A View of an alarm deleted or purged since the list was filled: the rest of the list
            // and the relays stand as they were.
            m_frontEnd.MessageBox(Tr("IDS_MAINVIEW_MSG_35"), IFrontEnd::EButtons::Ok,
                                  IFrontEnd::EIcon::Information, 0);
            return;
        }
        std::erase_if(m_rows, [](const SAlarmRow& row) { return row.Stored(); });
        UpdateRelays();
        m_view.ListChanged();
        return;
    }
    // A reply that yields no alarm record here is ignored.
    auto alarm = MsgCast<CAlarmInfoMsg>(reply);
    if (!alarm) {
        return;
    }
    switch (code) {
    case AlarmResult::NEW_ALARM:
        NewAlarm(std::move(alarm));
        break;
    case AlarmResult::FIND_BY_KEY:
        OpenDialog(*alarm, CAlarmDialog::EMode::Viewing);
        break;
    case AlarmResult::FIND_LIST:
        Fill(std::move(alarm));
        break;
    case AlarmResult::SPOOL_WRITTEN:
        SpoolWritten(*alarm);
        break;
    case AlarmResult::SPOOL_KEPT:
        ShowKept(*alarm);
        break;
    default:
        break;
    }
}

// Asks for at most MaxAlarmlistItems alarms whose status is in the filter mask. The answer comes
// back later through OnAlarmReply.
void CAlarmList::Refresh() {
    auto request =
        std::make_unique<CAlarmInfoReqMsg>(MsgKind::DB_ALARM_FIND, CAlarmInfoReqMsg::FIND_BY_STATUS);
    request->ReplyKind = MsgKind::UI_ALARM_RECORD;
    request->MaxCount = m_host.Settings().MaxAlarmlistItems;
    request->StatusMask = m_filterMask;
    m_host.DbRequest(std::move(request));
}

// Rebuilds the rows from a reply chain. The chain owns its records; only rows made from them are
// kept.
void CAlarmList::Fill(std::unique_ptr<CAlarmInfoMsg> chain) {
    m_view.SetWaitCursor(true);
    m_frontEnd.SetPaneText(MESSAGE_PANE, Tr("IDS_MAINVIEW_MSG_29"));
    // The selection is kept by key across the rebuild, and only for the first selected row. If
    // that row is unstored its key is 0, and the whole selection is lost.
    const std::uint32_t selectedKey = FirstSelectedKey();
    // Alarms that could not be stored are not in the log: the list keeps them, whatever the filter.
    std::vector<SAlarmRow> unstored;
    std::copy_if(m_rows.begin(), m_rows.end(), std::back_inserter(unstored),
                 [](const SAlarmRow& row) { return !row.Stored(); });
    m_rows.clear();
    for (const CAlarmInfoMsg* record = chain.get(); record != nullptr; record = record->NextRecord()) {
        m_rows.push_back(MakeRow(*record));
    }
    // Unstored rows are appended, and the sort below puts them in place.
    m_rows.insert(m_rows.end(), unstored.begin(), unstored.end());
    Sort();
    if (selectedKey != 0) {
        SelectKey(selectedKey);
    }
    m_frontEnd.SetPaneText(MESSAGE_PANE, Tr("IDS_MAINVIEW_MSG_30"));
    m_view.SetWaitCursor(false);
    UpdateRelays();
    m_view.ListChanged();
}

// Sorts the rows by the current column, framed by two pane texts.
void CAlarmList::Sort() {
    m_frontEnd.SetPaneText(MESSAGE_PANE, Tr("IDS_MAINVIEW_MSG_31"));
    const int column = m_sortColumn;
    // Each column keeps its own direction, so a return to an earlier column sorts it the way it
    // last went.
    const bool descending = m_descending[static_cast<std::size_t>(column)];
    // Byte by byte, case-sensitive; equal rows keep their order.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const SAlarmRow& a, const SAlarmRow& b) {
        const int c = a.Column(column).compare(b.Column(column));
        // With descending set, row "  3" goes before "  1"; strict comparison keeps the sort's
        // ordering rule.
        return descending ? c > 0 : c < 0;
    });
    m_frontEnd.SetPaneText(MESSAGE_PANE, Tr("IDS_MAINVIEW_MSG_32"));
}

// Each call on a column flips its direction, so sorting twice by the same column ends in the
// direction it started in.
void CAlarmList::SortByColumn(int column) {
    if (column < 0 || column >= COLUMN_COUNT) {
        return;
    }
    m_sortColumn = column;
    m_descending[static_cast<std::size_t>(column)] = !m_descending[static_cast<std::size_t>(column)];
    // Rows carry their selection through the sort, so a multi-selection survives it whole.
    Sort();
    m_view.ListChanged();
}

void CAlarmList::SpoolWritten(const CAlarmInfoMsg& written) {
    // Alarms kept on this PC while the server was away are in the log now: their unstored rows
    // give way to the stored ones of the refresh, what the operator did to them meanwhile goes to
    // the log, and their open dialogs go on by the new key.
    for (const CAlarmInfoMsg* a = &written; a != nullptr; a = a->NextRecord()) {
        // An unstored alarm is matched to a written one by ID code, type and alarm time, since it
        // has no key to match by.
        auto same = [a](const SUnstored& u) {
            return u.alarm->IdCode == a->IdCode && u.alarm->AlarmType == a->AlarmType &&
                   u.alarm->AlarmTime == a->AlarmTime;
        };
        const auto it = std::find_if(m_unstored.begin(), m_unstored.end(), same);
        // A record with no unstored match, or one still without a key, is left alone.
        if (it == m_unstored.end() || a->PrimaryKey == 0) {
            continue;
        }
        const CAlarmInfoMsg& kept = *it->alarm;
        // The edit is sent only when the operator raised the status locally, for example
        // acknowledged a kept alarm that the log still holds as New. The pending edit remembers
        // the log's status so that a failure can go back to it.
        if (kept.AlarmStatus > a->AlarmStatus) {
            m_pendingEdits.push_back({a->PrimaryKey, a->IdCode, a->AlarmStatus});
            auto edit = std::make_unique<CAlarmInfoMsg>(MsgKind::DB_ALARM_EDIT);
            edit->ReplyKind = MsgKind::UI_ALARM_RECORD;
            edit->PrimaryKey = a->PrimaryKey;
            edit->AlarmStatus = kept.AlarmStatus;
            edit->AckTime = kept.AckTime;
            edit->AckOperator = kept.AckOperator;
            edit->ExecTime = kept.ExecTime;
            edit->ExecOperator = kept.ExecOperator;
            m_host.DbRequest(std::move(edit));
        }
        // Dialogs are rekeyed before their map entries are erased. Without the erase, a later
        // status change would still look the dialog up as unstored.
        const std::uint32_t localId = it->localId;
        for (const auto& [dialog, id] : m_unstoredDialogs) {
            if (id == localId) {
                dialog->SetKey(a->PrimaryKey);
            }
        }
        std::erase_if(m_unstoredDialogs, [localId](const auto& entry) { return entry.second == localId; });
        m_unstored.erase(it);
        std::erase_if(m_rows, [localId](const SAlarmRow& row) { return !row.Stored() && row.localId == localId; });
    }
    // One refresh for the whole chain brings in the stored rows that replace the erased ones.
    Refresh();
}

void CAlarmList::ShowKept(const CAlarmInfoMsg& kept) {
    // Alarms an earlier run kept on this PC are not in the log yet: listed, and counted for the
    // relays, as the unstored alarms they are, without a new pop-up or beep.
    for (const CAlarmInfoMsg* a = &kept; a != nullptr; a = a->NextRecord()) {
        const std::uint32_t spoolKey = a->SpoolKey;
        // A spool key of 0 cannot be matched again, and an alarm already listed under its spool
        // key is not added twice when a later reply repeats it.
        if (spoolKey == 0 ||
            std::any_of(m_unstored.begin(), m_unstored.end(),
                        [spoolKey](const SUnstored& u) { return u.alarm->SpoolKey == spoolKey; })) {
            continue;
        }
        SAlarmRow row = MakeRow(*a);
        row.localId = m_nextLocalId++;
        m_unstored.push_back({row.localId, CopyOf(*a)});
        m_rows.push_back(std::move(row));
    }
    Sort();
    UpdateRelays();
    m_view.ListChanged();
}

// Handles a new alarm from the log or the spool: a row, a relay update, and perhaps a pop-up and a
// beep.
void CAlarmList::NewAlarm(std::unique_ptr<CAlarmInfoMsg> alarm) {
    SAlarmRow row = MakeRow(*alarm);
    // An alarm that could not be stored gets a local id and the list's own copy, since it exists
    // nowhere else.
    if (!row.Stored()) {
        row.localId = m_nextLocalId++;
        m_unstored.push_back({row.localId, CopyOf(*alarm)});
    }
    const std::uint32_t localId = row.localId;
    m_rows.insert(m_rows.begin(), std::move(row));
    UpdateRelays();
    Sort();
    m_view.ListChanged();
    const auto& settings = m_host.Settings();
    // The list may grow past its limit by 10 before it is trimmed by a refresh: with a maximum of
    // 100, the 111th row triggers one.
    if (static_cast<int>(m_rows.size()) > settings.MaxAlarmlistItems + 10) {
        Refresh();
    }

    // Test, end-of-alarm, maintenance and redirected voice alarms never pop up. A voice alarm pops
    // up in voice-call mode only while voice calls are enabled; otherwise it falls through to the
    // pop-up rule of the other types.
    switch (alarm->AlarmType) {
    case CAlarmInfoMsg::ALARMTYPE_TEST:
    case CAlarmInfoMsg::ALARMTYPE_END_OF_ALARM:
    case CAlarmInfoMsg::ALARMTYPE_MAINTENANCE:
    case CAlarmInfoMsg::ALARMTYPE_VOICE_REDIRECTED:
        break;
    case CAlarmInfoMsg::ALARMTYPE_VOICE:
        if (settings.VoiceCallEnabled != 0) {
            m_view.RaiseMainWindow();
            if (m_voiceDialog != nullptr) {
                // Done before OpenDialog, which makes the new dialog the one that receives call
                // events.
                TakeOverVoiceCall();
            }
            OpenDialog(*alarm, CAlarmDialog::EMode::VoiceCall, localId);
            // The alarm is moved only on this path, which breaks at once; the default path below
            // still reads it.
            m_voiceAlarm = std::move(alarm);
            break;
        }
        [[fallthrough]];
    default:
        if (settings.AlarmPopUpEnabled == 0) {
            break;
        }
        // A pop-up is skipped only for a known object whose pop-up is off; an alarm from an
        // unknown object always pops up.
        if (alarm->ObjectFound && !alarm->PopUpEnabled) {
            break;
        }
        m_view.RaiseMainWindow();
        OpenDialog(*alarm, CAlarmDialog::EMode::Viewing, localId);
        break;
    }
    // Every new alarm beeps, including the types that never pop up.
    m_frontEnd.Beep(IFrontEnd::EBeep::Default);
}

// Callers check that m_voiceDialog is not null before calling.
void CAlarmList::TakeOverVoiceCall() {
    // The line carries one call at a time: a new voice alarm means the registered call is over
    // although its end never came. Its events now belong to the new call, so the old outcome is
    // decided here: forwarded, unless the operator finished the alarm.
    CAlarmDialog* previous = m_voiceDialog;
    const std::unique_ptr<CAlarmInfoMsg> previousAlarm = std::move(m_voiceAlarm);
    m_voiceDialog = nullptr;
    if (previousAlarm && previous->Status() != CAlarmInfoMsg::ALARMSTATUS_FINISHED) {
        m_host.ForwardAlarm(*previousAlarm);
    }
    previous->CallTakenOver();
}

// Creates a dialog that m_dialogs owns, and shows it. A nonzero localId ties the dialog to an
// unstored alarm, so that status changes and a later key reach it.
void CAlarmList::OpenDialog(const CAlarmInfoMsg& alarm, CAlarmDialog::EMode mode, std::uint32_t localId) {
    auto dialog =
        std::make_unique<CAlarmDialog>(*this, alarm, mode, m_typeTexts.GetAlarmTypeText(alarm.AlarmType),
                                       m_host.Settings().VoiceCallAlertEnabled != 0);
    CAlarmDialog& ref = *dialog;
    // Opened again later, the dialog of an escalated alarm still says how far it went.
    if (alarm.PrimaryKey != 0) {
        ref.SetEscalated(m_host.EscalationRounds(alarm.PrimaryKey));
    }
    m_dialogs.push_back(std::move(dialog));
    if (mode == CAlarmDialog::EMode::VoiceCall) {
        // Only a voice-call dialog takes the call slot; a Viewing dialog leaves it as it is.
        m_voiceDialog = &ref;
    }
    if (localId != 0) {
        m_unstoredDialogs.emplace_back(&ref, localId);
    }
    m_view.DialogOpened(ref);
}

// Records the escalation round on the alarm's rows and on its open dialog, or opens a dialog for
// it, and beeps.
void CAlarmList::Escalated(const CAlarmInfoMsg& alarm, int round) {
    ForgetClosedDialogs();
    for (SAlarmRow& row : m_rows) {
        if (row.Stored() && row.key == alarm.PrimaryKey) {
            row.escalated = round;
        }
    }
    m_view.ListChanged();
    const auto open = std::find_if(m_dialogs.begin(), m_dialogs.end(), [&](const std::unique_ptr<CAlarmDialog>& d) {
        return d->Key() == alarm.PrimaryKey && !d->Closed();
    });
    if (open != m_dialogs.end()) {
        (*open)->SetEscalated(round);
        m_view.DialogChanged(**open);
    } else {
        // OpenDialog has already asked the host for the rounds; the round given here is written
        // over them.
        OpenDialog(alarm, CAlarmDialog::EMode::Viewing);
        m_dialogs.back()->SetEscalated(round);
        m_view.DialogChanged(*m_dialogs.back());
    }
    m_frontEnd.Beep(IFrontEnd::EBeep::Exclamation);
}

// Only the dialog registered for the current call gets its events; with none registered they are
// dropped.
void CAlarmList::OnCallEvent(std::uint16_t state, std::uint16_t secondsLeft) {
    ForgetClosedDialogs();
    if (m_voiceDialog != nullptr) {
        m_voiceDialog->OnCallEvent(state, secondsLeft);
    }
}

// Returns 0 when no row is selected, and also when the first selected row is unstored.
std::uint32_t CAlarmList::FirstSelectedKey() const {
    for (const auto& row : m_rows) {
        if (row.selected) {
            return row.key;
        }
    }
    return 0;
}

// Selects exactly the rows with that key. With key 0 it would select every unstored row, which is
// why Fill skips it.
void CAlarmList::SelectKey(std::uint32_t key) {
    for (auto& row : m_rows) {
        row.selected = row.key == key;
    }
}

void CAlarmList::Select(std::size_t row, bool selected) {
    if (row < m_rows.size()) {
        m_rows[row].selected = selected;
    }
}

void CAlarmList::SelectOnly(std::size_t row) {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        m_rows[i].selected = i == row;
    }
}

// Opens only the first selected row. A stored alarm is searched for by key and opens when
// FIND_BY_KEY comes back.
void CAlarmList::View() {
    const auto row =
        std::find_if(m_rows.begin(), m_rows.end(), [](const SAlarmRow& r) { return r.selected; });
    if (row == m_rows.end()) {
        m_frontEnd.Beep(IFrontEnd::EBeep::Default);
        return;
    }
    if (!row->Stored()) {
        // Not in the log: shown from the list's own record, never searched by key 0.
        const CAlarmInfoMsg* alarm = UnstoredAlarm(row->localId);
        if (alarm == nullptr) {
            m_frontEnd.Beep(IFrontEnd::EBeep::Default);
            return;
        }
        OpenDialog(*alarm, CAlarmDialog::EMode::Viewing, row->localId);
        return;
    }
    const std::uint32_t key = row->key;
    auto request = std::make_unique<CAlarmInfoReqMsg>(MsgKind::DB_ALARM_FIND, CAlarmInfoReqMsg::FIND_BY_KEY);
    request->ReplyKind = MsgKind::UI_ALARM_RECORD;
    request->PrimaryKey = key;
    m_host.DbRequest(std::move(request));
}

void CAlarmList::DeleteSelected() {
    // The alarms the operator confirms are those selected when asked: a refresh while the question
    // is open rebuilds the rows and their selection.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> targets; // key, or 0 and the local id
    for (const auto& row : m_rows) {
        if (row.selected) {
            targets.emplace_back(row.key, row.localId);
        }
    }
    if (targets.empty()) {
        m_frontEnd.Beep(IFrontEnd::EBeep::Default);
        return;
    }
    if (m_frontEnd.MessageBox(Tr("IDS_MAINVIEW_MSG_27"), IFrontEnd::EButtons::YesNo,
                              IFrontEnd::EIcon::Warning, 0) != IFrontEnd::EResult::Yes) {
        return;
    }
    for (const auto& [key, localId] : targets) {
        if (key == 0) {
            // Only the list holds it: the operator's delete removes it here, no request by key 0.
            const std::uint32_t id = localId;
            std::erase_if(m_unstored, [id](const SUnstored& u) { return u.localId == id; });
            std::erase_if(m_rows, [id](const SAlarmRow& row) { return !row.Stored() && row.localId == id; });
            continue;
        }
        auto request =
            std::make_unique<CAlarmInfoReqMsg>(MsgKind::DB_ALARM_DELETE, CAlarmInfoReqMsg::DELETE_BY_KEY);
        request->ReplyKind = MsgKind::UI_ALARM_RECORD;
        request->PrimaryKey = key;
        m_host.DbRequest(std::move(request));
        const std::uint32_t k = key;
        // The row goes at once, before the delete's reply arrives.
        std::erase_if(m_rows, [k](const SAlarmRow& row) { return row.key == k; });
    }
    UpdateRelays();
    m_view.ListChanged();
}

// Only the four bits 0 to 3 are taken. Each call flips one: a mask of 0b0001 with bit 2 becomes
// 0b0101. The list then refills.
void CAlarmList::ToggleFilter(int bit) {
    if (bit < 0 || bit > 3) {
        return;
    }
    m_filterMask = static_cast<std::uint8_t>(m_filterMask ^ (1u << bit));
    Refresh();
}

// Changes the status of every selected row. Each row's current status comes from its text, so an
// "Undef" row counts as 0 and any new status is above it.
void CAlarmList::SetStatusOfSelection(int newStatus) {
    if (std::none_of(m_rows.begin(), m_rows.end(), [](const SAlarmRow& r) { return r.selected; })) {
        m_frontEnd.Beep(IFrontEnd::EBeep::Default);
        return;
    }
    struct STarget {
        std::uint32_t key;
        std::uint32_t localId;
        int status;
    };
    std::vector<STarget> targets;
    for (const auto& row : m_rows) {
        if (row.selected) {
            targets.push_back({row.key, row.localId, row.Status()});
        }
    }
    for (const STarget& t : targets) {
        if (t.key != 0) {
            ChangeStatus(t.key, t.status, newStatus);
        } else {
            ChangeUnstoredStatus(t.localId, t.status, newStatus);
        }
    }
    UpdateRelays();
    m_view.ListChanged();
}

// An unstored alarm's current status is taken from the list's record when it still has one, and
// from the dialog otherwise.
void CAlarmList::SetAlarmStatus(const CAlarmDialog& dialog, int newStatus) {
    if (dialog.Key() != 0) {
        SetAlarmStatus(dialog.Key(), newStatus);
        return;
    }
    const std::uint32_t localId = UnstoredIdOf(dialog);
    const CAlarmInfoMsg* alarm = UnstoredAlarm(localId);
    ChangeUnstoredStatus(localId, alarm != nullptr ? alarm->AlarmStatus : dialog.Status(), newStatus);
    UpdateRelays();
    m_view.ListChanged();
}

// The current status comes from the alarm's row, or else from a dialog. When neither has it, it
// stays 0 and any change goes through.
void CAlarmList::SetAlarmStatus(std::uint32_t key, int newStatus) {
    if (key == 0) {
        return; // which of the alarms that are not stored is unknown here
    }
    int current = 0;
    bool inList = false;
    for (const auto& row : m_rows) {
        if (row.key == key) {
            current = row.Status();
            inList = true;
        }
    }
    if (!inList) {
        // The alarm may have been trimmed from the list; its dialog still knows its status.
        for (const auto& d : m_dialogs) {
            if (d->Key() == key) {
                current = d->Status();
            }
        }
    }
    ChangeStatus(key, current, newStatus);
    UpdateRelays();
    m_view.ListChanged();
}

// Acknowledging stamps the ack time and operator; finishing stamps the exec fields. Finishing
// straight from New stamps both, so a finished alarm always has an acknowledger.
void CAlarmList::StampStatus(CAlarmInfoMsg& alarm, int currentStatus, int newStatus) const {
    const std::string op = m_host.CurrentOperator();
    const CDateTime now = CDateTime::FromLocal(m_host.Clock().Now());
    alarm.AlarmStatus = static_cast<std::uint8_t>(newStatus);
    if (newStatus == CAlarmInfoMsg::ALARMSTATUS_ACKNOWLEDGED ||
        (newStatus == CAlarmInfoMsg::ALARMSTATUS_FINISHED &&
         currentStatus == CAlarmInfoMsg::ALARMSTATUS_NEW)) {
        alarm.AckTime = now;
        alarm.AckOperator = op;
    }
    if (newStatus == CAlarmInfoMsg::ALARMSTATUS_FINISHED) {
        alarm.ExecTime = now;
        alarm.ExecOperator = op;
    }
}

// Sends one status edit to the log and applies it at once to the rows and the open dialogs;
// EditFailed undoes it.
void CAlarmList::ChangeStatus(std::uint32_t key, int currentStatus, int newStatus) {
    // A status is never lowered, and an Info alarm is never changed. Key 0 is no row of the log.
    if (currentStatus >= newStatus || key == 0) {
        return;
    }
    std::string idCode;
    for (const auto& row : m_rows) {
        if (row.key == key) {
            idCode = row.idCode;
        }
    }
    // The ID code is kept only for the failure message. A dialog supplies it when the row has been
    // trimmed.
    for (const auto& d : m_dialogs) {
        if (idCode.empty() && d->Key() == key) {
            idCode = d->IdCode();
        }
    }
    // Queued before the request is sent, in the order the replies are matched in.
    m_pendingEdits.push_back({key, idCode, currentStatus});
    auto edit = std::make_unique<CAlarmInfoMsg>(MsgKind::DB_ALARM_EDIT);
    edit->ReplyKind = MsgKind::UI_ALARM_RECORD;
    edit->PrimaryKey = key;
    StampStatus(*edit, currentStatus, newStatus);
    m_host.DbRequest(std::move(edit));
    m_view.AlarmStatusChanged(key, newStatus);
    for (auto& row : m_rows) {
        if (row.key == key) {
            row.statusText = StatusText(newStatus);
        }
    }
    for (const auto& d : m_dialogs) {
        if (d->Key() == key && !d->Closed()) {
            d->SetStatus(newStatus);
        }
    }
}

// The same rule as ChangeStatus: a status only rises, and local id 0 names no alarm.
void CAlarmList::ChangeUnstoredStatus(std::uint32_t localId, int currentStatus, int newStatus) {
    if (currentStatus >= newStatus || localId == 0) {
        return;
    }
    // There is no row of the log to edit: the change goes to the list's record and, for an alarm
    // kept in the spool, to the spool with it, so that a restart keeps it too.
    if (CAlarmInfoMsg* alarm = UnstoredAlarm(localId)) {
        StampStatus(*alarm, currentStatus, newStatus);
        if (alarm->SpoolKey != 0) {
            // The spool record is named by its spool key, since the alarm has no key in the log.
            auto edit = std::make_unique<CAlarmInfoMsg>(MsgKind::DB_ALARM_EDIT);
            edit->SpoolKey = alarm->SpoolKey;
            edit->IdCode = alarm->IdCode;
            edit->AlarmStatus = alarm->AlarmStatus;
            edit->AckTime = alarm->AckTime;
            edit->AckOperator = alarm->AckOperator;
            edit->ExecTime = alarm->ExecTime;
            edit->ExecOperator = alarm->ExecOperator;
            m_host.DbRequest(std::move(edit));
        }
    }
    for (auto& row : m_rows) {
        if (!row.Stored() && row.localId == localId) {
            row.statusText = StatusText(newStatus);
        }
    }
    for (const auto& [dialog, id] : m_unstoredDialogs) {
        if (id == localId && !dialog->Closed()) {
            dialog->SetStatus(newStatus);
        }
    }
}

// Finds the list's record of an unstored alarm; returns null when no alarm has that local id.
CAlarmInfoMsg* CAlarmList::UnstoredAlarm(std::uint32_t localId) const {
    for (const SUnstored& u : m_unstored) {
        if (u.localId == localId) {
            return u.alarm.get();
        }
    }
    return nullptr;
}

std::uint32_t CAlarmList::UnstoredIdOf(const CAlarmDialog& dialog) const {
    for (const auto& [d, id] : m_unstoredDialogs) {
        if (d == &dialog) {
            return id;
        }
    }
    return 0;
}

// Pops the oldest pending edit. With an empty queue or a zero previous status nothing is rolled
// back, and the message gets an empty ID code.
void CAlarmList::EditFailed(std::uint16_t code) {
    SPendingEdit edit{0, {}, 0};
    if (!m_pendingEdits.empty()) {
        edit = m_pendingEdits.front();
        m_pendingEdits.erase(m_pendingEdits.begin());
    }
    // The row and the dialogs go back to what the log holds; the refresh confirms it.
    if (edit.key != 0 && edit.previousStatus != 0) {
        for (auto& row : m_rows) {
            if (row.key == edit.key) {
                row.statusText = StatusText(edit.previousStatus);
            }
        }
        for (const auto& d : m_dialogs) {
            if (d->Key() == edit.key && !d->Closed()) {
                d->SetStatus(edit.previousStatus);
            }
        }
        m_view.AlarmStatusChanged(edit.key, edit.previousStatus);
    }
    UpdateRelays();
    m_view.ListChanged();
    Refresh();
    // EDIT_NOT_FOUND has its own message; any other failure code gets the general one.
    const char* tag = code == AlarmResult::EDIT_NOT_FOUND ? "IDS_MAINVIEW_MSG_37" : "IDS_MAINVIEW_MSG_38";
    m_frontEnd.MessageBox(Text::TrF(tag, edit.idCode.c_str()), IFrontEnd::EButtons::Ok,
                          IFrontEnd::EIcon::Error, 0);
}

// Ends the current voice call as lost, then sets the relays again.
void CAlarmList::TelephoneLost() {
    ForgetClosedDialogs();
    if (m_voiceDialog != nullptr) {
        m_voiceDialog->CallLost();
    }
    UpdateRelays();
}

// Relay 0 shows whether any voice alarm is New and relay 1 whether any other alarm is, sent as two
// messages on each call.
void CAlarmList::UpdateRelays() {
    if (m_host.Settings().ExtRelayCtrl == 0) {
        return;
    }
    // The relays follow the New alarms of the log. The rows show all of them only while the New
    // filter is on and the list is not trimmed; otherwise the log is asked.
    std::size_t stored = 0;
    for (const auto& row : m_rows) {
        stored += row.Stored() ? 1 : 0;
    }
    // For example, with a maximum of 100 and the New filter on, 40 stored rows are all there is,
    // so the rows suffice. At 100 stored rows the list may be trimmed and the log is asked.
    const bool rowsHoldAllNew =
        (m_filterMask & CAlarmInfoReqMsg::MASK_NEW) != 0 &&
        stored < static_cast<std::size_t>(std::max<int>(m_host.Settings().MaxAlarmlistItems, 0));
    bool newVoice = false;
    bool newOther = false;
    // When the log answers, only the unstored rows are added to its result; when it does not,
    // every row is counted.
    const bool askedLog = !rowsHoldAllNew && m_host.NewAlarmsInLog(newVoice, newOther);
    for (const auto& row : m_rows) {
        if (askedLog && row.Stored()) {
            continue;
        }
        if (row.Status() == CAlarmInfoMsg::ALARMSTATUS_NEW) {
            (row.alarmType == CAlarmInfoMsg::ALARMTYPE_VOICE ? newVoice : newOther) = true;
        }
    }
    for (std::uint16_t relay = 0; relay < 2; ++relay) {
        auto msg = std::make_unique<CTelHandlerMsg>(MsgKind::TEL_SET_RELAY);
        msg->RelayNo = relay;
        msg->Flag = (relay == 0 ? newVoice : newOther) ? 1 : 0;
        m_host.SendToTelephone(std::move(msg));
    }
}

// Flips unattended mode and tells the telephone side. The notice is shown only when the mode is
// switched on.
void CAlarmList::ToggleUnattended() {
    if (!m_unattended) {
        m_frontEnd.MessageBox(Tr("IDS_MAINVIEW_MSG_33") + Tr("IDS_MAINVIEW_MSG_34"), IFrontEnd::EButtons::Ok,
                              IFrontEnd::EIcon::None, 0);
        m_unattended = true;
    } else {
        m_unattended = false;
    }
    auto msg = std::make_unique<CTelHandlerMsg>(MsgKind::TEL_UNATTENDED_MODE);
    msg->Flag = m_unattended ? 1 : 0;
    m_host.SendToTelephone(std::move(msg));
    m_view.ListChanged();
    Refresh();
}

void CAlarmList::ArmRefreshTimer() {
    const auto& s = m_host.Settings();
    // The interval is in seconds, with a floor of 1: 30 gives 30000 ms. A period of 0 means
    // auto-refresh is off.
    m_refreshPeriodMs = s.AlarmListAutRefreshEnabled != 0
                            ? static_cast<std::uint32_t>(std::max<int>(s.AlarmListRefreshInterval, 1)) * 1000u
                            : 0u;
    Refresh();
}

// Only the registered voice dialog can end the call's forwarding; a stale dialog is ignored. The
// voice alarm is forwarded unless the dialog asks to skip it.
void CAlarmList::VoiceDialogFinished(CAlarmDialog& dialog, bool skipForwarding) {
    if (&dialog != m_voiceDialog) {
        return;
    }
    if (!skipForwarding && m_voiceAlarm) {
        m_host.ForwardAlarm(*m_voiceAlarm);
    }
    m_voiceAlarm.reset();
    m_voiceDialog = nullptr;
}

// An older dialog whose call was taken over cannot abort the call that now holds the line.
void CAlarmList::SendVoiceCallEnd(const CAlarmDialog& from) {
    if (&from != m_voiceDialog) {
        return;
    }
    m_host.SendToTelephone(std::make_unique<CTelHandlerMsg>(MsgKind::TEL_ABORT_VOICE_CALL));
}

// Unlinks a closing dialog from the voice slot and from the unstored map. The view is told first,
// while the dialog is still whole.
void CAlarmList::DialogClosed(CAlarmDialog& dialog) {
    m_view.DialogClosing(dialog);
    std::erase_if(m_unstoredDialogs, [&dialog](const auto& entry) { return entry.first == &dialog; });
    if (&dialog == m_voiceDialog) {
        m_voiceDialog = nullptr;
        m_voiceAlarm.reset();
    }
    // The dialog object is freed at the next event, not under its own feet.
}

// Stored rows keep their ID info; only the unstored rows' prefixed ID info is rebuilt in the new
// language.
void CAlarmList::Retranslate(const std::string& folder) {
    LoadAlarmTypeTexts(folder);
    for (SAlarmRow& row : m_rows) {
        row.typeText = TypeText(row.alarmType);
        if (!row.Stored()) {
            if (const CAlarmInfoMsg* alarm = UnstoredAlarm(row.localId)) {
                row.idInfo = Tr("IDS_MAINVIEW_MSG_36") + " " + alarm->IdInfo;
            }
        }
    }
    ForgetClosedDialogs();
    // Each open dialog gets its type text of the new language from the list's table.
    for (const auto& dialog : m_dialogs) {
        dialog->Retranslate(m_typeTexts.GetAlarmTypeText(dialog->AlarmType()));
    }
    m_view.ListChanged();
}

// Widths come in column order (status, type, ID code, ID info, time) and are saved with all other
// settings.
void CAlarmList::Close(const std::array<std::int32_t, COLUMN_COUNT>& columnWidths) {
    auto& s = m_host.Settings();
    s.ColumnWidthStatus = columnWidths[0];
    s.ColumnWidthType = columnWidths[1];
    s.ColumnWidthIdCode = columnWidths[2];
    s.ColumnWidthIdInfo = columnWidths[3];
    s.ColumnWidthDateTime = columnWidths[4];
    s.SaveAll();
}
