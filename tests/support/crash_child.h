#pragma once
// A forked child that starts the crash handler as the player does and then
// crashes on purpose, and the reading of the report it leaves.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bm {
class CrashHandlerManagerCrashpad;
}

namespace bm::test {

// In a forked child: starts the crash handler manager with the handler
// program beside the player and the reports under the user folder.
CrashHandlerManagerCrashpad* startCrashHandlerInChild(const std::string& userFolder);

// The regular files under the folder, at any depth.
std::vector<std::filesystem::path> filesUnder(const std::string& folder);
std::string readWholeFile(const std::filesystem::path& path);

// The first thread block of a report, up to the blank line that ends it.
std::string firstThreadBlock(const std::string& report);
// The line of the text that holds what; "" when none does.
std::string lineHolding(const std::string& text, const std::string& what);

// A child that crashed on purpose once its handler ran: how it ended and the
// report it left ("" unless it left exactly one).
struct ChildCrash {
  int status = 0;
  std::string report;
};

// Forks a child that starts the handler and runs crash; whileChildRuns runs
// in the test meanwhile, given the child's process id.
ChildCrash crashInChild(const std::function<void()>& crash,
                        const std::function<void(pid_t child)>& whileChildRuns = {});

// The system call the thread is in ("-1" or a number, as /proc tells it);
// -2 when it cannot be read.
long systemCallOf(pid_t pid, pid_t tid);

// For a process that is no child of the test (the handler): its end as /proc
// shows it, waited for up to the limit. Gives whether it ended.
bool waitForProcessToEnd(pid_t pid, int limitMs);

}  // namespace bm::test
