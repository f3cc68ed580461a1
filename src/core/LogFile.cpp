#include "LogFile.h"

#include "Handler.h"
#include "Translate.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// What the last successful write left on disk: a file that differs from it was changed by someone
// else and is read again.
struct SFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};

struct CLogFile::SFileState {
    SFileState(std::string tmp, std::string log) : tmpPath(std::move(tmp)), logPath(std::move(log)) {}
    const std::string tmpPath;
    const std::string logPath;
    // The rest is guarded by the writer's mutex once the log has been handed to the writer.
    std::string pending; // content handed over and not yet taken by the writer thread
    bool queued = false;
    std::chrono::steady_clock::time_point due; // when the writer thread takes it, while queued
    bool writing = false;
    bool failed = false; // a write failed; the owner starts again from what the file holds
    bool reportedFailure = false;
    SFileIdentity written;
};

namespace {

// Writes `content` through the temporary file and renames it over the log; returns what is on disk
// then. A failure leaves the old log as it was and is reported once until a write succeeds again.
std::optional<SFileIdentity> WriteLogFile(const CLogFile::SFileState& file, const std::string& content,
                                          bool& reportedFailure) {
    const auto report = [&reportedFailure](const char* what, const std::string& path) {
        if (!reportedFailure) {
            std::fprintf(stderr, "CLogFile: cannot %s %s: %s\n", what, path.c_str(), std::strerror(errno));
            reportedFailure = true;
        }
    };
    const int fd = ::open(file.tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        report("create", file.tmpPath);
        return std::nullopt;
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
        std::remove(file.tmpPath.c_str());
        return std::nullopt;
    }
    // rename replaces the old log in one step; when it fails the old log stays as it was.
    if (std::rename(file.tmpPath.c_str(), file.logPath.c_str()) != 0) {
        report("replace", file.logPath);
        std::remove(file.tmpPath.c_str());
        return std::nullopt;
    }
    reportedFailure = false;
    // A rename keeps the inode, the size and the time of the last write.
    return SFileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// The one thread that writes the logs that are held or written behind. Each log is queued at most
// once; a newer content handed over before the thread came to it replaces the older, so a busy log
// costs one write at a time. A log is written a moment after it was handed over: a worker hands its
// log over right after it has handed an alarm on, and a rewrite of the log at the same moment as
// the alarm's commit can hold up the commit's flush to disk (replacing a file frees its blocks,
// which some disks discard slowly). Waiting for a log's write skips the delay.
class CLogWriter {
public:
    static CLogWriter& Instance() {
        // Never destroyed: logs that outlive static destruction still wait on it.
        static CLogWriter* writer = new CLogWriter;
        return *writer;
    }

    std::mutex& Mutex() { return m_mutex; }

    void Post(const std::shared_ptr<CLogFile::SFileState>& file, std::string content) {
        std::lock_guard lock(m_mutex);
        file->pending = std::move(content);
        if (!file->queued) {
            file->queued = true;
            file->due = std::chrono::steady_clock::now() + WRITE_DELAY;
            m_queue.push_back(file);
            m_wake.notify_one();
        }
    }

    void WaitFor(const CLogFile::SFileState& file) {
        std::unique_lock lock(m_mutex);
        Hurry hurry(*this);
        m_done.wait(lock, [&file] { return !file.queued && !file.writing; });
    }

    void Settle() {
        std::unique_lock lock(m_mutex);
        Hurry hurry(*this);
        m_done.wait(lock, [this] { return m_queue.empty() && !m_writing; });
    }

private:
    static constexpr std::chrono::milliseconds WRITE_DELAY{200};

    // While someone waits for writes, the queued logs are written without the delay.
    struct Hurry {
        explicit Hurry(CLogWriter& writer) : m_writer(writer) {
            ++m_writer.m_hurry;
            m_writer.m_wake.notify_one();
        }
        ~Hurry() { --m_writer.m_hurry; }
        CLogWriter& m_writer;
    };

    CLogWriter() { std::thread([this] { Run(); }).detach(); }

    void Run() {
        CHandler::NameThread("mora-log-writer");
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_queue.empty(); });
            if (m_hurry == 0 && std::chrono::steady_clock::now() < m_queue.front()->due) {
                m_wake.wait_until(lock, m_queue.front()->due);
                continue;
            }
            const std::shared_ptr<CLogFile::SFileState> file = std::move(m_queue.front());
            m_queue.pop_front();
            const std::string content = std::move(file->pending);
            file->queued = false;
            file->writing = m_writing = true;
            bool reportedFailure = file->reportedFailure;
            lock.unlock();
            // The paths never change, so they are read outside the lock.
            const std::optional<SFileIdentity> written = WriteLogFile(*file, content, reportedFailure);
            lock.lock();
            file->writing = m_writing = false;
            file->reportedFailure = reportedFailure;
            if (written) {
                file->written = *written;
            } else {
                file->failed = true;
            }
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::shared_ptr<CLogFile::SFileState>> m_queue;
    bool m_writing = false;
    int m_hurry = 0;
};

} // namespace

CLogFile::CLogFile(std::string baseName, std::int16_t lineLimit, const IClock& clock)
    : m_baseName(std::move(baseName)), m_lineLimit(lineLimit), m_clock(&clock),
      m_file(std::make_shared<SFileState>(TempPath(), LogPath())) {}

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
        m_lines.push_front(std::move(*it));
    }
    while (m_lines.size() > static_cast<std::size_t>(m_lineLimit)) {
        m_lines.pop_back();
    }
    m_unwritten = true;
    if (m_mode != EMode::Held) {
        Flush();
    }
}

CLogFile::~CLogFile() {
    Flush();
    if (m_mode != EMode::AtOnce) {
        CLogWriter::Instance().WaitFor(*m_file);
    }
}

void CLogFile::SetMode(EMode mode) {
    if (m_mode != EMode::AtOnce && mode == EMode::AtOnce) {
        // Lines written at once from now on must not be overtaken by an older content.
        Flush();
        CLogWriter::Instance().WaitFor(*m_file);
    }
    m_mode = mode;
}

void CLogFile::Flush() {
    if (!m_unwritten) {
        return;
    }
    m_unwritten = false;
    if (m_mode != EMode::AtOnce) {
        CLogWriter::Instance().Post(m_file, Content());
    } else if (const auto written = WriteLogFile(*m_file, Content(), m_file->reportedFailure)) {
        m_file->written = *written;
    } else {
        // The file keeps its old lines; the next write starts again from what it holds.
        m_cached = false;
    }
}

void CLogFile::Settle() {
    CLogWriter::Instance().Settle();
}

std::string CLogFile::Content() const {
    std::size_t bytes = 0;
    for (const std::string& line : m_lines) {
        bytes += line.size() + 1;
    }
    std::string content;
    content.reserve(bytes);
    for (const std::string& line : m_lines) {
        content.append(line).push_back('\n');
    }
    return content;
}

void CLogFile::LoadUnlessCurrent(const std::string& logPath) {
    if (m_mode != EMode::AtOnce) {
        std::lock_guard lock(CLogWriter::Instance().Mutex());
        if (m_file->queued || m_file->writing) {
            // The file is about to be replaced by what is in memory.
            return;
        }
        if (m_file->failed) {
            m_file->failed = false;
            m_cached = false;
        }
    }
    struct stat info {};
    const bool exists = ::stat(logPath.c_str(), &info) == 0;
    const SFileIdentity& file = m_file->written;
    if (m_cached && exists && info.st_dev == file.device && info.st_ino == file.inode &&
        info.st_size == file.size && info.st_mtim.tv_sec == file.modified.tv_sec &&
        info.st_mtim.tv_nsec == file.modified.tv_nsec) {
        return;
    }
    m_lines.clear();
    m_cached = true;
    std::ifstream old(logPath);
    std::string line;
    while (m_lines.size() + 1 < static_cast<std::size_t>(m_lineLimit) && std::getline(old, line)) {
        m_lines.push_back(std::move(line));
    }
}
