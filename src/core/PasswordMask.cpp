#include "PasswordMask.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

// Turns each %XX with two hex digits into its byte and copies everything else, so "p%40ss" gives
// "p@ss"; a '%' without two hex digits after it stays as it is.
std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The passwords of a URI: in its user part (user:password@host) and as a query parameter.
void FromUri(std::string_view uri, std::vector<std::string>& found) {
    const std::size_t scheme = uri.find("://");
    // Adding 3 relies on MaskPassword calling this only for text that begins with a scheme and
    // "://".
    std::string_view rest = uri.substr(scheme + 3);
    const std::size_t authorityEnd = rest.find_first_of("/?");
    const std::string_view authority = rest.substr(0, authorityEnd);
    // rfind takes the last '@', so an '@' inside the password still leaves the host after it; the
    // password is everything after the first ':' of the user part.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view user = authority.substr(0, at);
        if (const std::size_t colon = user.find(':'); colon != std::string_view::npos) {
            found.emplace_back(user.substr(colon + 1));
        }
    }
    const std::size_t query = rest.find('?');
    if (query == std::string_view::npos) {
        return;
    }
    std::string_view params = rest.substr(query + 1);
    while (!params.empty()) {
        const std::size_t amp = params.find('&');
        const std::string_view param = params.substr(0, amp);
        // Only a parameter whose name is exactly "password" counts, and its value is taken still
        // percent-encoded; the decoding happens later in MaskPassword.
        if (param.rfind("password=", 0) == 0) {
            found.emplace_back(param.substr(9));
        }
        params = amp == std::string_view::npos ? std::string_view() : params.substr(amp + 1);
    }
}

// The password of a key=value string, as written and without its quotes and escapes. Lenient: a
// string libpq refuses may still be quoted in its error.
void FromKeywords(std::string_view text, std::vector<std::string>& found) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsSpace(text[i])) {
            ++i;
        }
        const std::size_t keyStart = i;
        while (i < text.size() && text[i] != '=' && !IsSpace(text[i])) {
            ++i;
        }
        const std::string_view key = text.substr(keyStart, i - keyStart);
        while (i < text.size() && IsSpace(text[i])) {
            ++i;
        }
        // A word without '=' is skipped; i has already moved past it, so the outer loop still
        // advances.
        if (i >= text.size() || text[i] != '=') {
            continue;
        }
        ++i;
        while (i < text.size() && IsSpace(text[i])) {
            ++i;
        }
        const bool quoted = i < text.size() && text[i] == '\'';
        i += quoted ? 1 : 0;
        const std::size_t valueStart = i;
        std::string value;
        while (i < text.size() && (quoted ? text[i] != '\'' : !IsSpace(text[i]))) {
            // A backslash escapes the next character, so for password='a\'b' the loop collects a'b
            // and stops only at the unescaped closing quote.
            if (text[i] == '\\' && i + 1 < text.size()) {
                ++i;
            }
            value += text[i++];
        }
        if (key == "password") {
            // Both the raw span (a\'b in that example) and the unescaped value are kept, because
            // an error text may quote either form.
            found.emplace_back(text.substr(valueStart, i - valueStart));
            found.push_back(std::move(value));
        }
        // Steps over the closing quote, if there is one, before the next key.
        i += quoted && i < text.size() ? 1 : 0;
    }
}

} // namespace

std::string MaskPassword(std::string_view text, std::string_view setting) {
    std::vector<std::string> secrets;
    if (setting.rfind("postgresql://", 0) == 0 || setting.rfind("postgres://", 0) == 0) {
        FromUri(setting, secrets);
    } else {
        FromKeywords(setting, secrets);
    }
    // Only the finds taken from the setting are decoded; the decoded copies appended by this loop
    // are not decoded again.
    const std::size_t written = secrets.size();
    for (std::size_t i = 0; i < written; ++i) {
        secrets.push_back(PercentDecoded(secrets[i]));
    }
    // The longest first, so that a password that holds another is masked whole.
    std::sort(secrets.begin(), secrets.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::string out(text);
    for (const std::string& secret : secrets) {
        // An empty find would match at every position, so it is skipped.
        if (secret.empty()) {
            continue;
        }
        // The search resumes right after the inserted mask, so a secret such as "*", which occurs
        // in "****", cannot match its own replacement.
        for (std::size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 4)) {
            out.replace(at, secret.size(), "****");
        }
    }
    return out;
}
