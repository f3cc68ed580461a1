#pragma once

#include "Clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>

// Real time that a test can push forward: the tick and the local time run with the system clock
// plus offsets the test adds. Sleep really sleeps, so the worker threads and the simulators keep
// their real pace; only the jumps are artificial. Used to reach the hourly supervision and the
// voice-call time-out without waiting for them.
class CE2eClock : public IClock {
public:
    std::uint32_t Tick() const override { return CSystemClock::Instance().Tick() + m_tickOffset.load(); }

    SLocalTime Now() const override {
        const auto now = std::chrono::system_clock::now() + std::chrono::milliseconds(m_nowOffsetMs.load());
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        const std::time_t secs = static_cast<std::time_t>(ms / 1000);
        std::tm tm{};
        localtime_r(&secs, &tm);
        return SLocalTime{
            tm.tm_year + 1900,           tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
            static_cast<int>(ms % 1000), tm.tm_wday};
    }

    void Sleep(std::uint32_t milliseconds) const override {
        if (m_holding.load()) {
            HoldIfNamed();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

    // The thread of this name stops in its next nap until Release: a thread that hangs (in a
    // system call, say) while the rest of the station runs on.
    void Hold(const std::string& threadName) {
        std::lock_guard guard(m_holdLock);
        m_holdName = threadName;
        m_holding.store(true);
    }
    void Release() {
        {
            std::lock_guard guard(m_holdLock);
            m_holding.store(false);
        }
        m_released.notify_all();
    }

    // Every interval timer of the station sees this much more time pass at once.
    void JumpTick(std::uint32_t milliseconds) { m_tickOffset.fetch_add(milliseconds); }
    // The date and time of day move on (the tick does not).
    void JumpNow(std::int64_t milliseconds) { m_nowOffsetMs.fetch_add(milliseconds); }

private:
    void HoldIfNamed() const {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::unique_lock lock(m_holdLock);
        if (m_holdName == name) {
            m_released.wait(lock, [this] { return !m_holding.load(); });
        }
    }

    std::atomic<bool> m_holding{false};
    mutable std::mutex m_holdLock;
    mutable std::condition_variable m_released;
    std::string m_holdName;
    std::atomic<std::uint32_t> m_tickOffset{0};
    std::atomic<std::int64_t> m_nowOffsetMs{0};
};
