/*
 * Exercises CAlarmList and the CAlarmDialog windows it opens, using fakes in place of its
 * surroundings. CHost records each database request, telephone message and forwarded alarm key,
 * and answers the log query. CView counts list changes and alert sounds and keeps the dialogs it
 * is shown. CAnsweringFrontEnd records message boxes and beeps and returns queued answers. Each
 * test plays database replies into OnAlarmReply and call states into OnCallEvent, then checks the
 * recorded traffic, rows, relay states and dialog texts. SetUp must run before the list is used,
 * because it installs the kTexts translator and a temporary settings folder.
 */
#include "AlarmList.h"
#include "AlarmInfoReqMsg.h"
#include "DbResults.h"
#include "MsgKinds.h"
#include "RecordingFrontEnd.h"
#include "TelHandlerMsg.h"
#include "TempDir.h"
#include "Translate.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>

namespace {

// English texts of the tags these tests look at.
const std::map<std::string, std::string> kTexts = {
    {"IDS_MAINVIEW_MSG_17", "Voice"},
    {"IDS_MAINVIEW_MSG_20", "Test"},
    {"IDS_MAINVIEW_MSG_27", "Delete Alarm Info?"},
    {"IDS_EVENTMSGDLG_MSG_13", "TEST SUCCESSFUL"},
    {"IDS_EVENTMSGDLG_MSG_11", "OPERATIONAL FAILURE ALARM"},
    {"IDS_EVENTMSGDLG_MSG_24", "Alarm Type:"},
    {"IDS_EVENTMSGDLG_MSG_26", "Battery Info"},
    {"IDS_EVENTMSGDLG_MSG_33", "Acknowledged by:"},
    {"IDS_EVENTMSGDLG_MSG_34", "Acknowledged by:"},
    {"IDS_EVENTMSGDLG_MSG_35", "Finished by:"},
    {"IDS_EVENTMSGDLG_MSG_3", "Status: Finished"},
    {"IDS_EVENTMSGDLG_PICK_UP_PHONE", "PICK UP PHONE"},
    {"IDS_EVENTMSGDLG_CALL_TIMEOUT", "CALL TIMEOUT"},
    {"IDS_MAINVIEW_MSG_35", "The alarm is no longer in the alarm log."},
    {"IDS_MAINVIEW_MSG_36", "NOT STORED:"},
    {"IDS_MAINVIEW_MSG_38", "Not saved: '%s'"},
};

// Fake host. Every outgoing message is kept in order, so a test can clear a vector and then count
// exactly what a single call sent.
struct CHost : IAlarmListHost {
    std::vector<MsgPtr> requests;
    std::vector<MsgPtr> telephone;
    // Only primary keys are kept, so the tests compare forwarded alarms by key.
    std::vector<std::uint32_t> forwarded;
    CSettings settings;
    CFakeClock clock;

    void DbRequest(MsgPtr request) override { requests.push_back(std::move(request)); }
    void SendToTelephone(MsgPtr msg) override { telephone.push_back(std::move(msg)); }
    void ForwardAlarm(const CAlarmInfoMsg& alarm) override { forwarded.push_back(alarm.PrimaryKey); }
    // A fixed operator name, so acknowledge and finish edits can be checked for "Eva".
    std::string CurrentOperator() const override { return "Eva"; }
    CSettings& Settings() override { return settings; }
    const IClock& Clock() const override { return clock; }
    // What the log says about its New alarms: -1 while it cannot be asked.
    int logVoice = -1, logOther = -1;
    // Answers the list's question about New alarms in the log. For example, logVoice 1 and
    // logOther 0 give voice true, other false and return true. A negative logVoice returns false
    // with both outputs false, whatever logOther holds.
    bool NewAlarmsInLog(bool& voice, bool& other) override {
        voice = logVoice == 1;
        other = logOther == 1;
        return logVoice >= 0;
    }

    // The relay states of the last two relay requests.
    std::pair<int, int> Relays() const {
        // -1 marks a relay that got no request, so a pair of (-1, -1) means nothing was sent. Each
        // later request for the same relay overwrites the earlier one.
        int r[2] = {-1, -1};
        for (const auto& m : telephone) {
            if (m->Kind == MsgKind::TEL_SET_RELAY) {
                auto* t = static_cast<CTelHandlerMsg*>(m.get());
                // RelayNo indexes a two-element array, so this fake only accepts relays 0 and 1.
                // In the tests below, relay 0 follows New voice alarms and relay 1 follows other
                // New alarms.
                r[t->RelayNo] = t->Flag;
            }
        }
        return {r[0], r[1]};
    }
};

// Fake view that counts list changes and alert sounds and keeps the dialogs it is shown.
struct CView : IAlarmView {
    int listChanges = 0;
    int alerts = 0;
    // Pointers that the view does not own. A dialog can be freed once it is closed, so a test uses
    // these only while the dialog is still open.
    std::vector<CAlarmDialog*> opened;
    void ListChanged() override { ++listChanges; }
    void DialogOpened(CAlarmDialog& d) override { opened.push_back(&d); }
    void PlayAlertSound() override { ++alerts; }
};

// Builds one alarm record with a given key. For key 7, IdCode becomes "10000007" and the time
// becomes 2024-03-05 07:04:07, which is what the row test expects.
std::unique_ptr<CAlarmInfoMsg> Alarm(std::uint32_t key, int type, int status, std::uint16_t code) {
    auto a = std::make_unique<CAlarmInfoMsg>(MsgKind::UI_ALARM_RECORD, code);
    a->PrimaryKey = key;
    a->AlarmType = static_cast<std::uint8_t>(type);
    a->AlarmStatus = static_cast<std::uint8_t>(status);
    a->AlarmSource = CAlarmInfoMsg::ALARMSOURCE_TEL;
    a->IdCode = std::to_string(10000000 + key);
    // Seconds are taken as key % 60, so they stay within 0..59 and records with small keys get
    // different times.
    a->AlarmTime = CDateTime::FromLocal(2024, 3, 5, 7, 4, static_cast<int>(key % 60));
    return a;
}

// Runs `during` while the next question is open, as the event loop of a message box would.
struct CAnsweringFrontEnd : CRecordingFrontEnd {
    // Set by a test to run once while the next question is open.
    std::function<void()> during;
    EResult MessageBox(const std::string& text, EButtons buttons, EIcon icon, int defaultButton) override {
        if (during) {
            // The callback is cleared before it runs. A question asked from inside the callback
            // therefore does not run it again.
            std::exchange(during, {})();
        }
        // After the callback, the base class records the box and gives back the queued answer.
        return CRecordingFrontEnd::MessageBox(text, buttons, icon, defaultButton);
    }
};

// Fixture whose members are built in declaration order, so the list is created after the host,
// front end and view it is given. The list is also destroyed before them.
class AlarmListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Known tags map to their English texts and any other tag comes back unchanged. That is
        // why IDS_EVENTMSGDLG_MSG_32 shows up literally in one expected dialog text.
        Text::SetTranslator([](const std::string& tag) {
            auto it = kTexts.find(tag);
            return it != kTexts.end() ? it->second : tag;
        });
        // The settings folder is chosen and entered before Load, so settings are read from and
        // written to the temporary folder. ClosingStoresTheColumnWidths depends on this.
        dir.UseAsSettingsFolder();
        dir.Enter();
        host.settings.Load();
        // External relay control is on by default, so relay requests reach the telephone unless a
        // test turns it off.
        host.settings.ExtRelayCtrl = 1;
    }
    // Sets an empty translator, so later tests do not inherit kTexts.
    void TearDown() override { Text::SetTranslator({}); }

    // Answers the last list request with `count` alarms of the given status.
    void FillWith(int count, int status = 3) {
        // head owns the chain, while tail is a plain pointer to the last record so the next one
        // can be appended through its Next.
        std::unique_ptr<CAlarmInfoMsg> head;
        CAlarmInfoMsg* tail = nullptr;
        for (int i = 1; i <= count; ++i) {
            auto a = Alarm(static_cast<std::uint32_t>(i), 1, status, AlarmResult::FIND_LIST);
            // The raw pointer is taken before the move, because moving empties the local
            // unique_ptr.
            CAlarmInfoMsg* raw = a.get();
            if (!head) {
                head = std::move(a);
            } else {
                tail->Next = std::move(a);
            }
            tail = raw;
        }
        // The whole chain goes in as one reply, just as a list search result would arrive. The
        // rows get keys 1..count and type 1.
        list.OnAlarmReply(std::move(head));
    }

    // Scans from the back, so it returns the newest search request, or nullptr if there is none.
    // The pointer stays valid only until the requests vector is cleared.
    const CAlarmInfoReqMsg* LastFind() const {
        for (auto it = host.requests.rbegin(); it != host.requests.rend(); ++it) {
            if ((*it)->Kind == MsgKind::DB_ALARM_FIND) {
                return static_cast<CAlarmInfoReqMsg*>(it->get());
            }
        }
        return nullptr;
    }

    CTempDir dir;
    CHost host;
    CAnsweringFrontEnd frontEnd;
    CView view;
    // Must stay declared after host, frontEnd and view, because it is built from references to
    // them.
    CAlarmList list{host, frontEnd, view};
};

} // namespace

TEST_F(AlarmListTest, RefreshAsksForTheNewestAlarmsThroughTheFilter) {
    // Refresh sends one status search. MaxCount is 200 with freshly loaded settings, and the mask
    // 0x0F has all four filter bits set.
    list.Refresh();
    ASSERT_NE(LastFind(), nullptr);
    EXPECT_EQ(LastFind()->Type, CAlarmInfoReqMsg::FIND_BY_STATUS);
    EXPECT_EQ(LastFind()->MaxCount, 200);
    EXPECT_EQ(LastFind()->StatusMask, 0x0F);
    EXPECT_EQ(LastFind()->ReplyKind, MsgKind::UI_ALARM_RECORD);
    // Each toggle clears one bit and sends a new search. After all four toggles the last search
    // asks for mask 0.
    for (int bit = 0; bit < 4; ++bit) {
        list.ToggleFilter(bit);
    }
    EXPECT_EQ(LastFind()->StatusMask, 0);
    // A search that finds nothing leaves the list empty.
    list.OnAlarmReply(std::make_unique<CAlarmInfoMsg>(MsgKind::UI_ALARM_RECORD, AlarmResult::FIND_NONE));
    EXPECT_TRUE(list.Rows().empty());
}

TEST_F(AlarmListTest, RowsShowTheFormattedCells) {
    auto a = Alarm(7, 3, 1, AlarmResult::FIND_LIST);
    a->IdInfo = "Storgatan 1";
    // A single FIND_LIST reply becomes one row.
    list.OnAlarmReply(std::move(a));
    ASSERT_EQ(list.Rows().size(), 1u);
    const SAlarmRow& row = list.Rows()[0];
    // Status is right-aligned to width three, and type 3 reads "Voice" through the translator.
    EXPECT_EQ(row.statusText, "  1");
    EXPECT_EQ(row.typeText, "Voice");
    EXPECT_EQ(row.idCode, "10000007");
    EXPECT_EQ(row.idInfo, "Storgatan 1");
    // Row times use the yy-mm-dd form followed by five spaces and then the clock time.
    EXPECT_EQ(row.timeText, "24-03-05     07:04:07");
    // A status outside the known ones prints "Undef".
    EXPECT_EQ(CAlarmList::StatusText(9), "Undef");
    EXPECT_EQ(CAlarmList::TypeText(1), "P100");
}

TEST_F(AlarmListTest, NewAlarmsBeyondTheLimitPlusTenTriggerARefresh) {
    host.settings.MaxAlarmlistItems = 100;
    list.Refresh();
    // A 100-row list at the limit of 100.
    FillWith(100);
    const std::size_t finds = host.requests.size();
    // Ten new alarms grow the list to 110 rows without sending a search, because 110 is not beyond
    // limit plus ten.
    for (std::uint32_t i = 0; i < 10; ++i) {
        list.OnAlarmReply(Alarm(1000 + i, 6, 1, AlarmResult::NEW_ALARM));
    }
    EXPECT_EQ(list.Rows().size(), 110u);
    EXPECT_EQ(host.requests.size(), finds);
    // The 111th row goes past 100 + 10. It is still added, and exactly one new search with
    // MaxCount 100 is sent.
    list.OnAlarmReply(Alarm(2000, 6, 1, AlarmResult::NEW_ALARM));
    EXPECT_EQ(list.Rows().size(), 111u);
    ASSERT_EQ(host.requests.size(), finds + 1);
    EXPECT_EQ(LastFind()->MaxCount, 100);
    // Answering that search trims the list back to 100 rows.
    FillWith(100);
    EXPECT_EQ(list.Rows().size(), 100u);
}

TEST_F(AlarmListTest, SetStatusNeverLowersAndFinishingANewAlarmAcknowledgesItToo) {
    auto a = Alarm(1, 1, 1, AlarmResult::FIND_LIST);
    // Row 1 is New (status 1) and row 2 is already Finished (status 3).
    a->Next = Alarm(2, 1, 3, AlarmResult::FIND_LIST);
    list.OnAlarmReply(std::move(a));
    list.Select(0, true);
    list.Select(1, true);
    host.requests.clear();
    // Setting status 2 on both rows edits only alarm 1, because alarm 2 would be lowered from 3.
    list.SetStatusOfSelection(2);
    ASSERT_EQ(host.requests.size(), 1u);
    auto* edit = static_cast<CAlarmInfoMsg*>(host.requests[0].get());
    EXPECT_EQ(edit->Kind, MsgKind::DB_ALARM_EDIT);
    EXPECT_EQ(edit->PrimaryKey, 1u);
    EXPECT_EQ(edit->AlarmStatus, 2);
    // An acknowledgement carries the current operator and a time, and leaves the finish fields
    // empty.
    EXPECT_EQ(edit->AckOperator, "Eva");
    EXPECT_FALSE(edit->AckTime.IsNull());
    EXPECT_TRUE(edit->ExecOperator.empty());

    auto b = Alarm(3, 1, 1, AlarmResult::NEW_ALARM);
    // Pop-ups are turned off so the new alarm opens no dialog.
    host.settings.AlarmPopUpEnabled = 0;
    list.OnAlarmReply(std::move(b));
    for (std::size_t i = 0; i < list.Rows().size(); ++i) {
        list.Select(i, list.Rows()[i].key == 3);
    }
    host.requests.clear();
    // Taking a New alarm straight to status 3 fills both the acknowledge and the finish fields
    // with the operator.
    list.SetStatusOfSelection(3);
    ASSERT_EQ(host.requests.size(), 1u);
    edit = static_cast<CAlarmInfoMsg*>(host.requests[0].get());
    EXPECT_EQ(edit->AckOperator, "Eva");
    EXPECT_EQ(edit->ExecOperator, "Eva");
    EXPECT_FALSE(edit->ExecTime.IsNull());
}

TEST_F(AlarmListTest, RelaysFollowTheNewAlarmsInTheList) {
    host.settings.VoiceCallEnabled = 0;
    host.settings.AlarmPopUpEnabled = 0;
    // With voice calls and pop-ups off, only relay traffic follows the new alarm. A New voice
    // alarm switches relay 0 on.
    list.OnAlarmReply(Alarm(5, CAlarmInfoMsg::ALARMTYPE_VOICE, 1, AlarmResult::NEW_ALARM));
    EXPECT_EQ(host.Relays(), std::make_pair(1, 0));
    list.SelectOnly(0);
    // Acknowledging the only New alarm switches both relays off.
    list.SetStatusOfSelection(2);
    EXPECT_EQ(host.Relays(), std::make_pair(0, 0));
    // A New P100 alarm switches on relay 1 instead.
    list.OnAlarmReply(Alarm(6, CAlarmInfoMsg::ALARMTYPE_P100, 1, AlarmResult::NEW_ALARM));
    EXPECT_EQ(host.Relays(), std::make_pair(0, 1));

    host.telephone.clear();
    host.settings.ExtRelayCtrl = 0;
    // With external relay control off, a new alarm sends nothing to the telephone.
    list.OnAlarmReply(Alarm(7, CAlarmInfoMsg::ALARMTYPE_VOICE, 1, AlarmResult::NEW_ALARM));
    EXPECT_TRUE(host.telephone.empty());
}

TEST_F(AlarmListTest, RelaysFollowTheLogsNewAlarmsWhateverTheListShows) {
    host.settings.VoiceCallEnabled = 0;
    host.settings.AlarmPopUpEnabled = 0;
    host.settings.MaxAlarmlistItems = 100;
    // Relay 0 is on for this New voice alarm before the filter changes.
    list.OnAlarmReply(Alarm(5, CAlarmInfoMsg::ALARMTYPE_VOICE, 1, AlarmResult::NEW_ALARM));
    EXPECT_EQ(host.Relays(), std::make_pair(1, 0));

    // New filter off: the rows hold no New alarm, the log still does.
    host.logVoice = 1;
    // The log reports a New voice alarm and no other New alarm.
    host.logOther = 0;
    list.ToggleFilter(0);
    // Clearing bit 0 of 0x0F leaves 0x0E.
    EXPECT_EQ(LastFind()->StatusMask, 0x0E);
    FillWith(3, 2);
    // All three rows are acknowledged (status 2), yet relay 0 stays on, because the log is asked.
    EXPECT_EQ(host.Relays(), std::make_pair(1, 0));
    host.logVoice = 0;
    list.Refresh();
    // Once the log says there are no New voice alarms, the same rows give (0, 0).
    FillWith(3, 2);
    EXPECT_EQ(host.Relays(), std::make_pair(0, 0));

    // Filter on, but the list trimmed to its limit: New alarms beyond it count too.
    list.ToggleFilter(0);
    // The log now reports only other New alarms.
    host.logOther = 1;
    // 100 rows fill the limit of 100, so New alarms can lie beyond the list. The log's answer of
    // (0, 1) decides the relays.
    FillWith(100, 2);
    EXPECT_EQ(host.Relays(), std::make_pair(0, 1));
    // A log that cannot be asked: the rows decide.
    host.logVoice = host.logOther = -1;
    // With the log unavailable, 100 acknowledged rows hold no New alarm, so both relays go off.
    FillWith(100, 2);
    EXPECT_EQ(host.Relays(), std::make_pair(0, 0));
}

TEST_F(AlarmListTest, AFailedStatusEditIsShownAndTheRowKeepsTheLogsStatus) {
    auto a = Alarm(1, 1, 1, AlarmResult::FIND_LIST);
    a->Next = Alarm(2, 1, 1, AlarmResult::FIND_LIST);
    list.OnAlarmReply(std::move(a));
    list.SelectOnly(0);
    // Two edits are queued, alarm 1 to status 2 and alarm 2 to status 3.
    list.SetStatusOfSelection(2);
    list.SelectOnly(1);
    list.SetStatusOfSelection(3);
    // The row shows the new status before the database has replied.
    EXPECT_EQ(list.Rows()[1].statusText, "  3");
    const std::size_t finds = host.requests.size();
    // The replies come in the order of the edits: the first went through, the second failed.
    list.OnAlarmReply(std::make_unique<CDatabaseMsg>(MsgKind::UI_ALARM_RECORD, AlarmResult::EDIT_CHANGED));
    // The first reply matches the first edit and succeeds silently.
    EXPECT_TRUE(frontEnd.messageBoxes.empty());
    // The second reply matches alarm 2's edit. Its failure shows the alarm's IdCode in the "Not
    // saved" text.
    list.OnAlarmReply(std::make_unique<CDatabaseMsg>(MsgKind::UI_ALARM_RECORD, AlarmResult::EDIT_ERROR));
    ASSERT_EQ(frontEnd.messageBoxes.size(), 1u);
    EXPECT_EQ(frontEnd.messageBoxes[0].text, "Not saved: '10000002'");
    EXPECT_EQ(frontEnd.messageBoxes[0].icon, IFrontEnd::EIcon::Error);
    EXPECT_EQ(list.Rows()[0].statusText, "  2");
    // Alarm 2's row goes back to status 1 and alarm 1 keeps status 2.
    EXPECT_EQ(list.Rows()[1].statusText, "  1");
    // After the failure, exactly one status search is sent to read the list again.
    EXPECT_EQ(host.requests.size(), finds + 1);
    EXPECT_EQ(LastFind()->Type, CAlarmInfoReqMsg::FIND_BY_STATUS);
}

TEST_F(AlarmListTest, WhichNewAlarmsOpenADialog) {
    host.settings.VoiceCallEnabled = 0;
    // With voice calls off, a Test alarm beeps but opens no dialog.
    list.OnAlarmReply(Alarm(1, CAlarmInfoMsg::ALARMTYPE_TEST, 1, AlarmResult::NEW_ALARM));
    EXPECT_TRUE(view.opened.empty());
    EXPECT_EQ(frontEnd.beeps.size(), 1u);

    // A voice alarm with voice calls off opens a dialog in Viewing mode only.
    list.OnAlarmReply(Alarm(2, CAlarmInfoMsg::ALARMTYPE_VOICE, 1, AlarmResult::NEW_ALARM));
    ASSERT_EQ(view.opened.size(), 1u);
    EXPECT_EQ(view.opened[0]->Mode(), CAlarmDialog::EMode::Viewing);

    auto quiet = Alarm(3, CAlarmInfoMsg::ALARMTYPE_P100, 1, AlarmResult::NEW_ALARM);
    // A record that disables its own pop-up opens no dialog.
    quiet->ObjectFound = true;
    quiet->PopUpEnabled = false;
    list.OnAlarmReply(std::move(quiet));
    EXPECT_EQ(view.opened.size(), 1u);

    // Turning off the pop-up setting stops dialogs for P100 alarms too.
    host.settings.AlarmPopUpEnabled = 0;
    list.OnAlarmReply(Alarm(4, CAlarmInfoMsg::ALARMTYPE_P100, 1, AlarmResult::NEW_ALARM));
    EXPECT_EQ(view.opened.size(), 1u);

    host.settings.VoiceCallEnabled = 1;
    // With voice calls on, a voice alarm opens a VoiceCall dialog that becomes the list's voice
    // dialog.
    list.OnAlarmReply(Alarm(5, CAlarmInfoMsg::ALARMTYPE_VOICE, 1, AlarmResult::NEW_ALARM));
    ASSERT_EQ(view.opened.size(), 2u);
    EXPECT_EQ(view.opened[1]->Mode(), CAlarmDialog::EMode::VoiceCall);
    EXPECT_EQ(list.VoiceDialog(), view.opened[1]);
    // Five alarms arrived and each beeped once.
    EXPECT_EQ(frontEnd.beeps.size(), 5u);
}

TEST_F(AlarmListTest, ColumnClicksSortDescendingFirstThenAscending) {
    auto a = Alarm(1, 1, 1, AlarmResult::FIND_LIST);
    a->Next = Alarm(3, 1, 1, AlarmResult::FIND_LIST);
    a->Next->Next = Alarm(2, 1, 1, AlarmResult::FIND_LIST);
    list.OnAlarmReply(std::move(a));
    // The row with key 3 is selected before sorting.
    list.SelectOnly(1);
    const std::uint32_t selected = list.Rows()[1].key;
    // The first click on column 2 sorts IdCode descending, so 10000003 comes first and 10000001
    // last.
    list.SortByColumn(2);
    EXPECT_EQ(list.Rows()[0].idCode, "10000003");
    EXPECT_EQ(list.Rows()[2].idCode, "10000001");
    // The second click on the same column turns the order ascending.
    list.SortByColumn(2);
    EXPECT_EQ(list.Rows()[0].idCode, "10000001");
    for (const auto& row : list.Rows()) {
        // The selection follows the alarm's key, not its row position.
        EXPECT_EQ(row.selected, row.key == selected);
    }
}

TEST_F(AlarmListTest, DeleteAsksAndRemovesTheSelectedRows) {
    // With nothing selected, delete only beeps.
    list.DeleteSelected();
    EXPECT_EQ(frontEnd.beeps.size(), 1u);
    FillWith(3);
    list.Select(0, true);
    list.Select(2, true);
    // Answering No leaves all three rows in place.
    frontEnd.answers.push_back(IFrontEnd::EResult::No);
    list.DeleteSelected();
    EXPECT_EQ(list.Rows().size(), 3u);
    host.requests.clear();
    frontEnd.answers.push_back(IFrontEnd::EResult::Yes);
    // Answering Yes sends one delete request per selected row, leaving one of the three rows.
    list.DeleteSelected();
    EXPECT_EQ(frontEnd.messageBoxes.back().text, "Delete Alarm Info?");
    EXPECT_EQ(list.Rows().size(), 1u);
    ASSERT_EQ(host.requests.size(), 2u);
    EXPECT_EQ(host.requests[0]->Kind, MsgKind::DB_ALARM_DELETE);

    // A refresh while the question is open changes rows and selection: the alarms selected when
    // the question was asked are deleted, and only they.
    FillWith(3);
    // Rows with keys 1 and 3 are selected before the question.
    list.Select(0, true);
    list.Select(2, true);
    const std::uint32_t first = list.Rows()[0].key, last = list.Rows()[2].key;
    // While the question is open, the list is refilled with keys 1..4.
    frontEnd.during = [this] { FillWith(4); };
    frontEnd.answers.push_back(IFrontEnd::EResult::Yes);
    host.requests.clear();
    list.DeleteSelected();
    std::vector<std::uint32_t> deleted;
    for (const auto& r : host.requests) {
        deleted.push_back(static_cast<CAlarmInfoReqMsg*>(r.get())->PrimaryKey);
    }
    // Only keys 1 and 3 are deleted, because they were selected when the question was asked.
    EXPECT_EQ(deleted, (std::vector<std::uint32_t>{first, last}));
    // Four rows minus the two deleted leave keys 2 and 4.
    EXPECT_EQ(list.Rows().size(), 2u);
}

TEST_F(AlarmListTest, UnattendedModeGreysTheListAndTellsTheTelephone) {
    host.settings.VoiceCallEnabled = 1;
    // Switching on shows one message box, sends unattended mode with flag 1 and greys the list.
    list.ToggleUnattended();
    // Voice calls switched off meanwhile: the mode can still be switched off.
    host.settings.VoiceCallEnabled = 0;
    // The command stays enabled while the mode is on, even though voice calls are now off.
    EXPECT_TRUE(list.UnattendedCommandEnabled());
    EXPECT_TRUE(list.Unattended());
    EXPECT_EQ(list.Background(), Colours::Grey);
    EXPECT_EQ(frontEnd.messageBoxes.size(), 1u);
    auto* msg = static_cast<CTelHandlerMsg*>(host.telephone.back().get());
    EXPECT_EQ(msg->Kind, MsgKind::TEL_UNATTENDED_MODE);
    EXPECT_EQ(msg->Flag, 1);
    // Switching off restores white and sends flag 0.
    list.ToggleUnattended();
    EXPECT_EQ(list.Background(), Colours::White);
    EXPECT_EQ(static_cast<CTelHandlerMsg*>(host.telephone.back().get())->Flag, 0);
}

TEST_F(AlarmListTest, ClosingStoresTheColumnWidths) {
    // Widths are given in column order, with status first and date-time fifth.
    list.Close({10, 20, 30, 40, 50});
    CSettings again;
    // A fresh CSettings loaded from the same temporary folder sees the stored widths.
    again.Load();
    EXPECT_EQ(again.ColumnWidthStatus, 10);
    EXPECT_EQ(again.ColumnWidthDateTime, 50);
}

// --- the alarm dialog ---

TEST_F(AlarmListTest, DialogTextsFollowTypeStatusAndOpFailKind) {
    // A reply found by key opens a dialog. This one is a finished Test alarm with both operators
    // set.
    auto test = Alarm(1, CAlarmInfoMsg::ALARMTYPE_TEST, 3, AlarmResult::FIND_BY_KEY);
    test->AckOperator = "Eva";
    test->ExecOperator = "Ola";
    test->ExecTime = CDateTime::FromLocal(2024, 3, 6, 8, 0, 0);
    list.OnAlarmReply(std::move(test));
    ASSERT_EQ(view.opened.size(), 1u);
    CAlarmDialog& d = *view.opened[0];
    EXPECT_EQ(d.Title(), "TEST SUCCESSFUL");
    // A Test alarm gets a blue title and Finished gets a green status.
    EXPECT_EQ(d.TitleBackground(), Colours::Blue);
    EXPECT_EQ(d.StatusLine(), "Status: Finished");
    EXPECT_EQ(d.StatusBackground(), Colours::Green);
    // A finished alarm has both action buttons disabled.
    EXPECT_FALSE(d.AcknowledgeEnabled());
    EXPECT_FALSE(d.FinishEnabled());
    // Label and name are joined with no space. No acknowledge time was set, so its text is empty.
    EXPECT_EQ(d.AckLine(), "Acknowledged by:Eva");
    EXPECT_EQ(d.AckTimeText(), "");
    EXPECT_EQ(d.FinishLine(), "Finished by:Ola");
    // Dialog times use two spaces between date and time, while rows use five.
    EXPECT_EQ(d.FinishTimeText(), "24-03-06  08:00:00");

    // A New operational failure alarm with OpFailType 2, two text lines and notes.
    auto opfail = Alarm(2, CAlarmInfoMsg::ALARMTYPE_OPFAIL, 1, AlarmResult::FIND_BY_KEY);
    opfail->OpFailType = 2;
    opfail->Text.AddLine("line one");
    opfail->Text.AddLine("line two");
    opfail->Notes = "Key at the reception";
    list.OnAlarmReply(std::move(opfail));
    CAlarmDialog& o = *view.opened[1];
    EXPECT_EQ(o.Title(), "OPERATIONAL FAILURE ALARM");
    // The message is the type text, then "Alarm Type:" with the OpFailType text, then each text
    // line, a blank line, the notes tag and the notes, all joined with CRLF.
    EXPECT_EQ(o.MessageText(), list.TypeTexts().GetAlarmTypeText(4) +
                                   "\r\nAlarm Type:Battery Info\r\nline one\r\nline two\r\n\r\n"
                                   "IDS_EVENTMSGDLG_MSG_32\r\nKey at the reception\r\n");
    // A New alarm can be acknowledged.
    EXPECT_TRUE(o.AcknowledgeEnabled());
}

TEST_F(AlarmListTest, VoiceCallAlertRepeatsOnEachPickUpStateAndSilentStopsIt) {
    host.settings.VoiceCallEnabled = 1;
    // A voice alarm with voice calls on opens the voice dialog, which starts blinking and allows
    // Silent.
    list.OnAlarmReply(Alarm(9, CAlarmInfoMsg::ALARMTYPE_VOICE, 1, AlarmResult::NEW_ALARM));
    CAlarmDialog& d = *list.VoiceDialog();
    EXPECT_TRUE(d.SilentEnabled());
    EXPECT_TRUE(d.BlinkTimerRunning());
    list.OnCallEvent(2, 300);
    // Repeating state 2 does not alert again. Only a change into state 2 alerts.
    list.OnCallEvent(2, 300);
    EXPECT_EQ(view.alerts, 1);
    list.OnCallEvent(1, 299);
    list.OnCallEvent(1, 298);
    // Going 1, 1, then 2 is a fresh change into state 2, giving the second alert.
    list.OnCallEvent(2, 295);
    EXPECT_EQ(view.alerts, 2);
    EXPECT_EQ(d.VoicePanelText(), "PICK UP PHONE");
    // 295 seconds left reads as 04:55.
    EXPECT_EQ(d.TimeLeftText(), "04:55");
    for (int i = 0; i < 7; ++i) {
        // Seven blink ticks hide the voice panel, and three more show it again.
        d.OnBlinkTimer();
    }
    EXPECT_FALSE(d.VoicePanelVisible());
    for (int i = 0; i < 3; ++i) {
        d.OnBlinkTimer();
    }
    EXPECT_TRUE(d.VoicePanelVisible());
    // After Silent, a new change into state 2 no longer alerts.
    d.OnSilent();
    list.OnCallEvent(1, 294);
    list.OnCallEvent(2, 290);
    EXPECT_EQ(view.alerts, 2);
}

TEST_F(AlarmListTest, ACallTimeoutForwardsTheAlarmAndAFinishedCallDoesNot) {
    host.settings.VoiceCallEnabled = 1;
    list.OnAlarmReply(Alarm(11, CAlarmInfoMsg::ALARMTYPE_VOICE, 1, AlarmResult::NEW_ALARM));
    list.OnCallEvent(2, 300);
    // State 6 forwards alarm 11, ends the voice dialog and turns its panel teal.
    list.OnCallEvent(6, 0);
    EXPECT_EQ(host.forwarded, std::vector<std::uint32_t>{11});
    EXPECT_EQ(list.VoiceDialog(), nullptr);
    EXPECT_EQ(view.opened.back()->VoicePanelBackground(), Colours::Teal);

    list.OnAlarmReply(Alarm(12, CAlarmInfoMsg::ALARMTYPE_VOICE, 1, AlarmResult::NEW_ALARM));
    // State 3 disables Ignore.
    list.OnCallEvent(3, 400);
    EXPECT_FALSE(list.VoiceDialog()->IgnoreEnabled());
    // State 4 ends the call without forwarding, so the forwarded count stays at one.
    list.OnCallEvent(4, 0);
    EXPECT_EQ(host.forwarded.size(), 1u);
    EXPECT_EQ(list.VoiceDialog(), nullptr);
}

TEST_F(AlarmListTest, ClosingAVoiceDialogAsksAndCancelKeepsTheCall) {
    host.settings.VoiceCallEnabled = 1;
    list.OnAlarmReply(Alarm(13, CAlarmInfoMsg::ALARMTYPE_VOICE, 1, AlarmResult::NEW_ALARM));
    CAlarmDialog* d = list.VoiceDialog();
    host.telephone.clear();
    // Cancel refuses the close and sends nothing to the telephone.
    frontEnd.answers.push_back(IFrontEnd::EResult::Cancel);
    EXPECT_FALSE(d->OnClose());
    EXPECT_EQ(list.VoiceDialog(), d);
    EXPECT_TRUE(host.telephone.empty());
    frontEnd.answers.push_back(IFrontEnd::EResult::Ok);
    // Ok closes the dialog, aborts the call and clears the voice dialog without forwarding the
    // alarm.
    EXPECT_TRUE(d->OnClose());
    ASSERT_EQ(host.telephone.size(), 1u);
    EXPECT_EQ(host.telephone[0]->Kind, MsgKind::TEL_ABORT_VOICE_CALL);
    EXPECT_EQ(list.VoiceDialog(), nullptr);
    EXPECT_TRUE(host.forwarded.empty());
}

TEST_F(AlarmListTest, AcknowledgeFromTheDialogChangesTheRowAndCloses) {
    list.OnAlarmReply(Alarm(21, CAlarmInfoMsg::ALARMTYPE_P100, 1, AlarmResult::NEW_ALARM));
    ASSERT_EQ(view.opened.size(), 1u);
    host.requests.clear();
    // Acknowledging from the dialog closes it, sends one edit and sets the row to status 2.
    view.opened[0]->OnAcknowledge();
    EXPECT_TRUE(view.opened[0]->Closed());
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(list.Rows()[0].statusText, "  2");
    list.Refresh(); // closed dialogs are freed at the next event
    // The empty reply is the next event, at which the closed dialog is freed.
    list.OnAlarmReply(std::make_unique<CAlarmInfoMsg>(MsgKind::UI_ALARM_RECORD, AlarmResult::FIND_NONE));
    EXPECT_TRUE(list.Dialogs().empty());
}

// --- alarms that are gone from the log or never reached it ---

TEST_F(AlarmListTest, ViewingAnAlarmNoLongerInTheLogLeavesTheListAndTheRelays) {
    list.Refresh();
    // Three New P100 rows switch on relay 1 only.
    FillWith(3, CAlarmInfoMsg::ALARMSTATUS_NEW);
    EXPECT_EQ(host.Relays(), std::make_pair(0, 1));
    list.SelectOnly(1);
    const std::uint32_t key = list.Rows()[1].key;
    // View searches the log by the selected row's key.
    list.View();
    ASSERT_EQ(LastFind()->Type, CAlarmInfoReqMsg::FIND_BY_KEY);
    EXPECT_EQ(LastFind()->PrimaryKey, key);

    // Deleted or purged meanwhile: the search by key names the key and finds nothing.
    host.telephone.clear();
    auto none = std::make_unique<CAlarmInfoMsg>(MsgKind::UI_ALARM_RECORD, AlarmResult::FIND_NONE);
    none->PrimaryKey = key;
    // A FIND_NONE naming that key means the search by key failed. It shows a message and leaves
    // the rows, the relays and the dialogs untouched.
    list.OnAlarmReply(std::move(none));
    ASSERT_EQ(frontEnd.messageBoxes.size(), 1u);
    EXPECT_EQ(frontEnd.messageBoxes[0].text, "The alarm is no longer in the alarm log.");
    EXPECT_EQ(list.Rows().size(), 3u);
    EXPECT_TRUE(host.telephone.empty()); // the relays stay on
    EXPECT_TRUE(view.opened.empty());

    // A list search that finds nothing still empties the list.
    list.OnAlarmReply(std::make_unique<CAlarmInfoMsg>(MsgKind::UI_ALARM_RECORD, AlarmResult::FIND_NONE));
    // A FIND_NONE that names no key is a list result, so the list empties and both relays go off.
    EXPECT_TRUE(list.Rows().empty());
    EXPECT_EQ(host.Relays(), std::make_pair(0, 0));
}

TEST_F(AlarmListTest, AlarmsThatCouldNotBeStoredStayListedAndAreNeverHandledByKeyZero) {
    // The database failed twice: both alarms reach the list with key 0 and pop up.
    auto first = Alarm(0, CAlarmInfoMsg::ALARMTYPE_P100, 1, AlarmResult::NEW_ALARM);
    // Both records keep key 0 and differ only in IdInfo.
    first->IdInfo = "Lift A";
    auto second = Alarm(0, CAlarmInfoMsg::ALARMTYPE_P100, 1, AlarmResult::NEW_ALARM);
    second->IdInfo = "Lift B";
    list.OnAlarmReply(std::move(first));
    list.OnAlarmReply(std::move(second));
    // Each unstored New alarm pops up its own dialog.
    ASSERT_EQ(view.opened.size(), 2u);
    CAlarmDialog& dialogA = *view.opened[0];
    // Rows are found by their prefixed IdInfo because every key is 0. A miss records a failure and
    // returns an empty row.
    auto row = [&](const std::string& info) {
        for (const auto& r : list.Rows()) {
            if (r.idInfo == "NOT STORED: " + info) {
                return r;
            }
        }
        ADD_FAILURE() << info << " not listed";
        return SAlarmRow{};
    };
    EXPECT_FALSE(row("Lift A").Stored());
    // Unstored New rows still count for the relays.
    EXPECT_EQ(host.Relays(), std::make_pair(0, 1));

    // Acknowledged in its dialog: only that alarm changes, and nothing is sent to the log.
    host.requests.clear();
    // Only Lift A's row and dialog change, even though both keys are 0, and no request reaches the
    // log.
    dialogA.OnAcknowledge();
    EXPECT_EQ(row("Lift A").Status(), 2);
    EXPECT_EQ(row("Lift B").Status(), 1);
    EXPECT_EQ(view.opened[1]->Status(), 1);
    EXPECT_EQ(host.Relays(), std::make_pair(0, 1));
    // Finished from the list: the last new alarm is handled, the relay goes off.
    for (std::size_t i = 0; i < list.Rows().size(); ++i) {
        // Only Lift B is selected.
        list.Select(i, list.Rows()[i].idInfo == "NOT STORED: Lift B");
    }
    list.SetStatusOfSelection(3);
    EXPECT_EQ(row("Lift B").Status(), 3);
    // Finishing the last New alarm switches relay 1 off without any request.
    EXPECT_EQ(host.Relays(), std::make_pair(0, 0));
    EXPECT_TRUE(host.requests.empty());

    // A refresh rebuilds the list from the log; these are not in it and stay, whatever it finds.
    list.Refresh();
    // Two logged rows plus the two unstored ones make four.
    FillWith(2);
    EXPECT_EQ(list.Rows().size(), 4u);
    // An empty log still leaves the two unstored rows.
    list.OnAlarmReply(std::make_unique<CAlarmInfoMsg>(MsgKind::UI_ALARM_RECORD, AlarmResult::FIND_NONE));
    ASSERT_EQ(list.Rows().size(), 2u);

    // View shows the list's own record, with what the operator did to it.
    host.requests.clear();
    // Only Lift A is selected.
    for (std::size_t i = 0; i < list.Rows().size(); ++i) {
        list.Select(i, list.Rows()[i].idInfo == "NOT STORED: Lift A");
    }
    // View opens the list's own record without searching the log. It shows IdInfo without the
    // prefix and with Eva's acknowledgement.
    list.View();
    EXPECT_TRUE(host.requests.empty());
    ASSERT_EQ(view.opened.size(), 3u);
    EXPECT_EQ(view.opened[2]->IdInfo(), "Lift A");
    EXPECT_EQ(view.opened[2]->AckLine(), "Acknowledged by:Eva");

    // Deleted by the operator: gone from the list, no request by key 0.
    frontEnd.answers.push_back(IFrontEnd::EResult::Yes);
    // Deleting an unstored row removes it from the list only, with no delete request.
    list.DeleteSelected();
    EXPECT_TRUE(host.requests.empty());
    ASSERT_EQ(list.Rows().size(), 1u);
    EXPECT_EQ(list.Rows()[0].idInfo, "NOT STORED: Lift B");
}

TEST_F(AlarmListTest, AKeptAlarmWrittenToTheLogLaterKeepsWhatTheOperatorDidToIt) {
    // The server was away: the alarm is listed unstored, and the operator acknowledges it.
    auto kept = Alarm(0, CAlarmInfoMsg::ALARMTYPE_P100, 1, AlarmResult::NEW_ALARM);
    // Unstored New alarm that the operator acknowledges before it is written.
    kept->IdInfo = "Lift K";
    const CDateTime at = kept->AlarmTime;
    list.OnAlarmReply(std::move(kept));
    ASSERT_EQ(view.opened.size(), 1u);
    CAlarmDialog& dialog = *view.opened[0];
    ASSERT_EQ(list.Rows().size(), 1u);
    list.Select(0, true);
    // The acknowledgement is made while the alarm is still unstored, and its requests are then
    // discarded.
    list.SetStatusOfSelection(2);
    host.requests.clear();

    // Back: the spool reports it stored under key 7 (status new, as it was kept).
    auto written = Alarm(7, CAlarmInfoMsg::ALARMTYPE_P100, 1, AlarmResult::SPOOL_WRITTEN);
    // Key 7 alone would give IdCode 10000007 and seconds 7. Time and IdCode are set to match the
    // kept record, which Alarm(0) built with 10000000 and 0 seconds.
    written->AlarmTime = at;
    written->IdCode = "10000000";
    list.OnAlarmReply(std::move(written));
    const CAlarmInfoMsg* edit = nullptr;
    // Takes the last edit request, if there are several.
    for (const MsgPtr& r : host.requests) {
        if (r->Kind == MsgKind::DB_ALARM_EDIT) {
            edit = static_cast<const CAlarmInfoMsg*>(r.get());
        }
    }
    ASSERT_NE(edit, nullptr) << "the acknowledgement reaches the log";
    // The acknowledgement made while unstored is replayed against key 7.
    EXPECT_EQ(edit->PrimaryKey, 7u);
    EXPECT_EQ(edit->AlarmStatus, CAlarmInfoMsg::ALARMSTATUS_ACKNOWLEDGED);
    EXPECT_EQ(edit->AckOperator, "Eva");
    ASSERT_NE(LastFind(), nullptr) << "the list is read again";
    // After the reread, no unstored row is left.
    for (const SAlarmRow& row : list.Rows()) {
        EXPECT_TRUE(row.Stored()) << row.idInfo;
    }
    // Its dialog goes on by the stored key: finishing it edits row 7.
    EXPECT_EQ(dialog.Key(), 7u);
    host.requests.clear();
    dialog.OnFinish();
    ASSERT_FALSE(host.requests.empty());
    EXPECT_EQ(host.requests.back()->Kind, MsgKind::DB_ALARM_EDIT);
    EXPECT_EQ(static_cast<const CAlarmInfoMsg*>(host.requests.back().get())->PrimaryKey, 7u);
}

TEST_F(AlarmListTest, AlarmsKeptByAnEarlierRunAreListedCountedForTheRelaysAndTheirChangesKept) {
    // A record from the spool with SpoolKey 4 and key 0.
    auto kept = Alarm(0, CAlarmInfoMsg::ALARMTYPE_P100, 1, AlarmResult::SPOOL_KEPT);
    kept->SpoolKey = 4;
    list.OnAlarmReply(std::move(kept));
    ASSERT_EQ(list.Rows().size(), 1u);
    EXPECT_FALSE(list.Rows()[0].Stored());
    // It is listed as unstored and counts for relay 1, but opens no pop-up.
    EXPECT_EQ(host.Relays(), std::make_pair(0, 1));
    EXPECT_TRUE(view.opened.empty()) << "no new pop-up for an old alarm";

    // The operator's acknowledgement goes to the spool with it.
    host.requests.clear();
    list.Select(0, true);
    // The acknowledgement edit carries SpoolKey 4 so that the spool can keep it.
    list.SetStatusOfSelection(2);
    ASSERT_EQ(host.requests.size(), 1u);
    const auto& edit = static_cast<const CAlarmInfoMsg&>(*host.requests[0]);
    EXPECT_EQ(edit.SpoolKey, 4u);
    EXPECT_EQ(edit.AckOperator, "Eva");
}

// --- two voice calls ---

TEST_F(AlarmListTest, ANewVoiceCallTakesTheCallEventsAndTheOldAlarmIsForwardedUnlessFinished) {
    // The first voice alarm reaches state 3 and gets no end event.
    host.settings.VoiceCallEnabled = 1;
    list.OnAlarmReply(Alarm(31, CAlarmInfoMsg::ALARMTYPE_VOICE, 1, AlarmResult::NEW_ALARM));
    CAlarmDialog* first = list.VoiceDialog();
    list.OnCallEvent(2, 300);
    list.OnCallEvent(3, 480);
    // Its end event never comes; the next voice alarm means that call is over.
    list.OnAlarmReply(Alarm(32, CAlarmInfoMsg::ALARMTYPE_VOICE, 1, AlarmResult::NEW_ALARM));
    // The next voice alarm forwards 31, because 31 was never finished.
    EXPECT_EQ(host.forwarded, std::vector<std::uint32_t>{31});
    CAlarmDialog* second = list.VoiceDialog();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->Key(), 32u);
    EXPECT_EQ(second->Mode(), CAlarmDialog::EMode::VoiceCall);
    // The old dialog's call is ended, its blinking stops and Ignore is disabled.
    EXPECT_TRUE(first->CallEnded());
    EXPECT_FALSE(first->BlinkTimerRunning());
    EXPECT_FALSE(first->IgnoreEnabled());

    // The new call's events go to the new dialog, and its outcome decides only its own alarm.
    const int alerts = view.alerts;
    // The new call's state 2 alerts on the new dialog and leaves the old one at state 3.
    list.OnCallEvent(2, 300);
    EXPECT_EQ(view.alerts, alerts + 1);
    EXPECT_EQ(second->VoicePanelText(), "PICK UP PHONE");
    EXPECT_EQ(first->LastCallState(), 3);
    // State 4 ends the new call without forwarding anything.
    list.OnCallEvent(4, 0);
    EXPECT_EQ(host.forwarded, std::vector<std::uint32_t>{31});
    // Closing the old dialog cannot end anyone's call.
    host.telephone.clear();
    // Closing the old dialog sends nothing to the telephone.
    frontEnd.answers.push_back(IFrontEnd::EResult::Ok);
    EXPECT_TRUE(first->OnClose());
    EXPECT_TRUE(host.telephone.empty());

    // A voice alarm the operator finished while its call was on is not forwarded by the next one.
    list.OnAlarmReply(Alarm(33, CAlarmInfoMsg::ALARMTYPE_VOICE, 1, AlarmResult::NEW_ALARM));
    // Alarm 33 gets state 3 and is finished from the list during its call.
    list.OnCallEvent(3, 480);
    for (std::size_t i = 0; i < list.Rows().size(); ++i) {
        list.Select(i, list.Rows()[i].key == 33);
    }
    list.SetStatusOfSelection(3);
    list.OnAlarmReply(Alarm(34, CAlarmInfoMsg::ALARMTYPE_VOICE, 1, AlarmResult::NEW_ALARM));
    // Alarm 34 does not forward 33, because 33 is already finished.
    EXPECT_EQ(host.forwarded, std::vector<std::uint32_t>{31});
    list.OnCallEvent(6, 0); // nobody answers the newest call
    // State 6 for the newest call forwards only 34.
    EXPECT_EQ(host.forwarded, (std::vector<std::uint32_t>{31, 34}));
}
