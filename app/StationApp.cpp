/*
 * Runs the station without windows and owns the stop flag for the whole process.
 * InstallStopSignals turns SIGINT and SIGTERM into that flag, and StopRequested reads it; the
 * headless loop below polls it, and so does the windowed station's timer. RunHeadlessStation finds
 * an operator, loads the dictionary, starts the document with a child-process PDF maker, and then
 * drives the document's messages, idle work and alarm-list refresh until a stop.
 */
#include "StationApp.h"

#include "Dictionary.h"
#include "DictionaryStartup.h"
#include "HeadlessFrontEnd.h"
#include "MORADoc.h"
#include "RegistryValue.h"
#include "ReportCommand.h"
#include "Settings.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

// Atomic, so a write from the signal handler is seen by the loop thread.
std::atomic<bool> g_stop{false};

extern "C" void OnStopSignal(int) {
    g_stop.store(true);
}

} // namespace

void InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Writing to a closed pipe or socket then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() {
    return g_stop.load();
}

int RunHeadlessStation(const SStationOptions& options, const SStationHooks& hooks) {
    std::string op = options.operatorName;
    // Falls back to the stored last operator; with neither, it exits with 2, the same code as a
    // bad argument.
    if (op.empty()) {
        op = RegistryValueStr(MORA_SETTINGS_KEY, "LastOperator").Get();
    }
    if (op.empty()) {
        std::fprintf(stderr, "mora: no operator: give --operator NAME (no last operator is stored)\n");
        return 2;
    }

    CHeadlessFrontEnd frontEnd(op);
    CDictionary dictionary;
    if (!CDictionaryStartup::Run(dictionary, frontEnd)) {
        return 1;
    }

    CMORADoc doc(frontEnd);
    // The document gets only the raw pointer, which is null in a build without windows.
    const std::unique_ptr<IReportPdfMaker> pdfMaker = MakeChildReportPdfMaker();
    doc.MonthlyReports().SetPdfMaker(pdfMaker.get());
    if (!doc.Start()) {
        std::fprintf(stderr, "mora: the station could not start\n");
        return 1;
    }
    std::fprintf(stderr, "mora: station running as operator %s; stop with Ctrl+C\n", op.c_str());
    if (hooks.Started) {
        hooks.Started(doc);
    }

    const IClock& clock = CSystemClock::Instance();
    std::uint32_t lastRefresh = clock.Tick();
    bool close = false;
    while (!close && !StopRequested()) {
        const int wakeUps = frontEnd.WaitForWork(100, close);
        for (int i = 0; i < wakeUps; ++i) {
            doc.OnUserMessage();
        }
        doc.OnIdle();
        const std::uint32_t period = doc.AlarmList().RefreshTimerPeriodMs();
        // Unsigned subtraction copes with the tick wrapping: last 4294967000 and now 200 give 496.
        // A period of 0 switches the refresh off, and lastRefresh is kept current so that
        // switching it back on does not fire at once.
        if (period != 0 && clock.Tick() - lastRefresh >= period) {
            lastRefresh = clock.Tick();
            doc.AlarmList().OnRefreshTimer();
        } else if (period == 0) {
            lastRefresh = clock.Tick();
        }
        if (hooks.Pass) {
            hooks.Pass(doc);
        }
    }
    doc.Shutdown();
    return 0;
}
