#pragma once

#include "Clock.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The faults a station watches in itself: each can keep it from receiving or forwarding alarms
// while it looks fine.
enum class EStationFault : int {
    TelLink,    // the telephone modem link down (or no line) for 2 minutes
    GsmNetwork, // the GSM modem without network registration for 10 minutes
    Mail,       // every mail attempt failing for 15 minutes
    Server,     // the shared database server away for 5 minutes
    Disk,       // less than 5 % or 1 GB free for the database or the log files
    ThreadHung, // a handler thread that has not passed its loop for 10 seconds
    LineSilent, // no incoming call for LineSilenceHours while lifts with test periods are registered
    Count
};

// A fault started or ended, and the roads its notice may take.
struct SFaultEvent {
    EStationFault Kind = EStationFault::TelLink;
    bool Start = true;
    std::string Text; // names the fault and its figures, in the current language
    bool ByMail = true;
    bool BySms = true;
};

class IFaultHost {
public:
    virtual ~IFaultHost() = default;
    virtual void FaultChanged(const SFaultEvent& event) = 0;
};

// Decides when a station fault starts and ends from what the managers report, on an injected
// clock. A condition must last its fault's time before the fault starts; a fault ends once its
// condition has stayed away for HOLD_MS, so one that flaps gives one start and one end. Each start
// and end is told to the host once. The notice avoids the road that is at fault: SMS when mail is,
// mail when the GSM modem is. User-interface thread only.
class CFaultWatch {
public:
    static constexpr std::uint32_t MINUTE_MS = 60 * 1000;
    static constexpr std::uint32_t HOLD_MS = 2 * MINUTE_MS;
    static constexpr std::uint32_t TEL_LINK_MS = 2 * MINUTE_MS;
    static constexpr std::uint32_t GSM_NETWORK_MS = 10 * MINUTE_MS;
    static constexpr std::uint32_t MAIL_MS = 15 * MINUTE_MS;
    static constexpr std::uint32_t SERVER_MS = 5 * MINUTE_MS;
    static constexpr std::uint32_t HUNG_MS = 10 * 1000;
    // LineSilenceHours beyond this would overflow the 32-bit tick's span.
    static constexpr int MAX_SILENCE_HOURS = 1000;
    static constexpr int DISK_MIN_PERCENT = 5;
    static constexpr std::uint64_t DISK_MIN_BYTES = 1024ull * 1024 * 1024;

    CFaultWatch(IFaultHost& host, const IClock& clock);

    // --- what the managers report ---
    // A status of the telephone handler (kind 43); a ring or incoming call is a call on the line.
    void OnTelStatus(std::uint16_t code);
    // A status of the GSM handler (kind 41).
    void OnGsmStatus(std::uint16_t code, std::uint16_t quality);
    // The result of one mail attempt.
    void OnMailResult(bool sent);
    // Which roads are switched on; a switched-off road is no fault (and its watch starts anew).
    void SetEnabled(bool tel, bool gsm, bool mail);
    // A manager waits for its missing serial port: the modem is as good as down.
    void SetPortsMissing(bool tel, bool gsm);
    void SetServerAway(bool away);
    // Free space of a watched folder: its path, free and total bytes.
    struct SDisk {
        std::string Path;
        std::uint64_t FreeBytes = 0;
        std::uint64_t TotalBytes = 0;
    };
    void SetDisks(const std::vector<SDisk>& disks);
    // The names of the handler threads that hang, with seconds since their last pass ("" none).
    void SetHungThreads(const std::string& names);
    // hours 0: off. lifts: how many registered lifts have a test period.
    void SetLineSilence(int hours, int lifts);

    // Starts and ends the faults whose time has come; called every few seconds.
    void Check();

    bool Active(EStationFault kind) const { return Slot(kind).Active; }
    // Short name of a kind (tel_link, gsm_network, mail, server, disk, thread_hung, line_silent).
    static const char* KindName(EStationFault kind);
    // The texts of the active faults, and of the faults of the last 24 hours with start and end.
    std::vector<std::string> ActiveTexts() const;
    struct SHistory {
        EStationFault Kind;
        bool Start;
        std::string Text;
        std::uint32_t Tick;
    };
    // Starts and ends of the last 24 hours, oldest first.
    std::vector<SHistory> History() const;

private:
    struct SSlot {
        bool Present = false; // the condition holds now
        std::uint32_t PresentSince = 0;
        std::uint32_t AbsentSince = 0;
        bool Active = false;         // the fault was started (and not yet ended)
        std::uint32_t StartTick = 0; // when the condition of the active fault began
        std::string Figures;         // what the condition's report said (disk, threads)
        std::string StartText;
    };
    SSlot& Slot(EStationFault kind) { return m_slots[static_cast<std::size_t>(kind)]; }
    const SSlot& Slot(EStationFault kind) const { return m_slots[static_cast<std::size_t>(kind)]; }
    void Set(EStationFault kind, bool present, const std::string& figures = {});
    std::uint32_t Threshold(EStationFault kind) const;
    std::string StartText(EStationFault kind, const SSlot& slot, std::uint32_t now) const;
    void Tell(EStationFault kind, bool start, const std::string& text, std::uint32_t now);
    void UpdateTel();
    void UpdateGsm();
    void UpdateMail();
    void UpdateSilence();

    IFaultHost& m_host;
    const IClock& m_clock;
    std::array<SSlot, static_cast<std::size_t>(EStationFault::Count)> m_slots{};
    bool m_telEnabled = false, m_gsmEnabled = false, m_mailEnabled = false;
    bool m_telPortMissing = false, m_gsmPortMissing = false;
    // From the handlers' last status; down until a handler reports its line or network, so that a
    // modem that never answers is a fault too.
    bool m_telDown = true;
    bool m_gsmRegistered = false;
    bool m_mailFailing = false;
    int m_mailFailures = 0;
    int m_silenceHours = 0;
    int m_silenceLifts = 0;
    std::uint32_t m_lastCall = 0;
    std::vector<SHistory> m_history;
};
