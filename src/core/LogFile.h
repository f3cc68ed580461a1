#pragma once

#include "Clock.h"

#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

// A bounded diagnostic log, newest line first. Every write rewrites the file through "<base>.tmp"
// and renames it over "<base>.log", so the log survives a crash up to the last completed write and
// a failed write never loses the old lines. The lines are kept in memory between writes, so a
// write does not read the file back; a file that someone else changed or removed in between is
// read again. Used by one thread only (in the modes Held and Behind, the writer thread writes its file).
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

    // How lines reach the file. AtOnce (the default): every line is written on the caller's
    // thread. Held: lines wait in memory until Flush() hands them to a writer thread that all logs
    // share, so a worker whose step writes several lines rewrites the file once, after the step.
    // Behind: every line is handed to the writer thread at once. A thread that must not wait for
    // the disk (a rename can stall for hundreds of milliseconds) uses Held or Behind. Whatever the
    // mode, the destructor returns only when the file holds every line.
    enum class EMode { AtOnce, Held, Behind };
    void SetMode(EMode mode);
    void Flush();

    // Returns when every log handed to the writer thread so far is in its file.
    static void Settle();

    // What the file looked like after this object's last write, and whether a write failed since.
    struct SFileState;

private:
    // Takes the file's lines into memory unless they are there and the file is still the one this
    // object wrote last.
    void LoadUnlessCurrent(const std::string& logPath);
    std::string Content() const;

    std::string m_baseName;
    std::int16_t m_lineLimit;
    const IClock* m_clock;
    std::deque<std::string> m_lines; // newest first; valid while m_cached
    bool m_cached = false;
    EMode m_mode = EMode::AtOnce;
    bool m_unwritten = false; // lines in memory that the file does not have yet
    std::shared_ptr<SFileState> m_file;
};
