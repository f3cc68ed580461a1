/*
 * Tests CSystemInfoList, which keeps rows of system messages newest first and writes each one to
 * SystemInfo.log in the given folder, with a fake clock fixing every time. Construction logs a
 * start-up line and destruction a shutdown line, both newest first in the log. The list holds at
 * most 200 rows, while deleting or clearing rows never touches the log.
 */
#include "SystemInfoList.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::vector<std::string> LogLines(const CTempDir& dir) {
    CLogFile::Settle();
    std::istringstream in(CTempDir::ReadFile(dir.File("SystemInfo.log")));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

TEST(SystemInfoListTest, TheNewestOfAtMostTwoHundredRowsOnTopAndEveryLineInTheLog) {
    CTempDir dir;
    CFakeClock clock;
    // The milliseconds, 42 here, show as :042 in the log stamp but are left out of the row time.
    clock.SetNow(SLocalTime{2024, 3, 5, 7, 4, 9, 42, 2});
    {
        CSystemInfoList list(clock, dir.Path());
        ASSERT_EQ(LogLines(dir).size(), 1u);
        EXPECT_EQ(LogLines(dir)[0], "2024-03-05 07:04:09:042: SysInfo: Startup - Ver. 2.65");

        for (int i = 1; i <= 200; ++i) {
            list.Add("line " + std::to_string(i));
            // One second per row: the 201st row comes 200 s after the start, at 07:07:29.
            clock.Advance(1000);
        }
        ASSERT_EQ(list.Size(), 200u);
        EXPECT_EQ(list.Rows().front().text, "line 200");
        EXPECT_EQ(list.Rows().back().text, "line 1");
        EXPECT_EQ(list.Rows().back().time, "24-03-05  07:04:09");

        // The 201st: it goes on top, the oldest goes.
        list.Insert("line 201\r\nsecond part");
        // Insert lets the list grow to 201 rows; DropOverflow removes the oldest once and returns
        // false when nothing is over.
        EXPECT_TRUE(list.Overfull());
        EXPECT_TRUE(list.DropOverflow());
        EXPECT_FALSE(list.DropOverflow());
        ASSERT_EQ(list.Size(), 200u);
        EXPECT_EQ(list.Rows().front().text, "line 201\r\nsecond part");
        EXPECT_EQ(list.Rows().front().time, "24-03-05  07:07:29");
        EXPECT_EQ(list.Rows().back().text, "line 2");

        const auto lines = LogLines(dir);
        ASSERT_EQ(lines.size(), 202u); // start-up and all 201 lines, one log line each
        // The log puts the CR LF as one space, and substr(25) skips the 25-character stamp
        // "2024-03-05 07:07:29:042: ".
        EXPECT_EQ(lines[0], "2024-03-05 07:07:29:042: SysInfo: line 201 second part");
        EXPECT_EQ(lines[201].substr(25), "SysInfo: Startup - Ver. 2.65");

        // Delete and Clear change the list only.
        EXPECT_TRUE(list.Delete(0));
        EXPECT_EQ(list.Rows().front().text, "line 200");
        // After one delete the indices run from 0 to 198, so 199 selects nothing.
        EXPECT_FALSE(list.Delete(199)); // one past the end: nothing selected
        EXPECT_EQ(list.Size(), 199u);
        list.Clear();
        EXPECT_EQ(list.Size(), 0u);
        EXPECT_FALSE(list.Delete(0));
        EXPECT_EQ(LogLines(dir).size(), 202u);
    }
    const auto lines = LogLines(dir);
    ASSERT_EQ(lines.size(), 203u);
    // Leaving the scope destroys the list, which adds the shutdown line on top.
    EXPECT_EQ(lines[0].substr(25), "SysInfo: Shutdown");
}

TEST(SystemInfoListTest, TheTimeHasATwoDigitYearAndTwoBlanks) {
    // 2009 becomes 09, two blanks separate date and time, and the 999 ms are dropped.
    EXPECT_EQ(CSystemInfoList::TimeText(SLocalTime{2009, 12, 31, 23, 5, 7, 999, 4}), "09-12-31  23:05:07");
}

} // namespace
