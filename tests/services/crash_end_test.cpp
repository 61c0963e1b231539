// How a process ends once it has crashed: whatever else happens while its
// report is under way (a request to quit, a call to exit, another fault, a
// second signal to the crashed thread), it ends by the first crash's signal,
// as soon as the report is done. And the report of a process that is the
// first of a PID namespace of its own, whose /proc numbers another's.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/crash/crash_client.h"
#include "support/case_names.h"
#include "support/pid_namespace.h"
#include "support/system_call_trap.h"
#include "support/crash_child.h"
#include "support/temp_folder.h"

namespace bm {
namespace {

// System calls as /proc names them for a thread that waits.
constexpr long kPoll = SYS_poll;
constexpr long kPause = SYS_pause;
constexpr long kNanosleep = SYS_nanosleep;
constexpr long kClockNanosleep = SYS_clock_nanosleep;

// What the child tells the test once its handler runs.
struct ChildThreads {
  pid_t handlerPid = 0;
  pid_t crashingTid = 0;
};

std::atomic<bool> g_quitAsked{false};

// What the window system's handler does with SIGTERM and SIGINT: it asks
// the main loop to quit, and the player then leaves main.
void askToQuit(int) { g_quitAsked = true; }

[[gnu::noinline]] void faultThroughNull() {
  volatile int* volatile target = nullptr;
  *target = 0x0BAD;
}

// What the child's main thread does while the crashed thread waits for its
// report: given the crashed thread's id, it may end the process, or try to.
// Set up, if at all, before the crash, as the player sets up its own.
struct WayOut {
  const char* what;
  void (*act)(pid_t crashingTid);
  void (*setUp)() = nullptr;
};

// The window system's quit on the signal, in place from the player's start.
template <int signalNumber>
void installQuit() {
  struct sigaction quit {};
  quit.sa_handler = askToQuit;
  sigemptyset(&quit.sa_mask);
  sigaction(signalNumber, &quit, nullptr);
}

void quitBy(int signalNumber) {
  // Sent to the process from its own main thread, it is taken (or dropped)
  // before kill returns: the quit is asked now or never.
  kill(getpid(), signalNumber);
  if (g_quitAsked) std::exit(0);
}

const WayOut kWaysOut[] = {
    {"SIGTERM asks the player to quit", [](pid_t) { quitBy(SIGTERM); }, installQuit<SIGTERM>},
    {"SIGINT asks the player to quit", [](pid_t) { quitBy(SIGINT); }, installQuit<SIGINT>},
    // What ignoring the requests to end really guards: at its default action
    // the signal ends the process at once, with no system call to trap.
    {"SIGTERM at its default action", [](pid_t) { kill(getpid(), SIGTERM); }},
    // Quit, a closed window and a return from main all end in exit, and its
    // static destruction.
    {"the library call exit", [](pid_t) { std::exit(0); }},
    {"the system call _exit", [](pid_t) { _exit(0); }},
    {"another thread executes an illegal instruction", [](pid_t) { __builtin_trap(); }},
    {"a second crash signal to the crashed thread",
     [](pid_t crashingTid) { syscall(SYS_tgkill, getpid(), crashingTid, SIGBUS); }},
};

void PrintTo(const WayOut& wayOut, std::ostream* out) { *out << wayOut.what; }

class CrashEnds : public ::testing::TestWithParam<WayOut> {};

bool isStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close != std::string::npos && text.compare(close, 4, ") T ") == 0;
}

// The handler is held stopped from before the crash, so the report is under
// way for as long as the test likes; the child's main thread takes its way
// out once the crashed thread waits for the report. The test lets the
// handler go once the main thread has ended the process or is seen waiting
// (in the crash handler, or back in its own pause).
TEST_P(CrashEnds, ByTheFirstCrashSignalOnceTheReportIsDone) {
  test::TempFolder userFolder;
  int notes[2];
  int go[2];
  ASSERT_EQ(pipe(notes), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(notes[0]);
    close(go[1]);
    if (GetParam().setUp) GetParam().setUp();
    test::startCrashHandlerInChild(userFolder.path());
    if (!crash::awaitHandler()) _exit(3);
    std::atomic<pid_t> crashingTid{0};
    std::thread crashing([&] {
      crashingTid = static_cast<pid_t>(gettid());
      char byte = 0;
      if (read(go[0], &byte, 1) != 1) _exit(6);
      faultThroughNull();
    });
    while (crashingTid.load() == 0) usleep(100);
    const ChildThreads threads{crash::handlerPid(), crashingTid.load()};
    if (write(notes[1], &threads, sizeof threads) != sizeof threads) _exit(5);
    while (test::systemCallOf(getpid(), crashingTid.load()) != kPoll) usleep(100);
    GetParam().act(crashingTid.load());
    for (;;) pause();
  }
  close(notes[1]);
  close(go[0]);
  ChildThreads threads;
  ASSERT_EQ(read(notes[0], &threads, sizeof threads), static_cast<ssize_t>(sizeof threads));
  close(notes[0]);
  ASSERT_EQ(kill(threads.handlerPid, SIGSTOP), 0);
  while (!isStopped(threads.handlerPid)) usleep(100);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);

  int status = 0;
  pid_t ended = 0;
  for (;;) {
    ended = waitpid(child, &status, WNOHANG);
    const long mainCall = test::systemCallOf(child, child);
    if (ended != 0 || mainCall == kPause || mainCall == kNanosleep || mainCall == kClockNanosleep) break;
    usleep(1000);
  }
  const bool endedWhileReportUnderWay = ended == child;
  kill(threads.handlerPid, SIGCONT);
  const auto released = std::chrono::steady_clock::now();
  for (int waited = 0; ended == 0 && waited < 60000; waited += 10) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) usleep(10000);
  }
  const auto endedAfter = std::chrono::steady_clock::now() - released;
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_NE(ended, 0) << "the child still ran a minute after its report";
  EXPECT_FALSE(endedWhileReportUnderWay) << "ended with its report under way";
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV) << strsignal(WTERMSIG(status));
  // Promptly: well inside the half minute a crashed thread would wait for a report.
  EXPECT_LT(endedAfter, std::chrono::seconds(15));
  EXPECT_TRUE(test::waitForProcessToEnd(threads.handlerPid, 60000)) << "the handler did not end";
  const std::vector<std::filesystem::path> reports = test::filesUnder(userFolder / "crashpad");
  ASSERT_EQ(reports.size(), 1u);
  const std::string report = test::readWholeFile(reports[0]);
  EXPECT_NE(test::firstThreadBlock(report).find("faultThroughNull"), std::string::npos) << report.substr(0, 3000);
}

INSTANTIATE_TEST_SUITE_P(WaysOut, CrashEnds, ::testing::ValuesIn(kWaysOut), test::CaseNamedByWhat{});

// A player that is the first process of a PID namespace of its own (a
// container started without an init): the kernel drops a signal at its
// default action that such a process sends itself, so the crash's own signal
// does not end it; it must end all the same, by a fault the kernel forces,
// and never play on after its report.
struct SentCrash {
  const char* what;
  void (*crash)();
  int endsBy;
};

const SentCrash kSentCrashes[] = {
    {"SIGSEGV sent to itself", [] { kill(getpid(), SIGSEGV); }, SIGSEGV},
    // No fault raises SIGABRT: a null write ends it.
    {"SIGABRT sent to itself", [] { kill(getpid(), SIGABRT); }, SIGSEGV},
    {"abort", [] { std::abort(); }, SIGSEGV},
};

void PrintTo(const SentCrash& crash, std::ostream* out) { *out << crash.what; }

class APlayerThatIsPid1 : public ::testing::TestWithParam<SentCrash> {};

// How the namespace's first process ended: 100 + the signal that ended it,
// its own exit status below that.
constexpr int kEndedBySignal = 100;
constexpr int kNoNamespace = 90;
constexpr int kStillRunning = 91;

// Runs play as the first process of a new PID namespace, which keeps the
// /proc of the namespace around it (as a container started without a /proc of
// its own does): /proc there numbers the processes of the outer namespace.
// A player that outlives its crash plays on; one still running after a
// minute, far beyond a report's time, never ends.
int endOfPid1Player(const std::function<void()>& play) {
  const test::NamespaceRun run = test::runAsFirstProcessOfANewPidNamespace([&] {
    play();
    for (;;) pause();
    return 0;
  });
  if (run.unavailable) return kNoNamespace;
  if (!run.ended) return kStillRunning;
  return run.signal != 0 ? kEndedBySignal + run.signal : run.exitCode;
}

// This test program as the report names it: its path in the maps, its
// name on its main thread.
std::string ownProgramPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }
std::string ownProgramName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST_P(APlayerThatIsPid1, EndsByAFaultOnceItsReportIsDone) {
  if (geteuid() != 0) GTEST_SKIP() << "a PID namespace takes the right to make one";
  test::TempFolder userFolder;
  const int ended = endOfPid1Player([&] {
    test::startCrashHandlerInChild(userFolder.path());
    if (!crash::awaitHandler()) _exit(3);
    GetParam().crash();
  });
  if (ended == kNoNamespace) GTEST_SKIP() << "no PID namespace could be made";
  ASSERT_NE(ended, kStillRunning) << "the player still ran a minute after its crash";
  ASSERT_GT(ended, kEndedBySignal) << "the player ended with exit status " << ended;
  EXPECT_EQ(ended - kEndedBySignal, GetParam().endsBy) << strsignal(ended - kEndedBySignal);
  const std::vector<std::filesystem::path> reports = test::filesUnder(userFolder / "crashpad");
  ASSERT_EQ(reports.size(), 1u) << "the crash left no report";
  // The report is the player's, though /proc gives the number 1 to the
  // machine's first process: the signal came to its only thread, and its
  // maps hold this program.
  const std::string report = test::readWholeFile(reports[0]);
  EXPECT_EQ(test::lineHolding(report, "(crashed)"), "thread 1 \"" + ownProgramName() + "\" (crashed)")
      << report.substr(0, 3000);
  EXPECT_NE(report.find(ownProgramPath(), report.find("\nmemory maps:\n")), std::string::npos)
      << report.substr(0, 3000);
}

INSTANTIATE_TEST_SUITE_P(SentCrashes, APlayerThatIsPid1, ::testing::ValuesIn(kSentCrashes), test::CaseNamedByWhat{});

// The threads a namespace's first process starts beside its main thread, and
// what it tells the test of them: each by its number in its namespace.
constexpr int kPid1IdleThreads = 3;
constexpr const char* kPid1IdleName = "pid1 idle";
constexpr const char* kPid1CrashingName = "pid1 crashing";
struct Pid1Threads {
  pid_t crashing = 0;
  pid_t idle[kPid1IdleThreads] = {};
};

int threadCountOfThisProcess() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) count += entry.exists() ? 1 : 0;
  return count;
}

// How a first process of its namespace with several threads crashed: how it
// ended, as endOfPid1Player tells it, the threads it told of, and its report
// ("" unless it left exactly one).
struct Pid1Crash {
  int ended = 0;
  bool threadsTold = false;
  Pid1Threads threads;
  std::string report;
};

// The player starts its threads once the handler runs; its crashing thread
// tells the test of them all, then faults.
Pid1Crash crashAsPid1WithThreads(bool withoutProcessDescriptors) {
  test::TempFolder userFolder;
  Pid1Crash result;
  int notes[2];
  if (pipe(notes) != 0) return result;
  result.ended = endOfPid1Player([&] {
    close(notes[0]);
    // As on a kernel older than the call, or under a container's filter that has not heard of it.
    if (withoutProcessDescriptors && !test::refuseSystemCalls({SYS_pidfd_open}, ENOSYS)) _exit(kNoNamespace);
    test::startCrashHandlerInChild(userFolder.path());
    if (!crash::awaitHandler()) _exit(3);
    // The thread that awaited the handler's announcement may still be ending.
    while (threadCountOfThisProcess() != 1) usleep(100);
    static Pid1Threads threads;
    static std::atomic<int> idleStarted{0};
    for (int index = 0; index < kPid1IdleThreads; ++index) {
      std::thread([index] {
        pthread_setname_np(pthread_self(), kPid1IdleName);
        threads.idle[index] = static_cast<pid_t>(gettid());
        ++idleStarted;
        for (;;) pause();
      }).detach();
    }
    std::thread([&] {
      pthread_setname_np(pthread_self(), kPid1CrashingName);
      while (idleStarted.load() != kPid1IdleThreads) usleep(100);
      threads.crashing = static_cast<pid_t>(gettid());
      if (write(notes[1], &threads, sizeof threads) != sizeof threads) _exit(5);
      faultThroughNull();
    }).detach();
  });
  close(notes[1]);
  result.threadsTold = read(notes[0], &result.threads, sizeof result.threads) ==
                       static_cast<ssize_t>(sizeof result.threads);
  close(notes[0]);
  const std::vector<std::filesystem::path> reports = test::filesUnder(userFolder / "crashpad");
  if (reports.size() == 1) result.report = test::readWholeFile(reports[0]);
  return result;
}

// The thread blocks of a report, "<tid> <name>" each, in the report's order.
std::vector<std::string> threadBlocksOf(const std::string& report) {
  std::vector<std::string> threads;
  const size_t end = report.find("\nmemory maps:");
  for (size_t at = report.find("\nthread "); at < end; at = report.find("\nthread ", at + 1)) {
    const std::string line = report.substr(at + 1, report.find('\n', at + 1) - at - 1);
    const size_t nameStart = line.find('"');
    const size_t nameEnd = line.find('"', nameStart + 1);
    if (nameStart == std::string::npos || nameEnd == std::string::npos) continue;
    threads.push_back(line.substr(7, nameStart - 8) + " " + line.substr(nameStart + 1, nameEnd - nameStart - 1));
  }
  return threads;
}

// A player of several threads that is the first process of its namespace:
// /proc numbers the processes of the outer one, where its own numbers name
// the machine's init and its neighbours. Its report has its own threads, by
// the numbers the player gives them, and nothing of any other process.
TEST(APlayerThatIsPid1UnderTheOuterProc, HasAReportOfItsOwnThreadsAndMaps) {
  if (geteuid() != 0) GTEST_SKIP() << "a PID namespace takes the right to make one";
  const Pid1Crash crashed = crashAsPid1WithThreads(false);
  if (crashed.ended == kNoNamespace) GTEST_SKIP() << "no PID namespace could be made";
  ASSERT_TRUE(crashed.threadsTold) << "the player ended with " << crashed.ended << " before its threads ran";
  ASSERT_GT(crashed.ended, kEndedBySignal) << "the player ended with exit status " << crashed.ended;
  EXPECT_EQ(crashed.ended - kEndedBySignal, SIGSEGV) << strsignal(crashed.ended - kEndedBySignal);
  const std::string& report = crashed.report;
  ASSERT_FALSE(report.empty()) << "the crash left no report, or more than one";

  // The crashed thread by its name, from the faulting instruction in this program.
  const std::string crashedBlock = test::firstThreadBlock(report);
  EXPECT_EQ(test::lineHolding(crashedBlock, "thread "),
            "thread " + std::to_string(crashed.threads.crashing) + " \"" + kPid1CrashingName + "\" (crashed)")
      << report.substr(0, 3000);
  const std::string fault = test::lineHolding(crashedBlock, "  #0 ");
  EXPECT_NE(fault.find(std::filesystem::path(ownProgramPath()).filename().string() + " + "), std::string::npos)
      << report.substr(0, 3000);
  EXPECT_NE(fault.find("faultThroughNull"), std::string::npos) << report.substr(0, 3000);
  // Every thread of the player, each stopped and read, and no other.
  std::vector<std::string> expected = {"1 " + ownProgramName(),
                                       std::to_string(crashed.threads.crashing) + " " + kPid1CrashingName};
  for (const pid_t idle : crashed.threads.idle) expected.push_back(std::to_string(idle) + " " + kPid1IdleName);
  std::vector<std::string> reported = threadBlocksOf(report);
  std::ranges::sort(expected);
  std::ranges::sort(reported);
  EXPECT_EQ(reported, expected) << report.substr(0, 3000);
  EXPECT_EQ(report.find("not read"), std::string::npos) << report.substr(0, 3000);
  // The player's maps.
  EXPECT_NE(report.find(ownProgramPath(), report.find("\nmemory maps:\n")), std::string::npos)
      << report.substr(0, 3000);
}

// Where the handler cannot tell which process of /proc is the player (no
// process descriptor names it there), it reads and stops nothing by a number
// that may be another process's: the report has the crashed thread, walked
// from its copied stack, and says what it could not read.
TEST(APlayerThatIsPid1UnderTheOuterProc, NotFoundThereHasAReportSayingWhatWasNotRead) {
  if (geteuid() != 0) GTEST_SKIP() << "a PID namespace takes the right to make one";
  const Pid1Crash crashed = crashAsPid1WithThreads(true);
  if (crashed.ended == kNoNamespace) GTEST_SKIP() << "no PID namespace or system call filter could be made";
  ASSERT_TRUE(crashed.threadsTold) << "the player ended with " << crashed.ended << " before its threads ran";
  ASSERT_GT(crashed.ended, kEndedBySignal) << "the player ended with exit status " << crashed.ended;
  EXPECT_EQ(crashed.ended - kEndedBySignal, SIGSEGV) << strsignal(crashed.ended - kEndedBySignal);
  const std::string& report = crashed.report;
  ASSERT_FALSE(report.empty()) << "the crash left no report, or more than one";

  // The crashed thread alone, by its own number; its name is not known.
  EXPECT_EQ(threadBlocksOf(report), std::vector<std::string>{std::to_string(crashed.threads.crashing) + " "})
      << report.substr(0, 3000);
  EXPECT_NE(test::lineHolding(report, "(crashed)").find("thread " + std::to_string(crashed.threads.crashing) + " "),
            std::string::npos)
      << report.substr(0, 3000);
  EXPECT_NE(report.find("\nother threads: not read (the player could not be found in /proc"), std::string::npos)
      << report.substr(0, 3000);
  EXPECT_NE(report.find("\nmemory maps: not read (the player could not be found in /proc"), std::string::npos)
      << report.substr(0, 3000);
}

}  // namespace
}  // namespace bm
