#pragma once

#include "ChildProcess.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The mora program run headless as operator "Eva" in a station folder (settings and serial
// folders come from the environment), one numbered output file pair per start, so a test can
// kill it and start it again as often as it likes.
class CStationChild {
public:
    explicit CStationChild(std::string folder) : m_folder(std::move(folder)) {}

    // "NAME=value" entries for every start, over the test's own environment (several stations
    // in one test each need their own settings and serial folders).
    void SetEnvironment(std::vector<std::string> env) { m_env = std::move(env); }

    // Starts the program and waits until both modems report ready. False with the reason.
    bool Start(std::string& error, int timeoutMs = 60000);
    // Starts it without waiting; WaitReady waits for both modems.
    bool Launch(std::string& error);
    bool WaitReady(std::string& error, int timeoutMs = 60000);
    // Looks once: 1 both modems ready, 0 not yet, -1 the program ended (the reason in `error`).
    int CheckReady(std::string& error);
    bool Kill(); // SIGKILL, then reaped
    // SIGTERM; the exit code (-1 when it still ran after the time-out).
    int Stop(int timeoutMs = 20000);
    bool Running() { return m_process.Running(); }
    pid_t Pid() const { return m_process.Pid(); }
    int Starts() const { return m_starts; }
    // Milliseconds from the launch until each modem reported ready in the last start (-1: not).
    long TelReadyMs() const { return m_telReadyMs; }
    long GsmReadyMs() const { return m_gsmReadyMs; }
    std::string OutPath() const;
    std::string ErrPath() const;

    // Resident memory in kB and open descriptors of the running program; -1 when unknown.
    long ResidentKb() const;
    long OpenDescriptors() const;
    long Threads() const;

private:
    std::string m_folder;
    std::vector<std::string> m_env;
    CChildProcess m_process;
    int m_starts = 0;
    std::chrono::steady_clock::time_point m_launched;
    long m_telReadyMs = -1;
    long m_gsmReadyMs = -1;
};
