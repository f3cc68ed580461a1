/*
 * Runs the mora program as a child process and judges each start by reading its output file.
 * Launch raises the start count, so every start writes a fresh numbered .out/.err pair, and it
 * clears the ready times. WaitReady then calls CheckReady every 10 ms until both modem pane lines
 * have been printed, the program has ended, or the time is up. Kill and Stop end the program by
 * signal. The remaining readers take memory, thread and descriptor counts from /proc of the
 * running child, giving -1 when there is no child or the value cannot be read.
 */
#include "StationChild.h"

#include "TempDir.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#ifndef MORA_BINARY
#error "MORA_BINARY must name the mora program"
#endif

namespace {

// Whole pane lines as the headless front end prints them. They are matched only as line prefixes,
// so anything printed after NET on the GSM line still counts.
constexpr const char* TEL_READY = "PANE 3 TEL: Com OK, Line OK";
constexpr const char* GSM_READY = "PANE 2 GSM: Com OK, NET";

bool HasLine(const std::string& text, const std::string& prefix) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Only lines that end in a newline are examined. "PANE 3 TEL: Com OK, Line OK" without its
        // '\n' gives false, so a line that is still being written is not taken.
        if (end == std::string::npos) {
            return false;
        }
        if (text.compare(start, prefix.size(), prefix) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

long StatusField(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // A starts-with test. stol skips the spaces and stops at the unit, so "VmRSS:    5120 kB"
        // gives 5120.
        if (line.rfind(name + ":", 0) == 0) {
            return std::stol(line.substr(name.size() + 1));
        }
    }
    return -1;
}

} // namespace

// Named by the start count: after the third launch this is mora-3.out, and before any launch it is
// mora-0.out.
std::string CStationChild::OutPath() const {
    return m_folder + "/mora-" + std::to_string(m_starts) + ".out";
}

std::string CStationChild::ErrPath() const {
    return m_folder + "/mora-" + std::to_string(m_starts) + ".err";
}

bool CStationChild::Start(std::string& error, int timeoutMs) {
    return Launch(error) && WaitReady(error, timeoutMs);
}

bool CStationChild::Launch(std::string& error) {
    // Raised before the process starts so that OutPath and ErrPath name the new pair, and the
    // files of earlier starts stay on disk.
    ++m_starts;
    m_launched = std::chrono::steady_clock::now();
    // Cleared so that CheckReady times this start and not the previous one.
    m_telReadyMs = -1;
    m_gsmReadyMs = -1;
    return m_process.Start({MORA_BINARY, "--headless", "--operator", "Eva"}, m_env, m_folder, OutPath(),
                           ErrPath(), error);
}

bool CStationChild::WaitReady(std::string& error, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        const int ready = CheckReady(error);
        // 1 gives true. -1 gives false, with the reason already written by CheckReady.
        if (ready != 0) {
            return ready > 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error = "mora did not report both modems ready within " + std::to_string(timeoutMs) + " ms";
    return false;
}

int CStationChild::CheckReady(std::string& error) {
    const std::string out = CTempDir::ReadFile(OutPath());
    // Each modem is stamped with this value the first time its line is seen, so the measured time
    // is only as fine as the caller's polling interval.
    const long sinceLaunch = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_launched)
            .count());
    if (m_telReadyMs < 0 && HasLine(out, TEL_READY)) {
        m_telReadyMs = sinceLaunch;
    }
    if (m_gsmReadyMs < 0 && HasLine(out, GSM_READY)) {
        m_gsmReadyMs = sinceLaunch;
    }
    // Readiness is checked before the exit test, so a program that printed both lines and then
    // ended still counts as ready on this look.
    if (m_telReadyMs >= 0 && m_gsmReadyMs >= 0) {
        return 1;
    }
    // A non-negative result from Wait(0) counts as ended.
    if (m_process.Wait(0) >= 0) {
        error = "mora ended during its start: " + CTempDir::ReadFile(ErrPath());
        return -1;
    }
    return 0;
}

bool CStationChild::Kill() {
    if (!m_process.Signal(SIGKILL)) {
        return false;
    }
    // True only when the reaped code is 128 + SIGKILL, that is 137, within 10 s.
    return m_process.Wait(10000) == 128 + SIGKILL;
}

int CStationChild::Stop(int timeoutMs) {
    if (!m_process.Signal(SIGTERM)) {
        return -1;
    }
    return m_process.Wait(timeoutMs);
}

long CStationChild::ResidentKb() const {
    return m_process.Pid() > 0 ? StatusField(m_process.Pid(), "VmRSS") : -1;
}

long CStationChild::Threads() const {
    return m_process.Pid() > 0 ? StatusField(m_process.Pid(), "Threads") : -1;
}

long CStationChild::OpenDescriptors() const {
    if (m_process.Pid() <= 0) {
        return -1;
    }
    std::error_code ec;
    long count = 0;
    // The error_code overloads make a child that vanishes during the count give -1 instead of
    // throwing.
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(m_process.Pid()) + "/fd", ec), end;
         !ec && it != end; it.increment(ec)) {
        ++count;
    }
    return ec ? -1 : count;
}
