#pragma once

#include "AlarmInfoMsg.h"
#include "Clock.h"
#include "DatabaseHandler.h"
#include "MsgSink.h"
#include "ObjectInfoMsg.h"
#include "RecordingFrontEnd.h"
#include "PgDb.h"
#include "SqliteDb.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Collects what is posted to the user-interface queue (from any thread).
class CRecordingSink : public IMsgSink {
public:
    void PutMsg(MsgPtr msg) override;
    std::vector<MsgPtr> Take();
    std::size_t Count() const;
    // Waits (really, briefly) until n messages arrived; false after timeoutMs.
    bool WaitFor(std::size_t n, int timeoutMs = 5000) const;

private:
    mutable std::mutex m_lock;
    std::vector<MsgPtr> m_msgs;
};

// Fake time for a worker thread: the worker's Sleep moves the time on, while a sleep of the test's
// own thread (the start and stop handshake) waits really and leaves the time alone, so that the
// handshake gives the worker the real second it is designed to have.
class CWorkerFakeClock : public CFakeClock {
public:
    void Sleep(std::uint32_t milliseconds) const override;
    // Another thread of the test that waits in real time too (set before the workers start).
    void AlsoRealIn(std::thread::id thread) { m_otherTestThread = thread; }

private:
    std::thread::id m_testThread = std::this_thread::get_id();
    std::thread::id m_otherTestThread;
};

// Loads the built-in dictionary in English once per process.
void UseEnglishDictionary();

// Whether this test process runs the database tests against a PostgreSQL server
// (MORA_TEST_ENGINE=postgres) instead of SQLite files.
bool OnServer();
// For a test of what only SQLite does (its own error texts, its locks, its triggers).
#define SQLITE_ONLY()                                                                              \
    if (OnServer())                                                                                \
    GTEST_SKIP() << "SQLite only"

// A new database (a file in a temporary folder opened durable, or a fresh database on the test
// server), with a configured handler whose replies go to a recording sink, a recording front end
// and a fake clock.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The file's own connection, for the tests of what only a file has.
    CSqliteDb& File() { return m_file; }

    std::string Folder() const { return m_dir.Path() + "/"; }
    // Runs a statement on the open database (test set-up and read-back).
    void Exec(const std::string& sql);
    // The first column of the first row, as text ("NULL" for NULL); "" when there is no row.
    std::string Query(const std::string& sql);
    std::int64_t QueryInt(const std::string& sql);

    // Sets the fake clock's local time.
    void SetNow(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

    std::unique_ptr<CObjectInfoMsg> MakeObject(const std::string& idCode, const std::string& phone = {});
    std::unique_ptr<CAlarmInfoMsg> MakeAlarm(const std::string& idCode, std::uint8_t type,
                                             std::uint8_t status, const CDateTime& time);
    // Adds an alarm through the table and returns its key.
    std::uint32_t AddAlarm(const std::string& idCode, std::uint8_t type, std::uint8_t status,
                           const CDateTime& time);

    CTempDir m_dir;
    CRecordingFrontEnd m_frontEnd;
    CWorkerFakeClock m_clock;
    CRecordingSink m_sink;
    CSqliteDb m_file;
    CPgDb m_server;
    CDbConnection& m_db = OnServer() ? static_cast<CDbConnection&>(m_server) : m_file;
    std::unique_ptr<CDatabaseHandler> m_handler;
};
