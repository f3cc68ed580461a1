#include "DbListener.h"

#include "IntervalTimer.h"
#include "MsgKinds.h"
#include "PgDb.h"

#include <cstdio>
#include <exception>

void CDbListener::ThreadMain() {
    NameThread("mora-db-listen");
    CPgDb connection;
    CIntervalTimer retry(Clock());
    bool reported = false;
    auto listen = [&] {
        if (connection.Open(m_conninfo) == 0) {
            try {
                connection.Exec(std::string("LISTEN ") + CPgDb::ALARM_CHANNEL);
                m_listening = true;
                if (reported) {
                    std::fprintf(stderr, "CDbListener: listening again\n");
                    // What changed while we were away is in the log: show it.
                    PostToOwner(std::make_unique<CMsg>(MsgKind::UI_ALARMS_CHANGED));
                }
                reported = false;
                return;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "CDbListener: LISTEN refused: %s\n", e.what());
                connection.Close();
            }
        }
        if (!reported) {
            std::fprintf(stderr, "CDbListener: cannot listen for other stations' alarms: %s\n",
                         connection.LastError().c_str());
            reported = true;
        }
        retry.Start(RETRY_MS);
    };
    // Started means listening when the server is there: a change made right after the start is
    // not missed. A server that is away makes the start's handshake give up; the thread goes on.
    listen();
    SetStatus(HANDLER_STARTED);
    while (IsRunning()) {
        WaitForWork(m_listening ? connection.Socket() : -1);
        while (GetMsg()) {
            // Nothing is sent to a listener; a stray message is dropped.
        }
        if (m_listening) {
            if (connection.TakeNotifications(m_ownPid) > 0) {
                PostToOwner(std::make_unique<CMsg>(MsgKind::UI_ALARMS_CHANGED));
            }
            if (connection.ConnectionLost()) {
                connection.Close();
                m_listening = false;
                std::fprintf(stderr, "CDbListener: connection to the server lost\n");
                reported = true;
                retry.Start(RETRY_MS);
            }
        } else if (retry.Expired()) {
            listen();
        }
    }
    m_listening = false;
    SetStatus(HANDLER_STOPPED);
}
