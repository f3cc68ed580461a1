/*
 * Turns handler messages into new alarm records. ProcessMessage picks the builder from the
 * message's Kind: a telephone alarm, a received SMS or an identified caller. Each builder starts
 * from NewAlarm, then sets the type, the operational-failure kind and text lines from the
 * message's fields, and finally the alarm time. Telephone alarms also carry their journal id and
 * replay flags into the record. SMS alarms carry the SMS mark. Lift controller codes are also
 * looked up in the user message files under the folder given at construction.
 */
#include "MessageMgr.h"

#include "DictFormat.h"
#include "GsmHandlerMsg.h"
#include "MsgKinds.h"
#include "TelHandlerMsg.h"
#include "Translate.h"
#include "UserMessageFiles.h"
#include "Utf8.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace {

using Alarm = CAlarmInfoMsg;

// Every record built here starts with status NEW and the given source. Builders lower the status
// to INFO afterwards for test, end-of-alarm and maintenance records.
std::unique_ptr<Alarm> NewAlarm(std::uint8_t source) {
    auto alarm = std::make_unique<Alarm>(MsgKind::UI_ALARM_RECORD, AlarmResult::NEW_ALARM);
    alarm->AlarmSource = source;
    alarm->AlarmStatus = Alarm::ALARMSTATUS_NEW;
    return alarm;
}

// "Found Unit(s):" or "Missing Unit(s):" and the numbers of the units whose bits are set.
void AddUnitListLine(std::uint8_t ofData, Alarm& alarm) {
    // Bit 7 selects the heading and marks the record INFO. Bits 0 to 5 stand for units 1 to 6, and
    // bit 6 is not read. Example: 0x85 gives the MSG_1 heading followed by "1 3 ", and the status
    // becomes INFO.
    std::string line;
    if ((ofData & 0x80) != 0) {
        line = Text::Tr("IDS_MESSAGEMGR_MSG_1");
        alarm.AlarmStatus = Alarm::ALARMSTATUS_INFO;
    } else {
        line = Text::Tr("IDS_MESSAGEMGR_MSG_2");
    }
    // Each set bit appends its unit number and a space, so the line ends with a space whenever any
    // unit is listed.
    for (int unit = 1; unit <= 6; ++unit) {
        if ((ofData & (1u << (unit - 1))) != 0) {
            line += Text::Format("%d ", unit);
        }
    }
    alarm.Text.AddLine(line);
}

// Turns a bus error code into one text line. Codes 0 to 3 have their own dictionary entries.
void AddBusErrorLine(std::uint8_t ofData, Alarm& alarm) {
    switch (ofData) {
    case 0:
        alarm.Text.AddLine(Text::Tr("IDS_MESSAGEMGR_MSG_16"));
        break;
    case 1:
        alarm.Text.AddLine(Text::Tr("IDS_MESSAGEMGR_MSG_17"));
        break;
    case 2:
        alarm.Text.AddLine(Text::Tr("IDS_MESSAGEMGR_MSG_18"));
        break;
    case 3:
        alarm.Text.AddLine(Text::Tr("IDS_MESSAGEMGR_MSG_19"));
        break;
    // Any other code is shown with its number. For example, 7 fills the "%d" of MSG_20, or of the
    // built-in format when the dictionary has no entry for it.
    default:
        alarm.Text.AddLine(
            DictFormat::TrF("IDS_MESSAGEMGR_MSG_20", "Unknown Error, Code: %d", static_cast<int>(ofData)));
        break;
    }
}

// An operational failure of a telephone alarm, by its OfType.
void SetOpFail(const CTelHandlerMsg& msg, Alarm& alarm) {
    // These OfType values follow the telephone handler's numbering, which starts at 1. ProcessSms
    // maps the P100 SMS field, which starts at 0, onto the same alarm kinds.
    switch (msg.OfType) {
    case 1:
        alarm.AlarmType = Alarm::ALARMTYPE_OPFAIL;
        alarm.OpFailType = Alarm::OPFAIL_INPUTS;
        break;
    case 2:
        alarm.AlarmType = Alarm::ALARMTYPE_OPFAIL;
        alarm.OpFailType = Alarm::OPFAIL_BATTERY;
        // For battery and mains power, OfData 0 or 1 picks a text. Any other value still adds a
        // line, an empty one.
        if (msg.OfData == 0) {
            alarm.Text.AddLine(Text::Tr("IDS_MESSAGEMGR_MSG_23"));
        } else if (msg.OfData == 1) {
            alarm.Text.AddLine(Text::Tr("IDS_MESSAGEMGR_MSG_24"));
        } else {
            alarm.Text.AddLine("");
        }
        break;
    case 3:
        alarm.AlarmType = Alarm::ALARMTYPE_OPFAIL;
        alarm.OpFailType = Alarm::OPFAIL_MIC_SPEAKER;
        break;
    case 4:
    case 5:
        alarm.AlarmType = Alarm::ALARMTYPE_EMERGENCY_CALL;
        break;
    case 6:
        alarm.AlarmType = Alarm::ALARMTYPE_END_OF_ALARM;
        alarm.AlarmStatus = Alarm::ALARMSTATUS_INFO;
        break;
    case 7:
        alarm.AlarmType = Alarm::ALARMTYPE_MAINTENANCE;
        alarm.AlarmStatus = Alarm::ALARMSTATUS_INFO;
        break;
    case 8:
        alarm.AlarmType = Alarm::ALARMTYPE_OPFAIL;
        alarm.OpFailType = Alarm::OPFAIL_MAINS_POWER;
        if (msg.OfData == 0) {
            alarm.Text.AddLine(Text::Tr("IDS_MESSAGEMGR_MSG_21"));
        } else if (msg.OfData == 1) {
            alarm.Text.AddLine(Text::Tr("IDS_MESSAGEMGR_MSG_22"));
        } else {
            alarm.Text.AddLine("");
        }
        break;
    case 9:
        alarm.AlarmType = Alarm::ALARMTYPE_OPFAIL;
        alarm.OpFailType = Alarm::OPFAIL_STUCK_BUTTON;
        break;
    case 10:
        alarm.AlarmType = Alarm::ALARMTYPE_OPFAIL;
        alarm.OpFailType = Alarm::OPFAIL_BUS_UNIT_RESPONSE;
        AddUnitListLine(msg.OfData, alarm);
        break;
    case 11:
        alarm.AlarmType = Alarm::ALARMTYPE_OPFAIL;
        alarm.OpFailType = Alarm::OPFAIL_BUS_COMMUNICATION;
        AddBusErrorLine(msg.OfData, alarm);
        break;
    default: // 0 or above 11: an operational failure of no known kind
        alarm.AlarmType = Alarm::ALARMTYPE_OPFAIL;
        break;
    }
}

bool IsAsciiLetter(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Value of one hexadecimal digit, or -1.
int HexDigit(char c) {
    // Example: 'B' gives 11 and '7' gives 7. Anything outside 0-9, a-f and A-F gives -1.
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The character at `index` (counted in characters) of a text, or empty past its end.
std::string_view CharAt(std::string_view text, std::size_t index) {
    // Both offsets come from the same character count, so the substring holds exactly one
    // character's bytes, however many bytes that character takes.
    const std::size_t begin = Utf8::ByteOffset(text, index);
    const std::size_t end = Utf8::ByteOffset(text, index + 1);
    return text.substr(begin, end - begin);
}

// Value of a one-character hexadecimal digit, or -1 when the character is missing or is not one.
int HexCharAt(std::string_view text, std::size_t index) {
    const std::string_view c = CharAt(text, index);
    // A character of more than one byte is never a hexadecimal digit, so it reads as -1 just like
    // a missing one.
    return c.size() == 1 ? HexDigit(c[0]) : -1;
}

// ProcessSms compares these prefixes byte for byte against the start of the sanitized SMS text.
constexpr std::string_view SMS_TEST = "#TEST";
constexpr std::string_view SMS_P100 = "#P100:2B";

} // namespace

// The clock supplies the time of every alarm whose message brings none. The folder is where user
// message texts are looked up.
CMessageMgr::CMessageMgr(const IClock& clock, std::string userMsgFolder)
    : m_clock(clock), m_userMsgFolder(std::move(userMsgFolder)) {}

CMessageMgr::~CMessageMgr() = default;

// A new CUserMessageFiles is built on the folder for each lookup, so nothing read for one lookup
// is kept for the next.
std::string CMessageMgr::LookupUserMessage(char letter, int number) const {
    return CUserMessageFiles(m_userMsgFolder).LookupUserMessage(letter, number);
}

// Returns null for any other Kind, and also when the message object is not of the class its Kind
// implies. Callers must treat null as "no alarm".
std::unique_ptr<CAlarmInfoMsg> CMessageMgr::ProcessMessage(const CMsg& msg) const {
    switch (msg.Kind) {
    case MsgKind::TEL_ALARM:
        if (const auto* tel = dynamic_cast<const CTelHandlerMsg*>(&msg)) {
            return ProcessTelAlarm(*tel);
        }
        return nullptr;
    case MsgKind::GSM_SMS_RECEIVED:
        if (const auto* sms = dynamic_cast<const CGsmHandlerMsg*>(&msg)) {
            return ProcessSms(*sms);
        }
        return nullptr;
    case MsgKind::GSM_CALLER_IDENTIFIED:
        if (const auto* caller = dynamic_cast<const CGsmHandlerMsg*>(&msg)) {
            return ProcessCaller(*caller);
        }
        return nullptr;
    default:
        return nullptr;
    }
}

// IdCode is filled only when IdType is 1; for any other IdType it stays empty.
std::unique_ptr<CAlarmInfoMsg> CMessageMgr::ProcessTelAlarm(const CTelHandlerMsg& msg) const {
    auto alarm = NewAlarm(Alarm::ALARMSOURCE_TEL);
    if (msg.IdType == 1) {
        alarm->IdCode = msg.ID;
    }
    switch (msg.MsgType) {
    case CTelHandlerMsg::MSGTYPE_ALARM:
        alarm->AlarmType = Alarm::ALARMTYPE_P100;
        break;
    case CTelHandlerMsg::MSGTYPE_VOICE:
        alarm->AlarmType = Alarm::ALARMTYPE_VOICE;
        break;
    case CTelHandlerMsg::MSGTYPE_OPFAIL:
        SetOpFail(msg, *alarm);
        break;
    case CTelHandlerMsg::MSGTYPE_TESTALARM:
        alarm->AlarmType = Alarm::ALARMTYPE_TEST;
        alarm->AlarmStatus = Alarm::ALARMSTATUS_INFO;
        break;
    case CTelHandlerMsg::MSGTYPE_USERDATA:
        alarm->AlarmType = Alarm::ALARMTYPE_LIFT_MONITORING;
        AddUserDataText(msg, *alarm);
        break;
    case CTelHandlerMsg::MSGTYPE_VOICE_REDIRECTED:
        alarm->AlarmType = Alarm::ALARMTYPE_VOICE_REDIRECTED;
        break;
    default: // still an alarm from a telephone: kept, with its type undefined
        break;
    }
    // Only CPC messages whose Value is anything other than 2 get the extra MSG_5 line.
    if (msg.Protocol == CTelHandlerMsg::PROTOCOL_CPC && msg.Value != 2) {
        alarm->Text.AddLine(Text::Tr("IDS_MESSAGEMGR_MSG_5"));
    }
    // A journaled alarm keeps the time it came off the line, also when an earlier run's journal
    // brings it in after a restart.
    if (msg.Time.IsNull()) {
        SetAlarmTime(*alarm);
    } else {
        alarm->AlarmTime = msg.Time;
    }
    // These journal fields pass through unchanged, so whoever stores the record can tell the
    // journal which entry it came from and whether it was replayed.
    alarm->JournalId = msg.JournalId;
    alarm->Unconfirmed = msg.Unconfirmed;
    alarm->Replayed = msg.Replayed;
    return alarm;
}

// The first user data byte chooses the layout. An ASCII letter means a lift controller code, 1
// means a car position event, and anything else gets the generic MSG_7 line. A missing first byte
// reads as 0 and so also falls into the generic case.
void CMessageMgr::AddUserDataText(const CTelHandlerMsg& msg, CAlarmInfoMsg& alarm) const {
    // Bytes past UserDataLen were not sent: they read as 0, whatever the array holds.
    const std::size_t length = std::min<std::size_t>(msg.UserDataLen, CTelHandlerMsg::USER_DATA_SIZE);
    // Reads byte i of the sent data, or 0 past the clamped length. An entry shorter than its
    // layout therefore never reads beyond what was sent.
    auto byte = [&](std::size_t i) -> std::uint8_t { return i < length ? msg.UserData[i] : 0; };

    const std::uint8_t first = byte(0);
    if (IsAsciiLetter(first)) {
        // A lift controller message; (letter, number) is its user message code.
        const std::uint8_t number = byte(1);
        // The 4-byte form adds floor, position and two status lines. It checks the declared
        // UserDataLen, not the clamped length.
        if (msg.UserDataLen == 4) {
            const std::uint8_t flags = byte(2);
            int position = byte(3);
            // The flags byte is read bit by bit. Bit 2 scales the position by 10, or by 100 when
            // bit 1 is also set. Bit 0 makes it negative. Bits 4 to 7 hold the floor minus one.
            // Example: flags 0x37 with position byte 12 gives floor 4 and position -1200.
            if ((flags & 0x04) != 0) {
                position *= (flags & 0x02) != 0 ? 100 : 10;
            }
            if ((flags & 0x01) != 0) {
                position = -position;
            }
            std::string text = DictFormat::TrF("IDS_MESSAGEMGR_MSG_8", "Error code: %c%u\n",
                                               static_cast<int>(first), static_cast<unsigned>(number));
            // flags >> 4 is 0 to 15, so the floor shown is 1 to 16.
            text += DictFormat::TrF("IDS_MESSAGEMGR_MSG_9", "Floor: %d\n", (flags >> 4) + 1);
            text += DictFormat::TrF("IDS_MESSAGEMGR_MSG_10", "Position: %d\n",
                                    static_cast<int>(static_cast<std::int16_t>(position)));
            // MSG_11 is used only when neither scaling bit (bit 1 or bit 2) is set; bit 3 picks
            // between MSG_13 and MSG_14.
            text += Text::Tr((flags & 0x06) == 0 ? "IDS_MESSAGEMGR_MSG_11" : "IDS_MESSAGEMGR_MSG_12");
            text += Text::Tr((flags & 0x08) != 0 ? "IDS_MESSAGEMGR_MSG_13" : "IDS_MESSAGEMGR_MSG_14");
            alarm.Text.AddLine(text);
        } else {
            // Other lengths show only the code, with the number zero-padded to three digits. For
            // example, letter E with number 7 gives E007 through the built-in format.
            alarm.Text.AddLine(DictFormat::TrF("IDS_MESSAGEMGR_MSG_15", "Error code: %c%03u\n",
                                               static_cast<int>(first), static_cast<unsigned>(number)));
        }
        // The user message for the same (letter, number) pair follows as a separate line, whatever
        // it returns.
        alarm.Text.AddLine(LookupUserMessage(static_cast<char>(first), number));
    } else if (first == 1) {
        // A car position event.
        const char sign = byte(2) != 0 ? '+' : '-';
        std::string text = "ZoraRerud Alarm Event\n";
        text += Text::Format("Floor: %d\n", static_cast<int>(byte(1)));
        // A distance byte of 255 is treated as a ceiling and shown as "or more". Otherwise the
        // byte is the distance itself. Example: sign byte 0 and distance byte 40 give "-40 mm".
        if (byte(3) == 255) {
            text += Text::Format("Distance: %c255 mm or more\n", sign);
        } else {
            text += Text::Format("Distance: %c%d mm\n", sign, static_cast<int>(byte(3)));
        }
        text += "*** Contact Devirozed LTD ***\n";
        alarm.Text.AddLine(text);
    } else {
        // The generic line keeps the record's text from being empty when the layout is not
        // recognised.
        alarm.Text.AddLine(Text::Tr("IDS_MESSAGEMGR_MSG_7"));
    }
}

// The record's IdCode starts out as the sender's number. Only a P100 SMS with at least 8
// characters after its prefix replaces it.
std::unique_ptr<CAlarmInfoMsg> CMessageMgr::ProcessSms(const CGsmHandlerMsg& msg) const {
    auto alarm = NewAlarm(Alarm::ALARMSOURCE_SMS);
    alarm->SmsMark = msg.SmsMark;
    // What the modem delivered is stored and shown: it must be valid text whatever arrived.
    alarm->IdCode = Utf8::Sanitize(msg.Number);
    const std::string smsText = Utf8::Sanitize(msg.SmsText);
    const std::string_view text = smsText;
    // substr clamps at the text's end, so a text shorter than the prefix simply fails the
    // comparison.
    if (text.substr(0, SMS_TEST.size()) == SMS_TEST) {
        alarm->AlarmType = Alarm::ALARMTYPE_TEST;
        alarm->AlarmStatus = Alarm::ALARMSTATUS_INFO;
        alarm->Text.AddLine(text.substr(SMS_TEST.size()));
    } else if (text.substr(0, SMS_P100.size()) == SMS_P100) {
        // A P100 technical alarm in text form: 8 ID digits, OfType as one hexadecimal digit and
        // OfData as two. OfType here is the raw P100 value, one below the telephone's numbering.
        const std::string_view rest = text.substr(SMS_P100.size());
        // All positions in the rest are counted in characters, so multi-byte characters cannot
        // shift the fields.
        const std::size_t restChars = Utf8::Length(rest);
        if (restChars >= 8) {
            alarm->IdCode = Utf8::Left(rest, 8);
        }
        // The fields are the characters at positions 8, 9 and 10. Anything after them is ignored.
        // Example: "12345678A03" gives IdCode 12345678, OfType 10 (bus communication) and OfData
        // 0x03, which AddBusErrorLine turns into its MSG_19 line.
        const int ofTypeDigit = HexCharAt(rest, 8);
        const int ofDataHigh = HexCharAt(rest, 9);
        const int ofDataLow = HexCharAt(rest, 10);
        // Example: a rest of "1234" is garbled. The sender's number stays as IdCode, OfType reads
        // 0 (inputs), and the whole SMS text is added below.
        const bool garbled = restChars < 8 || ofTypeDigit < 0 || ofDataHigh < 0 || ofDataLow < 0;
        // A field that is missing or not hexadecimal reads as 0.
        const int ofType = ofTypeDigit < 0 ? 0 : ofTypeDigit;
        const auto ofData =
            static_cast<std::uint8_t>(ofDataHigh < 0 || ofDataLow < 0 ? 0 : ofDataHigh * 16 + ofDataLow);
        // Values 3 to 6 match telephone OfTypes 4 to 7. Every other value is an operational
        // failure. Values 11 to 15 leave OpFailType unset.
        switch (ofType) {
        case 3:
        case 4:
            alarm->AlarmType = Alarm::ALARMTYPE_EMERGENCY_CALL;
            break;
        case 5:
            alarm->AlarmType = Alarm::ALARMTYPE_END_OF_ALARM;
            alarm->AlarmStatus = Alarm::ALARMSTATUS_INFO;
            break;
        case 6:
            alarm->AlarmType = Alarm::ALARMTYPE_MAINTENANCE;
            alarm->AlarmStatus = Alarm::ALARMSTATUS_INFO;
            break;
        default:
            alarm->AlarmType = Alarm::ALARMTYPE_OPFAIL;
            switch (ofType) {
            case 0:
                alarm->OpFailType = Alarm::OPFAIL_INPUTS;
                break;
            case 1:
                alarm->OpFailType = Alarm::OPFAIL_BATTERY;
                break;
            case 2:
                alarm->OpFailType = Alarm::OPFAIL_MIC_SPEAKER;
                break;
            case 7:
                alarm->OpFailType = Alarm::OPFAIL_MAINS_POWER;
                break;
            case 8:
                alarm->OpFailType = Alarm::OPFAIL_STUCK_BUTTON;
                break;
            case 9:
                alarm->OpFailType = Alarm::OPFAIL_BUS_UNIT_RESPONSE;
                AddUnitListLine(ofData, *alarm);
                break;
            case 10:
                alarm->OpFailType = Alarm::OPFAIL_BUS_COMMUNICATION;
                AddBusErrorLine(ofData, *alarm);
                break;
            default:
                break;
            }
            break;
        }
        if (garbled) {
            // The operator sees what actually arrived rather than a guess alone.
            alarm->Text.AddLine(text);
        }
    } else {
        // Any SMS without either prefix becomes a plain SMS alarm that shows its full sanitized
        // text.
        alarm->AlarmType = Alarm::ALARMTYPE_SMS;
        alarm->Text.AddLine(text);
    }
    // The modem's date and time are shown only as text. AlarmTime below comes from the station's
    // clock for every SMS.
    alarm->Text.AddLine(DictFormat::TrF("IDS_MESSAGEMGR_MSG_6", "SMS Timestamp: %s, %s",
                                        Utf8::Sanitize(msg.Date).c_str(), Utf8::Sanitize(msg.Time).c_str()));
    SetAlarmTime(*alarm);
    return alarm;
}

// An identified caller produces only an informational test record. It has the caller's number and
// no text lines.
std::unique_ptr<CAlarmInfoMsg> CMessageMgr::ProcessCaller(const CGsmHandlerMsg& msg) const {
    auto alarm = NewAlarm(Alarm::ALARMSOURCE_CALLER_ID);
    alarm->IdCode = Utf8::Sanitize(msg.Number);
    alarm->AlarmType = Alarm::ALARMTYPE_TEST;
    alarm->AlarmStatus = Alarm::ALARMSTATUS_INFO;
    SetAlarmTime(*alarm);
    return alarm;
}

// Converts the injected clock's current local time. Every builder uses it, except for telephone
// alarms that already carry a time.
void CMessageMgr::SetAlarmTime(CAlarmInfoMsg& alarm) const {
    alarm.AlarmTime = CDateTime::FromLocal(m_clock.Now());
}
