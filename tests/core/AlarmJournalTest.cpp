// The journal's twin check for reports the modem hands over unasked after a stop.
#include "AlarmJournal.h"
#include "MsgKinds.h"
#include "TelHandlerMsg.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<CTelHandlerMsg> UserData(const std::string& id, std::uint8_t first) {
    auto record = std::make_unique<CTelHandlerMsg>(MsgKind::TEL_ALARM);
    record->Protocol = CTelHandlerMsg::PROTOCOL_P100;
    record->MsgType = CTelHandlerMsg::MSGTYPE_USERDATA;
    record->ID = id;
    record->UserData = {first, 0x04, 0xFF, 0xBA};
    record->UserDataLen = 4;
    return record;
}

} // namespace

// Two lift monitoring calls with the same data went through whole; a third was cut short after
// its first UserData. The modem then hands over the third call's second UserData, without its
// lift's ID: it is no twin of the earlier calls' second UserData (a loss if it were taken for
// one), while a repeat of the newest entry still is.
TEST(AlarmJournal, AReportWithoutIdIsATwinOfTheNewestEntryOnly) {
    CTempDir dir;
    const SLocalTime now{2024, 6, 15, 10, 0, 0, 0, 6};
    for (int run = 0; run < 2; ++run) {
        CAlarmJournal journal;
        std::string error;
        ASSERT_TRUE(journal.Open(dir.File("AlarmJournal.dat"), error)) << error;
        if (run == 0) {
            for (const char* id : {"11111111", "22222222"}) {
                for (std::uint8_t first : {0x01, 0x02}) {
                    ASSERT_TRUE(journal.Write(*UserData(id, first), now));
                }
            }
            ASSERT_TRUE(journal.Write(*UserData("33333333", 0x01), now));
        }
        // The same after a restart, when the entries come from the file.
        const CDateTime at = CDateTime::FromLocal(now).AddMinutes(1);
        EXPECT_FALSE(journal.TakeRecentTwin(*UserData("", 0x02), at)) << "run " << run;
        if (run == 1) {
            EXPECT_TRUE(journal.TakeRecentTwin(*UserData("", 0x01), at));
            EXPECT_TRUE(journal.TakeRecentTwin(*UserData("22222222", 0x02), at)) << "an ID tells its lift";
        }
    }
}
