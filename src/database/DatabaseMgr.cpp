#include "DatabaseMgr.h"

#include "DbConvertVer01.h"
#include "DbException.h"
#include "DbSchema.h"
#include "PasswordMask.h"
#include "Paths.h"
#include "Settings.h"
#include "Translate.h"

#include <fstream>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool Readable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return static_cast<bool>(in);
}

// The folder that holds a file named by plain concatenation (the current folder when the name has
// no separator).
std::string ParentFolder(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : file.substr(0, slash);
}

} // namespace

CDatabaseMgr::CDatabaseMgr(IFrontEnd& frontEnd, const IClock& clock, std::string userMsgFolder)
    : m_frontEnd(frontEnd), m_clock(clock), m_handler(frontEnd, clock, nullptr, std::move(userMsgFolder)) {}

CDatabaseMgr::~CDatabaseMgr() {
    m_listener.Stop();
    m_handler.Stop();
    m_handler.Configure(nullptr, 0, false, false);
    m_db.Close();
    m_server.Close();
}

void CDatabaseMgr::Init(CSettings& settings, std::string operatorName) {
    m_settings = &settings;
    m_operator = std::move(operatorName);
}

CDatabaseMgr::EProbe CDatabaseMgr::Probe(const std::string& folder, std::string* errorText) {
    const std::string file = CDbSchema::DatabaseFile(folder);
    const int rc = m_db.Open(file, false);
    if (errorText != nullptr) {
        *errorText = m_db.LastError();
    }
    if (rc == SQLITE_OK) {
        // A file without the station's tables (an empty file is an empty database to the engine)
        // is not a usable database.
        try {
            for (const CDbSchema::STable& table : CDbSchema::Tables()) {
                if (!m_db.HasTable(table.name)) {
                    if (errorText != nullptr) {
                        *errorText = std::string("The database has no table ") + table.name;
                    }
                    m_db.Close();
                    return PROBE_NOT_A_DATABASE;
                }
            }
        } catch (const CDbException& e) {
            if (errorText != nullptr) {
                *errorText = e.what();
            }
            m_db.Close();
            const int primary = e.Code() & 0xFF;
            return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT ? PROBE_NOT_A_DATABASE
                                                                         : PROBE_OTHER_ERROR;
        }
        return PROBE_OPENED;
    }
    switch (m_db.LastErrorCode() & 0xFF) {
    case SQLITE_CANTOPEN:
        if (!IsDirectory(ParentFolder(file))) {
            return PROBE_NO_FOLDER;
        }
        if (!Exists(file)) {
            return Readable(CDbSchema::FileInFolder(folder, CDbConvertVer01::OBJECT_FILE)) &&
                           Readable(CDbSchema::FileInFolder(folder, CDbConvertVer01::ALARM_FILE))
                       ? PROBE_VERSION1_FILES
                       : PROBE_NO_FILE;
        }
        return PROBE_OTHER_ERROR;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return PROBE_NOT_A_DATABASE;
    default:
        return PROBE_OTHER_ERROR;
    }
}

bool CDatabaseMgr::UpgradeSchema() {
    try {
        if (!m_db.HasColumn("ObjectInfo", "PhoneNumber")) {
            const CDbSchema::STable& objects = CDbSchema::Table("ObjectInfo");
            CDbConvert::AddField(m_db, objects.name, objects.columns.back());
        }
        CDbSchema::CreateIndexes(m_db);
        CDbSchema::CreateStationTables(m_db);
        return true;
    } catch (const std::exception& e) {
        m_frontEnd.MessageBox(e.what(), IFrontEnd::EButtons::Ok, IFrontEnd::EIcon::Warning, 0);
        return false;
    }
}

int CDatabaseMgr::InitDatabase(const std::string& setting, std::vector<std::string>& report) {
    if (!CPgDb::IsServerSetting(setting)) {
        report.push_back("no database server named: give a postgresql:// address or a key=value connection "
                         "string, or set DatabaseUrl");
        return 2;
    }
    const std::string shown = MaskPassword(setting, setting);
    CPgDb server;
    if (server.Open(setting) != SQLITE_OK) {
        report.push_back(shown + ": " + server.LastError());
        return 1;
    }
    try {
        const std::vector<std::string> made = CDbSchema::CreateMissingTables(server);
        for (const std::string& what : made) {
            report.push_back("made " + what);
        }
        if (made.empty()) {
            report.push_back("the tables of " + shown + " are complete; nothing made");
        }
    } catch (const CDbException& e) {
        report.push_back(shown + ": " + e.what());
        return 1;
    }
    return 0;
}

bool CDatabaseMgr::Start(IMsgSink* owner) {
    const std::string url = m_settings != nullptr ? m_settings->DatabaseUrl : std::string();
    if (!url.empty()) {
        return StartOnServer(owner, url);
    }
    for (;;) {
        m_folder = m_settings != nullptr ? m_settings->DatabasePath : std::string();
        std::string error;
        const EProbe probe = Probe(m_folder, &error);
        if (probe == PROBE_OPENED) {
            break;
        }
        if (probe == PROBE_OTHER_ERROR) {
            // The program ends here; the operator is told why.
            m_frontEnd.MessageBox("CDatabaseMgr::Start: " + CDbSchema::DatabaseFile(m_folder) + ": " + error,
                                  IFrontEnd::EButtons::Ok, IFrontEnd::EIcon::Warning, 0);
            return false;
        }
        if (RunDialog(probe) == EOutcome::Fail) {
            return false;
        }
    }
    if (m_db.MakeDurable() != SQLITE_OK) {
        m_frontEnd.MessageBox("CDatabaseMgr::Start: " + m_db.LastError(), IFrontEnd::EButtons::Ok,
                              IFrontEnd::EIcon::Warning, 0);
        m_db.Close();
        return false;
    }
    if (!UpgradeSchema()) {
        m_db.Close();
        return false;
    }
    ConfigureHandler(m_db, owner);
    // A full disk or a lock held too long must not lose an alarm on a file either: the spool keeps
    // it until the file takes writes again. Without the spool the station still runs.
    if (std::string spoolError;
        m_spool.Open(CDbSchema::FileInFolder(Paths::StateFolder(), CAlarmSpool::FILE_NAME), &spoolError)) {
        m_handler.SetSpool(&m_spool);
    } else {
        m_frontEnd.AddSystemInfo(
            std::string("CDatabaseMgr::Start: ") + CAlarmSpool::FILE_NAME + ": " + spoolError, true);
    }
    if (m_handler.Start() != CHandler::HANDLER_STARTED) {
        return false;
    }
    // What an earlier run kept goes to the file first; what stays kept is listed.
    m_handler.WriteSpool();
    m_handler.Shared().PostKept();
    m_handler.CopyRegisterToSpool();
    return true;
}

void CDatabaseMgr::ConfigureHandler(CDbConnection& db, IMsgSink* owner) {
    const std::uint32_t purgeDays = m_settings != nullptr && m_settings->KeepAirMonths > 0
                                        ? static_cast<std::uint32_t>(m_settings->KeepAirMonths) * 30
                                        : 0;
    m_handler.Configure(&db, purgeDays, m_settings != nullptr && m_settings->UseCidPhoneNumber != 0,
                        m_settings != nullptr && m_settings->TestAlarmFilter != 0);
    m_handler.SetOwner(owner);
}

bool CDatabaseMgr::StartOnServer(IMsgSink* owner, const std::string& conninfo) {
    // The setting is named, not shown: it may hold a password.
    const std::string prefix = "CDatabaseMgr::Start: DatabaseUrl: ";
    auto refuse = [&](const std::string& why) {
        m_frontEnd.MessageBox(prefix + why, IFrontEnd::EButtons::Ok, IFrontEnd::EIcon::Warning, 0);
        m_server.Close();
        m_spool.Close();
        return false;
    };
    if (!CPgDb::IsServerSetting(conninfo)) {
        return refuse("not a postgresql:// address or key=value connection string");
    }
    std::string spoolError;
    const std::string spoolFile = CDbSchema::FileInFolder(Paths::StateFolder(), CAlarmSpool::FILE_NAME);
    if (const std::string old = CDbSchema::FileInFolder(Paths::SettingsFolder(), CAlarmSpool::FILE_NAME);
        old != spoolFile && Exists(old)) {
        // The service kept it beside its settings before it had a state folder; the package moves
        // it. One left behind may hold alarms that only its move brings to the server.
        m_frontEnd.AddSystemInfo("CDatabaseMgr::Start: " + old + " may hold kept alarms that this station no "
                                 "longer reads from there: see \"The alarm spool\" in "
                                 "/usr/share/doc/brennvik-mora/install.md", true);
    }
    if (!m_spool.Open(spoolFile, &spoolError)) {
        // Without it an alarm that arrives while the server is away could not be kept.
        return refuse(std::string(CAlarmSpool::FILE_NAME) + ": " + spoolError);
    }
    // Each connection to the server is a new server process: the listener must know this
    // station's own, or it takes the station's own changes for another's (and another's for its
    // own when the number comes back).
    m_server.SetConnectedHook([this](int pid) { m_listener.SetOwnPid(pid); });
    if (m_server.Open(conninfo) == SQLITE_OK) {
        try {
            // The station's role may lack the rights to make tables; the owner makes them once.
            CDbSchema::RequireTables(m_server);
        } catch (const CDbException& e) {
            if (!m_server.ConnectionLost()) {
                return refuse(e.what());
            }
        }
    } else {
        // The station still takes alarms: they are kept here until the server can be reached.
        m_frontEnd.MessageBox(prefix + m_server.LastError(), IFrontEnd::EButtons::Ok, IFrontEnd::EIcon::Warning, 0);
    }
    m_onServer = true;
    ConfigureHandler(m_server, owner);
    // Before any alarm: the kept and journaled ones are written with the server's time in mind.
    m_handler.MeasureServerClock();
    m_handler.SetSpool(&m_spool);
    if (m_handler.Start() != CHandler::HANDLER_STARTED) {
        return false;
    }
    // What an earlier run kept goes to the server first (or the operator learns it is away).
    m_handler.WriteSpool();
    // What stays kept is listed, and counted for the relays, until it is written.
    m_handler.Shared().PostKept();
    m_handler.CopyRegisterToSpool();
    m_listener.SetOwner(owner);
    m_listener.Configure(conninfo, m_server.BackendPid());
    // Without the listener the station still works; its list follows others only on refresh.
    m_listener.Start();
    return true;
}

bool CDatabaseMgr::Stop() {
    m_listener.Stop();
    m_handler.Stop();
    m_handler.Configure(nullptr, m_handler.PurgeDays(), m_handler.UseCidPhoneNumber(),
                        m_handler.TestAlarmFilter());
    m_handler.SetSpool(nullptr);
    m_server.Close();
    m_spool.Close();
    m_onServer = false;
    if (!m_db.Close()) {
        m_frontEnd.MessageBox(m_db.LastError(), IFrontEnd::EButtons::Ok, IFrontEnd::EIcon::Warning, 0);
        return false;
    }
    return true;
}

std::vector<std::string> CDatabaseMgr::DialogLines(EDialogMode mode) const {
    switch (mode) {
    case DLG_NO_FOLDER:
        return {Text::Tr("IDS_DATABASEMGRDLG_MSG_1"), m_folder, Text::Tr("IDS_DATABASEMGRDLG_MSG_2"),
                Text::Tr("IDS_DATABASEMGRDLG_MSG_3")};
    case DLG_NO_DATABASE:
        return {Text::Tr("IDS_DATABASEMGRDLG_MSG_4"), m_folder, Text::Tr("IDS_DATABASEMGRDLG_MSG_5")};
    case DLG_DAMAGED:
        return {Text::Tr("IDS_DATABASEMGRDLG_MSG_8"), m_folder, Text::Tr("IDS_DATABASEMGRDLG_MSG_9")};
    case DLG_VERSION1:
        return {Text::Tr("IDS_DATABASEMGRDLG_MSG_6"), m_folder, Text::Tr("IDS_DATABASEMGRDLG_MSG_7")};
    default:
        return {};
    }
}

void CDatabaseMgr::BrowseFolder() {
    std::string chosen;
    if (!m_frontEnd.BrowseForFolder(Text::Tr("IDS_SETTINGS_MSG_1"), m_folder, chosen) || chosen.empty()) {
        return;
    }
    if (chosen.back() != '/') {
        chosen += '/';
    }
    if (m_settings != nullptr) {
        m_settings->DatabasePath = chosen;
        m_settings->SaveAll();
    }
}

CDatabaseMgr::EOutcome CDatabaseMgr::RunDialog(EProbe probe) {
    using A = IFrontEnd::EDbMgrAnswer;
    EDialogMode mode = DLG_NO_DATABASE;
    switch (probe) {
    case PROBE_NO_FOLDER:
        mode = DLG_NO_FOLDER;
        break;
    case PROBE_NOT_A_DATABASE:
        mode = DLG_DAMAGED;
        break;
    case PROBE_VERSION1_FILES:
        mode = DLG_VERSION1;
        break;
    default:
        mode = DLG_NO_DATABASE;
        break;
    }
    if (mode == DLG_NO_DATABASE) {
        m_converter = std::make_unique<CDbConvert>(m_frontEnd, m_folder, m_operator, m_clock);
    } else if (mode == DLG_VERSION1) {
        m_converter = std::make_unique<CDbConvertVer01>(m_frontEnd, m_folder, m_operator, m_clock);
    }
    const std::vector<std::string> lines = DialogLines(mode);
    EOutcome outcome = EOutcome::Fail;
    for (;;) {
        const A answer = m_frontEnd.DatabaseMgrDialog(mode, lines);
        if (answer == A::Cancel) {
            outcome = EOutcome::Fail;
            break;
        }
        const bool canCreate = mode == DLG_NO_DATABASE || mode == DLG_VERSION1;
        if (answer == A::CreateEmpty && canCreate) {
            const bool ok = m_converter->CreateDatabase();
            m_frontEnd.DatabaseMgrProgress(
                Text::Tr(ok ? "IDS_DATABASEMGRDLG_MSG_10" : "IDS_DATABASEMGRDLG_MSG_12"));
            m_frontEnd.DatabaseMgrProgress(
                Text::Tr(ok ? "IDS_DATABASEMGRDLG_MSG_11" : "IDS_DATABASEMGRDLG_MSG_13"));
            m_frontEnd.Beep(ok ? IFrontEnd::EBeep::Plain : IFrontEnd::EBeep::Exclamation);
            const A next = m_frontEnd.DatabaseMgrDialog(ok ? DLG_CREATED : DLG_FAILED, {});
            outcome = ok && next != A::Cancel ? EOutcome::Retry : EOutcome::Fail;
            break;
        }
        if (answer == A::CreateAndCopy && mode == DLG_VERSION1) {
            const bool created = m_converter->CreateDatabase();
            const bool ok = created && m_converter->Convert();
            if (created && !ok) {
                // A half-copied database would open without a question at the next start and the
                // missing rows would never be offered again; without it the import is offered anew.
                m_converter->RemoveCreatedDatabase();
            }
            m_frontEnd.DatabaseMgrProgress(
                Text::Tr(ok ? "IDS_DATABASEMGRDLG_MSG_14" : "IDS_DATABASEMGRDLG_MSG_16"));
            m_frontEnd.DatabaseMgrProgress(
                Text::Tr(ok ? "IDS_DATABASEMGRDLG_MSG_15" : "IDS_DATABASEMGRDLG_MSG_17"));
            m_frontEnd.Beep(ok ? IFrontEnd::EBeep::Plain : IFrontEnd::EBeep::Exclamation);
            const A next = m_frontEnd.DatabaseMgrDialog(ok ? DLG_CREATED : DLG_FAILED, {});
            outcome = ok && next != A::Cancel ? EOutcome::Retry : EOutcome::Fail;
            break;
        }
        if (answer == A::ChangePath || answer == A::Ok) {
            m_frontEnd.CloseDatabaseMgrDialog();
            BrowseFolder();
            outcome = EOutcome::Retry;
            break;
        }
        // A choice this mode does not offer: ask again.
    }
    m_frontEnd.CloseDatabaseMgrDialog();
    m_converter.reset();
    return outcome;
}
