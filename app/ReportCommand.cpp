// mora --report: one report written to a PDF or CSV file. It reads the database only and starts
// no modem or handler, so it may run beside the station's service.
#include "ReportCommand.h"

#include "Clock.h"
#include "DbConnection.h"
#include "Dictionary.h"
#include "DictionaryStartup.h"
#include "MonthlyReports.h"
#include "PasswordMask.h"
#include "Report.h"
#include "ReportRun.h"
#include "Settings.h"
#include "Translate.h"

#ifdef MORA_WITH_GUI
#include "ReportPdf.h"

#include <QApplication>
#endif

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn, so the report child gets this process's environment.
extern char** environ;

namespace {

// Every argument error ends here: the reason, then the usage, and exit code 2.
int Refuse(const std::string& why) {
    std::fprintf(stderr, "mora: %s\n", why.c_str());
    std::fprintf(stderr,
                 "usage: mora --report compliance|handling|activity --from YYYY-MM-DD --to YYYY-MM-DD\n"
                 "                      [--lift ID | --customer NAME] (--pdf FILE | --csv FILE)\n"
                 "                      [--database FILE|URL] [--language en|de|fr|se]\n");
    return 2;
}

} // namespace

int RunReportCommand(int argc, char** argv) {
    SReportRequest request;
    std::string pdf, csv, database, language;
    bool kindGiven = false, fromGiven = false, toGiven = false;
    // Every argument takes a value, so they are read in pairs. A flag at the end is refused before
    // its name is checked: in "mora --report compliance --csv", i=3 and argc=4, so the result is
    // "missing value after --csv".
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return Refuse("missing value after " + arg);
        }
        const std::string value = argv[++i];
        if (arg == "--report") {
            const auto kind = CReport::ParseKind(value);
            if (!kind) {
                return Refuse("unknown report " + value + ": compliance, handling or activity");
            }
            request.Kind = *kind;
            kindGiven = true;
        } else if (arg == "--from" || arg == "--to") {
            // The reference picks which bound to fill, so one parse serves both flags; the flag
            // counts as given only after the date parses.
            CDateTime& date = arg == "--from" ? request.Filter.From : request.Filter.To;
            if (!CReport::ParseDate(value, date)) {
                return Refuse("not a date (YYYY-MM-DD): " + value);
            }
            (arg == "--from" ? fromGiven : toGiven) = true;
        } else if (arg == "--lift") {
            request.Filter.Lift = value;
        } else if (arg == "--customer") {
            request.Filter.Customer = value;
        } else if (arg == "--pdf") {
            pdf = value;
        } else if (arg == "--csv") {
            csv = value;
        } else if (arg == "--database") {
            database = value;
        } else if (arg == "--language") {
            language = value;
        } else {
            // Masked before it is printed, as the database strings below are, since a mistyped
            // value may carry a password.
            return Refuse("unknown argument " + MaskPassword(arg, arg));
        }
    }
    // The lift and customer filters are optional; the kind and both dates are not.
    if (!kindGiven || !fromGiven || !toGiven) {
        return Refuse("--report, --from and --to are needed");
    }
    // Exactly one output: two empty strings or two given files compare equal and are refused.
    if (pdf.empty() == csv.empty()) {
        return Refuse("give one output: --pdf FILE or --csv FILE");
    }
#ifndef MORA_WITH_GUI
    if (!pdf.empty()) {
        return Refuse("this build has no windows and so no PDF; write --csv instead");
    }
#endif

    CDictionary& dictionary = CDictionary::Instance();
    dictionary.InstallAsTranslator();
    // The dictionary comes before the database, so the error texts below are translated.
    if (!dictionary.Load()) {
        std::fprintf(stderr, "mora: %s\n", CDictionaryStartup::LOAD_FAILED_TEXT);
        return 1;
    }
    if (language.empty()) {
        CDictionaryStartup::ChooseLanguage(dictionary);
    } else if (!dictionary.SetLanguage(language)) {
        return Refuse("unknown language " + language + ": en, de, fr or se");
    }

    CSettings settings;
    settings.Load();
    // Without --database, the database named by the stored settings is used.
    if (database.empty()) {
        database = ReportDatabase(settings);
    }
    const std::string shown = MaskPassword(database, database);
    std::string error;
    std::unique_ptr<CDbConnection> db = OpenReportConnection(database, error);
    if (!db) {
        std::fprintf(stderr, "mora: %s\n", MaskPassword(error, database).c_str());
        return 1;
    }

    // A filter the register refuses is a bad argument; an engine error is not.
    try {
        // A non-empty text from Check means the filter was refused and exits with 2. An exception
        // from the engine exits with 1 and shows the masked database.
        if (const std::string refused = CDbReport(*db).Check(request.Filter); !refused.empty()) {
            return Refuse(refused);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mora: %s: %s\n", shown.c_str(), e.what());
        return 1;
    }
    SReportData data;
    if (!CReport::Run(*db, request, CDateTime::FromLocal(CSystemClock::Instance().Now()), data, error)) {
        std::fprintf(stderr, "mora: %s\n", error.c_str());
        return 1;
    }
    // The connection is closed before anything is written; the CSV path below returns without ever
    // making a QApplication.
    db->Close();

    if (!csv.empty()) {
        if (!WriteWholeFile(csv, CCsvWriter::Text(CReport::Table(data)), error)) {
            std::fprintf(stderr, "mora: %s\n",
                         Text::TrF("IDS_REPORT_ERR_WRITE", csv.c_str(), error.c_str()).c_str());
            return 1;
        }
        return 0;
    }
#ifdef MORA_WITH_GUI
    // Charts are drawn through a graphics scene, which wants an application object; no display
    // is needed for a file.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees only the program name, so the report's own flags never reach its argument parsing.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    if (!CReportPdf::Write(data, ReportStationName(settings), pdf, error)) {
        std::fprintf(stderr, "mora: %s\n", error.c_str());
        return 1;
    }
#endif
    return 0;
}

namespace {

// Runs "mora --report compliance ... --pdf FILE" and reads the file. The station waits for it
// (a customer's month takes well under a second), at most CHILD_TIMEOUT.
class CChildReportPdfMaker : public IReportPdfMaker {
public:
    static constexpr std::chrono::seconds CHILD_TIMEOUT{120};

    // The database, time and station name are not used: the child opens its own database from its
    // settings and reads its own clock.
    bool MakePdf(CDbConnection& /*db*/, const SReportRequest& request, const CDateTime& /*now*/,
                 const std::string& /*stationName*/, std::string& pdf, std::string& error) override {
        // A private folder per run; the file and the folder are removed on every path after this
        // one.
        char folder[] = "/tmp/mora-report-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            error = Text::TrF("IDS_REPORT_ERR_WRITE", folder, std::strerror(errno));
            return false;
        }
        const std::string file = std::string(folder) + "/report.pdf";
        // The same command line a user would type. A lift wins over a customer when both are set,
        // and the dates are in the form that ParseDate accepts. With no --database or --language,
        // the child takes both from its settings and dictionary start-up.
        std::vector<std::string> args = {"mora",
                                         "--report",
                                         "compliance",
                                         "--from",
                                         request.Filter.From.Format("%Y-%m-%d"),
                                         "--to",
                                         request.Filter.To.Format("%Y-%m-%d"),
                                         request.Filter.Lift.empty() ? "--customer" : "--lift",
                                         request.Filter.Lift.empty() ? request.Filter.Customer
                                                                     : request.Filter.Lift,
                                         "--pdf",
                                         file};
        // posix_spawn wants a null-terminated array of char*; these point into args, which stays
        // alive through the spawn.
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        pid_t child = -1;
        // Starts this same program's binary again. posix_spawn returns the error number itself
        // rather than setting errno.
        const int spawned = ::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), environ);
        bool ok = false;
        if (spawned != 0) {
            error = std::strerror(spawned);
        } else {
            int status = 0;
            const auto end = std::chrono::steady_clock::now() + CHILD_TIMEOUT;
            pid_t done = 0;
            // Polls every 20 ms without blocking until the child ends or the deadline passes: at
            // most about 6000 polls over 120 s.
            while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
                   std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // On timeout the child is killed and then reaped, so no zombie is left.
            if (done == 0) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                error = "mora --report: no answer";
            } else if (done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                error = "mora --report: exit status " +
                        std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
            } else {
                std::ifstream in(file, std::ios::binary);
                pdf.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                // Reading to the end sets eof, so either eof or good counts as a full read; an
                // empty file is still a failure.
                ok = in.good() || in.eof();
                if (!ok || pdf.empty()) {
                    ok = false;
                    error = Text::TrF("IDS_REPORT_ERR_WRITE", file.c_str(), "read");
                }
            }
        }
        ::unlink(file.c_str());
        ::rmdir(folder);
        return ok;
    }
};

} // namespace

// The caller passes .get() to SetPdfMaker, so the null of a windowless build reaches the monthly
// reports as is.
std::unique_ptr<IReportPdfMaker> MakeChildReportPdfMaker() {
#ifdef MORA_WITH_GUI
    return std::make_unique<CChildReportPdfMaker>();
#else
    return nullptr;
#endif
}
