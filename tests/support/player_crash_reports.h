#pragma once
// The crash reports of a player run as a child process, as the real-window
// plays read them. The player's crash handler (a process of its own, started
// by the player) writes one text file a crash into the "reports" folder of
// the player's report folder. A run's reports are those naming its process
// id, written since the run began: never simply the newest file, which may be
// an earlier run's. And a report is looked for only once that player's
// handler has ended, since it may still be writing one after the player died
// (a run killed while its handler wrote).
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace bm::test {

struct PlayerCrashReport {
  std::filesystem::path file;
  pid_t pid = 0;
  // The lines before the first blank one: the signal, the fault's address, the crashed thread, what the
  // player was doing.
  std::string header;
  // The crashed thread's block, whole: its name line and every frame; empty when the report marks none.
  std::string crashedThread;
};

// Reads a report's text; pid 0 when it names none.
PlayerCrashReport parseCrashReport(const std::string& text);

// The reports in reportFolder (its "reports" folder) naming pid, last written at or after since, oldest first.
std::vector<PlayerCrashReport> findCrashReports(const std::filesystem::path& reportFolder, pid_t pid,
                                                std::filesystem::file_time_type since);

// Waits up to the limit for every crash handler started for the player pid to end; gives whether none runs
// by then. The handler is found by its program's name and the player's id on its command line.
bool waitForCrashHandlerOf(pid_t pid, int limitMs);

// A report's header and crashed thread for a failure's message, each line indented.
std::string describeCrashReport(const PlayerCrashReport& report);

}  // namespace bm::test
