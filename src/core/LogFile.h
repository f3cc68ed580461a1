#pragma once

#include "Clock.h"

#include <cstdint>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>
#include <sys/types.h>

// A bounded diagnostic log, newest line first. Every write rewrites the file through "<base>.tmp"
// and renames it over "<base>.log", so the log survives a crash up to the last completed write and
// a failed write never loses the old lines. The lines are kept in memory between writes, so a
// write does not read the file back; a file that someone else changed or removed in between is
// read again. Used by one thread only.
class CLogFile {
public:
    explicit CLogFile(std::string baseName = "LogFile", std::int16_t lineLimit = 100,
                      const IClock& clock = CSystemClock::Instance());
    virtual ~CLogFile();

    // Writes "<source>: <text>".
    void Write(std::string_view source, std::string_view text);
    // Writes a line that is already formatted.
    void WriteLine(std::string_view text);

    std::string LogPath() const { return m_baseName + ".log"; }
    std::string TempPath() const { return m_baseName + ".tmp"; }
    std::int16_t LineLimit() const { return m_lineLimit; }

    // printf-style convenience for the many formatted trace lines of the handlers.
    void WriteF(std::string_view source, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // While held, lines wait in memory and Flush() writes them: a thread whose step writes several
    // lines then rewrites the file once, after the step has handed its work on. Unheld (the
    // default), every line is written at once.
    void Hold(bool on) { m_hold = on; }
    void Flush();

private:
    // Takes the file's lines into memory unless they are there and the file is still the one this
    // object wrote last.
    void LoadUnlessCurrent(const std::string& logPath);
    bool WriteFile(const std::string& tmpPath, const std::string& logPath);
    void WriteOut();

    std::string m_baseName;
    std::int16_t m_lineLimit;
    const IClock* m_clock;
    bool m_reportedFailure = false;
    std::deque<std::string> m_lines; // newest first; valid while m_cached
    std::size_t m_bytes = 0;         // of m_lines, without their line ends
    bool m_cached = false;
    bool m_hold = false;
    bool m_unwritten = false; // lines in memory that the file does not have yet
    // What the file looked like after this object's last write.
    dev_t m_device = 0;
    ino_t m_inode = 0;
    off_t m_size = 0;
    timespec m_modified{};
};
