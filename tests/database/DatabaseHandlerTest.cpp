/*
 * Tests how CDatabaseHandler answers requests and what its worker thread posts, on the fixture's
 * fresh database. Run hands a request straight to ProcessRequest and then takes everything posted
 * to the recording sink, and RunOne also expects exactly one reply. The tests cover reply kinds
 * and statuses for object, alarm, customer, mail and SMS-number requests, and that unknown,
 * mislabelled and null messages are dropped. They also check the object lookup for one alarm. With
 * Start and Stop, they check how the thread forwards status messages, turns incoming alarms into
 * records and emits the hourly tick.
 */
#include "AlarmInfoReqMsg.h"
#include "CustomerInfoReqMsg.h"
#include "DatabaseFixture.h"
#include "GsmHandlerMsg.h"
#include "MailInfoReqMsg.h"
#include "SmsNumInfoReqMsg.h"
#include "TelHandlerMsg.h"

namespace {

class DatabaseHandlerTest : public DatabaseTest {
protected:
    // Runs one request and returns what was posted.
    std::vector<MsgPtr> Run(MsgPtr request) {
        m_handler->ProcessRequest(std::move(request));
        // Take empties the sink, so each Run sees only what its own request posted.
        return m_sink.Take();
    }
    MsgPtr RunOne(MsgPtr request) {
        auto posted = Run(std::move(request));
        EXPECT_EQ(posted.size(), 1u);
        // On a count mismatch the failure is recorded, and the first message is still returned, or
        // nullptr when nothing was posted.
        return posted.empty() ? nullptr : std::move(posted.front());
    }
    // The cast is unchecked, so StatusOf is only valid for replies whose class derives from
    // CDatabaseMsg.
    static std::uint16_t StatusOf(const MsgPtr& msg) { return static_cast<const CDatabaseMsg&>(*msg).Status; }
};

} // namespace

// The steps share one database and depend on their order. Object "A" is added before it is edited.
// The alarm key from AddAlarm is used by the edit and by the delete near the end. Each register is
// added before it is found, edited and deleted.
TEST_F(DatabaseHandlerTest, EveryRequestKindIsAnsweredWithItsReplyKind) {
    auto object = MakeObject("A");
    MsgPtr reply = RunOne(std::move(object));
    EXPECT_EQ(reply->Kind, MsgKind::UI_OBJECT_REPLY);
    EXPECT_EQ(StatusOf(reply), ObjectResult::ADD_DONE);

    // This find names its own reply kind, and the reply must carry that kind instead of the usual
    // object reply.
    reply = RunOne(std::make_unique<CObjectInfoReqMsg>(MsgKind::DB_OBJECT_FIND, CObjectInfoReqMsg::ALL, "",
                                                       MsgKind::UI_EXPORT_OBJECT_REPLY));
    EXPECT_EQ(reply->Kind, MsgKind::UI_EXPORT_OBJECT_REPLY);
    EXPECT_EQ(StatusOf(reply), ObjectResult::FIND_LIST);

    auto edit = MakeObject("A");
    edit->Kind = MsgKind::DB_OBJECT_EDIT;
    EXPECT_EQ(StatusOf(RunOne(std::move(edit))), ObjectResult::EDIT_CHANGED);

    const std::uint32_t key =
        AddAlarm("A", CAlarmInfoMsg::ALARMTYPE_VOICE, 1, CDateTime::FromLocal(2024, 6, 1));
    auto alarmEdit = std::make_unique<CAlarmInfoMsg>(MsgKind::DB_ALARM_EDIT);
    alarmEdit->PrimaryKey = key;
    alarmEdit->AlarmStatus = CAlarmInfoMsg::ALARMSTATUS_ACKNOWLEDGED;
    reply = RunOne(std::move(alarmEdit));
    EXPECT_EQ(reply->Kind, MsgKind::UI_ALARM_RECORD);
    EXPECT_EQ(StatusOf(reply), AlarmResult::EDIT_CHANGED);

    auto list = std::make_unique<CAlarmInfoReqMsg>(MsgKind::DB_ALARM_FIND, CAlarmInfoReqMsg::FIND_BY_STATUS);
    list->MaxCount = 200;
    reply = RunOne(std::move(list));
    EXPECT_EQ(reply->Kind, MsgKind::UI_ALARM_RECORD);
    EXPECT_EQ(StatusOf(reply), AlarmResult::FIND_LIST);

    auto customer = std::make_unique<CCustomerInfoMsg>(MsgKind::DB_CUSTOMER_ADD);
    customer->Name = "C";
    reply = RunOne(std::move(customer));
    EXPECT_EQ(reply->Kind, MsgKind::UI_CUSTOMER_REPLY);
    EXPECT_EQ(StatusOf(reply), RegisterResult::ADD_DONE);
    reply =
        RunOne(std::make_unique<CCustomerInfoReqMsg>(MsgKind::DB_CUSTOMER_FIND, CCustomerInfoReqMsg::ALL));
    EXPECT_EQ(StatusOf(reply), RegisterResult::FIND_LIST);
    auto customerEdit = std::make_unique<CCustomerInfoMsg>(MsgKind::DB_CUSTOMER_EDIT);
    customerEdit->Name = "C";
    EXPECT_EQ(StatusOf(RunOne(std::move(customerEdit))), RegisterResult::EDIT_CHANGED);
    reply = RunOne(
        std::make_unique<CCustomerInfoReqMsg>(MsgKind::DB_CUSTOMER_DELETE, CCustomerInfoReqMsg::BY_KEY, "C"));
    EXPECT_EQ(StatusOf(reply), RegisterResult::DELETE_DONE);

    auto mail = std::make_unique<CMailInfoMsg>(MsgKind::DB_MAILREC_ADD);
    mail->Address = "m@example.com";
    reply = RunOne(std::move(mail));
    EXPECT_EQ(reply->Kind, MsgKind::UI_MAILREC_REPLY);
    reply = RunOne(std::make_unique<CMailInfoReqMsg>(MsgKind::DB_MAILREC_FIND, CMailInfoReqMsg::BY_KEY,
                                                     "m@example.com"));
    EXPECT_EQ(StatusOf(reply), RegisterResult::FIND_BY_KEY);
    auto mailEdit = std::make_unique<CMailInfoMsg>(MsgKind::DB_MAILREC_EDIT);
    mailEdit->Address = "m@example.com";
    EXPECT_EQ(StatusOf(RunOne(std::move(mailEdit))), RegisterResult::EDIT_CHANGED);
    reply = RunOne(std::make_unique<CMailInfoReqMsg>(MsgKind::DB_MAILREC_DELETE, CMailInfoReqMsg::BY_KEY,
                                                     "m@example.com"));
    EXPECT_EQ(StatusOf(reply), RegisterResult::DELETE_DONE);

    auto sms = std::make_unique<CSmsNumInfoMsg>(MsgKind::DB_SMSNUM_ADD);
    sms->Number = "+461";
    sms->ReplyKind = MsgKind::UI_SMSNUM_REPLY;
    // The SMS-number add and edit take their reply kind from ReplyKind, so two edits with
    // different values would get replies of different kinds.
    EXPECT_EQ(RunOne(std::move(sms))->Kind, MsgKind::UI_SMSNUM_REPLY);
    reply = RunOne(std::make_unique<CSmsNumInfoReqMsg>(MsgKind::DB_SMSNUM_FIND, CSmsNumInfoReqMsg::ALL, "",
                                                       MsgKind::UI_GSM_SMSNUM_REPLY));
    EXPECT_EQ(reply->Kind, MsgKind::UI_GSM_SMSNUM_REPLY);
    EXPECT_EQ(StatusOf(reply), RegisterResult::FIND_LIST);
    auto smsEdit = std::make_unique<CSmsNumInfoMsg>(MsgKind::DB_SMSNUM_EDIT);
    smsEdit->Number = "+461";
    smsEdit->ReplyKind = MsgKind::UI_GSM_SMSNUM_REPLY2;
    reply = RunOne(std::move(smsEdit));
    EXPECT_EQ(reply->Kind, MsgKind::UI_GSM_SMSNUM_REPLY2);
    EXPECT_EQ(StatusOf(reply), RegisterResult::EDIT_CHANGED);
    reply = RunOne(std::make_unique<CSmsNumInfoReqMsg>(MsgKind::DB_SMSNUM_DELETE, CSmsNumInfoReqMsg::BY_KEY,
                                                       "+461", MsgKind::UI_SMSNUM_REPLY));
    EXPECT_EQ(StatusOf(reply), RegisterResult::DELETE_DONE);

    // The alarm is deleted before the object it names.
    auto del = std::make_unique<CAlarmInfoReqMsg>(MsgKind::DB_ALARM_DELETE, CAlarmInfoReqMsg::DELETE_BY_KEY);
    del->PrimaryKey = key;
    EXPECT_EQ(StatusOf(RunOne(std::move(del))), AlarmResult::DELETE_DONE);
    reply = RunOne(
        std::make_unique<CObjectInfoReqMsg>(MsgKind::DB_OBJECT_DELETE, CObjectInfoReqMsg::BY_IDCODE, "A"));
    EXPECT_EQ(StatusOf(reply), ObjectResult::DELETE_DONE);
}

TEST_F(DatabaseHandlerTest, UnknownKindsAndMislabelledMessagesGetNoReply) {
    // A raw kind number and a kind meant for another handler both post nothing.
    EXPECT_TRUE(Run(std::make_unique<CMsg>(8)).empty());
    EXPECT_TRUE(Run(std::make_unique<CMsg>(MsgKind::COM_TRANSMIT)).empty());
    // A request kind carried by the wrong class is destroyed, not misread.
    EXPECT_TRUE(Run(std::make_unique<CMsg>(MsgKind::DB_OBJECT_ADD)).empty());
    // An object request carrying an alarm find kind is also dropped unanswered.
    EXPECT_TRUE(Run(std::make_unique<CObjectInfoReqMsg>(MsgKind::DB_ALARM_FIND)).empty());
    // A null request must be accepted without posting anything, and none of these calls may write
    // a row, as the empty object count shows.
    m_handler->ProcessRequest(nullptr);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM ObjectInfo"), 0);
}

TEST_F(DatabaseHandlerTest, OneAlarmByKeyLooksUpItsObject) {
    auto object = MakeObject("00001234", "+4670555");
    object->Notes = "Key under the mat";
    // Object and alarms are added through the tables directly, bypassing ProcessRequest, so the
    // sink is still empty when RunOne expects exactly one reply.
    m_handler->ObjectTable().AddObjectInfo(*object);
    const std::uint32_t known =
        AddAlarm("00001234", CAlarmInfoMsg::ALARMTYPE_P100, 1, CDateTime::FromLocal(2024, 6, 1));
    const std::uint32_t unknown =
        AddAlarm("99999999", CAlarmInfoMsg::ALARMTYPE_P100, 1, CDateTime::FromLocal(2024, 6, 1));

    auto find = std::make_unique<CAlarmInfoReqMsg>(MsgKind::DB_ALARM_FIND, CAlarmInfoReqMsg::FIND_BY_KEY);
    find->PrimaryKey = known;
    MsgPtr reply = RunOne(std::move(find));
    auto& alarm = static_cast<CAlarmInfoMsg&>(*reply);
    EXPECT_EQ(alarm.Status, AlarmResult::FIND_BY_KEY);
    EXPECT_TRUE(alarm.ObjectFound);
    EXPECT_EQ(alarm.Notes, "Key under the mat");

    find = std::make_unique<CAlarmInfoReqMsg>(MsgKind::DB_ALARM_FIND, CAlarmInfoReqMsg::FIND_BY_KEY);
    find->PrimaryKey = unknown;
    reply = RunOne(std::move(find));
    EXPECT_FALSE(static_cast<CAlarmInfoMsg&>(*reply).ObjectFound);
    EXPECT_TRUE(static_cast<CAlarmInfoMsg&>(*reply).Notes.empty());

    // A key that is no longer there: the empty answer names it, so it is not read as an empty list.
    find = std::make_unique<CAlarmInfoReqMsg>(MsgKind::DB_ALARM_FIND, CAlarmInfoReqMsg::FIND_BY_KEY);
    find->PrimaryKey = unknown + 100;
    reply = RunOne(std::move(find));
    EXPECT_EQ(static_cast<CAlarmInfoMsg&>(*reply).Status, AlarmResult::FIND_NONE);
    EXPECT_EQ(static_cast<CAlarmInfoMsg&>(*reply).PrimaryKey, unknown + 100);

    // A caller-identified test call names its object by number when the setting says so.
    m_handler->Configure(&m_db, 360, true, false);
    auto cid = MakeAlarm("+4670555", CAlarmInfoMsg::ALARMTYPE_TEST, CAlarmInfoMsg::ALARMSTATUS_INFO,
                         CDateTime::FromLocal(2024, 6, 2));
    cid->AlarmSource = CAlarmInfoMsg::ALARMSOURCE_CALLER_ID;
    // Added directly, so no reply is queued; AddAlarmInfo fills cid->PrimaryKey for the find.
    m_handler->AlarmTable().AddAlarmInfo(*cid);
    find = std::make_unique<CAlarmInfoReqMsg>(MsgKind::DB_ALARM_FIND, CAlarmInfoReqMsg::FIND_BY_KEY);
    find->PrimaryKey = cid->PrimaryKey;
    reply = RunOne(std::move(find));
    EXPECT_TRUE(static_cast<CAlarmInfoMsg&>(*reply).ObjectFound);
}

TEST_F(DatabaseHandlerTest, ThreadPassesStatusOnAndTurnsAlarmsIntoRecords) {
    ASSERT_EQ(m_handler->Start(), CHandler::HANDLER_STARTED);
    auto status = std::make_unique<CTelHandlerMsg>(MsgKind::TEL_STATUS, 3);
    // The raw address is kept before ownership moves, so the test can check that the very same
    // object is forwarded, not a copy.
    const CMsg* statusAddress = status.get();
    m_handler->PutMsg(std::move(status));
    // COM_REPLY posts nothing, so it must be missing from the sorted results below.
    m_handler->PutMsg(std::make_unique<CMsg>(MsgKind::COM_REPLY)); // not ours: destroyed
    auto alarm = std::make_unique<CTelHandlerMsg>(MsgKind::TEL_ALARM);
    alarm->MsgType = CTelHandlerMsg::MSGTYPE_VOICE;
    alarm->ID = "00001234";
    alarm->IdType = 1;
    alarm->Protocol = CTelHandlerMsg::PROTOCOL_P100;
    m_handler->PutMsg(std::move(alarm));
    auto sms = std::make_unique<CGsmHandlerMsg>(MsgKind::GSM_SMS_RECEIVED);
    sms->Number = "+4670123";
    sms->SmsText = "Lift stuck";
    m_handler->PutMsg(std::move(sms));
    m_handler->PutMsg(std::make_unique<CMsg>(MsgKind::MAIL_STATUS));
    // The tick comes with them (the fake clock runs with the thread's passes).
    ASSERT_TRUE(m_sink.WaitFor(5));
    EXPECT_EQ(m_handler->Stop(), CHandler::HANDLER_STOPPED);

    std::vector<MsgPtr> posted = m_sink.Take();
    std::vector<const CMsg*> others;
    const CAlarmInfoMsg* telRecord = nullptr;
    const CAlarmInfoMsg* smsRecord = nullptr;
    int ticks = 0;
    for (const MsgPtr& msg : posted) {
        if (msg->Kind == MsgKind::UI_HOURLY_TICK) {
            ++ticks;
        } else if (msg->Kind == MsgKind::UI_PULSE) {
            continue; // every five seconds of the fake clock
        } else if (msg->Kind == MsgKind::UI_ALARM_RECORD) {
            const auto& record = dynamic_cast<const CAlarmInfoMsg&>(*msg);
            (record.AlarmSource == CAlarmInfoMsg::ALARMSOURCE_TEL ? telRecord : smsRecord) = &record;
        } else {
            others.push_back(msg.get());
        }
    }
    EXPECT_EQ(ticks, 1);
    ASSERT_EQ(others.size(), 2u);
    // others keeps posting order, so the status must come before MAIL_STATUS, the order in which
    // they were queued.
    EXPECT_EQ(others[0], statusAddress); // passed on unchanged
    EXPECT_EQ(others[1]->Kind, MsgKind::MAIL_STATUS);
    ASSERT_NE(telRecord, nullptr);
    EXPECT_EQ(telRecord->Status, AlarmResult::NEW_ALARM);
    EXPECT_EQ(telRecord->IdCode, "00001234");
    EXPECT_EQ(telRecord->AlarmType, CAlarmInfoMsg::ALARMTYPE_VOICE);
    ASSERT_NE(smsRecord, nullptr);
    EXPECT_EQ(smsRecord->AlarmSource, CAlarmInfoMsg::ALARMSOURCE_SMS);
}

TEST_F(DatabaseHandlerTest, HourlyTickFirstAfterASecondThenWhenTheHourChanges) {
    // Half a minute before the hour: a test thread kept from running for a moment must not see
    // the hour's tick come before it looked at the first one.
    SetNow(2024, 6, 15, 10, 59, 30);
    // The fake tick count before Start is the base for measuring how much fake time passed before
    // the first hourly tick.
    const std::uint32_t start = m_clock.Tick();
    // The pulses of every five seconds come in between; only the hourly ticks count here.
    std::size_t ticks = 0;
    // Polls the sink every 2 real ms, for up to 2500 polls. The count is kept in the captured
    // ticks, so waitTicks(2) carries on from where waitTicks(1) stopped. Any message that is
    // neither a tick nor a pulse fails an expectation.
    auto waitTicks = [&](std::size_t count) {
        for (int waited = 0; waited < 5000 && ticks < count; waited += 2) {
            for (const MsgPtr& msg : m_sink.Take()) {
                ticks += msg->Kind == MsgKind::UI_HOURLY_TICK ? 1 : 0;
                EXPECT_TRUE(msg->Kind == MsgKind::UI_HOURLY_TICK || msg->Kind == MsgKind::UI_PULSE) << msg->Kind;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return ticks >= count;
    };
    ASSERT_EQ(m_handler->Start(), CHandler::HANDLER_STARTED);
    ASSERT_TRUE(waitTicks(1));
    // The fake clock moves one millisecond per pass of the loop: the first tick came after about
    // one second; the next needs the hour to change at 11:00.
    EXPECT_GE(m_clock.Tick() - start, CDatabaseHandler::HOUR_TIMER_MS);
    EXPECT_EQ(ticks, 1u);
    ASSERT_TRUE(waitTicks(2));
    // Read after the second tick but before Stop, so the clock may already be a little further on.
    // Hence the check is only that the hour is at least 11.
    const SLocalTime second = m_clock.Now();
    EXPECT_EQ(m_handler->Stop(), CHandler::HANDLER_STOPPED);
    EXPECT_GE(second.Hour, 11);
}
