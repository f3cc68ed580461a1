#pragma once

#include "AlarmJournal.h"
#include "AlarmList.h"
#include "DatabaseMgr.h"
#include "Escalation.h"
#include "GsmMgr.h"
#include "MailMgr.h"
#include "MonthlyReports.h"
#include "Settings.h"
#include "StationFrontEnd.h"
#include "StationWatch.h"
#include "TelMgr.h"
#include "ThreadQueue.h"

#include <deque>
#include <memory>
#include <string>

// The application core: owns the user-interface queue, the settings, the four managers and the
// alarm list, starts and stops the managers in their fixed order, and routes every message that
// arrives on the user-interface queue. Everything but PostMsg runs on the user-interface thread.
class CMORADoc : public IMsgSink, public IAlarmListHost, private IEscalationHost {
public:
    static constexpr const char* PRODUCT_NAME = "Brennvik MORA";
    static constexpr const char* VERSION = "2.65";
    static constexpr int MAIL_PANE = 1;
    static constexpr std::uint32_t STOP_PAUSE_MS = 100;
    static constexpr const char* JOURNAL_FILE = "AlarmJournal.dat";
    // A telephone alarm that may have been taken twice (its acknowledgement was not confirmed, or
    // it came from the journal after a crash) is marked as a repeat within this time.
    static constexpr std::int64_t REPEAT_MINUTES = 10;

    // Loads the settings and initialises the managers; no thread runs yet. workFolder is where
    // AlarmTypeText.ini and the user message files are (empty: the working directory).
    CMORADoc(IStationFrontEnd& frontEnd, const IClock& clock = CSystemClock::Instance(),
             std::string workFolder = {});
    ~CMORADoc() override;
    CMORADoc(const CMORADoc&) = delete;
    CMORADoc& operator=(const CMORADoc&) = delete;

    // Start-up from the operator's choice on: operator, database, mail, telephone and GSM managers,
    // then the alarm list. False when a step failed; the program must end.
    bool Start();
    // Stops the telephone, mail, GSM and database managers in that order, 100 ms apart.
    void Shutdown();

    // Any thread: queue a message for the user-interface thread and ask for one wake-up.
    void PostMsg(MsgPtr msg);
    void PutMsg(MsgPtr msg) override { PostMsg(std::move(msg)); }
    // One wake-up: deliver one message of the queue to its receiver.
    void OnUserMessage();
    // Called by the front end's loop at least once a second. The station's watch runs on the
    // database thread's pulse; when that pulse stops (the thread hangs) the watch runs from here,
    // so that the hang is still seen, shown and told.
    void OnIdle();

    bool SelectOperator(bool startup);
    // A kind-31 record that is not for the print dialog. Returns it when the caller is to delete
    // it, null when it was handed on.
    MsgPtr HandleAlarmRecord(MsgPtr msg);
    void OnSettingsChanged(unsigned groups);

    // IAlarmListHost
    void DbRequest(MsgPtr request) override;
    void SendToTelephone(MsgPtr msg) override;
    void ForwardAlarm(const CAlarmInfoMsg& alarm) override;
    std::string CurrentOperator() const override { return m_operator; }
    CSettings& Settings() override { return m_settings; }
    const IClock& Clock() const override { return m_clock; }
    bool NewAlarmsInLog(bool& voice, bool& other) override;
    int EscalationRounds(std::uint32_t key) const override { return m_escalation.RoundsOf(key); }

    CAlarmList& AlarmList() { return m_alarmList; }
    // Where AlarmTypeText.ini and the user message files are (empty: the working directory).
    const std::string& WorkFolder() const { return m_workFolder; }
    CDatabaseMgr& DatabaseMgr() { return m_databaseMgr; }
    CTelMgr& TelMgr() { return m_telMgr; }
    CMailMgr& MailMgr() { return m_mailMgr; }
    CGsmMgr& GsmMgr() { return m_gsmMgr; }
    std::size_t PendingMessages() const { return m_uiQueue.Count(); }
    CAlarmJournal& Journal() { return m_journal; }
    CEscalation& Escalation() { return m_escalation; }
    CStationWatch& Watch() { return m_watch; }
    CMonthlyReports& MonthlyReports() { return m_monthlyReports; }

private:
    void Pause() const { m_clock.Sleep(STOP_PAUSE_MS); }
    // Opens the alarm journal and hands what an earlier run left in it to the intake, before any
    // new alarm can arrive.
    void OpenJournal();
    void MarkRepeat(CAlarmInfoMsg& alarm);

    // IEscalationHost
    bool SmsAvailable() const override { return m_settings.GsmEnabled != 0; }
    void SendSms(const std::string& text, const std::string& recipients) override;
    void SendMail(const std::string& subject, const std::string& body, const std::string& recipients) override;
    void AlarmEscalated(const CAlarmInfoMsg& alarm, int round, const std::string& names) override;
    void AlarmTakenBySms(std::uint32_t key, int status) override;
    void SystemInfo(const std::string& line) override { m_frontEnd.AddSystemInfo(line, true); }

    struct SRecentTelAlarm {
        std::string IdCode;
        std::uint8_t AlarmType = 0;
        CDateTime Time;
        bool Uncertain = false;
    };
    // A status of the telephone handler that ends a call it carried.
    void FollowTelephoneStatus(std::uint16_t code);
    // The relays look at no more New alarms than this.
    static constexpr std::int32_t NEW_ALARMS_READ_MAX = 10000;

    IStationFrontEnd& m_frontEnd;
    const IClock& m_clock;
    std::string m_workFolder;
    CThreadQueue m_uiQueue;
    CSettings m_settings;
    // Before the managers: the telephone handler writes to it until it is stopped.
    CAlarmJournal m_journal;
    CDatabaseMgr m_databaseMgr;
    CTelMgr m_telMgr;
    CMailMgr m_mailMgr;
    CGsmMgr m_gsmMgr;
    CEscalation m_escalation;
    CMonthlyReports m_monthlyReports;
    std::deque<SRecentTelAlarm> m_recentTel;
    std::string m_operator;
    CAlarmList m_alarmList;
    // Last: it looks at all of the above.
    CStationWatch m_watch{*this, m_frontEnd};
    std::uint32_t m_lastWatchTick = 0; // when the watch last ran
    bool m_started = false;
    bool m_stopped = false;
};
