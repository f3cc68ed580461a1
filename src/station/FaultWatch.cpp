/*
 * Decides the station's faults from the managers' reports. OnTelStatus, OnGsmStatus, OnMailResult,
 * SetEnabled, SetPortsMissing and the Set* calls update input flags. The Update* helpers turn
 * those flags into each kind's Present state through Set, which stamps when the state changed.
 * Check, called periodically, starts a fault once its condition has lasted its threshold and ends
 * it once the condition has been gone for HOLD_MS. Tell then reports the start or end to the host
 * and records it in a day-long history. Times are differences of 32-bit ticks, so they stay right
 * across a wrap of the clock.
 */
#include "FaultWatch.h"

#include "GsmHandlerMsg.h"
#include "TelHandler.h"
#include "Translate.h"

#include <cstdio>

namespace {

// Age limit of history entries, compared as a tick difference.
constexpr std::uint32_t DAY_MS = 24u * 60 * 60 * 1000;

int Minutes(std::uint32_t ms) {
    // Whole minutes, rounded down: 119999 ms gives 1.
    return static_cast<int>(ms / CFaultWatch::MINUTE_MS);
}

} // namespace

CFaultWatch::CFaultWatch(IFaultHost& host, const IClock& clock)
    : m_host(host), m_clock(clock), m_lastCall(clock.Tick()) {}

const char* CFaultWatch::KindName(EStationFault kind) {
    switch (kind) {
    case EStationFault::TelLink:
        return "tel_link";
    case EStationFault::GsmNetwork:
        return "gsm_network";
    case EStationFault::Mail:
        return "mail";
    case EStationFault::Server:
        return "server";
    case EStationFault::Disk:
        return "disk";
    case EStationFault::ThreadHung:
        return "thread_hung";
    case EStationFault::LineSilent:
        return "line_silent";
    case EStationFault::Count:
        break;
    }
    return "unknown";
}

std::uint32_t CFaultWatch::Threshold(EStationFault kind) const {
    switch (kind) {
    case EStationFault::TelLink:
        return TEL_LINK_MS;
    case EStationFault::GsmNetwork:
        return GSM_NETWORK_MS;
    case EStationFault::Mail:
        return MAIL_MS;
    case EStationFault::Server:
        return SERVER_MS;
    // Zero: Check starts Disk, ThreadHung and LineSilent on the first check that finds them
    // present. The silence limit is applied in UpdateSilence instead.
    default:
        // Disk and hung threads are judged by their reporter; the silence counts its own hours.
        return 0;
    }
}

void CFaultWatch::Set(EStationFault kind, bool present, const std::string& figures) {
    SSlot& slot = Slot(kind);
    // Stamps change only on a change of state. Repeated present reports do not restart the
    // threshold. Figures are kept while the condition is absent.
    if (present && !slot.Present) {
        slot.PresentSince = m_clock.Tick();
    } else if (!present && slot.Present) {
        slot.AbsentSince = m_clock.Tick();
    }
    slot.Present = present;
    if (present) {
        slot.Figures = figures;
    }
}

void CFaultWatch::OnTelStatus(std::uint16_t code) {
    switch (code) {
    case TELSTATUS_RING:
    case TELSTATUS_INCOMING_CALL:
        // A lift called: the line is alive, and its silence starts anew.
        m_lastCall = m_clock.Tick();
        m_telDown = false;
        break;
    case TELSTATUS_LINE_OK:
        m_telDown = false;
        break;
    case TELSTATUS_NO_LINE:
    case TELSTATUS_COM_TIMEOUT:
    case TELSTATUS_COM_ERROR:
    case TELSTATUS_SERIAL_FAILURE:
    case TELSTATUS_LINK_DOWN:
    case TELSTATUS_MODEL_NOT_SUPPORTED:
        m_telDown = true;
        break;
    default:
        // Returns before the updates, so these codes change nothing.
        return; // start-up lines and the port watch say nothing of the link
    }
    UpdateTel();
    // After a call, the silence condition clears right away.
    UpdateSilence();
}

void CFaultWatch::OnGsmStatus(std::uint16_t code, std::uint16_t quality) {
    switch (code) {
    case CGsmHandlerMsg::GHM_STATUS_NETWORK:
        // A network status with quality 0 counts as not registered, any other quality as
        // registered.
        m_gsmRegistered = quality != 0;
        break;
    case CGsmHandlerMsg::GHM_STATUS_INITIALIZING:
    case CGsmHandlerMsg::GHM_STATUS_PIN_ERROR:
    case CGsmHandlerMsg::GHM_STATUS_PIN_REQUIRED:
    case CGsmHandlerMsg::GHM_STATUS_COM_TIMEOUT:
    case CGsmHandlerMsg::GHM_STATUS_COM_FAILURE:
        m_gsmRegistered = false;
        break;
    default:
        return; // sending reports say nothing of the network
    }
    UpdateGsm();
}

void CFaultWatch::OnMailResult(bool sent) {
    // One success clears the failure streak. m_mailFailures feeds the mail fault's text.
    if (sent) {
        m_mailFailing = false;
        m_mailFailures = 0;
    } else {
        m_mailFailing = true;
        ++m_mailFailures;
    }
    UpdateMail();
}

void CFaultWatch::SetEnabled(bool tel, bool gsm, bool mail) {
    // Only on off-to-on: time spent switched off does not count as silence, and earlier mail
    // failures are forgotten.
    if (tel && !m_telEnabled) {
        m_lastCall = m_clock.Tick();
    }
    if (mail && !m_mailEnabled) {
        m_mailFailing = false;
        m_mailFailures = 0;
    }
    m_telEnabled = tel;
    m_gsmEnabled = gsm;
    m_mailEnabled = mail;
    UpdateTel();
    UpdateGsm();
    UpdateMail();
    UpdateSilence();
}

void CFaultWatch::SetPortsMissing(bool tel, bool gsm) {
    m_telPortMissing = tel;
    m_gsmPortMissing = gsm;
    UpdateTel();
    UpdateGsm();
}

void CFaultWatch::UpdateTel() {
    // A switched-off road is never present, whatever its link reports.
    Set(EStationFault::TelLink, m_telEnabled && (m_telDown || m_telPortMissing));
}

void CFaultWatch::UpdateGsm() {
    Set(EStationFault::GsmNetwork, m_gsmEnabled && (!m_gsmRegistered || m_gsmPortMissing));
}

void CFaultWatch::UpdateMail() {
    Set(EStationFault::Mail, m_mailEnabled && m_mailFailing);
}

void CFaultWatch::SetServerAway(bool away) {
    Set(EStationFault::Server, away);
}

void CFaultWatch::SetDisks(const std::vector<SDisk>& disks) {
    std::string low;
    for (const SDisk& disk : disks) {
        if (disk.TotalBytes == 0) {
            continue; // not measured
        }
        // Integer percent, rounded down. With 50 GB total and 2 GB free this gives 4, below 5, so
        // the disk is listed as " 4 % (2.00 GB)". GB here is DISK_MIN_BYTES, 2^30 bytes.
        const std::uint64_t percent = disk.FreeBytes * 100 / disk.TotalBytes;
        if (percent < DISK_MIN_PERCENT || disk.FreeBytes < DISK_MIN_BYTES) {
            char figures[64];
            std::snprintf(figures, sizeof figures, " %u %% (%.2f GB)", static_cast<unsigned>(percent),
                          static_cast<double>(disk.FreeBytes) / DISK_MIN_BYTES);
            // Low disks are joined with ", "; an empty result clears the fault.
            low += (low.empty() ? "" : ", ") + disk.Path + figures;
        }
    }
    Set(EStationFault::Disk, !low.empty(), low);
}

void CFaultWatch::SetHungThreads(const std::string& names) {
    Set(EStationFault::ThreadHung, !names.empty(), names);
}

void CFaultWatch::SetLineSilence(int hours, int lifts) {
    // Keeps hours * 60 * MINUTE_MS within 32 bits: 1000 hours is 3,600,000,000 ms, below 2^32.
    if (hours > MAX_SILENCE_HOURS) {
        hours = MAX_SILENCE_HOURS;
    }
    // Only when the watch goes from off to on.
    if ((m_silenceHours <= 0 || m_silenceLifts <= 0) && hours > 0 && lifts > 0) {
        // The watch starts now: silence before it is not known.
        m_lastCall = m_clock.Tick();
    }
    // Negative hours become 0, which is off.
    m_silenceHours = hours < 0 ? 0 : hours;
    m_silenceLifts = lifts;
    UpdateSilence();
}

void CFaultWatch::UpdateSilence() {
    // For example, 24 hours gives 86,400,000 ms.
    const std::uint32_t limit = static_cast<std::uint32_t>(m_silenceHours) * 60 * MINUTE_MS;
    const bool silent =
        m_telEnabled && m_silenceHours > 0 && m_silenceLifts > 0 && m_clock.Tick() - m_lastCall >= limit;
    Set(EStationFault::LineSilent, silent);
}

std::string CFaultWatch::StartText(EStationFault kind, const SSlot& slot, std::uint32_t now) const {
    // Minutes since the condition began, not since the fault started.
    const int minutes = Minutes(now - slot.PresentSince);
    switch (kind) {
    case EStationFault::TelLink:
        return Text::TrF("IDS_FAULTWATCH_TEL_LINK", minutes);
    case EStationFault::GsmNetwork:
        return Text::TrF("IDS_FAULTWATCH_GSM", minutes);
    case EStationFault::Mail:
        return Text::TrF("IDS_FAULTWATCH_MAIL", minutes, m_mailFailures);
    case EStationFault::Server:
        return Text::TrF("IDS_FAULTWATCH_SERVER", minutes);
    case EStationFault::Disk:
        return Text::TrF("IDS_FAULTWATCH_DISK", slot.Figures.c_str());
    case EStationFault::ThreadHung:
        return Text::TrF("IDS_FAULTWATCH_HUNG", slot.Figures.c_str());
    case EStationFault::LineSilent:
        // Whole hours since the last call, with the count of lifts.
        return Text::TrF("IDS_FAULTWATCH_SILENT", static_cast<int>((now - m_lastCall) / (60 * MINUTE_MS)),
                         m_silenceLifts);
    case EStationFault::Count:
        break;
    }
    return {};
}

void CFaultWatch::Check() {
    // Refreshes the silence first, because it grows with time and no report arrives to update it.
    UpdateSilence();
    const std::uint32_t now = m_clock.Tick();
    for (int k = 0; k < static_cast<int>(EStationFault::Count); ++k) {
        const auto kind = static_cast<EStationFault>(k);
        SSlot& slot = Slot(kind);
        if (!slot.Active) {
            // A tel link down since tick T starts at the first Check where now - T >= 120000. The
            // start can lag the threshold by up to one check period.
            if (slot.Present && now - slot.PresentSince >= Threshold(kind)) {
                slot.Active = true;
                // A silent line's outage began with its last call.
                slot.StartTick = kind == EStationFault::LineSilent ? m_lastCall : slot.PresentSince;
                slot.StartText = StartText(kind, slot, now);
                Tell(kind, true, slot.StartText, now);
            }
            continue;
        }
        // Back within the hold, the same fault goes on.
        if (!slot.Present && now - slot.AbsentSince >= HOLD_MS) {
            slot.Active = false;
            // From the start of the outage to when it went away, not to the end of the hold.
            Tell(kind, false,
                 Text::TrF("IDS_FAULTWATCH_END", Minutes(slot.AbsentSince - slot.StartTick),
                           slot.StartText.c_str()),
                 now);
        }
    }
    // The sign of life reports a day of faults.
    while (!m_history.empty() && now - m_history.front().Tick > DAY_MS) {
        m_history.erase(m_history.begin());
    }
}

void CFaultWatch::Tell(EStationFault kind, bool start, const std::string& text, std::uint32_t now) {
    SFaultEvent event;
    event.Kind = kind;
    event.Start = start;
    event.Text = text;
    // The roads that still work: a notice never waits for the road that is at fault.
    event.ByMail = !Active(EStationFault::Mail);
    event.BySms = !Active(EStationFault::GsmNetwork);
    if (!event.ByMail && !event.BySms) {
        event.ByMail = event.BySms = true; // neither is known to work: try both
    }
    // The tick of this check, not a later one: a later tick would make the day's pruning below
    // see an event from the future, wrap, and drop it.
    m_history.push_back(SHistory{kind, start, text, now});
    // The host is called after the history entry is recorded.
    m_host.FaultChanged(event);
}

std::vector<std::string> CFaultWatch::ActiveTexts() const {
    std::vector<std::string> texts;
    for (const SSlot& slot : m_slots) {
        if (slot.Active) {
            // Active texts in kind order.
            texts.push_back(slot.StartText);
        }
    }
    return texts;
}

std::vector<CFaultWatch::SHistory> CFaultWatch::History() const {
    return m_history;
}
