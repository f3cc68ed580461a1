#pragma once

#include "Clock.h"

#include <cstdint>
#include <string>

// What the station tells the service manager (systemd) through sd_notify: that it has started,
// a one-line status, that it is alive (the watchdog) and that it is stopping. Where the station
// was not started by systemd (no NOTIFY_SOCKET) every call does nothing. User-interface thread.
class CServiceNotify {
public:
    explicit CServiceNotify(const IClock& clock);

    void Ready();
    // Sent only when the line changed.
    void Status(const std::string& line);
    void Stopping();
    // Called at every check of the station's health (every checkMs): sends WATCHDOG=1 when the
    // next check might come later than half of the service's watchdog time after the last ping.
    // The caller calls it only while every thread passes its loop, so a hung thread stops the
    // pings and systemd restarts the station.
    void Alive(std::uint32_t checkMs);

    // The service's watchdog time in ms (0: no watchdog asked for).
    std::uint32_t WatchdogMs() const { return m_watchdogMs; }

private:
    void Send(const std::string& state);

    const IClock& m_clock;
    std::uint32_t m_watchdogMs = 0;
    std::uint32_t m_lastPing = 0;
    bool m_pinged = false;
    std::string m_status;
};
