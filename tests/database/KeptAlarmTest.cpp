// Alarms the database does not take are kept in the spool and written back later, on both engines.
#include "AlarmSpool.h"
#include "DatabaseFixture.h"

namespace {

using A = CAlarmInfoMsg;

class KeptAlarmTest : public DatabaseTest {
protected:
    std::vector<CDateTime> LoggedTimes() {
        std::vector<CDateTime> times;
        CDbStmt stmt = m_db.Prepare("SELECT AlarmTime FROM AlarmInfo ORDER BY PrimaryKey");
        while (stmt.Step()) {
            times.push_back(stmt.Date(0));
        }
        return times;
    }
    CAlarmSpool m_spool;
};

} // namespace

TEST_F(KeptAlarmTest, AnAlarmRefusedByADatabaseThatIsUpIsKeptAndWrittenBackWhenItTakesWritesAgain) {
    ASSERT_TRUE(m_spool.Open(Folder() + CAlarmSpool::FILE_NAME));
    m_handler->SetSpool(&m_spool);
    ASSERT_EQ(m_handler->ObjectTable().AddObjectInfo(*MakeObject("4004"))->Status, ObjectResult::ADD_DONE);
    m_handler->CopyRegisterToSpool();
    // The database answers, but refuses every new alarm (a full disk, a standby after a failover).
    if (OnServer()) {
        Exec("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
             "$$BEGIN RAISE EXCEPTION 'could not extend file: No space left on device'; END$$");
        Exec("CREATE TRIGGER refuse BEFORE INSERT ON AlarmInfo FOR EACH ROW EXECUTE FUNCTION refuse()");
    } else {
        Exec("CREATE TRIGGER refuse BEFORE INSERT ON AlarmInfo BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
    // The operator is told of the refusal only once the intake's transaction, and with it the
    // lift's lock that other stations wait for, has ended.
    bool boxInTransaction = false;
    m_frontEnd.onMessageBox = [&](const std::string&) { boxInTransaction |= m_db.InTransaction(); };
    const CDateTime t0 = CDateTime::FromLocal(2024, 6, 15, 10, 1, 0);
    auto refused = MakeAlarm("4004", A::ALARMTYPE_P100, A::ALARMSTATUS_NEW, t0);
    auto behind = MakeAlarm("4004", A::ALARMTYPE_EMERGENCY_CALL, A::ALARMSTATUS_NEW, t0.AddMinutes(1));
    for (CAlarmInfoMsg* alarm : {refused.get(), behind.get()}) {
        bool keep = true;
        m_handler->StoreNewAlarm(*alarm, keep);
        EXPECT_TRUE(keep);
        EXPECT_TRUE(alarm->Durable) << "the journal may let go of it: it is on disk";
        EXPECT_EQ(alarm->PrimaryKey, 0u);
        EXPECT_EQ(alarm->IdInfo, "Lift 4004");
    }
    EXPECT_EQ(m_spool.Count(), 2u);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM AlarmInfo"), 0);
    EXPECT_FALSE(m_frontEnd.messageBoxes.empty());
    EXPECT_FALSE(boxInTransaction);

    // Writes are taken again: the kept alarms go first, in order, then the new one.
    Exec(OnServer() ? "DROP TRIGGER refuse ON AlarmInfo" : "DROP TRIGGER refuse");
    auto next = MakeAlarm("4004", A::ALARMTYPE_P100, A::ALARMSTATUS_NEW, t0.AddMinutes(2));
    bool keep = true;
    m_handler->StoreNewAlarm(*next, keep);
    EXPECT_NE(next->PrimaryKey, 0u);
    EXPECT_EQ(m_spool.Count(), 0u);
    EXPECT_EQ(LoggedTimes(), (std::vector<CDateTime>{t0, t0.AddMinutes(1), t0.AddMinutes(2)}));
}
