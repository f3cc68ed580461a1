#pragma once

#include "DbAlarmInfo.h"
#include "DbCustomerInfo.h"
#include "DbMailInfo.h"
#include "DbObjectInfo.h"
#include "DbSmsNumInfo.h"
#include "FrontEnd.h"
#include "Handler.h"
#include "MessageMgr.h"
#include "SharedServer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CAlarmSpool;
class CDbConnection;
class CDbTransaction;

// The hub between the worker threads and the user interface, and the only door to the database.
//
// As a thread it takes the events of the telephone, GSM and mail handlers (it is their owner):
// alarm events (kinds 39, 40, 42) become alarm records through the message manager, status
// events (38, 41, 43, 44) go on unchanged to the user-interface queue (its owner), and once per
// hour of day it posts the hourly tick (37).
//
// As the database service, ProcessRequest and the intake and supervision operations run on the
// user-interface thread, one at a time; their replies go into the user-interface queue.
class CDatabaseHandler : public CHandler {
public:
    static constexpr std::uint32_t HOUR_TIMER_MS = 1000;
    // The user-interface thread's pulse (UI_PULSE).
    static constexpr std::uint32_t PULSE_MS = 5000;
    static constexpr int DATABASE_PANE = CSharedServer::DATABASE_PANE;
    // A test alarm this soon after the last one is dropped when the filter is on.
    static constexpr std::int64_t TEST_ALARM_FILTER_MINUTES = 40;
    // Added to an object's Days before its test alarm counts as missing.
    static constexpr double SUPERVISION_GRACE_HOURS = 2.0;
    // On a shared server: a supervision run on any station this recently means the lifts were
    // watched while this station was down.
    static constexpr std::int64_t RECENT_SUPERVISION_MINUTES = 120;
    // A station clock further than this from the server's is told to the operator.
    static constexpr double CLOCK_WARNING_MINUTES = 2.0;

    // userMsgFolder: where the message manager finds the user message files (empty: the working
    // directory).
    explicit CDatabaseHandler(IFrontEnd& frontEnd, const IClock& clock = CSystemClock::Instance(),
                              IMsgSink* owner = nullptr, std::string userMsgFolder = {});
    ~CDatabaseHandler() override;

    // Where alarms are kept that the database does not take (null: none).
    void SetSpool(CAlarmSpool* spool) { m_shared.SetSpool(spool); }
    // Writes the kept alarms back (see CSharedServer::WriteBack). True when nothing is kept any more.
    bool WriteSpool() { return m_shared.WriteBack(); }
    bool ServerAway() const { return m_shared.Away(); }
    // Refreshes the spool's copy of the object register from the database (at the start, hourly,
    // and when the server is back).
    void CopyRegisterToSpool() { m_shared.CopyRegister(); }
    CSharedServer& Shared() { return m_shared; }

    // Called once before the thread starts: the open database and the settings the handler uses.
    void Configure(CDbConnection* db, std::uint32_t purgeDays, bool useCidPhoneNumber, bool testAlarmFilter);

    // Carries out a request by its kind (9 to 27), posts the reply into the user-interface
    // queue and destroys the request. Any other kind is destroyed without a reply.
    void ProcessRequest(MsgPtr request);

    // The intake of a new alarm (Status 1, AlarmType not 7). keep must be true on entry and is
    // false afterwards when the alarm is to be dropped (neither stored, shown nor forwarded).
    // True when the object is TestAlarmOnly and the alarm became a test alarm.
    bool StoreNewAlarm(CAlarmInfoMsg& alarm, bool& keep);
    // Finishes the latest emergency-call alarm of the end-of-alarm's IdCode.
    void CloseEmergencyAlarm(const CAlarmInfoMsg& alarm);
    // The hourly supervision of the test alarms.
    void CheckTestAlarms();
    // Deletes the alarms older than the purge age; a purge age of 0 deletes nothing.
    void PurgeAlarms();
    // On a shared server: how far the server's clock is from this station's. The times that
    // decide across stations follow the server's; a difference of more than two minutes is told
    // in the system information. Called at the start and by every supervision run.
    void MeasureServerClock();
    // Now, on the clock that decides across stations: the server's on a shared server (this
    // station's moved by the difference last measured), else this station's.
    CDateTime SharedNow() const;
    // The object's name, address, notes, pop-up flag and the recipients the alarm's type calls for.
    static void CopyObjectToAlarm(const CObjectInfoMsg& object, CAlarmInfoMsg& alarm);

    CDbConnection* Connection() const { return m_db; }
    CDbAlarmInfo& AlarmTable() { return m_alarms; }
    CDbObjectInfo& ObjectTable() { return m_objects; }
    CDbCustomerInfo& CustomerTable() { return m_customers; }
    CDbMailInfo& MailTable() { return m_mail; }
    CDbSmsNumInfo& SmsNumTable() { return m_smsNums; }

    std::uint32_t PurgeDays() const { return m_purgeDays; }
    bool UseCidPhoneNumber() const { return m_useCidPhoneNumber; }
    bool TestAlarmFilter() const { return m_testAlarmFilter; }
    bool SupervisionArmed() const { return m_supervisionArmed; }

    // Shows an engine error to the operator: the operation's prefix and the engine's description;
    // inside a transaction, once it has ended.
    void ReportEngineError(const std::string& prefix, const std::string& description);

protected:
    void ThreadMain() override;

private:
    void HandleEvent(MsgPtr msg);
    void ShowDeferredErrors();
    bool OnSharedServer() const;
    // The supervision's own record on the database (null time: none, or it cannot be read).
    bool SupervisionRecordUsable();
    CDateTime LastSupervisionRun();
    void RecordSupervisionRun(const CDateTime& now);
    // A status change by the operator: in the log, or kept while the log cannot take it.
    MsgPtr EditAlarm(const CAlarmInfoMsg& edit);
    void LookUpObjectOfAlarm(CAlarmInfoMsg& alarm);
    std::uint16_t ObjectFindType(const CAlarmInfoMsg& alarm) const;
    // A transaction that joins the changes of one intake or supervision run (null when none can
    // be begun: each change then commits on its own).
    std::unique_ptr<CDbTransaction> BeginBatch();
    // The register copy follows this station's own change of an object at once (other
    // stations' changes reach it with the hourly copy).
    void FollowObjectChange(const CMsg& reply, std::uint16_t done, const CObjectInfoMsg* object,
                            const std::string& idCode);
    // The intake while the database takes nothing: the object from the register copy, then the
    // spool; away: the server cannot be reached. spooled is false when even the spool failed.
    bool KeepWhileAway(CAlarmInfoMsg& alarm, bool& keep, bool& spooled, bool away);

    // Inside the batch: waits for the key another station on the same server may hold; a lock
    // that fails ends the batch (on a server it has aborted the transaction).
    void LockInBatch(std::unique_ptr<CDbTransaction>& batch, std::int64_t key);
    // The hourly runs: false (the batch rolled back) when another station holds the lock and so
    // does the run; true with the lock, or without it when it cannot be asked for.
    bool TryLockInBatch(std::unique_ptr<CDbTransaction>& batch, std::int64_t key);
    // Commits it; false (after telling the operator) when the commit failed.
    bool CommitBatch(std::unique_ptr<CDbTransaction>& batch, const char* prefix);

    IFrontEnd& m_frontEnd;
    CMessageMgr m_messageMgr;
    CDbCustomerInfo m_customers;
    CDbAlarmInfo m_alarms;
    CDbObjectInfo m_objects;
    CDbMailInfo m_mail;
    CDbSmsNumInfo m_smsNums;
    CDbConnection* m_db = nullptr;
    std::int16_t m_lastHour = -1;
    std::uint32_t m_purgeDays = 0;
    bool m_useCidPhoneNumber = false;
    bool m_testAlarmFilter = false;
    bool m_supervisionArmed = false;
    CSharedServer m_shared;
    std::vector<std::string> m_deferredErrors;
    double m_clockSkewDays = 0; // the server's clock minus this station's
    int m_supervisionRecord = -1; // whether the run can be recorded: -1 not known yet
    std::optional<std::uint32_t> m_clockToldTick;
    static constexpr std::uint32_t CLOCK_WARNING_GAP_MS = 30 * 60 * 1000;
};
