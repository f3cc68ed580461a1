#include "LogFile.h"
#include "Clock.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::istringstream in(CTempDir::ReadFile(path));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        lines.push_back(l);
    }
    return lines;
}

} // namespace

TEST(LogFile, KeepsTheNewestLinesFirstWithinTheLimit) {
    CTempDir dir;
    dir.Enter();
    CFakeClock clock;
    clock.SetNow({2024, 3, 5, 7, 4, 9, 42, 2});
    CLogFile log("TelHandler", 3, clock);
    log.Write("TelHandler::ThreadMain", "Startup - Ver. 2.65");
    for (int i = 2; i <= 4; ++i) {
        clock.Advance(1000);
        log.Write("Src", "line " + std::to_string(i));
    }
    const auto lines = Lines(dir.File("TelHandler.log"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "2024-03-05 07:04:12:042: Src: line 4");
    EXPECT_EQ(lines[1], "2024-03-05 07:04:11:042: Src: line 3");
    EXPECT_EQ(lines[2], "2024-03-05 07:04:10:042: Src: line 2");
    EXPECT_FALSE(fs::exists(dir.File("TelHandler.tmp")));
}

TEST(LogFile, TheStartupLineHasTheDocumentedForm) {
    CTempDir dir;
    dir.Enter();
    CFakeClock clock;
    clock.SetNow({2024, 3, 5, 7, 4, 9, 42, 2});
    CLogFile log("TelHandler", 1000, clock);
    log.Write("TelHandler::ThreadMain", "Startup - Ver. 2.65");
    EXPECT_EQ(CTempDir::ReadFile(dir.File("TelHandler.log")),
              "2024-03-05 07:04:09:042: TelHandler::ThreadMain: Startup - Ver. 2.65\n");
}

TEST(LogFile, ALimitOfZeroWritesNothing) {
    CTempDir dir;
    dir.Enter();
    CLogFile off("Off", 0);
    off.Write("S", "x");
    CLogFile negative("Neg", -5);
    negative.WriteLine("x");
    EXPECT_FALSE(fs::exists(dir.File("Off.log")));
    EXPECT_FALSE(fs::exists(dir.File("Off.tmp")));
    EXPECT_FALSE(fs::exists(dir.File("Neg.log")));
}

TEST(LogFile, ALeftoverTempFileIsOverwrittenAndRunsAccumulate) {
    CTempDir dir;
    dir.Enter();
    CTempDir::WriteFile(dir.File("Mail.tmp"), "garbage from a crash\n");
    CTempDir::WriteFile(dir.File("Mail.log"), "old 2\nold 1\n");
    CLogFile log("Mail", 1000);
    log.WriteLine("new");
    const auto lines = Lines(dir.File("Mail.log"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(": new"), std::string::npos);
    EXPECT_EQ(lines[1], "old 2");
    EXPECT_EQ(lines[2], "old 1");
    EXPECT_FALSE(fs::exists(dir.File("Mail.tmp")));
}

TEST(LogFile, AnUnwritableFolderLosesTheLineButNeverTheOldLog) {
    CTempDir dir;
    dir.Enter();
    CTempDir::WriteFile(dir.File("Gsm.log"), "kept\n");
    fs::create_directory(dir.File("Gsm.tmp")); // the temporary file cannot be created
    CLogFile log("Gsm", 2000);
    log.WriteLine("lost");
    EXPECT_EQ(CTempDir::ReadFile(dir.File("Gsm.log")), "kept\n");

    fs::remove(dir.File("Gsm.tmp"));
    fs::remove(dir.File("Gsm.log"));
    fs::create_directory(dir.File("Gsm.log")); // the new log cannot take the old one's place
    fs::create_directory(dir.File("Gsm.log/inner"));
    log.WriteLine("also lost");
    EXPECT_TRUE(fs::is_directory(dir.File("Gsm.log/inner")));
    EXPECT_FALSE(fs::exists(dir.File("Gsm.tmp")));
}

TEST(LogFile, FollowsTheFileWhenSomeoneElseChangesItBetweenWrites) {
    CTempDir dir;
    dir.Enter();
    CFakeClock clock;
    clock.SetNow({2024, 3, 5, 7, 4, 9, 42, 2});
    CLogFile log("Tel", 4, clock);
    log.WriteLine("one");
    log.WriteLine("two\nsecond half");
    auto lines = Lines(dir.File("Tel.log"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "2024-03-05 07:04:09:042: two");
    EXPECT_EQ(lines[1], "second half");

    // An operator clears the log by hand: the next line starts a new one.
    fs::remove(dir.File("Tel.log"));
    log.WriteLine("three");
    lines = Lines(dir.File("Tel.log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(": three"), std::string::npos);

    // Another writer replaced the file: its lines are kept below the new one, within the limit.
    CTempDir::WriteFile(dir.File("Tel.log"), "x1\nx2\nx3\nx4\nx5\n");
    log.WriteLine("four");
    log.WriteLine("five");
    lines = Lines(dir.File("Tel.log"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find(": five"), std::string::npos);
    EXPECT_NE(lines[1].find(": four"), std::string::npos);
    EXPECT_EQ(lines[2], "x1");
    EXPECT_EQ(lines[3], "x2");
}

TEST(LogFile, AHeldLogIsWrittenBehindInOrderAndKeepsTheRulesOfAnUnheldOne) {
    CTempDir dir;
    dir.Enter();
    CFakeClock clock;
    clock.SetNow({2024, 3, 5, 7, 4, 9, 42, 2});
    auto log = std::make_unique<CLogFile>("Held", 20, clock);
    log->SetMode(CLogFile::EMode::Held);
    log->WriteLine("one");
    log->WriteLine("two");
    CLogFile::Settle();
    EXPECT_FALSE(fs::exists(dir.File("Held.log"))) << "a held line waits for the flush";

    // Many flushes in a row may be written as fewer rewrites, but the file ends with all of them,
    // newest first, within the limit.
    for (int i = 0; i < 50; ++i) {
        log->WriteLine("n" + std::to_string(i));
        log->Flush();
    }
    CLogFile::Settle();
    auto lines = Lines(dir.File("Held.log"));
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_NE(lines[0].find(": n49"), std::string::npos);
    EXPECT_NE(lines[19].find(": n30"), std::string::npos);

    // A log removed by hand starts again; a write that fails keeps the file, and the next one
    // starts from what the file holds.
    fs::remove(dir.File("Held.log"));
    log->WriteLine("three");
    log->Flush();
    CLogFile::Settle();
    EXPECT_EQ(Lines(dir.File("Held.log")).size(), 1u);
    fs::create_directory(dir.File("Held.tmp"));
    log->WriteLine("lost");
    log->Flush();
    CLogFile::Settle();
    fs::remove(dir.File("Held.tmp"));
    log->WriteLine("four");
    log->Flush();
    CLogFile::Settle();
    lines = Lines(dir.File("Held.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(": four"), std::string::npos);
    EXPECT_NE(lines[1].find(": three"), std::string::npos);

    // Written at once again, a line is in the file at once; held lines left at the end are in the
    // file when the log is gone.
    log->WriteLine("five");
    log->SetMode(CLogFile::EMode::AtOnce);
    log->WriteLine("six");
    EXPECT_EQ(Lines(dir.File("Held.log")).size(), 4u);
    // Written behind, a line needs no flush, and it reaches the file soon without anyone waiting.
    log->SetMode(CLogFile::EMode::Behind);
    log->WriteLine("behind");
    for (int i = 0; i < 500 && Lines(dir.File("Held.log")).size() < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Lines(dir.File("Held.log")).size(), 5u);
    log->SetMode(CLogFile::EMode::Held);
    log->WriteLine("seven");
    log.reset();
    lines = Lines(dir.File("Held.log"));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_NE(lines[0].find(": seven"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.File("Held.tmp")));
}
