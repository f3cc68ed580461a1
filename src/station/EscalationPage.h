#pragma once

#include "Escalation.h"
#include "SettingsPages.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDbConnection;

// The logic of the Escalation page of the settings dialog, without drawing it: the numbers and
// alarm types of the settings, and the on-call list, which lives in the database (shared by the
// stations of one server) and is edited here in memory until the sheet's OK saves it.
class CEscalationPage {
public:
    static constexpr CSettingsPages::SRange MINUTES{1, 240};
    static constexpr CSettingsPages::SRange ROUNDS{1, 10};
    // The widths of the OnCall table's columns: a longer text is refused, not cut.
    static constexpr std::size_t NAME_CHARS = 64;
    static constexpr std::size_t NUMBER_CHARS = 32;
    static constexpr std::size_t ADDRESS_CHARS = 128;
    enum EColumn : int { COL_NAME = 0, COL_SMS = 1, COL_MAIL = 2, COLUMN_COUNT = 3 };

    // What the page's controls hold, as typed.
    struct SForm {
        bool Enabled = false;
        std::string FirstMinutes;
        std::string RepeatMinutes;
        std::string Rounds;
        std::int32_t Types = 0; // 1 << AlarmType of every box ticked
    };
    // The first thing that keeps the page from being saved, and where the operator must look.
    enum class EField { None, FirstMinutes, RepeatMinutes, Rounds, Types, Person };
    struct SProblem {
        EField Field = EField::None;
        int Row = -1;
        int Column = -1;
        std::string Message;
    };

    // The alarm types offered as check boxes: those that can reach the list as New, in the
    // order of their numbers.
    static const std::vector<int>& OfferedTypes();

    // A connection of the page's own to the station's database (the file's path or the server's
    // setting), so that its transaction never mixes with the database thread's on the station's
    // connection. Null with the engine's words.
    static std::unique_ptr<CDbConnection> Open(const std::string& database, std::string& error);

    // The settings' values, and the on-call list read from the database (none, closed or lacking
    // the table: the list cannot be edited, and ListProblem() says why; whyNoDatabase for none).
    void Load(const SSettingsValues& values, CDbConnection* db, const std::string& whyNoDatabase = {});
    const SForm& LoadedForm() const { return m_form; }
    bool ListAvailable() const { return m_listAvailable; }
    const std::string& ListProblem() const { return m_listProblem; }

    // The list as edited, in order; rows may be incomplete until checked.
    const std::vector<SOnCallPerson>& People() const { return m_people; }
    static const std::string& FieldOf(const SOnCallPerson& person, int column);
    // Appends an empty person; returns the row.
    int Add();
    void Remove(int row);
    bool CanMoveUp(int row) const { return m_listAvailable && row > 0 && row < Count(); }
    bool CanMoveDown(int row) const { return m_listAvailable && row >= 0 && row + 1 < Count(); }
    void MoveUp(int row);
    void MoveDown(int row);
    void SetField(int row, int column, const std::string& text);

    // The first problem of the form and the list, in the order of the page; false with it.
    bool Check(const SForm& form, SProblem& problem) const;
    // The types to store: the ticked ones, and any type the page does not offer kept as loaded.
    std::int32_t TypesToStore(std::int32_t ticked) const;
    // Writes the list to the database when it differs from what was read (so that an untouched
    // list does not overwrite another station's change). Rows left wholly empty are dropped,
    // blanks around texts and inside numbers removed. False with the message to show.
    bool SaveList(CDbConnection* db, std::string& message);

private:
    int Count() const { return static_cast<int>(m_people.size()); }
    std::vector<SOnCallPerson> Cleaned() const;
    static SOnCallPerson Cleaned(const SOnCallPerson& person);
    bool CheckPerson(int row, SProblem& problem) const;

    SForm m_form;
    std::int32_t m_loadedTypes = 0;
    bool m_listAvailable = false;
    std::string m_listProblem;
    std::vector<SOnCallPerson> m_people;
    std::vector<SOnCallPerson> m_stored; // as the database holds it
};
