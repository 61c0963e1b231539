#pragma once
// The report a handler leaves when its time runs out before it wrote one (a
// walk stuck on a file that does not answer, a handler starved of the
// processor): the text it has so far, prepared in memory as the crash is
// read, is written by the handler's SIGALRM action, which then ends the
// handler. The action makes only async-signal-safe calls.
#include <string>

#include "crash_handler/crash_report.h"

namespace bm::crash {

// How the handler ends when its time ran out.
inline constexpr int kDeadlineExitStatus = 3;

// Installs the SIGALRM action (the first time) and makes text the report it
// writes at place.path, its folders made first if missing. A report already
// there stays as it is. Replaces the text armed before.
void armDeadlineReport(const ReportPlace& place, const std::string& text);

// The report is on disk: SIGALRM ends the handler and writes nothing.
void disarmDeadlineReport();

}  // namespace bm::crash
