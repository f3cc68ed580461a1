/*
 * Builds and drives one station for a test. The constructor points the settings folder, the
 * working directory and MORA_SERIAL_DIR at the temporary folder and fills in the settings.
 * StartDevices starts the simulators and the mail server and writes the SMTP port into the
 * settings, which StartStation then saves. StartStation creates the front end, the dictionary and
 * the core. Pump runs the user-interface loop on the test's thread, passing the front end's
 * wake-ups to the core and giving it an idle turn each round until a condition holds. The
 * remaining helpers add and find objects, place P100 calls, wait for counts and collect logs when
 * a test fails.
 */
#include "StationHarness.h"

#include "DatabaseHandler.h"
#include "DbResults.h"
#include "DictionaryStartup.h"
#include "ObjectInfoReqMsg.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

CStationHarness::CStationHarness() {
    m_dir.UseAsSettingsFolder();
    m_dir.Enter(); // the handlers write their logs into the working directory
    // Overwrites any inherited value. The destructor removes it again.
    setenv("MORA_SERIAL_DIR", m_dir.Path().c_str(), 1);

    m_settings.TelEnabled = 1;
    m_settings.TelComPort = TEL_PORT;
    m_settings.TelRingSignals = 1;
    m_settings.CpcEnabled = 0;
    m_settings.VoiceCallEnabled = 0;
    m_settings.GsmEnabled = 1;
    m_settings.GsmComPort = GSM_PORT;
    m_settings.MailEnabled = 1;
    m_settings.SendMailServer = "127.0.0.1";
    m_settings.MailAccountName = "station.e2e";
    m_settings.MailSenderAddress = "mora@station.example";
    m_settings.DatabasePath = m_dir.Path() + "/"; // a folder, as the folder picker stores it
}

CStationHarness::~CStationHarness() {
    // The core is shut down before the simulators and the mail server it talks to are stopped.
    StopStation();
    m_gsm.Stop();
    m_modem.Stop();
    m_smtp.reset();
    unsetenv("MORA_SERIAL_DIR");
}

SSimTiming CStationHarness::QuickLine() {
    // A whole call takes a few seconds; the station's own timers are real.
    SSimTiming timing;
    // All values are in milliseconds.
    timing.LineMs = 100;
    timing.ResetMs = 200;
    timing.RawByteMs = 30;
    timing.P100MessageMs = 300;
    timing.P100NoStartMs = 100;
    timing.P100RetryMs = 150;
    timing.CpcAnswerMs = 150;
    timing.CpcNoAnswerMs = 200;
    return timing;
}

bool CStationHarness::StartDevices(std::string& error) {
    // The timing is set before the simulator starts.
    m_modem.SetTiming(QuickLine());
    if (!m_modem.Start(m_dir.Path(), TEL_PORT, error)) {
        error = "telephone modem simulator: " + error;
        return false;
    }
    if (!m_gsm.Start(GSM_PORT, m_dir.Path())) {
        error = "GSM modem simulator: " + m_gsm.LastError();
        return false;
    }
    const std::string mailFolder = m_dir.File("mail");
    // A folder that already exists is left as it is. The SMTP server stores the mail it receives
    // there.
    std::filesystem::create_directory(mailFolder);
    m_smtp = std::make_unique<CAioSmtpServer>(mailFolder);
    if (!m_smtp->Running()) {
        error = "SMTP server: " + m_smtp->Error();
        return false;
    }
    // Set here, so StartDevices must run before StartStation saves the settings. A port the test
    // sets after this call, such as 1 for failing mail, overrides it.
    m_settings.MailPortNumber = m_smtp->Port();
    return true;
}

bool CStationHarness::StartStation() {
    // A second start while a core exists returns false and leaves the running core untouched.
    if (m_doc) {
        return false;
    }
    // Saved before the core is created, so the settings folder already holds the test's changes
    // when the core starts.
    if (!m_settings.SaveAll()) {
        return false;
    }
    // One counter for the whole test process. Each start, including a restart in the same test,
    // gets its own station-N.out and station-N.err, starting with station-1.
    static int run = 0;
    ++run;
    m_frontEnd = std::make_unique<CE2eFrontEnd>(m_dir.File("station-" + std::to_string(run) + ".out"),
                                                m_dir.File("station-" + std::to_string(run) + ".err"));
    m_dictionary = std::make_unique<CDictionary>();
    if (!CDictionaryStartup::Run(*m_dictionary, *m_frontEnd)) {
        return false;
    }
    m_doc = std::make_unique<CMORADoc>(*m_frontEnd, m_clock, m_dir.Path());
    if (!m_doc->Start()) {
        return false;
    }
    // A modem that is disabled is not waited for. The GSM pane is matched by prefix because more
    // text may follow NET.
    const bool tel = m_settings.TelEnabled != 0;
    const bool gsm = m_settings.GsmEnabled != 0;
    return Pump(
        [&] {
            return (!tel || m_frontEnd->Pane(TEL_PANE) == TEL_READY) &&
                   (!gsm || m_frontEnd->Pane(GSM_PANE).rfind(GSM_READY, 0) == 0);
        },
        20000);
}

void CStationHarness::StopStation() {
    if (!m_doc) {
        return;
    }
    m_doc->Shutdown();
    // The core is destroyed before the dictionary it was started with.
    m_doc.reset();
    m_dictionary.reset();
}

bool CStationHarness::Pump(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The condition is tested before the deadline, so a condition that already holds returns
        // true even with a time-out of 0.
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        // Without a core there is no queue to serve, so the loop only sleeps in 5 ms steps until
        // the condition holds or the time runs out.
        if (!m_doc) {
            m_clock.Sleep(5);
            continue;
        }
        bool close = false;
        // Waits up to 5 ms. Each wake-up reported by the front end becomes one OnUserMessage call,
        // and every turn ends with one OnIdle call. The close flag is not used.
        const int wakeUps = m_frontEnd->WaitForWork(5, close);
        for (int i = 0; i < wakeUps; ++i) {
            m_doc->OnUserMessage();
        }
        m_doc->OnIdle();
    }
}

void CStationHarness::PumpFor(int milliseconds) {
    // The condition never holds, so this serves the queue for the whole period and the result,
    // always false, is dropped.
    Pump([] { return false; }, milliseconds);
}

std::unique_ptr<CObjectInfoMsg> CStationHarness::Object(const std::string& idCode,
                                                        const std::string& idInfo) {
    auto object = std::make_unique<CObjectInfoMsg>();
    object->IdCode = idCode;
    object->IdInfo = idInfo;
    object->Address = "Storgatan 3, 802 50 Gävle";
    object->MailAddrTech = "tech1@example.com;tech2@example.com";
    object->SmsNumTech = "+46701111111";
    object->MailAddrEmg = "emergency@example.com";
    object->SmsNumEmg = "+46709999999";
    object->AlarmPopUpEnabled = true;
    object->LastTestAlarm = CDateTime::FromLocal(2024, 1, 1, 12, 0, 0);
    return object;
}

bool CStationHarness::AddObject(const CObjectInfoMsg& object) {
    const auto reply = m_doc->DatabaseMgr().Handler().ObjectTable().AddObjectInfo(object);
    // False when there is no reply or its status is anything other than ADD_DONE.
    return reply && reply->Status == ObjectResult::ADD_DONE;
}

std::unique_ptr<CObjectInfoMsg> CStationHarness::FindObject(const std::string& idCode) {
    const CObjectInfoReqMsg request(MsgKind::DB_OBJECT_FIND, CObjectInfoReqMsg::BY_IDCODE, idCode);
    auto found = m_doc->DatabaseMgr().Handler().ObjectTable().FindObjectInfo(request);
    // Null when there is no reply or the status is not FIND_BY_ID, even if a reply came back.
    if (!found || found->Status != ObjectResult::FIND_BY_ID) {
        return nullptr;
    }
    return found;
}

std::shared_ptr<CSimP100Phone> CStationHarness::CallP100(const std::function<void(CSimP100Phone&)>& script) {
    auto phone = std::make_shared<CSimP100Phone>();
    // The script runs before the call, so everything the phone is to send is in place when the
    // modem rings.
    script(*phone);
    m_modem.Call(phone, SSimRingPlan{4, 200, 300});
    return phone;
}

bool CStationHarness::WaitAlarms(std::size_t count, int timeoutMs) {
    return Pump([&] { return m_frontEnd->Alarms().size() >= count; }, timeoutMs);
}

bool CStationHarness::WaitLineReleased(std::size_t count, int timeoutMs) {
    // Counts over the recorder's whole history, so `count` is a total since the simulator started,
    // not the number of new releases.
    const auto released = [this] {
        return m_modem.Recorder().Count([](const SSimRecord& r) {
            return r.Type == SSimRecord::EVENT && r.Text.find("line released") != std::string::npos;
        });
    };
    return Pump([&] { return released() >= count; }, timeoutMs);
}

std::string CStationHarness::Diagnostics() const {
    std::string text;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path(), ec)) {
        const std::string name = entry.path().filename().string();
        const std::string ext = entry.path().extension().string();
        if (ext == ".log" || ext == ".out" || ext == ".err") {
            std::string content = CTempDir::ReadFile(entry.path().string());
            // Each file is cut to its first 6000 characters so that a long log does not drown the
            // rest of the report.
            if (content.size() > 6000) {
                content = content.substr(0, 6000) + "...\n";
            }
            text += "--- " + name + " ---\n" + content;
        }
    }
    text += "--- telephone modem (without idle polls) ---\n";
    for (const auto& r : m_modem.Recorder().Snapshot()) {
        // An idle poll is a record whose wire bytes begin with CMD_POLL, sent in either direction.
        // Other records, and records with empty wire bytes, are kept.
        const bool idlePoll = !r.Wire.empty() && r.Wire[0] == CSimTelModem::CMD_POLL &&
                              (r.Type == SSimRecord::TO_STATION || r.Type == SSimRecord::FROM_STATION);
        if (!idlePoll) {
            text += std::to_string(r.Tick) + " " + r.Describe() + "\n";
        }
    }
    return text;
}
