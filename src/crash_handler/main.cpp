// The crash handler program: started by the player beside it, it waits on
// the socket it was given. When the player crashes it copies the crashed
// thread's stack, walks it, stops the player's other threads and walks them,
// writes a report into the report folder, lets the player die and, when an
// https:// upload address was given, sends the report there.
#include <sys/socket.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "crash_handler/crash_report.h"
#include "crash_handler/deadline_report.h"
#include "crash_handler/module_map.h"
#include "crash_handler/proc_numbering.h"
#include "crash_handler/stack_copy.h"
#include "crash_handler/thread_stacks.h"
#include "crash_handler/unwind_address_space.h"
#include "platform/crash/crash_protocol.h"
#include "platform/https_request.h"

namespace {

using namespace bm::crash;

// The player waits half a minute for its report and is ended soon after.
constexpr unsigned kHandlerLimitSeconds = 40;

// Heads the maps in a report when they are those read at the player's start.
constexpr const char* kMapsAtStartNote =
    "(as read when the player started: it ended before they could be read at the crash)\n";

struct Arguments {
  int socket = -1;
  std::string database;
  std::string uploadUrl;
  pid_t pid = 0;
};

Arguments parseArguments(int argc, char** argv) {
  Arguments arguments;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    const auto valueOf = [&](const char* prefix) { return std::string(argument.substr(std::strlen(prefix))); };
    if (argument.starts_with(kSocketArgument)) arguments.socket = std::atoi(valueOf(kSocketArgument).c_str());
    else if (argument.starts_with(kDatabaseArgument)) arguments.database = valueOf(kDatabaseArgument);
    else if (argument.starts_with(kUrlArgument)) arguments.uploadUrl = valueOf(kUrlArgument);
    else if (argument.starts_with(kPidArgument)) arguments.pid = std::atoi(valueOf(kPidArgument).c_str());
  }
  return arguments;
}

// "" when the player is not found in /proc, or has ended.
std::string readMemoryMaps(const PlayerInProc& player) {
  if (player.procPid <= 0) return "";
  std::ifstream file(std::string(kProcRoot) + "/" + std::to_string(player.procPid) + "/maps");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void uploadReport(const std::string& address, const std::string& report) {
  bm::HttpsRequest request;
  request.method = "POST";
  request.url = address + (address.ends_with('/') ? "crashpad" : "/crashpad");
  request.body = report;
  request.contentType = "text/plain";
  bm::performHttpsRequest(request);
}

}  // namespace

int main(int argc, char** argv) {
  // The player's terminal may send its interrupts, stops and hang-up here
  // too; only the socket counts.
  for (const int signalNumber : {SIGINT, SIGQUIT, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) {
    std::signal(signalNumber, SIG_IGN);
  }
  const Arguments arguments = parseArguments(argc, argv);
  if (arguments.socket < 0 || arguments.database.empty() || arguments.pid <= 0) return 2;

  // Announced at once (the player takes the handler from then on), before
  // the slower reading of the player's maps below. The player's side gave
  // this process the ordinary priority before it started.
  HelloMessage hello;
  hello.handlerPid = static_cast<int32_t>(getpid());
  if (send(arguments.socket, &hello, sizeof hello, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof hello)) return 1;

  // Where /proc shows the player, found while it runs: /proc may number
  // another namespace's processes than the player's own.
  const PlayerInProc player = findPlayerInProc(kProcRoot, arguments.pid);
  const bool playerFound = player.procPid > 0;
  // The maps as they are once the player has started: should the player be
  // killed between the crash's stack copy and its maps, the files it had
  // mapped by then (the program and the libraries it is linked with) still
  // place the copied frames and hold their unwind tables and names.
  const std::string mapsAtStart = readMemoryMaps(player);
  StackCopy crashedStack = roomForStackCopy();
  CrashMessage crash;
  const ssize_t received = recv(arguments.socket, &crash, sizeof crash, 0);
  // The player ended without crashing: the socket closed.
  if (received != static_cast<ssize_t>(sizeof crash) || crash.magic != kCrashMagic || crash.pid != arguments.pid) {
    return 0;
  }
  // Before anything else, the crashed thread's stack, in one read; the maps
  // follow: a player killed from then on (by a user, a session logging out,
  // its own wait for the report over) still leaves that stack whole, for the
  // walk below needs nothing more of the player.
  copyStack(crashedStack, crash.pid, crash.registers[REG_RSP]);
  // However the walk goes, the handler lets the player go by the time the
  // player's own wait is over: its end detaches every thread it holds, and
  // what is on disk stays, at least the crash's header and registers.
  alarm(kHandlerLimitSeconds);
  const ReportPlace place = crashReportPlace(arguments.database, crash);
  ThreadStack crashed = crashedThreadAtFault(crash);
  const PlayerRead readSoFar = playerFound ? PlayerRead::kOtherThreadsNotYet : PlayerRead::kNotFoundInProc;
  armDeadlineReport(place, formatCrashReport(crash, {crashed}, "", readSoFar));
  // The maps next, which place every frame and tell which files hold the
  // code and unwind information the walk reads.
  std::string memoryMaps = readMemoryMaps(player);
  const bool mapsOfTheCrash = !memoryMaps.empty();
  if (!mapsOfTheCrash && playerFound) memoryMaps = kMapsAtStartNote + mapsAtStart;
  crashed.name = threadName(player.procPid, procTidOf(kProcRoot, player, crash.tid));
  armDeadlineReport(place, formatCrashReport(crash, {crashed}, memoryMaps, readSoFar));
  prepareReportFolder(place);
  std::vector<Mapping> mappings = parseMemoryMaps(memoryMaps);
  // The start's maps may not hold the crashed thread's stack: its copy is kept whole.
  if (mapsOfTheCrash) keepWithinItsMapping(crashedStack, mappings);
  UnwindAddressSpace space(crash.pid, std::move(mappings), std::move(crashedStack));

  // The crashed thread's stack goes on disk as soon as it is walked, before
  // any other thread is touched: a handler stopped after that (the session
  // ending, a kill) still leaves it. The whole report replaces it after.
  walkCrashedThread(crashed, crash, space);
  bool written = writeCrashReport(place.path, formatCrashReport(crash, {crashed}, memoryMaps, readSoFar));
  if (written) disarmDeadlineReport();
  std::vector<ThreadStack> threads{crashed};
  // A player not found in /proc has no thread the handler could tell by its
  // number there: none is stopped.
  if (playerFound) {
    for (ThreadStack& thread : readOtherThreads(player, crash.tid, space)) threads.push_back(std::move(thread));
  }
  const std::string report =
      formatCrashReport(crash, threads, memoryMaps, playerFound ? PlayerRead::kWhole : PlayerRead::kNotFoundInProc);
  written = writeCrashReport(place.path, report) || written;
  const char done = written ? 1 : 0;
  send(arguments.socket, &done, 1, MSG_NOSIGNAL);
  close(arguments.socket);
  alarm(0);
  if (written && bm::isHttpsAddress(arguments.uploadUrl)) uploadReport(arguments.uploadUrl, report);
  return 0;
}
