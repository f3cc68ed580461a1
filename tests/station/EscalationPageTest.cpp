// The Escalation page's logic on a real station database: what it reads, what it refuses and
// what it writes.
#include "EscalationPage.h"

#include "DbSchema.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

namespace {

std::string Refusal(const CEscalationPage& page, const CEscalationPage::SForm& form,
                    CEscalationPage::EField field, int row = -1) {
    CEscalationPage::SProblem problem;
    EXPECT_FALSE(page.Check(form, problem));
    EXPECT_EQ(problem.Field, field);
    EXPECT_EQ(problem.Row, row);
    return problem.Message;
}

} // namespace

TEST(EscalationPage, TheOnCallListIsEditedCheckedAndSavedWhereOtherStationsReadIt) {
    CTestDatabase database;
    CDbConnection& db = *database.Handler().Connection();
    CDbSchema::CreateStationTables(db);
    ASSERT_TRUE(CEscalation::SaveOnCall(db, {{"Anna", "+4670111", ""}}));

    SSettingsValues values;
    values.EscalationEnabled = 1;
    values.EscalationFirstMinutes = 7;
    values.EscalationTypes = (1 << CAlarmInfoMsg::ALARMTYPE_P100) | (1 << CAlarmInfoMsg::ALARMTYPE_TEST);
    CEscalationPage page;
    page.Load(values, &db);
    ASSERT_TRUE(page.ListAvailable());
    EXPECT_EQ(page.People(), (std::vector<SOnCallPerson>{{"Anna", "+4670111", ""}}));
    CEscalationPage::SForm form = page.LoadedForm();
    // A type the page offers no box for (test alarms are never New) is kept as it was.
    EXPECT_EQ(page.TypesToStore(0), 1 << CAlarmInfoMsg::ALARMTYPE_TEST);

    form.Rounds = "11";
    EXPECT_EQ(Refusal(page, form, CEscalationPage::EField::Rounds),
              "Please enter an integer between 1 and 10.");
    form.Rounds = "3";

    // A second person, typed in steps: each step's problem names the row.
    const int bo = page.Add();
    page.SetField(bo, CEscalationPage::COL_SMS, "070 12x");
    EXPECT_EQ(Refusal(page, form, CEscalationPage::EField::Person, bo),
              "On-call list, row 2: Please enter the person's name.");
    page.SetField(bo, CEscalationPage::COL_NAME, " Bo ");
    EXPECT_EQ(Refusal(page, form, CEscalationPage::EField::Person, bo),
              "On-call list, row 2: No valid SMS Number entered");
    page.SetField(bo, CEscalationPage::COL_SMS, "");
    EXPECT_EQ(Refusal(page, form, CEscalationPage::EField::Person, bo),
              "On-call list, row 2: Please enter an SMS number or an e-mail address (or both).");
    page.SetField(bo, CEscalationPage::COL_MAIL, "bo@example.org");
    page.SetField(bo, CEscalationPage::COL_SMS, "070 123 45 67");
    page.Add(); // added and left empty: not a person, dropped on saving
    page.MoveUp(bo);
    CEscalationPage::SProblem problem;
    EXPECT_TRUE(page.Check(form, problem)) << problem.Message;

    // On, but no type ticked or nobody to send to: refused.
    form.Types = 0;
    EXPECT_EQ(Refusal(CEscalationPage{}, form, CEscalationPage::EField::Types),
              "Escalation is switched on: please tick at least one alarm type.");
    CEscalationPage empty;
    empty.Load(SSettingsValues{}, &db);
    empty.Remove(0);
    form = empty.LoadedForm();
    form.Enabled = true;
    EXPECT_EQ(Refusal(empty, form, CEscalationPage::EField::Person),
              "Escalation is switched on: please add at least one person to the on-call list.");

    // Saved in the order shown, the number as the modem wants it.
    std::string message;
    ASSERT_TRUE(page.SaveList(&db, message)) << message;
    const std::vector<SOnCallPerson> saved = {{"Bo", "0701234567", "bo@example.org"},
                                              {"Anna", "+4670111", ""}};
    EXPECT_EQ(CEscalation::LoadOnCall(db), saved);

    // Another station changes the list; this page, untouched since, does not write it back.
    ASSERT_TRUE(CEscalation::SaveOnCall(db, {{"Cecilia", "+4670333", ""}}));
    ASSERT_TRUE(page.SaveList(&db, message));
    EXPECT_EQ(CEscalation::LoadOnCall(db).front().Name, "Cecilia");

    // A database that cannot be reached: the list is not offered, and a save says why.
    CEscalationPage offline;
    offline.Load(values, nullptr);
    EXPECT_FALSE(offline.ListAvailable());
    EXPECT_NE(offline.ListProblem().find("no database is open"), std::string::npos);
    page.Remove(0);
    EXPECT_FALSE(page.SaveList(nullptr, message));
    EXPECT_EQ(message, "The on-call list was not saved: no database is open");
    EXPECT_EQ(page.People().size(), 1u); // kept for another try
}
