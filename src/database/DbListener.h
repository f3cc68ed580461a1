#pragma once

#include "Handler.h"

#include <atomic>
#include <string>

// Listens on its own connection for the other stations' changes of the alarm log on a shared
// server database, and tells the user interface (UI_ALARMS_CHANGED) so that the alarm list
// follows them within a second, without asking the server again and again. While the server is
// away it tries again every few seconds; its waits never hold up the alarms, which go through
// the database handler's thread.
class CDbListener : public CHandler {
public:
    static constexpr std::uint32_t RETRY_MS = 5000;

    explicit CDbListener(IMsgSink* owner = nullptr, const IClock& clock = CSystemClock::Instance())
        : CHandler(owner, clock) {}
    ~CDbListener() override { Shutdown(); }

    // Before Start: the connection setting, and the server process of the station's own
    // connection, whose notifications are its own changes.
    void Configure(std::string conninfo, int ownPid) {
        m_conninfo = std::move(conninfo);
        m_ownPid = ownPid;
    }
    // The station's own connection was opened again (its process changed).
    void SetOwnPid(int ownPid) { m_ownPid = ownPid; }
    int OwnPid() const { return m_ownPid; }
    // Whether it is listening now.
    bool Listening() const { return m_listening; }

protected:
    void ThreadMain() override;

private:
    std::string m_conninfo;
    std::atomic<int> m_ownPid{0};
    std::atomic<bool> m_listening{false};
};
