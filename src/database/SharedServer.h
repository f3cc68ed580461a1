#pragma once

#include "DateTime.h"
#include "FrontEnd.h"
#include "Msg.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

class CAlarmInfoMsg;
class CAlarmSpool;
class CDbConnection;

// What the station does when the database does not take an alarm: it keeps the alarm in the
// local spool, follows whether the server can be reached (the status bar pane and the system
// information say so), and writes what it kept back, in order, once the database takes writes
// again. The intake (CDatabaseHandler) decides what an alarm is; this class only keeps it safe.
//
// Runs on the user-interface thread, like every other use of the database.
class CSharedServer {
public:
    // The status bar pane of a shared database server's state (stations on a server only).
    static constexpr int DATABASE_PANE = 4;

    using FPost = std::function<void(MsgPtr)>;

    CSharedServer(IFrontEnd& frontEnd, FPost post) : m_frontEnd(frontEnd), m_post(std::move(post)) {}

    // Where alarms are kept (null: none; a station then keeps nothing beyond its memory).
    void SetSpool(CAlarmSpool* spool) {
        m_spool = spool;
        m_shown = false;
    }
    void SetDatabase(CDbConnection* db) { m_db = db; }
    CAlarmSpool* Spool() const { return Active() ? m_spool : nullptr; }
    bool Active() const;
    // Whether something waits in the spool for the database.
    bool Pending() const;
    bool Away() const { return m_away; }

    // Whether the database answers a statement now. A connection the server dropped while it was
    // quiet is found dead only by its next statement, so one failed probe is no proof.
    bool Reachable();
    // Keeps a new alarm that the database did not take, durably, and posts the add's error so
    // that the list shows it as not (yet) stored; away: the server cannot be reached. False
    // (after telling the operator) when even the spool failed.
    bool Keep(CAlarmInfoMsg& alarm, bool away);
    // Whether a change of the log must wait in the spool: the database cannot take it now, or
    // earlier changes still wait there (tries to write them first).
    bool Behind();
    // The operator's status change of a kept alarm (edit.SpoolKey), or of an alarm in the log
    // (edit.PrimaryKey) that must wait; false (after telling the operator) when it is not kept.
    bool KeepEdit(const CAlarmInfoMsg& edit);
    // An end-of-alarm whose emergency-call alarm cannot be closed in the log now.
    bool KeepClose(const CAlarmInfoMsg& endOfAlarm, const CDateTime& now, const std::string& ackOperator,
                   const std::string& execOperator);
    // Shows the list what is kept (AlarmResult::SPOOL_KEPT), at the start.
    void PostKept();
    // Writes the pending edits and the kept alarms to the database, in order; posts them
    // (AlarmResult::SPOOL_WRITTEN) so that the list replaces their unstored rows, and tells the operator that
    // the server is back. True when nothing is kept any more.
    bool WriteBack();
    // Refreshes the spool's copy of the object register from the database.
    void CopyRegister();
    // The server's clock minus this station's, as last measured (see CDatabaseHandler).
    void SetClockSkew(double days) { m_clockSkewDays = days; }

private:
    void SetAway(bool away, std::size_t written);
    void SpoolFailed(const char* prefix, const std::exception& e);
    bool OnServer() const;

    IFrontEnd& m_frontEnd;
    FPost m_post;
    CAlarmSpool* m_spool = nullptr;
    CDbConnection* m_db = nullptr;
    bool m_away = false;
    bool m_shown = false;
    std::size_t m_writtenSinceAway = 0;
    double m_clockSkewDays = 0;
};
