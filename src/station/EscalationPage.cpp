/*
 * Backs the escalation settings page. Load copies the settings into m_form text fields and reads
 * the on-call list into m_people, keeping m_stored as the saved copy. Row edits change m_people
 * only while the list could be read. Check validates the three numbers, the ticked types and each
 * row. SaveList writes the cleaned list through CEscalation::SaveOnCall only when it differs from
 * m_stored. TypesToStore keeps the loaded bits of types the page does not offer.
 */
#include "EscalationPage.h"

#include "AlarmInfoMsg.h"
#include "DbConnection.h"
#include "PgDb.h"
#include "RecipientList.h"
#include "SqliteDb.h"
#include "Translate.h"
#include "Utf8.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace {

// Trims spaces and tabs at both ends only: "  ab \t" gives "ab", and an all-blank text gives an
// empty string.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Rows are zero-based in code; the message shows row + 1.
std::string RowMessage(int row, const std::string& what) {
    return Text::TrF("IDS_SETTINGSESCALATION_MSG_ROW", row + 1, what.c_str());
}

} // namespace

const std::vector<int>& CEscalationPage::OfferedTypes() {
    // Test alarms, ends of alarm and maintenance reports are stored as information, never New.
    static const std::vector<int> types = {CAlarmInfoMsg::ALARMTYPE_P100,
                                           CAlarmInfoMsg::ALARMTYPE_SMS,
                                           CAlarmInfoMsg::ALARMTYPE_VOICE,
                                           CAlarmInfoMsg::ALARMTYPE_OPFAIL,
                                           CAlarmInfoMsg::ALARMTYPE_LIFT_MONITORING,
                                           CAlarmInfoMsg::ALARMTYPE_TEST_FAIL,
                                           CAlarmInfoMsg::ALARMTYPE_EMERGENCY_CALL,
                                           CAlarmInfoMsg::ALARMTYPE_VOICE_REDIRECTED,
                                           CAlarmInfoMsg::ALARMTYPE_STATION_FAULT};
    return types;
}

// A server setting opens a server connection. Any other non-empty text is taken as a database
// file, and its errors are prefixed with the path. A nonzero Open result means failure. The caller
// owns the returned connection.
std::unique_ptr<CDbConnection> CEscalationPage::Open(const std::string& database, std::string& error) {
    if (database.empty()) {
        error = Text::Tr("IDS_SETTINGSESCALATION_MSG_NO_DATABASE");
        return nullptr;
    }
    if (CPgDb::IsServerSetting(database)) {
        auto server = std::make_unique<CPgDb>();
        if (server->Open(database) != 0) {
            error = server->LastError();
            return nullptr;
        }
        return server;
    }
    auto file = std::make_unique<CSqliteDb>();
    if (file->Open(database) != 0) {
        error = database + ": " + file->LastError();
        return nullptr;
    }
    return file;
}

// All list state is reset on every load, and m_loadedTypes is kept for TypesToStore. If the list
// cannot be read, m_listProblem carries the reason (the caller's reason, a default text, or the
// engine's words), and the list stays read-only.
void CEscalationPage::Load(const SSettingsValues& values, CDbConnection* db,
                           const std::string& whyNoDatabase) {
    m_form.Enabled = values.EscalationEnabled != 0;
    m_form.FirstMinutes = std::to_string(values.EscalationFirstMinutes);
    m_form.RepeatMinutes = std::to_string(values.EscalationRepeatMinutes);
    m_form.Rounds = std::to_string(values.EscalationRounds);
    m_form.Types = values.EscalationTypes;
    m_loadedTypes = values.EscalationTypes;

    m_people.clear();
    m_stored.clear();
    m_listAvailable = false;
    m_listProblem.clear();
    std::string why;
    if (db == nullptr || !db->IsOpen()) {
        why = whyNoDatabase.empty() ? Text::Tr("IDS_SETTINGSESCALATION_MSG_NO_DATABASE") : whyNoDatabase;
    } else {
        try {
            m_stored = CEscalation::LoadOnCall(*db);
            m_people = m_stored;
            m_listAvailable = true;
        } catch (const std::exception& e) {
            why = e.what();
        }
    }
    if (!m_listAvailable) {
        m_listProblem = Text::TrF("IDS_SETTINGSESCALATION_MSG_READ", why.c_str());
    }
}

// Any column other than SMS or mail maps to Name. The reference lives as long as person.
const std::string& CEscalationPage::FieldOf(const SOnCallPerson& person, int column) {
    switch (column) {
    case COL_SMS:
        return person.SmsNumber;
    case COL_MAIL:
        return person.MailAddress;
    default:
        return person.Name;
    }
}

// -1 while the list is unavailable; otherwise the index of the new empty row.
int CEscalationPage::Add() {
    if (!m_listAvailable) {
        return -1;
    }
    m_people.emplace_back();
    return Count() - 1;
}

void CEscalationPage::Remove(int row) {
    if (m_listAvailable && row >= 0 && row < Count()) {
        m_people.erase(m_people.begin() + row);
    }
}

void CEscalationPage::MoveUp(int row) {
    if (CanMoveUp(row)) {
        std::swap(m_people[static_cast<std::size_t>(row)], m_people[static_cast<std::size_t>(row - 1)]);
    }
}

void CEscalationPage::MoveDown(int row) {
    if (CanMoveDown(row)) {
        std::swap(m_people[static_cast<std::size_t>(row)], m_people[static_cast<std::size_t>(row + 1)]);
    }
}

// Uses the same column mapping as FieldOf. Text is stored as typed and cleaned only when checked
// or saved.
void CEscalationPage::SetField(int row, int column, const std::string& text) {
    if (!m_listAvailable || row < 0 || row >= Count()) {
        return;
    }
    SOnCallPerson& person = m_people[static_cast<std::size_t>(row)];
    (column == COL_SMS ? person.SmsNumber : column == COL_MAIL ? person.MailAddress : person.Name) = text;
}

// The SMS number also loses inner spaces and tabs: " 070 123 45 67 " gives "0701234567". Other
// characters such as '+' or '-' stay.
SOnCallPerson CEscalationPage::Cleaned(const SOnCallPerson& person) {
    SOnCallPerson clean{Trimmed(person.Name), Trimmed(person.SmsNumber), Trimmed(person.MailAddress)};
    // "070 123 45 67" as people write it; the modem wants the digits only.
    std::erase_if(clean.SmsNumber, [](char c) { return c == ' ' || c == '\t'; });
    return clean;
}

// Rows blank after cleaning are dropped; this is the list that is compared and saved.
std::vector<SOnCallPerson> CEscalationPage::Cleaned() const {
    std::vector<SOnCallPerson> people;
    for (const SOnCallPerson& person : m_people) {
        SOnCallPerson clean = Cleaned(person);
        if (!clean.Name.empty() || !clean.SmsNumber.empty() || !clean.MailAddress.empty()) {
            people.push_back(std::move(clean));
        }
    }
    return people;
}

bool CEscalationPage::CheckPerson(int row, SProblem& problem) const {
    const SOnCallPerson person = Cleaned(m_people[static_cast<std::size_t>(row)]);
    if (person.Name.empty() && person.SmsNumber.empty() && person.MailAddress.empty()) {
        return true; // an empty row added and never filled is left out
    }
    auto refuse = [&](int column, const std::string& what) {
        problem = {EField::Person, row, column, RowMessage(row, what)};
        return false;
    };
    // Indexed by column, so it follows the column order name, SMS, mail. Lengths count UTF-8
    // characters, not bytes.
    const std::size_t limits[COLUMN_COUNT] = {NAME_CHARS, NUMBER_CHARS, ADDRESS_CHARS};
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        const std::size_t limit = limits[column];
        if (Utf8::Length(FieldOf(person, column)) > limit) {
            return refuse(column, Text::TrF("IDS_SETTINGSESCALATION_MSG_LONG", static_cast<int>(limit)));
        }
    }
    if (person.Name.empty()) {
        return refuse(COL_NAME, Text::Tr("IDS_SETTINGSESCALATION_MSG_NAME"));
    }
    if (person.SmsNumber.empty() && person.MailAddress.empty()) {
        return refuse(COL_SMS, Text::Tr("IDS_SETTINGSESCALATION_MSG_ROAD"));
    }
    using EMode = CRecipientList::EMode;
    if (!person.SmsNumber.empty() && !CRecipientList::IsValidKey(EMode::Sms, person.SmsNumber)) {
        return refuse(COL_SMS, Text::Tr(CRecipientList::InvalidKeyTag(EMode::Sms)));
    }
    if (!person.MailAddress.empty() && !CRecipientList::IsValidKey(EMode::Mail, person.MailAddress)) {
        return refuse(COL_MAIL, Text::Tr(CRecipientList::InvalidKeyTag(EMode::Mail)));
    }
    return true;
}

// Checks run in order: the three numbers, the types when enabled, each row, and finally a
// non-empty list when enabled. The first failure fills problem and stops. Each number's field is
// set before ReadNumber, so its message lands on that field. Rows are checked even with escalation
// off.
bool CEscalationPage::Check(const SForm& form, SProblem& problem) const {
    int value = 0;
    const std::pair<const std::string*, EField> numbers[] = {{&form.FirstMinutes, EField::FirstMinutes},
                                                             {&form.RepeatMinutes, EField::RepeatMinutes},
                                                             {&form.Rounds, EField::Rounds}};
    for (const auto& [text, field] : numbers) {
        problem = {field, -1, -1, {}};
        if (!CSettingsPages::ReadNumber(*text, field == EField::Rounds ? ROUNDS : MINUTES, value,
                                        problem.Message)) {
            return false;
        }
    }
    problem = {};
    if (form.Enabled && TypesToStore(form.Types) == 0) {
        problem = {EField::Types, -1, -1, Text::Tr("IDS_SETTINGSESCALATION_MSG_TYPES")};
        return false;
    }
    for (int row = 0; row < Count(); ++row) {
        if (!CheckPerson(row, problem)) {
            return false;
        }
    }
    if (form.Enabled && m_listAvailable && Cleaned().empty()) {
        problem = {EField::Person, -1, COL_NAME, Text::Tr("IDS_SETTINGSESCALATION_MSG_NOBODY")};
        return false;
    }
    return true;
}

// Ticked bits count only for offered types; other bits come back as loaded. With offered 0b0110,
// ticked 0b0010 and loaded 0b1100, the result is 0b0010 | 0b1000 = 0b1010.
std::int32_t CEscalationPage::TypesToStore(std::int32_t ticked) const {
    std::int32_t offered = 0;
    for (const int type : OfferedTypes()) {
        offered |= 1 << type;
    }
    return (ticked & offered) | (m_loadedTypes & ~offered);
}

// An unchanged list needs no write. On success, m_people becomes the cleaned list, so blank rows
// and stray spaces vanish from the page. On failure, message is set and the edits stay for another
// try.
bool CEscalationPage::SaveList(CDbConnection* db, std::string& message) {
    if (!m_listAvailable) {
        return true; // shown as not readable, so never edited: nothing to save
    }
    std::vector<SOnCallPerson> people = Cleaned();
    if (people == m_stored) {
        return true;
    }
    std::string error;
    if (db == nullptr || !db->IsOpen()) {
        error = Text::Tr("IDS_SETTINGSESCALATION_MSG_NO_DATABASE");
    } else if (CEscalation::SaveOnCall(*db, people, &error)) {
        m_stored = people;
        m_people = std::move(people);
        return true;
    }
    message = Text::TrF("IDS_SETTINGSESCALATION_MSG_SAVE", error.c_str());
    return false;
}
