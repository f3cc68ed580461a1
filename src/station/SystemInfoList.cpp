/*
 * Keeps the system-info rows shown in the user interface, newest first, and copies each added text
 * as one line into a log file written behind the caller. The log gets a startup line with the
 * version on construction and a shutdown line on destruction. Add inserts a row and then drops the
 * oldest when Overfull reports the list too long; Delete removes a row by index.
 */
#include "SystemInfoList.h"

#include "MORADoc.h"

#include <cstdio>

namespace {

std::string LogBase(const std::string& folder) {
    // An empty folder gives the bare name, relative to the working directory; otherwise exactly
    // one separator joins folder and name.
    if (folder.empty()) {
        return CSystemInfoList::LOG_NAME;
    }
    return folder + (folder.back() == '/' ? "" : "/") + CSystemInfoList::LOG_NAME;
}

// One entry is one line of the log, so a reported text with line ends is written on one line.
std::string OneLine(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // A CR LF pair, a lone CR and a lone LF each become one space: "a\r\nb\nc" gives "a b
            // c".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            line += ' ';
        } else {
            line += c;
        }
    }
    return line;
}

} // namespace

CSystemInfoList::CSystemInfoList(const IClock& clock, const std::string& logFolder)
    : m_clock(clock), m_log(LogBase(logFolder), LOG_LINE_LIMIT, clock) {
    // The list lives on the user interface's thread, which must not wait for the disk.
    m_log.SetMode(CLogFile::EMode::Behind);
    m_log.Write(LOG_SOURCE, std::string("Startup - Ver. ") + CMORADoc::VERSION);
}

CSystemInfoList::~CSystemInfoList() {
    m_log.Write(LOG_SOURCE, "Shutdown");
}

void CSystemInfoList::Add(const std::string& text) {
    Insert(text);
    DropOverflow();
}

void CSystemInfoList::Insert(const std::string& text) {
    // Pushing at the front keeps index 0 newest, so pop_back removes the oldest. The row keeps the
    // text with its line ends; only the log gets the one-line form.
    m_rows.push_front(SRow{text, TimeText(m_clock.Now())});
    m_log.Write(LOG_SOURCE, OneLine(text));
}

bool CSystemInfoList::DropOverflow() {
    // At most one row is removed per call, matching the single row each Add inserts.
    if (!Overfull()) {
        return false;
    }
    m_rows.pop_back();
    return true;
}

bool CSystemInfoList::Delete(std::size_t row) {
    // An index past the end changes nothing and returns false.
    if (row >= m_rows.size()) {
        return false;
    }
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(row));
    return true;
}

std::string CSystemInfoList::TimeText(const SLocalTime& time) {
    char text[96];
    // Format "yy-mm-dd  hh:mm:ss" with two spaces between date and time; % 100 keeps the year's
    // last two digits.
    std::snprintf(text, sizeof text, "%02d-%02d-%02d  %02d:%02d:%02d", time.Year % 100, time.Month, time.Day,
                  time.Hour, time.Minute, time.Second);
    return text;
}
