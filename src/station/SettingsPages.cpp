/*
 * Static helpers behind the settings dialog's pages: they parse and range-check typed numbers,
 * check the PIN, the sign-of-life time and the supervisor addresses, list the questions for a
 * changed month count, and map drop-down indices to stored values. Messages are fetched from the
 * dictionary by tag through Text::Tr and Text::TrF. Commit applies and saves the sheet's values,
 * while SetLanguage acts and stores at once, apart from the sheet.
 */
#include "SettingsPages.h"

#include "Dictionary.h"
#include "DictionaryStartup.h"
#include "RegistryValue.h"
#include "TextValidators.h"
#include "Translate.h"

#include <algorithm>
#include <charconv>

// Spaces around the number are skipped, and std::from_chars must consume every remaining
// character, so "12a", "1 2" and "+5" fail, and an empty or all-space text fails before parsing.
// Parsing into long long makes a huge text such as "99999999999" fail the range check instead of
// wrapping. Example: " 20 " against {10, 120} gives 20, and "5" gives the range message. On
// failure `value` is left untouched.
bool CSettingsPages::ReadNumber(const std::string& text, SRange range, int& value, std::string& message) {
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    long long number = 0;
    bool ok = first != std::string::npos;
    if (ok) {
        const char* begin = text.data() + first;
        const char* end = text.data() + last + 1;
        const auto [ptr, ec] = std::from_chars(begin, end, number);
        ok = ec == std::errc() && ptr == end;
    }
    if (!ok || number < range.min || number > range.max) {
        message = RangeMessage(range);
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

std::string CSettingsPages::RangeMessage(SRange range) {
    return Text::TrF("IDS_SETTINGS_MSG_2", range.min, range.max);
}

std::string CSettingsPages::WatchProblem(const std::string& signOfLifeTime, const std::string& supervisor,
                                         bool& atTime) {
    // The time is checked first, so when both fields are wrong only the time's message comes back,
    // with atTime true. An empty time passes.
    atTime = !signOfLifeTime.empty() && TextValidators::MinuteOfDay(signOfLifeTime) < 0;
    if (atTime) {
        return Text::Tr("IDS_SETTINGSWATCH_MSG_TIME");
    }
    return TextValidators::IsValidAddressList(supervisor) ? std::string() : Text::Tr("IDS_SETTINGSWATCH_MSG_ADDRESS");
}

// Example: "0420" passes, while "12 4" and "12345" fail.
bool CSettingsPages::IsValidPin(const std::string& pin) {
    if (pin.empty()) {
        return true;
    }
    return pin.size() == PIN_CHARS &&
           std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decrease asks the decrease question first; any change that ends above MONTHS_SLOWNESS_LIMIT
// asks the slowness question as well. Example: 24 to 18 gives both, 6 to 13 only slowness, and 12
// to 12 none.
std::vector<std::string> CSettingsPages::MonthsQuestions(int openedWith, int now) {
    std::vector<std::string> questions;
    if (now < openedWith) {
        questions.emplace_back(MONTHS_DECREASE_TAG);
    }
    if (now != openedWith && now > MONTHS_SLOWNESS_LIMIT) {
        questions.emplace_back(MONTHS_SLOWNESS_TAG);
    }
    return questions;
}

// An unusual stored speed shows as index 0, which BaudrateOf turns into 9600, so saving the page
// writes 9600.
int CSettingsPages::BaudrateIndex(std::int32_t baudrate) {
    return baudrate == 115200 ? 1 : 0;
}

std::int32_t CSettingsPages::BaudrateOf(int index) {
    return index == 1 ? 115200 : 9600;
}

const std::array<const char*, 2>& CSettingsPages::BaudrateChoices() {
    static const std::array<const char*, 2> choices = {"9600", "115200"};
    return choices;
}

const std::array<const char*, 7>& CSettingsPages::NetChoices() {
    static const std::array<const char*, 7> choices = {"2G + 3G + 4G", "2G + 3G", "2G + 4G", "3G + 4G",
                                                       "2G",           "3G",      "4G"};
    return choices;
}

std::string CSettingsPages::FolderWithSeparator(const std::string& folder) {
    // An empty folder stays empty instead of becoming "/", and an existing separator is not
    // doubled.
    if (folder.empty() || folder.back() == '/') {
        return folder;
    }
    return folder + '/';
}

unsigned CSettingsPages::Commit(CSettings& settings, const SSettingsValues& edited) {
    // ChangedGroups must compare against the values still current, so it runs before the
    // assignment; run after it, it would find nothing changed.
    const unsigned groups = CSettings::ChangedGroups(settings.Values(), edited);
    settings.Values() = edited;
    // A failed write leaves the new values in force for this run; the store keeps the old ones.
    settings.SaveAll();
    return groups;
}

std::vector<std::string> CSettingsPages::Languages(const CDictionary& dictionary) {
    return dictionary.GetLanguages();
}

int CSettingsPages::CurrentLanguageIndex(const CDictionary& dictionary) {
    const std::vector<std::string> codes = dictionary.GetLanguages();
    const auto it = std::find(codes.begin(), codes.end(), dictionary.GetLanguage());
    return it == codes.end() ? -1 : static_cast<int>(it - codes.begin());
}

std::string CSettingsPages::SetLanguage(CDictionary& dictionary, const std::string& code, bool& done) {
    // An empty code fails without asking the dictionary, and a rejected code leaves the stored
    // language as it was.
    done = !code.empty() && dictionary.SetLanguage(code);
    if (!done) {
        return Text::Tr("IDS_SETTINGS_TAB_LANGUAGE_MSG_1");
    }
    // Stored whatever the sheet's OK or Cancel; a failed write is treated as done.
    RegistryValueStr(MORA_SETTINGS_KEY, CDictionaryStartup::LANGUAGE_VALUE).Set(code);
    return Text::Tr("IDS_SETTINGS_TAB_LANGUAGE_MSG_2");
}
