/*
 * Checks the operator's entries for ID codes, numbers, address lists and times of day. CutList
 * splits a list at ',' or ';' and drops spaces. The list checks run one test on each part through
 * EveryPartPasses, so an empty text yields no parts and passes, and a trailing separator adds no
 * part.
 */
#include "TextValidators.h"

#include "Utf8.h"

#include <algorithm>

namespace {

bool AllDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsIntlNumber(std::string_view s) {
    return s.size() >= 2 && s[0] == '+' && AllDigits(s.substr(1));
}

// True when every part from CutList passes; with no parts at all, all_of gives true.
template <class Pred> bool EveryPartPasses(std::string_view text, Pred pass) {
    const auto parts = TextValidators::CutList(text);
    return std::all_of(parts.begin(), parts.end(),
                       [&](const TextValidators::ListPart& p) { return pass(p.text); });
}

} // namespace

namespace TextValidators {

// A separator closes the current part even when it is empty: "a,,b" gives "a", "" and "b", and the
// middle part fails any later check.
std::vector<ListPart> CutList(std::string_view text) {
    std::vector<ListPart> parts;
    std::string current;
    for (char c : text) {
        if (c == ' ') {
            continue;
        }
        if (c == ',' || c == ';') {
            parts.push_back({current, true});
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        parts.push_back({current, false});
    }
    return parts;
}

bool IsValidIdOrNumber(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    if (text[0] == '+') {
        return IsIntlNumber(text);
    }
    // Without '+', the length is checked as well as the digits: "12345" fails because it has only
    // 5 characters.
    return text.size() >= 6 && text.size() <= 8 && AllDigits(text);
}

bool IsValidOptionalIntlNumber(std::string_view text) {
    return text.empty() || IsIntlNumber(text);
}

bool IsValidAddressList(std::string_view text) {
    return EveryPartPasses(text, [](const std::string& part) {
        // The length counts UTF-8 characters, not bytes; "a@b" is the shortest address that
        // passes.
        if (Utf8::Length(part) < 3) {
            return false;
        }
        // An address without any at sign cannot be delivered, so it does not pass either.
        const auto at = part.find('@');
        return at != std::string::npos && at != 0 && at != part.size() - 1;
    });
}

bool IsValidNumberList(std::string_view text) {
    return EveryPartPasses(text, [](const std::string& part) {
        // The first character is not checked, so "+4670" passes, and so does "x12".
        return !part.empty() && AllDigits(std::string_view(part).substr(1));
    });
}

int MinuteOfDay(std::string_view text) {
    const std::size_t colon = text.find(':');
    // The colon must be at index 1 or 2 with exactly two characters after it: "9:05" has colon 1
    // and size 4, giving 9*60+5 = 545.
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || text.size() != colon + 3 ||
        !AllDigits(text.substr(0, colon)) || !AllDigits(text.substr(colon + 1))) {
        return -1;
    }
    // Both fields are one or two characters and all digits here, so stoi cannot fail.
    const int hour = std::stoi(std::string(text.substr(0, colon)));
    const int minute = std::stoi(std::string(text.substr(colon + 1)));
    return hour > 23 || minute > 59 ? -1 : hour * 60 + minute;
}

} // namespace TextValidators
