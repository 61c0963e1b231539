#pragma once
// The report of one crash: a text file in the report folder, written whole
// under its final name in one step.
#include <string>
#include <vector>

#include "crash_handler/thread_stacks.h"
#include "platform/crash/crash_protocol.h"

namespace bm::crash {

// What readers of a report look for: its file's name ("crash-<time>-<pid>.txt"
// in the "reports" folder), the header line naming the crashed process, and the
// mark on the crashed thread's line.
inline constexpr const char* kReportFolder = "reports";
inline constexpr const char* kReportPrefix = "crash-";
inline constexpr const char* kReportSuffix = ".txt";
inline constexpr const char* kReportPidLabel = "pid: ";
inline constexpr const char* kCrashedThreadMark = " (crashed)";

// The header (signal, fault address or the signal's sender, crashing thread,
// the player's frame and start step), the crashing thread's stack and
// registers, every other thread's stack in the order given, then the memory
// maps. Each frame names the file its address lies in and the offset there,
// from the memory maps; a caller's address is inside its call (its return
// address less one), so the file's tools name the calling line.
std::string formatCrashReport(const CrashMessage& crash, const std::vector<ThreadStack>& threads,
                              const std::string& memoryMaps);

// Writes the report into the "reports" folder under database; the file's
// path, or "" when it could not be written.
std::string writeCrashReport(const std::string& database, const CrashMessage& crash, const std::string& text);

}  // namespace bm::crash
