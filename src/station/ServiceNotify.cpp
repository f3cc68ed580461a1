#include "ServiceNotify.h"

#include <cstdio>
#include <systemd/sd-daemon.h>

CServiceNotify::CServiceNotify(const IClock& clock) : m_clock(clock) {
    std::uint64_t usec = 0;
    // WATCHDOG_USEC (and WATCHDOG_PID, when set, naming this process) ask for the pings.
    if (sd_watchdog_enabled(0, &usec) > 0 && usec >= 1000) {
        m_watchdogMs =
            usec / 1000 > UINT32_MAX / 2 ? UINT32_MAX / 2 : static_cast<std::uint32_t>(usec / 1000);
    }
}

void CServiceNotify::Send(const std::string& state) {
    const int result = sd_notify(0, state.c_str());
    if (result < 0) {
        // The service runs on; systemd may restart it for the missing word, which the journal shows.
        std::fprintf(stderr, "mora: sd_notify failed (%d)\n", result);
    }
}

void CServiceNotify::Ready() {
    Send("READY=1");
}

void CServiceNotify::Status(const std::string& line) {
    if (line == m_status) {
        return;
    }
    m_status = line;
    std::string state = "STATUS=";
    for (char c : line) {
        state += c == '\n' ? ' ' : c;
    }
    Send(state);
}

void CServiceNotify::Stopping() {
    Send("STOPPING=1");
}

void CServiceNotify::Alive(std::uint32_t checkMs) {
    if (m_watchdogMs == 0) {
        return;
    }
    const std::uint32_t now = m_clock.Tick();
    if (m_pinged && now - m_lastPing + checkMs < m_watchdogMs / 2) {
        return;
    }
    m_pinged = true;
    m_lastPing = now;
    Send("WATCHDOG=1");
}
