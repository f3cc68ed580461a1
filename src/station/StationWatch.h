#pragma once

#include "Escalation.h"
#include "FaultWatch.h"
#include "ServiceNotify.h"

#include <cstdint>
#include <string>
#include <vector>

class CMORADoc;
class CHandler;
class IStationFrontEnd;

// The station watching itself, on the user-interface thread: every pulse it checks that each
// handler thread passes its loop, the free disk space, the shared server and the line's silence;
// it pings systemd's watchdog only while every thread passes, keeps the service status line, has
// each station fault recorded as an alarm and told to the on-call list, and sends the daily sign
// of life to the supervisor.
class CStationWatch : private IFaultHost {
public:
    static constexpr std::uint32_t CHECK_MS = 5000; // the pulse of the database thread
    // Free disk space and the lifts with test periods are looked at once a minute.
    static constexpr std::uint32_t DISK_CHECK_MS = 60 * 1000;

    CStationWatch(CMORADoc& doc, IStationFrontEnd& frontEnd);

    // The managers have started.
    void Started();
    // The ordered stop begins.
    void Stopping();
    void OnPulse();
    void OnHourlyTick();
    void OnTelStatus(std::uint16_t code) { m_faults.OnTelStatus(code); }
    void OnGsmStatus(std::uint16_t code, std::uint16_t quality);
    void OnMailStatus(std::uint16_t code);
    // The settings may have changed the roads or the silence watch.
    void OnSettingsChanged();

    const CFaultWatch& Faults() const { return m_faults; }
    // The handler threads that do not pass their loop, with seconds since their last pass.
    std::string HungThreads();
    // The one-line summary systemd shows.
    std::string StatusLine() const;
    // The sign of life's text (subject in `subject`).
    std::string SignOfLife(std::string& subject);

private:
    void FaultChanged(const SFaultEvent& event) override;
    void RecordFault(const SFaultEvent& event);
    void CheckDisks();
    void CountLifts();
    void CheckSignOfLife();
    std::vector<CFaultWatch::SDisk> Disks() const;
    std::string DiskText() const;

    struct SThreadSeen {
        std::uint64_t Passes = 0;
        std::uint32_t ChangedTick = 0;
        int StillChecks = 0;
    };

    CMORADoc& m_doc;
    IStationFrontEnd& m_frontEnd;
    CServiceNotify m_notify;
    CFaultWatch m_faults;
    std::vector<SThreadSeen> m_seen;
    std::uint32_t m_startTick = 0;
    std::uint32_t m_lastDiskCheck = 0;
    bool m_diskChecked = false;
    bool m_hung = false;
    int m_lifts = 0;
    int m_gsmQuality = -1; // signal in percent while registered, 0 without network, -1 not yet known
    int m_silenceHours = 0;
    int m_signOfLifeDay = 0; // yyyymmdd of the last one (or of a start after its time)
    bool m_running = false;
    std::vector<SOnCallPerson> m_onCall; // as last read
};
