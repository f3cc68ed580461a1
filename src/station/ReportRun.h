#pragma once

#include "Clock.h"
#include "Report.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CDbConnection;
struct SSettingsValues;

// Opens a connection of its own to the station's database, for a report that reads beside the
// station: the file of DatabasePath, or the server of DatabaseUrl. Null with the reason.
std::unique_ptr<CDbConnection> OpenReportConnection(const std::string& database, std::string& error);
// The database a report reads: DatabaseUrl when set, else the file in DatabasePath.
std::string ReportDatabase(const SSettingsValues& settings);

// The logic of the reports window: one report at a time runs on a thread of its own with its own
// connection, so the window stays responsive; the window polls for progress and the result and
// may cancel. A cancelled run's result is dropped (its statement ends by itself).
class CReportRun {
public:
    using Opener = std::function<std::unique_ptr<CDbConnection>(std::string& error)>;
    enum class EState { Idle, Running, Done, Failed, Cancelled };

    explicit CReportRun(Opener opener, const IClock& clock = CSystemClock::Instance());
    ~CReportRun();
    CReportRun(const CReportRun&) = delete;
    CReportRun& operator=(const CReportRun&) = delete;

    // Starts a run; false while one is running. With timelineOnly the run reads the test alarms
    // of request.Filter.Lift and adds them to the data shown (the window's chosen lift).
    bool Start(const SReportRequest& request, bool timelineOnly = false);
    void Cancel();

    // The state, taking a finished run's result in (call from the window's thread).
    EState Poll();
    // Steps done of the running report, 0 to 100.
    int Percent() const;

    // What the window may do now.
    bool CanStart() const { return m_state != EState::Running; }
    bool CanCancel() const { return m_state == EState::Running; }
    bool CanExport() const { return m_hasData; }
    // The last run read one lift's timeline only.
    bool TimelineOnly() const { return m_timelineOnly; }

    // The table's texts anew in the current language.
    void Retranslate() {
        if (m_hasData) {
            m_table = CReport::Table(m_data);
        }
    }

    const SReportData& Data() const { return m_data; }
    const SReportTable& Table() const { return m_table; }
    const std::string& Error() const { return m_error; }

private:
    void Join();

    Opener m_opener;
    const IClock& m_clock;
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::atomic<int> m_steps{0};
    std::atomic<bool> m_finished{false};
    bool m_timelineOnly = false;
    EState m_state = EState::Idle;
    // Written by the thread before m_finished is set, read by the window after.
    SReportData m_result;
    std::string m_resultError;
    bool m_resultOk = false;
    SReportData m_data;
    SReportTable m_table;
    std::string m_error;
    bool m_hasData = false;
};
