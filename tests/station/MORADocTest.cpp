/*
 * Tests the station core CMORADoc with a fake front end. Messages posted to the document queue up
 * and wake the front end. OnUserMessage serves one queued message, and Deliver repeats it until
 * the queue is empty, as the front end's event loop would. StartedDoc starts a station, stops the
 * mail manager and turns mail and GSM on. This lets the tests count what the core forwarded by the
 * messages waiting at the mail and GSM handlers. The tests cover the following cases: a cancelled
 * start, forwarding rules per alarm type, storage, viewing a deleted alarm, call events, a
 * restart, a settings change and journal recovery after a crash.
 */
#include "MORADoc.h"
#include "AlarmInfoMsg.h"
#include "AlarmInfoReqMsg.h"
#include "DbResults.h"
#include "MsgKinds.h"
#include "RecordingFrontEnd.h"
#include "TelHandlerMsg.h"
#include "TempDir.h"
#include "Translate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A station front end that answers like an operator who picked "Eva", creates the database when
// asked, and records what it was shown.
class CFakeStationFrontEnd : public IStationFrontEnd {
public:
    EResult MessageBox(const std::string& text, EButtons b, EIcon i, int d) override {
        return recorder.MessageBox(text, b, i, d);
    }
    void SetPaneText(int pane, const std::string& text) override { recorder.SetPaneText(pane, text); }
    void AddSystemInfo(const std::string& text, bool toFront) override {
        recorder.AddSystemInfo(text, toFront);
    }
    void Beep(EBeep beep) override { recorder.Beep(beep); }
    EDbMgrAnswer DatabaseMgrDialog(int mode, const std::vector<std::string>&) override {
        // The answer depends only on mode: 2 asks for an empty database to be created, any other
        // mode is acknowledged with Ok.
        return mode == 2 ? EDbMgrAnswer::CreateEmpty : EDbMgrAnswer::Ok;
    }
    void ListChanged() override {}
    void DialogOpened(CAlarmDialog&) override { ++dialogs; }
    void PlayAlertSound() override {}
    // Atomic, so increments and reads from different threads do not race.
    void WakeUp() override { ++wakeUps; }
    // Every question is counted; with cancelOperator set the question is refused and no name is
    // given.
    bool SelectOperator(bool, std::string& name) override {
        ++operatorQuestions;
        if (cancelOperator) {
            return false;
        }
        name = "Eva";
        return true;
    }
    void AlarmShown(const CAlarmInfoMsg& alarm) override { shown.push_back(alarm.PrimaryKey); }
    void CallEvent(std::uint16_t state, std::uint16_t) override { callStates.push_back(state); }
    void RequestClose() override { closeRequested = true; }

    CRecordingFrontEnd recorder;
    std::atomic<int> wakeUps{0};
    int operatorQuestions = 0;
    int dialogs = 0;
    bool cancelOperator = false;
    bool closeRequested = false;
    std::vector<std::uint32_t> shown;
    std::vector<std::uint16_t> callStates;
};

class MORADocTest : public ::testing::Test {
protected:
    // The temporary folder is both the settings folder and the working directory, so the database
    // and journal files the station creates land where dir.File finds them.
    void SetUp() override {
        dir.UseAsSettingsFolder();
        dir.Enter();
    }

    // Starts a station whose mail and GSM workers are kept still, so that what the core forwards
    // stays in their queues to be counted.
    std::unique_ptr<CMORADoc> StartedDoc() {
        auto doc = std::make_unique<CMORADoc>(frontEnd);
        // Settings are switched on after Start, and the wake-ups from starting are served, so
        // every test begins with an empty queue.
        EXPECT_TRUE(doc->Start());
        doc->MailMgr().Stop();
        doc->Settings().GsmEnabled = 1;
        doc->Settings().MailEnabled = 1;
        Deliver(*doc);
        return doc;
    }

    // Serves every wake-up, as the front end's event loop would.
    static void Deliver(CMORADoc& doc) {
        while (doc.PendingMessages() > 0) {
            doc.OnUserMessage();
        }
    }

    // With key 0 the alarm has no key yet; the intake gives it one when it is stored. A fixed time
    // and recipients give forwarding somewhere to send.
    static MsgPtr NewAlarm(int type, std::uint32_t key = 0) {
        auto a = std::make_unique<CAlarmInfoMsg>(MsgKind::UI_ALARM_RECORD, AlarmResult::NEW_ALARM);
        a->AlarmType = static_cast<std::uint8_t>(type);
        a->AlarmStatus = CAlarmInfoMsg::ALARMSTATUS_NEW;
        a->AlarmSource = CAlarmInfoMsg::ALARMSOURCE_TEL;
        a->IdCode = "12345678";
        a->PrimaryKey = key;
        a->AlarmTime = CDateTime::FromLocal(2024, 3, 5, 7, 4, 9);
        a->MailRecipients = "tech@example.com";
        a->SmsRecipients = "+46701234567";
        return a;
    }

    // These count messages waiting to be handled, not messages sent; the stopped mail manager
    // keeps them waiting.
    static std::size_t Mails(CMORADoc& doc) { return doc.MailMgr().Handler().PendingMessages(); }
    static std::size_t Sms(CMORADoc& doc) { return doc.GsmMgr().Handler().PendingMessages(); }

    CTempDir dir;
    CFakeStationFrontEnd frontEnd;
};

} // namespace

// Cancelling the operator question ends the start at once: only one question is asked, no database
// file is created and no pane is set.
TEST_F(MORADocTest, CancellingTheOperatorEndsTheStartBeforeAnyManager) {
    frontEnd.cancelOperator = true;
    CMORADoc doc(frontEnd);
    EXPECT_FALSE(doc.Start());
    EXPECT_EQ(frontEnd.operatorQuestions, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("MORA_10.mdb")));
    EXPECT_TRUE(frontEnd.recorder.paneTexts.empty());
}

TEST_F(MORADocTest, AWakeUpWithAnEmptyQueueDoesNothing) {
    CMORADoc doc(frontEnd);
    // With an empty queue this call must do nothing. The posted message of an unexpected kind
    // wakes the front end once and is then consumed without effect.
    doc.OnUserMessage();
    doc.PostMsg(std::make_unique<CMsg>(MsgKind::GSM_SMS_RECEIVED)); // never expected here
    EXPECT_EQ(frontEnd.wakeUps, 1);
    doc.OnUserMessage();
    EXPECT_EQ(doc.PendingMessages(), 0u);
}

// When voice calls are on, a voice alarm is held by the voice-call dialog and sent nowhere; when
// they are off, it goes out once by mail and once by SMS.
TEST_F(MORADocTest, VoiceAlarmsAreForwardedOnlyWithoutVoiceCalls) {
    auto doc = StartedDoc();
    doc->Settings().VoiceCallEnabled = 1;
    doc->PostMsg(NewAlarm(CAlarmInfoMsg::ALARMTYPE_VOICE));
    Deliver(*doc);
    EXPECT_EQ(Mails(*doc), 0u);
    EXPECT_EQ(Sms(*doc), 0u);
    ASSERT_NE(doc->AlarmList().VoiceDialog(), nullptr); // kept by the voice-call dialog
    EXPECT_EQ(frontEnd.shown.size(), 1u);

    doc->Settings().VoiceCallEnabled = 0;
    doc->PostMsg(NewAlarm(CAlarmInfoMsg::ALARMTYPE_VOICE));
    Deliver(*doc);
    EXPECT_EQ(Mails(*doc), 1u);
    EXPECT_EQ(Sms(*doc), 1u);
}

// Mail count goes 0, 1, 1, 2 over test, test when asked, maintenance and P100. The SMS count
// reaching 2 shows the second test alarm also went by SMS.
TEST_F(MORADocTest, TestAlarmsAreForwardedOnlyWhenAskedAndMaintenanceNever) {
    auto doc = StartedDoc();
    doc->PostMsg(NewAlarm(CAlarmInfoMsg::ALARMTYPE_TEST));
    Deliver(*doc);
    EXPECT_EQ(Mails(*doc), 0u);
    doc->Settings().SendMailAtTestAlarm = 1;
    doc->PostMsg(NewAlarm(CAlarmInfoMsg::ALARMTYPE_TEST));
    Deliver(*doc);
    EXPECT_EQ(Mails(*doc), 1u);
    doc->PostMsg(NewAlarm(CAlarmInfoMsg::ALARMTYPE_MAINTENANCE));
    Deliver(*doc);
    EXPECT_EQ(Mails(*doc), 1u);
    doc->PostMsg(NewAlarm(CAlarmInfoMsg::ALARMTYPE_P100));
    Deliver(*doc);
    EXPECT_EQ(Mails(*doc), 2u);
    EXPECT_EQ(Sms(*doc), 2u);
}

// Both alarms are mailed and shown, but only the new P100 alarm gets a key from the intake. The
// test failure keeps its key 77 and is not stored again.
TEST_F(MORADocTest, NewAlarmsAreStoredButATestFailureIsNotStoredAgain) {
    auto doc = StartedDoc();
    doc->PostMsg(NewAlarm(CAlarmInfoMsg::ALARMTYPE_P100));
    Deliver(*doc);
    doc->PostMsg(NewAlarm(CAlarmInfoMsg::ALARMTYPE_TEST_FAIL, 77));
    Deliver(*doc);
    EXPECT_EQ(Mails(*doc), 2u);
    ASSERT_EQ(frontEnd.shown.size(), 2u);
    EXPECT_NE(frontEnd.shown[0], 0u); // the intake gave it its key
    EXPECT_EQ(frontEnd.shown[1], 77u);

    // Only the P100 alarm is in the log.
    doc->AlarmList().Refresh();
    // The refresh is answered through the queue, so the rows exist only after delivery.
    Deliver(*doc);
    ASSERT_EQ(doc->AlarmList().Rows().size(), 1u);
    EXPECT_EQ(doc->AlarmList().Rows()[0].alarmType, CAlarmInfoMsg::ALARMTYPE_P100);
}

TEST_F(MORADocTest, ViewingAnAlarmDeletedFromTheLogKeepsTheListAsItWas) {
    // Only this one tag is translated. SUntranslate puts the default back when the test ends, even
    // after a failed assertion.
    Text::SetTranslator([](const std::string& tag) {
        return tag == "IDS_MAINVIEW_MSG_35" ? std::string("The alarm is no longer in the alarm log.") : tag;
    });
    struct SUntranslate {
        ~SUntranslate() { Text::SetTranslator({}); }
    } untranslate;
    auto doc = StartedDoc();
    // With pop-ups off, the two new alarms open no dialog, so the dialog count below counts only
    // what View opens.
    doc->Settings().AlarmPopUpEnabled = 0;
    doc->PostMsg(NewAlarm(CAlarmInfoMsg::ALARMTYPE_P100));
    doc->PostMsg(NewAlarm(CAlarmInfoMsg::ALARMTYPE_P100));
    Deliver(*doc);
    CAlarmList& list = doc->AlarmList();
    ASSERT_EQ(list.Rows().size(), 2u);
    const std::uint32_t gone = list.Rows()[1].key;
    // Another station window, or the purge, deleted it from the log.
    auto remove =
        std::make_unique<CAlarmInfoReqMsg>(MsgKind::DB_ALARM_DELETE, CAlarmInfoReqMsg::DELETE_BY_KEY);
    remove->ReplyKind = MsgKind::UI_ALARM_RECORD;
    remove->PrimaryKey = gone;
    // The delete goes straight to the database, as it would from another window, so the list still
    // holds the row it removed.
    doc->DbRequest(std::move(remove));
    Deliver(*doc);

    // Viewing the deleted row opens no dialog, keeps both rows and tells the operator in a message
    // box instead.
    list.SelectOnly(1);
    list.View();
    Deliver(*doc);
    EXPECT_EQ(list.Rows().size(), 2u);
    EXPECT_EQ(frontEnd.dialogs, 0);
    ASSERT_FALSE(frontEnd.recorder.messageBoxes.empty());
    EXPECT_EQ(frontEnd.recorder.messageBoxes.back().text, "The alarm is no longer in the alarm log.");
}

TEST_F(MORADocTest, CallEventsReachTheFrontEndAndTheVoiceDialog) {
    auto doc = StartedDoc();
    doc->Settings().VoiceCallEnabled = 1;
    doc->PostMsg(NewAlarm(CAlarmInfoMsg::ALARMTYPE_VOICE));
    Deliver(*doc);
    auto event = std::make_unique<CTelHandlerMsg>(MsgKind::TEL_CALL_EVENT);
    // The call event reaches the front end, and the voice dialog, on its timeout, lets the held
    // voice alarm go out by mail.
    event->Value = CAlarmDialog::CALL_TIMEOUT;
    doc->PostMsg(std::move(event));
    Deliver(*doc);
    EXPECT_EQ(frontEnd.callStates, std::vector<std::uint16_t>{CAlarmDialog::CALL_TIMEOUT});
    EXPECT_EQ(Mails(*doc), 1u); // forwarded after the timeout
}

TEST_F(MORADocTest, ASecondStartShowsTheAlarmsOfTheFirst) {
    {
        auto doc = StartedDoc();
        doc->PostMsg(NewAlarm(CAlarmInfoMsg::ALARMTYPE_P100));
        doc->PostMsg(NewAlarm(CAlarmInfoMsg::ALARMTYPE_SMS));
        // Shutdown runs before any delivery, so the two alarms are still queued and must be stored
        // by it; the scope then ends this station before the second starts.
        doc->Shutdown(); // stores what is still queued before the database closes
    }
    CMORADoc again(frontEnd);
    ASSERT_TRUE(again.Start());
    Deliver(again);
    EXPECT_EQ(again.AlarmList().Rows().size(), 2u);
}

TEST_F(MORADocTest, MailGroupChangesShowTheMailState) {
    auto doc = StartedDoc();
    doc->Settings().MailEnabled = 0;
    doc->OnSettingsChanged(SETTINGS_GROUP_MAIL);
    EXPECT_EQ(frontEnd.recorder.Pane(CMORADoc::MAIL_PANE), "*NA*"); // no dictionary in this test
    EXPECT_FALSE(frontEnd.closeRequested);
}

// The station dies (SIGKILL at a fault-injection point) once right after an alarm went into the
// journal, before the intake saw it, and once after the alarm's commit, before its note of being
// done. Started again, it stores each alarm once, with the time it came off the line.
TEST_F(MORADocTest, AlarmsJournaledBeforeACrashAreStoredOnceAfterTheRestart) {
    // The milliseconds make the line time distinct from any time taken at the restart.
    const CDateTime lineTime = CDateTime::FromLocal(2024, 3, 5, 7, 4, 9, 250);
    const struct {
        CAlarmJournal::EPoint point;
        const char* id;
    } crashes[] = {{CAlarmJournal::EPoint::AfterWrite, "11111111"}, {CAlarmJournal::EPoint::BeforeDone, "22222222"}};
    for (const auto& crash : crashes) {
        // Each crash runs in a child process sharing the same folder. The parent accepts only
        // death by SIGKILL, which proves the fault point was reached; the child's _exit(0)
        // therefore fails the test.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto doc = StartedDoc();
            doc->Journal().SetFaultHook([&](CAlarmJournal::EPoint point, std::uint64_t) {
                if (point == crash.point) {
                    kill(getpid(), SIGKILL); // as a power cut would stop it: no handler runs
                }
            });
            // What the telephone handler does with an alarm it decoded from the line.
            auto record = std::make_unique<CTelHandlerMsg>(MsgKind::TEL_ALARM);
            record->MsgType = CTelHandlerMsg::MSGTYPE_ALARM;
            record->Protocol = CTelHandlerMsg::PROTOCOL_P100;
            record->IdType = 1;
            record->ID = crash.id;
            record->Time = lineTime;
            // The alarm enters the journal first and is then put straight on the database
            // handler's queue, as the telephone handler does. Up to about 5 seconds of delivery
            // let the intake reach the fault point.
            doc->Journal().Write(*record, SLocalTime{});
            doc->DatabaseMgr().Handler().PutMsg(std::move(record));
            for (int i = 0; i < 500; ++i) {
                Deliver(*doc);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            _exit(0); // the fault point was never reached
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    }

    // The first start recovers both journaled alarms; the second proves recovery did not store
    // them a second time.
    for (int start = 1; start <= 2; ++start) {
        auto doc = StartedDoc();
        doc->Settings().AlarmPopUpEnabled = 0;
        const auto rowsOf = [&](const std::string& id) {
            return std::count_if(doc->AlarmList().Rows().begin(), doc->AlarmList().Rows().end(),
                                 [&](const SAlarmRow& row) { return row.idCode == id; });
        };
        // This waits up to about 3 seconds until no journal entry is open and the first alarm
        // shows.
        for (int i = 0; i < 300 && (doc->Journal().OpenCount() > 0 || rowsOf("11111111") == 0); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Deliver(*doc);
        }
        doc->AlarmList().Refresh();
        Deliver(*doc);
        EXPECT_EQ(rowsOf("11111111"), 1) << "start " << start;
        EXPECT_EQ(rowsOf("22222222"), 1) << "start " << start;
        EXPECT_EQ(doc->Journal().OpenCount(), 0u);
        // Every row must share the first row's time, which is the line time, not a time taken at
        // the restart.
        for (const SAlarmRow& row : doc->AlarmList().Rows()) {
            EXPECT_EQ(row.timeText, doc->AlarmList().Rows().front().timeText) << "the time it came off the line";
        }
    }
    // The modem may still hold the report the first crash left unacknowledged: after the restarts
    // it is still known as journaled, once.
    CAlarmJournal journal;
    // The journal file is opened directly after the restarts. The first call must find the earlier
    // report's twin, and the second must not, so it is taken only once.
    std::string error;
    ASSERT_TRUE(journal.Open(dir.File(CMORADoc::JOURNAL_FILE), error)) << error;
    CTelHandlerMsg report(MsgKind::TEL_ALARM);
    report.MsgType = CTelHandlerMsg::MSGTYPE_ALARM;
    report.Protocol = CTelHandlerMsg::PROTOCOL_P100;
    report.ID = "11111111";
    EXPECT_TRUE(journal.TakeRecentTwin(report, lineTime));
    EXPECT_FALSE(journal.TakeRecentTwin(report, lineTime));
}
