/*
 * Opens a report's own database connection, either to a server or to a file, and runs one report
 * on a worker thread for the reports window. The thread writes its result, error and success into
 * m_result, m_resultError and m_resultOk, then sets m_finished. Poll on the window's thread joins
 * the thread and moves the result into the shown data. Cancel frees the window at once and drops
 * the thread's result when Poll later collects it.
 */
#include "ReportRun.h"

#include "DbSchema.h"
#include "PgDb.h"
#include "Settings.h"
#include "SqliteDb.h"
#include "Translate.h"

std::string ReportDatabase(const SSettingsValues& settings) {
    return settings.DatabaseUrl.empty() ? CDbSchema::DatabaseFile(settings.DatabasePath)
                                        : settings.DatabaseUrl;
}

std::unique_ptr<CDbConnection> OpenReportConnection(const std::string& database, std::string& error) {
    if (CPgDb::IsServerSetting(database)) {
        auto server = std::make_unique<CPgDb>();
        // A server setting goes to CPgDb, and anything else is opened as a file path; a file error
        // carries the path so the user sees which file failed.
        if (server->Open(database) != 0) {
            error = Text::TrF("IDS_REPORT_ERR_DATABASE", server->LastError().c_str());
            return nullptr;
        }
        return server;
    }
    auto file = std::make_unique<CSqliteDb>();
    if (file->Open(database, false) != 0) {
        error = Text::TrF("IDS_REPORT_ERR_DATABASE", (database + ": " + file->LastError()).c_str());
        return nullptr;
    }
    return file;
}

CReportRun::CReportRun(Opener opener, const IClock& clock) : m_opener(std::move(opener)), m_clock(clock) {}

CReportRun::~CReportRun() {
    // The thread uses this object, so the destructor raises cancel to stop Run at its next step
    // and joins before any member is destroyed.
    m_cancel = true;
    Join();
}

void CReportRun::Join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool CReportRun::Start(const SReportRequest& request, bool timelineOnly) {
    if (m_state == EState::Running) {
        return false;
    }
    // A finished or cancelled thread is joined before m_thread is replaced, because assigning to a
    // joinable std::thread terminates the program. After a cancel, this join can wait for the old
    // statement to end.
    Join();
    m_cancel = false;
    m_steps = 0;
    m_finished = false;
    m_timelineOnly = timelineOnly;
    m_state = EState::Running;
    // The clock is read on the calling thread, and request and now are captured by value, so the
    // thread shares only the atomics and result members with the window.
    const CDateTime now = CDateTime::FromLocal(m_clock.Now());
    m_thread = std::thread([this, request, now, timelineOnly] {
        std::string error;
        SReportData result;
        bool ok = false;
        if (std::unique_ptr<CDbConnection> db = m_opener(error)) {
            if (timelineOnly) {
                try {
                    result.Request = request;
                    // Reading one lift's timeline has no steps or cancel checks, so Percent stays
                    // at zero while it runs.
                    result.Timelines = CDbReport(*db).TestAlarms({request.Filter.Lift}, request.Filter);
                    ok = true;
                } catch (const std::exception& e) {
                    error = Text::TrF("IDS_REPORT_ERR_DATABASE", e.what());
                }
            } else {
                ok = CReport::Run(*db, request, now, result, error, &m_cancel,
                                  [this](int steps) { m_steps = steps; });
            }
            db->Close();
        }
        // The results are written before m_finished is set; the atomic store makes them visible to
        // Poll once it sees the flag.
        m_result = std::move(result);
        m_resultError = std::move(error);
        m_resultOk = ok;
        m_finished = true;
    });
    return true;
}

void CReportRun::Cancel() {
    if (m_state == EState::Running) {
        m_cancel = true;
        // The window is free at once; the thread's result is dropped when it ends.
        m_state = EState::Cancelled;
    }
}

CReportRun::EState CReportRun::Poll() {
    if (!m_finished.load()) {
        return m_state;
    }
    Join();
    m_finished = false;
    // A cancelled run's result is dropped even when it succeeded, and the data already shown stays
    // as it was.
    if (m_state == EState::Cancelled || m_cancel.load()) {
        m_state = EState::Cancelled;
        return m_state;
    }
    if (!m_resultOk) {
        m_error = m_resultError;
        m_state = EState::Failed;
        return m_state;
    }
    if (m_timelineOnly) {
        // A timeline-only run merges its lift into the data already shown and leaves the table and
        // m_hasData as they were.
        for (auto& [lift, times] : m_result.Timelines) {
            m_data.Timelines[lift] = std::move(times);
        }
    } else {
        m_data = std::move(m_result);
        m_table = CReport::Table(m_data);
        m_hasData = true;
    }
    m_error.clear();
    m_state = EState::Done;
    return m_state;
}

int CReportRun::Percent() const {
    // For example, two of four steps done gives 50; any state other than Running shows 0.
    return m_state == EState::Running ? m_steps.load() * 100 / CReport::STEPS : 0;
}
