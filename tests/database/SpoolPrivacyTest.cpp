// The spool holds the register's names, numbers and addresses: only the station's user may read
// it, in a new folder and in one an earlier version left readable.
#include "AlarmInfoMsg.h"
#include "AlarmSpool.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

unsigned Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

} // namespace

TEST(SpoolPrivacyTest, TheSpoolAndItsFolderAreForTheStationsUserOnly) {
    CTempDir dir;
    const std::string folder = dir.Path() + "/state/mora";
    CAlarmSpool spool;
    ASSERT_TRUE(spool.Open(folder + "/" + CAlarmSpool::FILE_NAME));
    CAlarmInfoMsg alarm;
    alarm.IdCode = "1001";
    spool.Put(alarm);
    spool.Close();
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(Mode(folder + "/" + CAlarmSpool::FILE_NAME), 0600u);

    // An earlier version's spool, readable by all, keeps its alarms and loses the others' rights.
    ::chmod(folder.c_str(), 0755);
    ::chmod((folder + "/" + CAlarmSpool::FILE_NAME).c_str(), 0644);
    ASSERT_TRUE(spool.Open(folder + "/" + CAlarmSpool::FILE_NAME));
    EXPECT_EQ(spool.Count(), 1u);
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(Mode(folder + "/" + CAlarmSpool::FILE_NAME), 0600u);
}
