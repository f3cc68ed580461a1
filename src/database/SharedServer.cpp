#include "SharedServer.h"

#include "AlarmInfoMsg.h"
#include "AlarmSpool.h"
#include "DbConnection.h"
#include "DbException.h"
#include "DbResults.h"
#include "DbSchema.h"
#include "MsgKinds.h"
#include "Translate.h"

#include <cstdio>
#include <malloc.h>
#include <exception>

bool CSharedServer::Active() const {
    return m_spool != nullptr && m_spool->IsOpen() && m_db != nullptr;
}

bool CSharedServer::Pending() const {
    return Active() && m_spool->Count() > 0;
}

bool CSharedServer::OnServer() const {
    return m_db != nullptr && m_db->Engine() == CDbConnection::EEngine::Postgres;
}

bool CSharedServer::Reachable() {
    if (m_db == nullptr) {
        return false;
    }
    if (!OnServer()) {
        // A file is always there; whether it takes writes only a write can tell.
        return true;
    }
    for (int attempt = 0;; ++attempt) {
        try {
            CDbStmt probe = m_db->Prepare("SELECT 1");
            probe.Step();
            return true;
        } catch (const std::exception& e) {
            if (attempt == 0 && !m_db->InTransaction()) {
                continue;
            }
            if (!m_away) {
                std::fprintf(stderr, "CSharedServer: database not reachable: %s\n", e.what());
            }
            return false;
        }
    }
}

bool CSharedServer::Keep(CAlarmInfoMsg& alarm, bool away) {
    if (!Active()) {
        return false;
    }
    try {
        alarm.SpoolKey = m_spool->Put(alarm);
    } catch (const std::exception& e) {
        SpoolFailed("CDatabaseHandler::StoreNewAlarm: ", e);
        return false;
    }
    alarm.PrimaryKey = 0;
    alarm.Durable = true;
    if (away) {
        SetAway(true, 0);
    }
    // Shown and forwarded as an alarm that is not (yet) in the log.
    m_post(std::make_unique<CDatabaseMsg>(MsgKind::UI_ALARM_RECORD, AlarmResult::ADD_ERROR));
    return true;
}

void CSharedServer::SpoolFailed(const char* prefix, const std::exception& e) {
    m_frontEnd.MessageBox(std::string(prefix) + e.what(), IFrontEnd::EButtons::Ok, IFrontEnd::EIcon::Warning,
                          0);
}

bool CSharedServer::Behind() {
    if (!Active()) {
        return false;
    }
    // With nothing kept WriteBack only probes a server known to be away.
    return !WriteBack() || m_away;
}

bool CSharedServer::KeepEdit(const CAlarmInfoMsg& edit) {
    if (!Active()) {
        return false;
    }
    try {
        if (edit.PrimaryKey == 0) {
            // Not kept any more: the list learns the alarm's key from the write-back and sends the
            // change again by that key.
            return m_spool->EditKept(edit);
        }
        m_spool->PutEdit(edit);
        SetAway(true, 0);
        return true;
    } catch (const std::exception& e) {
        SpoolFailed("CDatabaseHandler::EditAlarmInfo: ", e);
        return false;
    }
}

bool CSharedServer::KeepClose(const CAlarmInfoMsg& endOfAlarm, const CDateTime& now,
                              const std::string& ackOperator, const std::string& execOperator) {
    if (!Active()) {
        return false;
    }
    try {
        m_spool->PutClose(endOfAlarm.IdCode, endOfAlarm.AlarmTime, now, ackOperator, execOperator);
        return true;
    } catch (const std::exception& e) {
        SpoolFailed("CDatabaseHandler::CloseEmergencyAlarm: ", e);
        return false;
    }
}

void CSharedServer::PostKept() {
    if (!Active() || m_spool->AlarmCount() == 0) {
        return;
    }
    try {
        m_post(m_spool->Kept());
    } catch (const std::exception& e) {
        // They are still written back; only the list misses them until then.
        std::fprintf(stderr, "CSharedServer: kept alarms not read: %s\n", e.what());
    }
}

bool CSharedServer::WriteBack() {
    if (!Active()) {
        return true;
    }
    if (m_spool->Count() == 0) {
        // Nothing kept: only the state is shown, at the start and when the server may be back.
        if (m_away || !m_shown) {
            SetAway(!Reachable(), 0);
        }
        return true;
    }
    if (!Reachable()) {
        SetAway(true, 0);
        return false;
    }
    std::string error;
    std::unique_ptr<CAlarmInfoMsg> written;
    try {
        // A server that was away when the station started has not had its tables checked yet;
        // making them is the owner's work (mora --init-database).
        if (OnServer()) {
            CDbSchema::RequireTables(*m_db);
        }
        written = m_spool->WriteTo(*m_db, &error, m_clockSkewDays);
    } catch (const std::exception& e) {
        error = e.what();
    }
    std::size_t count = 0;
    for (const CAlarmInfoMsg* a = written.get(); a != nullptr; a = a->NextRecord()) {
        ++count;
    }
    if (written) {
        written->Status = AlarmResult::SPOOL_WRITTEN;
        m_post(std::move(written));
    }
    if (!error.empty()) {
        std::fprintf(stderr, "CSharedServer: kept alarms not written yet: %s\n", error.c_str());
    }
    const bool empty = m_spool->Count() == 0;
    SetAway(!empty, count);
    return empty;
}

void CSharedServer::CopyRegister() {
    if (!Active() || m_away) {
        return;
    }
    try {
        if (OnServer()) {
            // A server that was away when the station started has not had its tables checked yet.
            CDbSchema::RequireTables(*m_db);
        }
        m_spool->CopyRegister(*m_db);
    } catch (const std::exception& e) {
        // The older copy stays; the next hour tries again.
        std::fprintf(stderr, "CSharedServer: register not copied for the spool: %s\n", e.what());
    }
    // The register's rows and a write-back's alarms come in bursts; the allocator keeps what they
    // freed unless asked, and a station that runs for months should return to its idle size.
    ::malloc_trim(0);
}

void CSharedServer::SetAway(bool away, std::size_t written) {
    m_writtenSinceAway += written;
    if (away == m_away && m_shown) {
        return;
    }
    const bool first = !m_shown;
    m_shown = true;
    m_away = away;
    if (!OnServer()) {
        // A station on its own file has no server to show; its log says what it kept.
        if (away) {
            m_writtenSinceAway = 0;
            std::fprintf(stderr, "CSharedServer: the database takes no alarms: kept in the spool\n");
        } else if (!first) {
            std::fprintf(stderr, "CSharedServer: %zu kept alarms written to the database\n",
                         m_writtenSinceAway);
        }
        return;
    }
    m_frontEnd.SetPaneText(DATABASE_PANE, Text::Tr(away ? "IDS_DATABASE_PANE_AWAY" : "IDS_DATABASE_PANE_OK"));
    if (away) {
        m_writtenSinceAway = 0;
        m_frontEnd.AddSystemInfo(Text::Tr("IDS_DATABASE_SERVER_AWAY"), true);
    } else if (!first) {
        const std::string back =
            Text::TrF("IDS_DATABASE_SERVER_BACK", std::to_string(m_writtenSinceAway).c_str());
        m_frontEnd.AddSystemInfo(back, false);
        // Objects changed meanwhile by other stations.
        CopyRegister();
    }
}
