#pragma once

// mora --report KIND --from DATE --to DATE [--lift ID | --customer NAME] (--pdf FILE | --csv FILE)
// [--database FILE|URL] [--language CODE]: writes one report and returns the exit code (0
// written, 1 the database or the file failed, 2 bad arguments).
int RunReportCommand(int argc, char** argv);
