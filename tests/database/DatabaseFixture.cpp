/*
 * Provides the shared harness for the database tests: a thread-safe recorder of posted messages, a
 * fake clock whose sleeps pass in real time on the test's own threads, one-time process setup of
 * the English dictionary and of the engine choice, and the DatabaseTest fixture. SetUp picks the
 * engine from the environment. It then either gets a fresh server database, passing the running
 * test's name, or creates a new SQLite file in the temporary folder. Either way it builds a
 * CDatabaseHandler over the chosen connection m_db, with replies going to m_sink. Exec, Query and
 * QueryInt work on that same connection, and MakeObject, MakeAlarm and AddAlarm build messages
 * with fixed field values for tests to adjust.
 */
#include "DatabaseFixture.h"

#include "DbConvert.h"
#include "DbSchema.h"
#include "Dictionary.h"
#include "PgTestServer.h"

#include <chrono>
#include <cstdlib>
#include <sqlite3.h>
#include <thread>

void CRecordingSink::PutMsg(MsgPtr msg) {
    std::lock_guard guard(m_lock);
    m_msgs.push_back(std::move(msg));
}

// Returning the moved vector hands over every message so far and leaves m_msgs empty, so each call
// returns only what arrived since the previous call.
std::vector<MsgPtr> CRecordingSink::Take() {
    std::lock_guard guard(m_lock);
    return std::move(m_msgs);
}

std::size_t CRecordingSink::Count() const {
    std::lock_guard guard(m_lock);
    return m_msgs.size();
}

// Polls Count every real millisecond instead of sleeping through a clock. The check after the loop
// catches a message that arrived during the last sleep. An n of 0 is met at once.
bool CRecordingSink::WaitFor(std::size_t n, int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (Count() >= n) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Count() >= n;
}

void CWorkerFakeClock::Sleep(std::uint32_t milliseconds) const {
    // m_testThread is set when the clock is constructed, and a default thread id matches no
    // running thread. So without AlsoRealIn only the constructing thread waits for real, and every
    // other thread, such as the handler's worker, goes through CFakeClock::Sleep.
    if (std::this_thread::get_id() == m_testThread || std::this_thread::get_id() == m_otherTestThread) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    CFakeClock::Sleep(milliseconds);
}

void UseEnglishDictionary() {
    // The lambda runs once per process, but the assertion runs on every call, so every test fails
    // if the first load failed. The translator and language are set even when Load fails.
    static const bool loaded = [] {
        CDictionary& dictionary = CDictionary::Instance();
        const bool ok = dictionary.Load();
        dictionary.InstallAsTranslator();
        dictionary.SetLanguage("en");
        return ok;
    }();
    ASSERT_TRUE(loaded);
}

bool OnServer() {
    // Read once per process; an unset variable or any value other than exactly "postgres" selects
    // SQLite files.
    static const bool server = [] {
        const char* engine = std::getenv("MORA_TEST_ENGINE");
        return engine != nullptr && std::string(engine) == "postgres";
    }();
    return server;
}

void DatabaseTest::SetUp() {
    UseEnglishDictionary();
    // The fixed time is set before the database and handler are built, so both start from the same
    // fake moment.
    SetNow(2024, 6, 15, 10, 0, 0);
    if (OnServer()) {
        CPgTestServer* server = CPgTestServer::Shared();
        // A fatal assertion returns from SetUp, and the test body is then not run.
        ASSERT_NE(server, nullptr) << "no PostgreSQL test server";
        const std::string conninfo =
            server->NewDatabase(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_FALSE(conninfo.empty()) << server->Reason();
        ASSERT_EQ(m_server.Open(conninfo), SQLITE_OK) << m_server.LastError();
        CDbSchema::CreateMissingTables(m_server);
        // The server keeps the test's time, as the station's clock does.
        m_server.UseServerClock(&m_clock);
    } else {
        // The SQLite path creates the file through CDbConvert, then opens m_file on it as a
        // separate connection that must become durable.
        CDbConvert convert(m_frontEnd, Folder(), "Tester", m_clock);
        ASSERT_TRUE(convert.CreateDatabase());
        ASSERT_EQ(m_file.Open(CDbSchema::DatabaseFile(Folder())), SQLITE_OK) << m_file.LastError();
        ASSERT_EQ(m_file.MakeDurable(), SQLITE_OK);
    }
    m_handler = std::make_unique<CDatabaseHandler>(m_frontEnd, m_clock, &m_sink, Folder());
    m_handler->Configure(&m_db, 360, false, false);
    // Drops the message boxes and progress lines that database creation recorded, so tests see
    // only their own.
    m_frontEnd.messageBoxes.clear();
    m_frontEnd.dbProgress.clear();
}

void DatabaseTest::TearDown() {
    // The handler is destroyed before the connection it was configured with is closed.
    m_handler.reset();
    m_db.Close();
}

void DatabaseTest::Exec(const std::string& sql) {
    m_db.Exec(sql);
}

std::string DatabaseTest::Query(const std::string& sql) {
    CDbStmt stmt = m_db.Prepare(sql);
    if (!stmt.Step()) {
        return "";
    }
    return stmt.IsNull(0) ? "NULL" : stmt.Text(0);
}

std::int64_t DatabaseTest::QueryInt(const std::string& sql) {
    CDbStmt stmt = m_db.Prepare(sql);
    // Returns -1 when there is no row; a count query always has one row, so it never gets -1.
    return stmt.Step() ? stmt.Int(0) : -1;
}

void DatabaseTest::SetNow(int year, int month, int day, int hour, int minute, int second) {
    m_clock.SetNow(SLocalTime{year, month, day, hour, minute, second, 0, 0});
}

std::unique_ptr<CObjectInfoMsg> DatabaseTest::MakeObject(const std::string& idCode,
                                                         const std::string& phone) {
    auto object = std::make_unique<CObjectInfoMsg>(MsgKind::DB_OBJECT_ADD);
    object->IdCode = idCode;
    object->PhoneNumber = phone;
    // Text fields are derived from idCode, e.g. "A" gives IdInfo "Lift A" and Notes "Notes of A";
    // the phone defaults to empty.
    object->IdInfo = "Lift " + idCode;
    object->Address = "Street 1, Brennvik";
    object->AlarmPopUpEnabled = true;
    object->MailAddrTech = "tech@example.com";
    object->SmsNumTech = "+4611111";
    object->MailAddrEmg = "emergency@example.com";
    object->SmsNumEmg = "+4699999";
    object->Notes = "Notes of " + idCode;
    return object;
}

std::unique_ptr<CAlarmInfoMsg> DatabaseTest::MakeAlarm(const std::string& idCode, std::uint8_t type,
                                                       std::uint8_t status, const CDateTime& time) {
    auto alarm = std::make_unique<CAlarmInfoMsg>(MsgKind::UI_ALARM_RECORD, AlarmResult::NEW_ALARM);
    alarm->IdCode = idCode;
    alarm->AlarmSource = CAlarmInfoMsg::ALARMSOURCE_TEL;
    alarm->AlarmType = type;
    alarm->AlarmStatus = status;
    alarm->AlarmTime = time;
    alarm->Text.AddLine("Alarm from " + idCode);
    return alarm;
}

std::uint32_t DatabaseTest::AddAlarm(const std::string& idCode, std::uint8_t type, std::uint8_t status,
                                     const CDateTime& time) {
    auto alarm = MakeAlarm(idCode, type, status, time);
    auto reply = m_handler->AlarmTable().AddAlarmInfo(*alarm);
    EXPECT_EQ(reply->Status, AlarmResult::ADD_STORED);
    // AddAlarmInfo writes the new key into the message it was given, so the key is read from alarm
    // after the call. A failed add only fails a non-fatal expectation and still returns whatever
    // the field holds.
    return alarm->PrimaryKey;
}
