/*
 * Escalates alarms that stay New. On each pulse, StartNewAlarms gives every recent New alarm of a
 * ticked type an Escalation row with an unused five-digit code. ReadState then reloads all rows
 * into m_entries, deleting rows whose alarm is gone or finished and stopping those no longer New.
 * SendRound claims each due round with a conditional UPDATE and then sends it by SMS and mail to
 * the on-call list. TakeReply handles the "ACK/OK/DONE code" answers: it checks the sender, edits
 * the alarm in the log and stops its row. The database rows are the state shared between stations,
 * while m_entries keeps this station's tick-based due times.
 */
#include "Escalation.h"

#include "AlarmInfoSet.h"
#include "DatabaseHandler.h"
#include "DbConnection.h"
#include "DbSchema.h"
#include "ObjectInfoSet.h"
#include "Translate.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

namespace {

constexpr std::uint32_t MS_PER_MINUTE = 60000;
// One hour in ticks, 3,600,000 ms; it is the sliding window Refuse counts answered refusals in.
constexpr std::uint32_t HOUR_MS = 60 * MS_PER_MINUTE;
// Byte budget of the SMS that carries a round: the alarm line plus a newline plus the reply
// instruction.
constexpr std::size_t SMS_CHARS = 160;
// Numbers whose refusals are remembered at most; a flood of strangers must not grow it without end.
constexpr std::size_t REFUSAL_NUMBERS_MAX = 512;

// Empty parts are skipped, so separators never double: {"a", "", "b"} with ", " gives "a, b", and
// all-empty parts give an empty string.
std::string Join(const std::vector<std::string>& parts, const char* separator) {
    std::string joined;
    for (const std::string& part : parts) {
        if (part.empty()) {
            continue;
        }
        joined += joined.empty() ? part : separator + part;
    }
    return joined;
}

// A station fault belongs to no lift: no "ID " without a code.
std::string IdLine(const CAlarmInfoMsg& alarm) {
    return alarm.IdCode.empty() ? std::string() : "ID " + alarm.IdCode;
}

// Keeps ASCII digits only: "+46 70-12" gives "467012". The unsigned char cast keeps isdigit
// defined for bytes above 127.
std::string Digits(const std::string& number) {
    std::string digits;
    for (const char c : number) {
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            digits += c;
        }
    }
    return digits;
}

// The numbers of a recipients text ("0701234567; +46 70 765 43 21").
std::vector<std::string> Numbers(const std::string& recipients) {
    std::vector<std::string> numbers;
    std::string current;
    // The appended ";" flushes the last piece. A piece is kept as written, spaces and plus sign
    // included, and only if it holds a digit. So "0701234567; +46 70 765 43 21" yields
    // "0701234567" and " +46 70 765 43 21", and ";;" adds nothing.
    for (const char c : recipients + ";") {
        if (c == ';' || c == ',') {
            if (!Digits(current).empty()) {
                numbers.push_back(current);
            }
            current.clear();
        } else {
            current += c;
        }
    }
    return numbers;
}

} // namespace

// The generator is seeded once from random_device. Host, settings and clock are held by reference
// and must outlive this object.
CEscalation::CEscalation(IEscalationHost& host, const SSettingsValues& settings, const IClock& clock)
    : m_host(host), m_settings(settings), m_clock(clock), m_random(std::random_device{}()) {}

// The cached entries and the table check belong to the previous database, so both are dropped. The
// next pulse rereads the rows and checks the tables again.
void CEscalation::SetDatabase(CDatabaseHandler* handler) {
    m_handler = handler;
    m_entries.clear();
    m_usable = -1;
}

// Only the OnCall and Escalation tables are checked, and only the first problem found is kept and
// reported. The verdict is cached in m_usable, so the "not ready" line appears once per
// SetDatabase. If the check throws, m_usable stays -1: false is returned and the check is repeated
// on the next call.
bool CEscalation::Usable() {
    if (m_usable < 0) {
        try {
            std::string problem;
            for (const CDbSchema::STable& table : CDbSchema::StationTables()) {
                if (problem.empty() && (std::string(table.name) == "OnCall" || std::string(table.name) == "Escalation")) {
                    problem = CDbSchema::CheckStationTable(*Db(), table);
                }
            }
            m_usable = problem.empty() ? 1 : 0;
            if (!problem.empty()) {
                m_host.SystemInfo(Text::TrF("IDS_ESCALATION_NOT_READY", problem.c_str()));
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "CEscalation: tables not checked: %s\n", e.what());
        }
    }
    return m_usable == 1;
}

// Null without a handler. The private steps dereference it unchecked, so they run only after
// OnPulse or TakeReply has seen it non-null.
CDbConnection* CEscalation::Db() const {
    return m_handler != nullptr ? m_handler->Connection() : nullptr;
}

// Answers from the last successful ReadState; an unknown alarm and an alarm with no round sent
// both give 0.
int CEscalation::RoundsOf(std::uint32_t key) const {
    const auto found = m_entries.find(key);
    return found == m_entries.end() ? 0 : found->second.Rounds;
}

// The signed difference keeps the comparison right across wraparound of the 32-bit tick. For
// example, Tick 0x00000010 against DueTick 0xFFFFFFF0 gives 32, which counts as due. Stopped
// entries and entries that already had all their rounds are never due.
bool CEscalation::Due(const SEntry& entry) const {
    return entry.State == ESCALATING && entry.Rounds < m_settings.EscalationRounds &&
           static_cast<std::int32_t>(m_clock.Tick() - entry.DueTick) >= 0;
}

// The order matters. New alarms get rows before the read, so they are in m_entries on the same
// pulse. The read comes before any round, so an alarm taken or finished on another station gets no
// further message.
void CEscalation::OnPulse() {
    CDbConnection* db = Db();
    if (!Enabled() || db == nullptr || !db->IsOpen() || m_handler->ServerAway() || !Usable()) {
        return;
    }
    StartNewAlarms();
    ReadState();
    for (auto& [key, entry] : m_entries) {
        if (Due(entry)) {
            SendRound(key, entry);
        }
    }
}

void CEscalation::StartNewAlarms() {
    std::string types;
    // Builds the IN list from bits 1 to 30 of EscalationTypes. Bits 2 and 5 set give "2,5". The
    // text holds only digits and commas, since it comes from integers.
    for (int type = 1; type < 31; ++type) {
        if ((m_settings.EscalationTypes & (1 << type)) != 0) {
            types += (types.empty() ? "" : ",") + std::to_string(type);
        }
    }
    if (types.empty()) {
        return;
    }
    // An alarm older than all its rounds would be is not taken on: switching escalation on must
    // not send out the whole backlog of old New alarms.
    const int span = m_settings.EscalationFirstMinutes +
                     m_settings.EscalationRepeatMinutes * std::max(0, m_settings.EscalationRounds - 1) + 60;
    // With first 10, repeat 15 and 3 rounds, span is 10 + 15*2 + 60 = 100 minutes, so only alarms
    // from the last 100 minutes of SharedNow are taken on.
    const CDateTime since = m_handler->SharedNow().AddMinutes(-span);
    const std::string sql = "SELECT PrimaryKey, AlarmTime FROM AlarmInfo WHERE AlarmStatus = 1 AND AlarmType IN (" +
                            types + ") AND AlarmTime > ?1 AND NOT EXISTS (SELECT 1 FROM Escalation e WHERE "
                                    "e.AlarmKey = AlarmInfo.PrimaryKey)";
    CDbConnection& db = *Db();
    try {
        // Run twice: once outside any transaction as a cheap test, and again after the lock, so
        // alarms another station took on in between are no longer listed.
        auto fresh = [&] {
            std::vector<std::pair<std::int64_t, CDateTime>> alarms;
            CDbStmt find = db.Prepare(sql);
            find.Bind(1, since);
            while (find.Step()) {
                alarms.emplace_back(find.Int(0), find.Date(1));
            }
            return alarms;
        };
        if (fresh().empty()) {
            return; // the usual case: no write transaction every few seconds
        }
        CDbTransaction transaction(db);
        // Any station takes on the alarms of all (the one that stored an alarm may have stopped
        // since); the lock keeps two from making rows for the same alarm.
        if (!db.TryLockKey(CDbSchema::ESCALATION_LOCK_KEY)) {
            // Another station holds the lock. The alarms still lack a row and are tried again on
            // the next pulse.
            return;
        }
        // Codes of all rows, stopped ones included, so a new code never matches a code a reply may
        // still name.
        std::set<std::string> codes;
        CDbStmt used = db.Prepare("SELECT Code FROM Escalation");
        while (used.Step()) {
            codes.insert(used.Text(0));
        }
        CDbStmt insert = db.Prepare(
            "INSERT INTO Escalation (AlarmKey, Code, Rounds, NextDue, State) VALUES (?1, ?2, 0, ?3, 0)");
        for (const auto& [key, time] : fresh()) {
            std::string code = NewCode();
            // NewCode draws from 90,000 values (10000 to 99999); the loop redraws until the code
            // is unused.
            while (codes.count(code) != 0) {
                code = NewCode();
            }
            codes.insert(code);
            insert.Reset();
            // Rounds 0 and State 0 (ESCALATING). The first round is due FirstMinutes after the
            // alarm's own time, not after it was taken on.
            insert.Bind(1, key).Bind(2, code).Bind(3, time.AddMinutes(m_settings.EscalationFirstMinutes)).Execute();
        }
        transaction.Commit();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "CEscalation: new alarms not taken on: %s\n", e.what());
    }
}

// Rows are collected in a separate map that replaces m_entries only if every read and write
// succeeded. On failure the previous entries and due ticks stay. Stopped entries are kept too, so
// RoundsOf still answers for them.
void CEscalation::ReadState() {
    CDbConnection& db = *Db();
    std::map<std::uint32_t, SEntry> read;
    std::vector<std::int64_t> closed;
    std::vector<std::int64_t> stopped;
    try {
        CDbStmt rows = db.Prepare("SELECT e.AlarmKey, e.Code, e.Rounds, e.NextDue, e.State, a.AlarmStatus FROM "
                                  "Escalation e LEFT JOIN AlarmInfo a ON a.PrimaryKey = e.AlarmKey");
        const CDateTime now = m_handler->SharedNow();
        while (rows.Step()) {
            const auto key = static_cast<std::uint32_t>(rows.Int(0));
            // A NULL status means the LEFT JOIN found no alarm, meaning it was deleted, and it is
            // treated like status 0.
            const std::int64_t status = rows.IsNull(5) ? 0 : rows.Int(5);
            if (status == 0 || status == CAlarmInfoMsg::ALARMSTATUS_FINISHED) {
                closed.push_back(key); // deleted or finished: its code is free again
                continue;
            }
            SEntry entry;
            entry.Code = rows.Text(1);
            entry.Rounds = static_cast<int>(rows.Int(2));
            entry.State = static_cast<int>(rows.Int(4));
            if (status != CAlarmInfoMsg::ALARMSTATUS_NEW && entry.State == ESCALATING) {
                entry.State = STOPPED; // taken on some station: no further round
                stopped.push_back(key);
            }
            const auto known = m_entries.find(key);
            if (known != m_entries.end() && known->second.Rounds == entry.Rounds) {
                // Counted on this station's tick since it was read: the wall clock has no say.
                entry.DueTick = known->second.DueTick;
            } else {
                // Remaining wall time turns into ticks once, clamped to 0..1e9 ms. NextDue 2.5
                // minutes ahead gives DueTick = Tick + 150000. A NextDue in the past gives Tick
                // itself, so the round is due at once.
                const double leftMs = (rows.Date(3).Days() - now.Days()) * CDateTime::MS_PER_DAY;
                entry.DueTick = m_clock.Tick() + static_cast<std::uint32_t>(std::clamp(leftMs, 0.0, 1e9));
            }
            read.emplace(key, std::move(entry));
        }
        // Deletes and stop updates run only after the SELECT has been stepped to its end. A
        // failure in any of them abandons the whole read.
        for (const std::int64_t key : closed) {
            db.Prepare("DELETE FROM Escalation WHERE AlarmKey = ?1").Bind(1, key).Execute();
        }
        for (const std::int64_t key : stopped) {
            db.Prepare("UPDATE Escalation SET State = 1 WHERE AlarmKey = ?1").Bind(1, key).Execute();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "CEscalation: state not read: %s\n", e.what());
        return;
    }
    m_entries = std::move(read);
}

// Reads the alarm, then the first ObjectInfo row with the same IdCode, copying the lift's data
// onto it. Without a matching lift, the alarm comes back as stored. Database errors propagate to
// the caller.
std::unique_ptr<CAlarmInfoMsg> CEscalation::ReadAlarm(std::uint32_t key) const {
    CDbConnection& db = *Db();
    CDbStmt find = db.Prepare(std::string("SELECT ") + CAlarmInfoSet::COLUMNS + " FROM AlarmInfo WHERE PrimaryKey = ?1");
    find.Bind(1, static_cast<std::int64_t>(key));
    if (!find.Step()) {
        return nullptr;
    }
    auto alarm = std::make_unique<CAlarmInfoMsg>();
    CAlarmInfoSet::Read(find, *alarm);
    CDbStmt object = db.Prepare(std::string("SELECT ") + CObjectInfoSet::COLUMNS +
                                " FROM ObjectInfo WHERE IdCode = ?1 LIMIT 1");
    object.Bind(1, alarm->IdCode);
    if (object.Step()) {
        CObjectInfoMsg lift;
        CObjectInfoSet::Read(object, lift);
        CDatabaseHandler::CopyObjectToAlarm(lift, *alarm);
    }
    return alarm;
}

// Single-line summary for SMS and the operator log. Empty parts, such as a missing address or the
// ID of a station fault, leave no gap.
std::string CEscalation::AlarmLine(const CAlarmInfoMsg& alarm) const {
    return Join({CAlarmInfoMsg::TypeText(CAlarmInfoMsg::ETextPlace::Sms, alarm.AlarmType, alarm.OpFailType),
                 alarm.IdInfo, alarm.Address, IdLine(alarm), alarm.AlarmTime.Format("%Y-%m-%d %H:%M")},
                ", ");
}

// The round number is Rounds + 1, and it is last when it reaches EscalationRounds: with 3 rounds
// and 2 sent, round 3 is stored STOPPED and the reply carries the last-round note. The alarm is
// reread first, then the row is claimed. Sending happens only after both succeeded. If the on-call
// list cannot be read, the round still counts and is logged with no names, but nothing goes out.
void CEscalation::SendRound(std::uint32_t key, SEntry& entry) {
    CDbConnection& db = *Db();
    const int round = entry.Rounds + 1;
    const bool last = round >= m_settings.EscalationRounds;
    std::unique_ptr<CAlarmInfoMsg> alarm;
    try {
        alarm = ReadAlarm(key);
        if (!alarm || alarm->AlarmStatus != CAlarmInfoMsg::ALARMSTATUS_NEW) {
            entry.State = STOPPED; // taken meanwhile; the next read settles the row
            return;
        }
        // The round is this station's only if no other station has claimed it since the read.
        CDbStmt claim = db.Prepare("UPDATE Escalation SET Rounds = ?1, NextDue = ?2, State = ?3 WHERE AlarmKey = ?4 "
                                   "AND Rounds = ?5 AND State = 0");
        // The WHERE on the old Rounds and State 0 makes this a compare-and-set. Of two stations
        // that read the same row, only the first changes it, and the second sees zero changed
        // rows.
        claim.Bind(1, round)
            .Bind(2, m_handler->SharedNow().AddMinutes(m_settings.EscalationRepeatMinutes))
            .Bind(3, last ? STOPPED : ESCALATING)
            .Bind(4, static_cast<std::int64_t>(key))
            .Bind(5, entry.Rounds)
            .Execute();
        if (db.Changes() != 1) {
            entry.State = STOPPED; // another station sent it; the next read follows the row
            return;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "CEscalation: round %d of alarm %u not sent: %s\n", round, key, e.what());
        return;
    }
    entry.Rounds = round;
    entry.State = last ? STOPPED : ESCALATING;
    // The next round is counted on this station's tick: 15 repeat minutes give 900,000 ms.
    entry.DueTick = m_clock.Tick() + static_cast<std::uint32_t>(m_settings.EscalationRepeatMinutes) * MS_PER_MINUTE;

    std::vector<SOnCallPerson> people;
    try {
        people = LoadOnCall(db);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "CEscalation: on-call list not read: %s\n", e.what());
    }
    std::vector<std::string> names;
    std::vector<std::string> numbers;
    std::vector<std::string> addresses;
    for (const SOnCallPerson& person : people) {
        names.push_back(person.Name);
        if (!person.SmsNumber.empty()) {
            numbers.push_back(person.SmsNumber);
        }
        if (!person.MailAddress.empty()) {
            addresses.push_back(person.MailAddress);
        }
    }
    std::string reply = Text::TrF("IDS_ESCALATION_REPLY", entry.Code.c_str());
    if (last) {
        reply += " " + Text::Tr("IDS_ESCALATION_LAST");
    }
    const std::string what = AlarmLine(*alarm);
    if (!numbers.empty()) {
        if (m_host.SmsAvailable()) {
            // The code must reach the telephone whole: the alarm's line gives way.
            const std::string prefix = Text::TrF("IDS_ESCALATION_SMS", std::to_string(round).c_str());
            std::string text = prefix + " " + what;
            // Sizes are bytes. A 40-byte reply leaves 160 - 40 - 1 = 119 bytes for prefix and
            // alarm line, the 1 being the newline between them.
            const std::size_t room = SMS_CHARS > reply.size() + 1 ? SMS_CHARS - reply.size() - 1 : 0;
            if (text.size() > room) {
                text.resize(room);
                // After the cut, trailing continuation bytes (10xxxxxx) go, then one more byte.
                // That byte is the lead byte of a cut character, or else a whole last character,
                // so no partial UTF-8 sequence is sent.
                while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
                    text.pop_back(); // no half of a UTF-8 character
                }
                if (!text.empty()) {
                    text.pop_back();
                }
            }
            m_host.SendSms(text + "\n" + reply, Join(numbers, ";"));
        } else if (!m_mailOnlyTold) {
            m_mailOnlyTold = true;
            m_host.SystemInfo(Text::Tr("IDS_ESCALATION_MAIL_ONLY"));
        }
    }
    if (!addresses.empty()) {
        // The subject names the lift by IdInfo, falling back to IdCode when IdInfo is empty.
        const std::string subject = Text::TrF("IDS_ESCALATION_MAIL_SUBJECT", std::to_string(round).c_str(),
                                              alarm->IdInfo.empty() ? alarm->IdCode.c_str() : alarm->IdInfo.c_str());
        std::string body = Text::TrF("IDS_ESCALATION_MAIL_BODY", std::to_string(round).c_str(),
                                     std::to_string(m_settings.EscalationRounds).c_str()) +
                           "\r\n\r\n";
        body += CAlarmInfoMsg::TypeText(CAlarmInfoMsg::ETextPlace::Mail, alarm->AlarmType, alarm->OpFailType) + "\r\n";
        // CRLF line ends; empty lines such as a missing address are left out.
        for (const std::string& line : {alarm->IdInfo, alarm->Address, IdLine(*alarm),
                                        alarm->AlarmTime.Format("%Y-%m-%d %H:%M:%S")}) {
            body += line.empty() ? "" : line + "\r\n";
        }
        body += "\r\n" + reply + "\r\n";
        m_host.SendMail(subject, body, Join(addresses, ";"));
    }
    const std::string to = Join(names, ", ");
    // The operator log always gets the line, even when the on-call list was empty and nothing went
    // out.
    m_host.SystemInfo(Text::TrF("IDS_ESCALATION_SENT", std::to_string(key).c_str(), what.c_str(),
                                std::to_string(round).c_str(), std::to_string(m_settings.EscalationRounds).c_str(),
                                to.c_str()));
    m_host.AlarmEscalated(*alarm, round, to);
}

// All whitespace is removed and letters are upper-cased, so "ack 12345", "Ack12345" and "a c k 1 2
// 3 4 5" all parse. "done 4711" gives DONE and "4711"; OK becomes ACK. The code must be 1 to 8
// digits, not exactly CODE_DIGITS; a wrong length fails later at the lookup.
bool CEscalation::ParseReply(const std::string& text, std::string& command, std::string& code) {
    std::string packed;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            packed += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    for (const char* word : {"ACK", "OK", "DONE"}) {
        const std::string prefix = word;
        if (packed.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        code = packed.substr(prefix.size());
        if (code.empty() || code.size() > 8 ||
            !std::all_of(code.begin(), code.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
            return false;
        }
        command = prefix == "DONE" ? "DONE" : "ACK";
        return true;
    }
    return false;
}

// Below 7 digits, the digit strings must match exactly and not be empty. Otherwise up to the last
// 9 digits are compared. "+46 70 123 45 67" gives 46701234567 and "070 123 45 67" gives
// 0701234567; both end in 701234567, so they match.
bool CEscalation::SameNumber(const std::string& a, const std::string& b) {
    const std::string x = Digits(a);
    const std::string y = Digits(b);
    if (x.size() < 7 || y.size() < 7) {
        return !x.empty() && x == y;
    }
    // +46 70 123 45 67 and 070 123 45 67: the subscriber's digits agree.
    constexpr std::size_t TAIL = 9;
    const std::size_t n = std::min({TAIL, x.size(), y.size()});
    return x.compare(x.size() - n, n, y, y.size() - n, n) == 0;
}

// Every refusal is logged. The sender is answered only while fewer than REFUSALS_PER_HOUR refusals
// were recorded in the past hour. Silenced attempts are recorded too, so a number that keeps
// trying stays silent. The unsigned tick difference survives wraparound. Past REFUSAL_NUMBERS_MAX
// numbers, all counts are forgotten at once.
void CEscalation::Refuse(const std::string& number, const std::string& why, const char* answerTag) {
    m_host.SystemInfo(Text::TrF("IDS_ESCALATION_REFUSED", number.c_str(), why.c_str()));
    const std::uint32_t now = m_clock.Tick();
    if (m_refusals.size() > REFUSAL_NUMBERS_MAX) {
        m_refusals.clear();
    }
    std::deque<std::uint32_t>& times = m_refusals[number];
    while (!times.empty() && now - times.front() >= HOUR_MS) {
        times.pop_front();
    }
    // After five in an hour the number hears nothing more that hour: no storm, no guessing game.
    if (times.size() < static_cast<std::size_t>(REFUSALS_PER_HOUR)) {
        m_host.SendSms(Text::Tr(answerTag), number);
    }
    times.push_back(now);
}

// Returns false only when the SMS is no reply at all (escalation off, no database, not an SMS
// alarm, or unparsable), so the caller stores it as an alarm. Every reply, obeyed or refused,
// returns true. The code is looked up first, then the alarm must be New or Acknowledged, then the
// sender must be on the on-call list or among the lift's recipients. An ACK for an acknowledged
// alarm only names its taker.
bool CEscalation::TakeReply(const CAlarmInfoMsg& sms) {
    if (!Enabled() || Db() == nullptr || !Usable() || sms.AlarmSource != CAlarmInfoMsg::ALARMSOURCE_SMS || sms.AlarmType != CAlarmInfoMsg::ALARMTYPE_SMS) {
        return false;
    }
    // A copy, because rewinding changes the read position and sms is const. Only the first line is
    // parsed.
    CMsgText text = sms.Text;
    text.RewindRead();
    std::string command;
    std::string code;
    if (!ParseReply(text.GetLine(CMsgText::MAX_CHARS), command, code)) {
        return false;
    }
    // IdCode of an SMS alarm is the sender's number here.
    const std::string& number = sms.IdCode;
    CDbConnection& db = *Db();
    std::unique_ptr<CAlarmInfoMsg> alarm;
    std::vector<SOnCallPerson> people;
    int rounds = 0;
    try {
        CDbStmt row = db.Prepare("SELECT AlarmKey, Rounds FROM Escalation WHERE Code = ?1");
        row.Bind(1, code);
        if (row.Step()) {
            rounds = static_cast<int>(row.Int(1));
            alarm = ReadAlarm(static_cast<std::uint32_t>(row.Int(0)));
        }
        people = LoadOnCall(db);
    } catch (const std::exception& e) {
        // Not obeyed now; the sender hears why and may try again.
        m_host.SystemInfo(Text::TrF("IDS_ESCALATION_REFUSED", number.c_str(), e.what()));
        m_host.SendSms(Text::Tr("IDS_ESCALATION_ANSWER_LATER"), number);
        return true;
    }
    const bool open = alarm && (alarm->AlarmStatus == CAlarmInfoMsg::ALARMSTATUS_NEW ||
                                alarm->AlarmStatus == CAlarmInfoMsg::ALARMSTATUS_ACKNOWLEDGED);
    if (!open) {
        Refuse(number, "code " + code, "IDS_ESCALATION_ANSWER_CODE");
        return true;
    }
    const auto person = std::find_if(people.begin(), people.end(),
                                     [&](const SOnCallPerson& p) { return SameNumber(p.SmsNumber, number); });
    // ReadAlarm has copied the lift's recipients in, so the lift's own SMS recipients may answer
    // as well.
    const std::vector<std::string> liftNumbers = Numbers(alarm->SmsRecipients);
    const bool ofLift = std::any_of(liftNumbers.begin(), liftNumbers.end(),
                                    [&](const std::string& n) { return SameNumber(n, number); });
    if (person == people.end() && !ofLift) {
        Refuse(number, "code " + code, "IDS_ESCALATION_ANSWER_NUMBER");
        return true;
    }
    // The on-call name when there is one, otherwise "SMS " plus the number.
    const std::string who = person != people.end() && !person->Name.empty() ? person->Name : "SMS " + number;
    const bool finish = command == "DONE";
    if (!finish && alarm->AlarmStatus == CAlarmInfoMsg::ALARMSTATUS_ACKNOWLEDGED) {
        m_host.SendSms(Text::TrF("IDS_ESCALATION_ANSWER_TAKEN", code.c_str(), alarm->AckOperator.c_str()), number);
        return true;
    }
    CAlarmInfoMsg edit(MsgKind::DB_ALARM_EDIT);
    edit.PrimaryKey = alarm->PrimaryKey;
    const CDateTime now = CDateTime::FromLocal(m_clock.Now());
    // Ack fields are set only when the alarm was New. A DONE for an already acknowledged alarm
    // keeps its first acknowledger.
    if (alarm->AlarmStatus == CAlarmInfoMsg::ALARMSTATUS_NEW) {
        edit.AckTime = now;
        edit.AckOperator = who;
    }
    edit.AlarmStatus = finish ? CAlarmInfoMsg::ALARMSTATUS_FINISHED : CAlarmInfoMsg::ALARMSTATUS_ACKNOWLEDGED;
    if (finish) {
        edit.ExecTime = now;
        edit.ExecOperator = who;
    }
    if (m_handler->AlarmTable().EditAlarmInfo(edit)->Status != AlarmResult::EDIT_CHANGED) {
        m_host.SystemInfo(Text::TrF("IDS_ESCALATION_REFUSED", number.c_str(), "the alarm log did not take it"));
        m_host.SendSms(Text::Tr("IDS_ESCALATION_ANSWER_LATER"), number);
        return true;
    }
    // DONE deletes the row and frees the code. ACK keeps the row stopped until the alarm is
    // finished.
    try {
        if (finish) {
            db.Prepare("DELETE FROM Escalation WHERE AlarmKey = ?1").Bind(1, static_cast<std::int64_t>(edit.PrimaryKey)).Execute();
        } else {
            db.Prepare("UPDATE Escalation SET State = 1 WHERE AlarmKey = ?1")
                .Bind(1, static_cast<std::int64_t>(edit.PrimaryKey))
                .Execute();
        }
    } catch (const std::exception& e) {
        // The next read finds the alarm taken and stops it all the same.
        std::fprintf(stderr, "CEscalation: state of alarm %u not changed: %s\n", edit.PrimaryKey, e.what());
    }
    // Stops the local entry at once, so no round fires before the next ReadState.
    if (auto entry = m_entries.find(edit.PrimaryKey); entry != m_entries.end()) {
        entry->second.State = STOPPED;
    }
    const std::string what = AlarmLine(*alarm);
    m_host.SendSms(Text::TrF(finish ? "IDS_ESCALATION_ANSWER_DONE" : "IDS_ESCALATION_ANSWER_ACK", code.c_str(),
                             what.c_str()),
                   number);
    // Others are told only if a round had gone out, counted as read at the lookup. People without
    // an SMS number give empty entries that Join drops.
    if (rounds > 0) {
        std::vector<std::string> others;
        for (const SOnCallPerson& p : people) {
            if (!SameNumber(p.SmsNumber, number)) {
                others.push_back(p.SmsNumber);
            }
        }
        if (!others.empty()) {
            m_host.SendSms(Text::TrF("IDS_ESCALATION_NOTE_TAKEN", code.c_str(), what.c_str(), who.c_str()),
                           Join(others, ";"));
        }
    }
    m_host.SystemInfo(Text::TrF(finish ? "IDS_ESCALATION_FINISHED_BY" : "IDS_ESCALATION_TAKEN_BY",
                                std::to_string(edit.PrimaryKey).c_str(), what.c_str(), who.c_str()));
    m_host.AlarmTakenBySms(edit.PrimaryKey, edit.AlarmStatus);
    return true;
}

// Always five digits, matching CODE_DIGITS.
std::string CEscalation::NewCode() {
    std::uniform_int_distribution<int> digits(10000, 99999);
    return std::to_string(digits(m_random));
}

// Ordered by Position, which SaveOnCall writes as 1..n in list order. Database errors propagate to
// the caller.
std::vector<SOnCallPerson> CEscalation::LoadOnCall(CDbConnection& db) {
    std::vector<SOnCallPerson> people;
    CDbStmt stmt = db.Prepare("SELECT Name, SmsNumber, MailAddress FROM OnCall ORDER BY Position");
    while (stmt.Step()) {
        people.push_back({stmt.Text(0), stmt.Text(1), stmt.Text(2)});
    }
    return people;
}

// Clears and refills the list inside one transaction. Commit is reached only when every insert
// succeeded.
bool CEscalation::SaveOnCall(CDbConnection& db, const std::vector<SOnCallPerson>& people, std::string* error) {
    try {
        CDbTransaction transaction(db);
        db.Exec("DELETE FROM OnCall");
        CDbStmt insert =
            db.Prepare("INSERT INTO OnCall (Position, Name, SmsNumber, MailAddress) VALUES (?1, ?2, ?3, ?4)");
        int position = 0;
        for (const SOnCallPerson& person : people) {
            insert.Reset();
            insert.Bind(1, ++position).Bind(2, person.Name, 64).Bind(3, person.SmsNumber, 32).Bind(4, person.MailAddress, 128);
            insert.Execute();
        }
        transaction.Commit();
        return true;
    } catch (const std::exception& e) {
        if (error != nullptr) {
            *error = e.what();
        }
        return false;
    }
}
