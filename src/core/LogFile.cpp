#include "LogFile.h"

#include "Translate.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

CLogFile::CLogFile(std::string baseName, std::int16_t lineLimit, const IClock& clock)
    : m_baseName(std::move(baseName)), m_lineLimit(lineLimit), m_clock(&clock) {}

void CLogFile::Write(std::string_view source, std::string_view text) {
    std::string line;
    line.reserve(source.size() + 2 + text.size());
    line.append(source).append(": ").append(text);
    WriteLine(line);
}

void CLogFile::WriteF(std::string_view source, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = Text::VFormat(format, args);
    va_end(args);
    Write(source, text);
}

void CLogFile::WriteLine(std::string_view text) {
    if (m_lineLimit <= 0) {
        return;
    }
    const SLocalTime now = m_clock->Now();
    if (!m_unwritten) {
        LoadUnlessCurrent(LogPath());
    }

    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02u-%02u-%02u %02u:%02u:%02u:%03u: ", unsigned(now.Year),
                  unsigned(now.Month), unsigned(now.Day), unsigned(now.Hour), unsigned(now.Minute),
                  unsigned(now.Second), unsigned(now.Millisecond));
    // A text that holds line ends becomes several lines, in the file's order, as a reader of the
    // file would count them.
    std::string first = stamp;
    const std::size_t firstEnd = std::min(text.find('\n'), text.size());
    first.append(text.substr(0, firstEnd));
    std::vector<std::string> lines{std::move(first)};
    for (std::size_t from = firstEnd; from < text.size();) {
        const std::size_t end = std::min(text.find('\n', from + 1), text.size());
        lines.emplace_back(text.substr(from + 1, end - from - 1));
        from = end;
    }
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        m_bytes += it->size();
        m_lines.push_front(std::move(*it));
    }
    while (m_lines.size() > static_cast<std::size_t>(m_lineLimit)) {
        m_bytes -= m_lines.back().size();
        m_lines.pop_back();
    }
    m_unwritten = true;
    if (!m_hold) {
        WriteOut();
    }
}

CLogFile::~CLogFile() {
    Flush();
}

void CLogFile::Flush() {
    if (m_unwritten) {
        WriteOut();
    }
}

void CLogFile::WriteOut() {
    m_unwritten = false;
    if (!WriteFile(TempPath(), LogPath())) {
        // The file keeps its old lines; the next write starts again from what it holds.
        m_cached = false;
        return;
    }
    m_reportedFailure = false;
}

void CLogFile::LoadUnlessCurrent(const std::string& logPath) {
    struct stat info {};
    const bool exists = ::stat(logPath.c_str(), &info) == 0;
    if (m_cached && exists && info.st_dev == m_device && info.st_ino == m_inode && info.st_size == m_size &&
        info.st_mtim.tv_sec == m_modified.tv_sec && info.st_mtim.tv_nsec == m_modified.tv_nsec) {
        return;
    }
    m_lines.clear();
    m_bytes = 0;
    m_cached = true;
    std::ifstream old(logPath);
    std::string line;
    while (m_lines.size() + 1 < static_cast<std::size_t>(m_lineLimit) && std::getline(old, line)) {
        m_bytes += line.size();
        m_lines.push_back(std::move(line));
    }
}

bool CLogFile::WriteFile(const std::string& tmpPath, const std::string& logPath) {
    std::string content;
    content.reserve(m_bytes + m_lines.size());
    for (const std::string& line : m_lines) {
        content.append(line).push_back('\n');
    }
    const int fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (!m_reportedFailure) {
            std::fprintf(stderr, "CLogFile: cannot create %s: %s\n", tmpPath.c_str(), std::strerror(errno));
            m_reportedFailure = true;
        }
        return false;
    }
    bool ok = true;
    for (std::size_t done = 0; ok && done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            ok = false;
        }
    }
    struct stat info {};
    ok = ok && ::fstat(fd, &info) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        std::remove(tmpPath.c_str());
        return false;
    }
    // rename replaces the old log in one step; when it fails the old log stays as it was.
    if (std::rename(tmpPath.c_str(), logPath.c_str()) != 0) {
        if (!m_reportedFailure) {
            std::fprintf(stderr, "CLogFile: cannot replace %s: %s\n", logPath.c_str(), std::strerror(errno));
            m_reportedFailure = true;
        }
        std::remove(tmpPath.c_str());
        return false;
    }
    // A rename keeps the inode, the size and the time of the last write.
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_size = info.st_size;
    m_modified = info.st_mtim;
    return true;
}
