#pragma once

#include <memory>

// mora --report KIND --from DATE --to DATE [--lift ID | --customer NAME] (--pdf FILE | --csv FILE)
// [--database FILE|URL] [--language CODE]: writes one report and returns the exit code (0
// written, 1 the database or the file failed, 2 bad arguments).
int RunReportCommand(int argc, char** argv);

class IReportPdfMaker;
// For the station without a display: the monthly reports' PDF is written by this program's
// --report command in a child process, which may make the QApplication the charts need. Null in
// a build without windows.
std::unique_ptr<IReportPdfMaker> MakeChildReportPdfMaker();
