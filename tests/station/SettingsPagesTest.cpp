/*
 * Tests the static helpers of CSettingsPages behind the settings dialog: range-checked number
 * fields, PIN and sign-of-life checks, questions about kept months, drop-down mappings, committing
 * edited values and switching the language. Each test runs in a fixture that makes a temporary
 * folder the settings folder, loads the dictionary, sets English and installs it as the
 * translator, so refusal messages compare as English text. TearDown installs an empty translator,
 * so no later test translates through this fixture's dictionary.
 */
#include "SettingsPages.h"

#include "Dictionary.h"
#include "DictionaryStartup.h"
#include "RegistryValue.h"
#include "TempDir.h"
#include "TextValidators.h"
#include "Translate.h"

#include <gtest/gtest.h>

namespace {

class SettingsPagesTest : public ::testing::Test {
protected:
    // ASSERT here stops the test when the dictionary cannot load or lacks English, since every
    // expected message below is English text.
    void SetUp() override {
        dir.UseAsSettingsFolder();
        ASSERT_TRUE(dictionary.Load());
        ASSERT_TRUE(dictionary.SetLanguage("en"));
        dictionary.InstallAsTranslator();
    }
    void TearDown() override { Text::SetTranslator({}); }

    CTempDir dir;
    CDictionary dictionary;
};

// True only when the text is accepted, the value equals the expected one and no message was
// produced; the value starts at -1 so an untouched output cannot pass.
bool Reads(const std::string& text, CSettingsPages::SRange range, int expected) {
    int value = -1;
    std::string message;
    return CSettingsPages::ReadNumber(text, range, value, message) && value == expected && message.empty();
}

// Checks that a refused text leaves the output at -1, then returns the message so callers can
// compare its exact wording or only that it is not empty.
std::string Refusal(const std::string& text, CSettingsPages::SRange range) {
    int value = -1;
    std::string message;
    EXPECT_FALSE(CSettingsPages::ReadNumber(text, range, value, message)) << text;
    EXPECT_EQ(value, -1) << text;
    return message;
}

} // namespace

// Both limits are inclusive: MAX_ALARMLIST_ITEMS accepts 100 and 5000 but refuses 5 and 5001, each
// time with one message naming both limits.
TEST_F(SettingsPagesTest, NumberFieldsAreRefusedOutsideTheirRangesWithBothLimitsNamed) {
    EXPECT_EQ(Refusal("5", CSettingsPages::MAX_ALARMLIST_ITEMS),
              "Please enter an integer between 100 and 5000.");
    EXPECT_TRUE(Reads("100", CSettingsPages::MAX_ALARMLIST_ITEMS, 100));
    EXPECT_TRUE(Reads("5000", CSettingsPages::MAX_ALARMLIST_ITEMS, 5000));
    EXPECT_EQ(Refusal("5001", CSettingsPages::MAX_ALARMLIST_ITEMS),
              "Please enter an integer between 100 and 5000.");

    EXPECT_TRUE(Reads("0", CSettingsPages::RING_SIGNALS, 0));
    EXPECT_TRUE(Reads("16", CSettingsPages::RING_SIGNALS, 16));
    EXPECT_EQ(Refusal("17", CSettingsPages::RING_SIGNALS), "Please enter an integer between 0 and 16.");
    EXPECT_TRUE(Reads("10", CSettingsPages::REFRESH_INTERVAL, 10));
    EXPECT_FALSE(Refusal("121", CSettingsPages::REFRESH_INTERVAL).empty());
    EXPECT_TRUE(Reads("36", CSettingsPages::KEEP_MONTHS, 36));
    EXPECT_FALSE(Refusal("0", CSettingsPages::KEEP_MONTHS).empty());

    // The mail port is 16 bits wide: a number beyond is refused, not cut to another port.
    EXPECT_TRUE(Reads("65535", CSettingsPages::MAIL_PORT, 65535));
    // 65561 modulo 65536 is 25, itself a valid port, so this shows the number is compared whole
    // against the range instead of being narrowed first.
    EXPECT_EQ(Refusal("65561", CSettingsPages::MAIL_PORT), "Please enter an integer between 1 and 65535.");
    EXPECT_FALSE(Refusal("0", CSettingsPages::MAIL_PORT).empty());

    // No number at all: the same message, which tells what is wanted.
    EXPECT_FALSE(Refusal("", CSettingsPages::MAIL_PORT).empty());
    EXPECT_FALSE(Refusal("  ", CSettingsPages::MAIL_PORT).empty());
    EXPECT_FALSE(Refusal("25x", CSettingsPages::MAIL_PORT).empty());
    // A number too large for int is refused as well, rather than wrapping into the range.
    EXPECT_FALSE(Refusal("99999999999999999999999", CSettingsPages::MAIL_PORT).empty());
}

// Empty is valid; otherwise exactly four digits, and a leading blank is not trimmed away, so "
// 123" fails.
TEST_F(SettingsPagesTest, APinIsEmptyOrFourDigits) {
    EXPECT_TRUE(CSettingsPages::IsValidPin(""));
    EXPECT_TRUE(CSettingsPages::IsValidPin("0000"));
    EXPECT_TRUE(CSettingsPages::IsValidPin("1234"));
    EXPECT_FALSE(CSettingsPages::IsValidPin("123"));
    EXPECT_FALSE(CSettingsPages::IsValidPin("12a4"));
    EXPECT_FALSE(CSettingsPages::IsValidPin("12345"));
    EXPECT_FALSE(CSettingsPages::IsValidPin(" 123"));
    EXPECT_EQ(Text::Tr(CSettingsPages::PIN_MESSAGE_TAG),
              "Only PIN-Codes with 4 digits or a blank field is valid");
}

TEST_F(SettingsPagesTest, TheSignOfLifeIsATimeOfDayOrNoneAndTheSupervisorAnAddressList) {
    bool atTime = false;
    for (const char* time : {"", "7:05", "07:00", "00:00", "23:59"}) {
        // An empty time is accepted, as is a one-digit hour like 7:05; the address list may hold
        // several addresses separated by ';'.
        EXPECT_EQ(CSettingsPages::WatchProblem(time, "a@b.example; c@d.example", atTime), "") << time;
    }
    // 23 * 60 + 59 = 1439, the last minute of the day; 24:00 would be 1440 and is refused below.
    EXPECT_EQ(TextValidators::MinuteOfDay("23:59"), 23 * 60 + 59);
    // Whatever a sign of life could not be sent at is refused, and said so.
    for (const char* time : {"24:00", "12:60", "7", "7:5", "007:00", ":30", "12:3a", "-1:00", " 7:00"}) {
        // The third argument reports which field failed: true after a refused time here, false
        // after the refused address below.
        EXPECT_EQ(CSettingsPages::WatchProblem(time, "", atTime),
                  "Enter the time of the sign of life as HH:MM, for example 07:00, or leave it empty.")
            << time;
        EXPECT_TRUE(atTime);
    }
    EXPECT_EQ(CSettingsPages::WatchProblem("07:00", "supervisor", atTime),
              "The supervisor's mail address is not valid. Separate several addresses with ';'.");
    EXPECT_FALSE(atTime);
}

// The first argument is the stored month count, the second the edited one; an unchanged count asks
// nothing, however large.
TEST_F(SettingsPagesTest, LeavingTheDatabasePageAsksAboutFewerAndAboutManyMonths) {
    using Q = std::vector<std::string>;
    const std::string fewer = CSettingsPages::MONTHS_DECREASE_TAG;
    const std::string many = CSettingsPages::MONTHS_SLOWNESS_TAG;
    EXPECT_EQ(CSettingsPages::MonthsQuestions(12, 6), Q{fewer});
    EXPECT_EQ(CSettingsPages::MonthsQuestions(12, 24), Q{many});
    EXPECT_EQ(CSettingsPages::MonthsQuestions(6, 12), Q{});
    EXPECT_EQ(CSettingsPages::MonthsQuestions(12, 12), Q{});
    // Unchanged but large: nothing to warn about again.
    EXPECT_EQ(CSettingsPages::MonthsQuestions(24, 24), Q{});
    // Fewer, but still many: both, in this order.
    EXPECT_EQ(CSettingsPages::MonthsQuestions(30, 18), (Q{fewer, many}));
    // Only key words of the translated warnings are checked, not whole sentences.
    EXPECT_NE(Text::Tr(fewer).find("delete 'AlarmInfo' records"), std::string::npos);
    EXPECT_NE(Text::Tr(many).find("slow down"), std::string::npos);
}

TEST_F(SettingsPagesTest, DropDownChoicesAndTheDatabaseFolder) {
    // Index 0 is 9600 and 1 is 115200; any other speed maps to index 0, so 19200 comes back as
    // 9600.
    EXPECT_EQ(CSettingsPages::BaudrateIndex(115200), 1);
    EXPECT_EQ(CSettingsPages::BaudrateIndex(9600), 0);
    // A speed the page does not offer shows as 9600 and is stored so.
    EXPECT_EQ(CSettingsPages::BaudrateIndex(19200), 0);
    EXPECT_EQ(CSettingsPages::BaudrateOf(CSettingsPages::BaudrateIndex(19200)), 9600);
    EXPECT_EQ(CSettingsPages::BaudrateOf(1), 115200);
    EXPECT_STREQ(CSettingsPages::NetChoices()[0], "2G + 3G + 4G");
    EXPECT_STREQ(CSettingsPages::NetChoices()[6], "4G");
    // A '/' is appended only when missing, and an empty path stays empty instead of becoming the
    // root.
    EXPECT_EQ(CSettingsPages::FolderWithSeparator("/srv/mora"), "/srv/mora/");
    EXPECT_EQ(CSettingsPages::FolderWithSeparator("/srv/mora/"), "/srv/mora/");
    EXPECT_EQ(CSettingsPages::FolderWithSeparator(""), "");
}

TEST_F(SettingsPagesTest, OkReportsTheChangedGroupsAndSavesEverything) {
    CSettings settings;
    settings.Load();
    SSettingsValues edited = settings.Values();
    edited.AlarmListRefreshInterval = 30; // no group
    edited.DatabasePath = "/srv/mora/";   // no group: counts from the next start
    // Fields outside every group are still saved, but they add no bit to the returned mask.
    EXPECT_EQ(CSettingsPages::Commit(settings, edited), SETTINGS_GROUP_NONE);

    // Each round starts from the values just committed, so only the fields set here differ and the
    // mask holds only their groups.
    edited = settings.Values();
    edited.KeepAirMonths = 24;
    edited.GsmPinCode = "1234";
    edited.MailEnabled = 0;
    // KeepAirMonths, GsmPinCode and MailEnabled fall in three groups, and the result ORs their
    // bits.
    EXPECT_EQ(CSettingsPages::Commit(settings, edited),
              unsigned{SETTINGS_GROUP_DB | SETTINGS_GROUP_GSM | SETTINGS_GROUP_MAIL});

    edited = settings.Values();
    edited.TelComPort = 4;
    edited.ExtRelayCtrl = 0;
    EXPECT_EQ(CSettingsPages::Commit(settings, edited), unsigned{SETTINGS_GROUP_TEL});
    // Commit also writes the new values into the settings object it was given.
    EXPECT_EQ(settings.TelComPort, 4);

    // Read back from the store as the next start will.
    CSettings stored;
    // A second object loaded after the commits shows that every value, grouped or not, reached the
    // store.
    stored.Load();
    EXPECT_EQ(stored.Values(), settings.Values());
    EXPECT_EQ(stored.AlarmListRefreshInterval, 30);
    EXPECT_EQ(stored.DatabasePath, "/srv/mora/");
    EXPECT_EQ(stored.KeepAirMonths, 24);
    EXPECT_EQ(stored.GsmPinCode, "1234");
}

TEST_F(SettingsPagesTest, TheLanguageButtonSetsAndStoresALanguageAtOnce) {
    EXPECT_EQ(CSettingsPages::Languages(dictionary), (std::vector<std::string>{"en", "de", "fr", "se"}));
    EXPECT_EQ(CSettingsPages::CurrentLanguageIndex(dictionary), 0);

    bool done = false;
    const std::string text = CSettingsPages::SetLanguage(dictionary, "de", done);
    EXPECT_TRUE(done);
    EXPECT_EQ(dictionary.GetLanguage(), "de");
    // Success returns message 2, and the language is both active and stored in the settings key at
    // once.
    EXPECT_EQ(text, dictionary.Translate("IDS_SETTINGS_TAB_LANGUAGE_MSG_2"));
    EXPECT_EQ(RegistryValueStr(MORA_SETTINGS_KEY, CDictionaryStartup::LANGUAGE_VALUE).Get(), "de");
    EXPECT_EQ(CSettingsPages::CurrentLanguageIndex(dictionary), 1);

    // A code the dictionary does not know changes nothing.
    const std::string refused = CSettingsPages::SetLanguage(dictionary, "xx", done);
    // An unknown code returns message 1 and leaves both the active and the stored language at
    // "de".
    EXPECT_FALSE(done);
    EXPECT_EQ(refused, dictionary.Translate("IDS_SETTINGS_TAB_LANGUAGE_MSG_1"));
    EXPECT_EQ(dictionary.GetLanguage(), "de");
    EXPECT_EQ(RegistryValueStr(MORA_SETTINGS_KEY, CDictionaryStartup::LANGUAGE_VALUE).Get(), "de");

    // The settings' save-all keeps the language value.
    CSettings settings;
    settings.Load();
    // SaveAll from a freshly loaded CSettings must not reset the language value that SetLanguage
    // stored.
    ASSERT_TRUE(settings.SaveAll());
    EXPECT_EQ(RegistryValueStr(MORA_SETTINGS_KEY, CDictionaryStartup::LANGUAGE_VALUE).Get(), "de");
}
