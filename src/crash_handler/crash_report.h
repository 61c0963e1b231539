#pragma once
// The report of one crash: a text file in the report folder, written whole
// under its final name in one step.
#include <string>
#include <vector>

#include "crash_handler/thread_record.h"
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
// A frame line's name for the signal trampoline, and the mark of a caller
// found by the return address read at the stack pointer.
inline constexpr const char* kSignalFrameName = "<signal frame>";
inline constexpr const char* kReadFromStackMark = "  (return address read from the stack)";
// The mark of a frame in a file replaced on disk since it was mapped, in
// place of a name the new file would give wrongly.
inline constexpr const char* kFileReplacedMark = "  (not placed: its file was replaced on disk)";

// How much of the player beside its crashed thread a report holds.
enum class PlayerRead {
  kWhole,  // its other threads and its memory maps
  // The handler ended before it reached the other threads (a report written
  // ahead, for a handler that runs out of time).
  kOtherThreadsNotYet,
  // The player could not be found in /proc (mounted for a PID namespace
  // around the player's, where the player's numbers name other processes):
  // neither its other threads nor its maps could be read.
  kNotFoundInProc,
};

// The header (signal, fault address or the signal's sender, crashing thread,
// the player's frame and start step), the crashing thread's stack and
// registers, every other thread's stack in the order given, then the memory
// maps. Each frame names the file its address lies in and the offset there,
// from the memory maps; a caller's address is inside its call (its return
// address less one), so the file's tools name the calling line; the signal
// trampoline is named as the signal frame, at its own address; a frame in a
// file replaced on disk since it was mapped is marked not placed. A thread the
// handler did not read (or whose stack it did not walk) says so. Other threads
// or maps not read (read, other than kWhole) are said not read, and why, where
// they would be.
std::string formatCrashReport(const CrashMessage& crash, const std::vector<ThreadStack>& threads,
                              const std::string& memoryMaps, PlayerRead read = PlayerRead::kWhole);

// Where the crash's report goes: the "reports" folder under the database
// folder, and the report's path there.
struct ReportPlace {
  std::string database;
  std::string folder;
  std::string path;
};
ReportPlace crashReportPlace(const std::string& database, const CrashMessage& crash);

// Makes the report's folders and removes the temporaries a killed handler left there.
void prepareReportFolder(const ReportPlace& place);

// Writes the report's text whole under its path, replacing what is there in
// one step; false when it could not be written.
bool writeCrashReport(const std::string& path, const std::string& text);

}  // namespace bm::crash
