#pragma once

#include "AlarmInfoMsg.h"
#include "Clock.h"
#include "DateTime.h"
#include "Settings.h"

#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

class CDatabaseHandler;
class CDbConnection;

// One person of the on-call list; either road may be empty.
struct SOnCallPerson {
    std::string Name;
    std::string SmsNumber;
    std::string MailAddress;

    friend bool operator==(const SOnCallPerson&, const SOnCallPerson&) = default;
};

// What the escalation needs from the station: the roads out and the operator's screen.
class IEscalationHost {
public:
    virtual ~IEscalationHost() = default;
    // Whether an SMS can go out (the GSM modem is switched on).
    virtual bool SmsAvailable() const = 0;
    virtual void SendSms(const std::string& text, const std::string& recipients) = 0;
    virtual void SendMail(const std::string& subject, const std::string& body, const std::string& recipients) = 0;
    // A round went out for this alarm: its dialog is raised again with the alert.
    virtual void AlarmEscalated(const CAlarmInfoMsg& alarm, int round, const std::string& names) = 0;
    // An SMS reply changed the alarm's status in the log.
    virtual void AlarmTakenBySms(std::uint32_t key, int status) = 0;
    virtual void SystemInfo(const std::string& line) = 0;
};

// Escalation of alarms that nobody takes: an alarm of an escalating type still New when its time
// comes is sent, in rounds, to the on-call list by SMS and mail with a short code, and a person
// on the list (or among the lift's SMS recipients) takes it by replying "ACK <code>" (or "OK",
// or "DONE" to finish it).
//
// The state of each alarm (code, rounds sent, when the next is due) is kept in the database, so a
// restart neither repeats nor forgets a round and stations on one server escalate an alarm once:
// a round is claimed by moving the row's round count on only where it still holds the count this
// station read. While the station runs, the due times count on the monotonic tick, so a change of
// the wall clock neither fires nor skips a round.
//
// User-interface thread only.
class CEscalation {
public:
    static constexpr std::uint32_t PULSE_MS = 5000;
    static constexpr int REFUSALS_PER_HOUR = 5;
    static constexpr int CODE_DIGITS = 5;
    // Alarm states kept with each row.
    enum EState : int { ESCALATING = 0, STOPPED = 1 };
    // The types that escalate by default: those that open the alarm dialog with status New.
    static constexpr std::int32_t DEFAULT_TYPES =
        (1 << CAlarmInfoMsg::ALARMTYPE_P100) | (1 << CAlarmInfoMsg::ALARMTYPE_SMS) |
        (1 << CAlarmInfoMsg::ALARMTYPE_VOICE) | (1 << CAlarmInfoMsg::ALARMTYPE_OPFAIL) |
        (1 << CAlarmInfoMsg::ALARMTYPE_LIFT_MONITORING) | (1 << CAlarmInfoMsg::ALARMTYPE_TEST_FAIL) |
        (1 << CAlarmInfoMsg::ALARMTYPE_EMERGENCY_CALL);

    CEscalation(IEscalationHost& host, const SSettingsValues& settings, const IClock& clock);

    // The database to keep the state in (null: none, the escalation rests).
    void SetDatabase(CDatabaseHandler* handler);
    bool Enabled() const { return m_settings.EscalationEnabled != 0 && m_handler != nullptr; }

    // Every few seconds: takes on new alarms, drops those taken, sends the rounds that are due.
    void OnPulse();
    // A received SMS: true when it is a reply to an escalation ("ACK <code>", "OK <code>",
    // "DONE <code>"), which is then obeyed or refused and must not be stored as an alarm.
    bool TakeReply(const CAlarmInfoMsg& sms);
    // Rounds sent for an alarm, as last read (0: none).
    int RoundsOf(std::uint32_t key) const;

    static std::vector<SOnCallPerson> LoadOnCall(CDbConnection& db);
    // Replaces the list in one transaction; false with the engine's words in *error.
    static bool SaveOnCall(CDbConnection& db, const std::vector<SOnCallPerson>& people, std::string* error = nullptr);
    // Whether two telephone numbers name the same line (national and international forms).
    static bool SameNumber(const std::string& a, const std::string& b);
    // "ACK 12345" and its kin: the command word (ACK, DONE) and the code; false when not a reply.
    static bool ParseReply(const std::string& text, std::string& command, std::string& code);

private:
    struct SEntry {
        std::string Code;
        int Rounds = 0;
        int State = ESCALATING;
        std::uint32_t DueTick = 0;
    };

    CDbConnection* Db() const;
    bool Usable();
    void StartNewAlarms();
    void ReadState();
    void SendRound(std::uint32_t key, SEntry& entry);
    // The alarm with its lift's name, address and recipients (null when it is not in the log).
    std::unique_ptr<CAlarmInfoMsg> ReadAlarm(std::uint32_t key) const;
    void Refuse(const std::string& number, const std::string& why, const char* answerTag);
    std::string NewCode();
    std::string AlarmLine(const CAlarmInfoMsg& alarm) const;
    bool Due(const SEntry& entry) const;

    IEscalationHost& m_host;
    const SSettingsValues& m_settings;
    const IClock& m_clock;
    CDatabaseHandler* m_handler = nullptr;
    std::map<std::uint32_t, SEntry> m_entries;
    std::map<std::string, std::deque<std::uint32_t>> m_refusals; // ticks of refused replies per number
    std::mt19937 m_random;
    bool m_mailOnlyTold = false;
    int m_usable = -1; // whether the database has the tables: -1 not asked yet
};
