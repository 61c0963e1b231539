// Crash reports written by the handler program for a child process that
// crashes on purpose, and a player that starts without the handler.
#include "services/crash_handler_manager.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "platform/crash/crash_client.h"
#include "platform/crash/crash_context.h"
#include "platform/crash/crash_protocol.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "support/case_names.h"
#include "support/crash_child.h"
#include "support/returns_while_blocked.h"
#include "support/temp_folder.h"
#include "support/traced_handler.h"

namespace bm {
namespace {

using test::ChildCrash;
using test::crashInChild;
using test::filesUnder;
using test::firstThreadBlock;
using test::lineHolding;
using test::systemCallOf;
using test::waitForProcessToEnd;

TEST(CrashHandler, CrashNowLeavesExactlyOneReportWithTheCrashingThreadsStack) {
  test::TempFolder userFolder;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CrashHandlerManagerCrashpad* manager = test::startCrashHandlerInChild(userFolder.path());
    if (!crash::awaitHandler()) _exit(3);
    // A second thread, whose stack the report shows too.
    std::thread idle([] { pause(); });
    idle.detach();
    // What the main loop and the start's deferred work note as the player runs.
    crash::noteFrame(57);
    crash::noteStartWork("step 14 of 31, \"menu world: pause_menu\", running");
    manager->crashNow();
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  const std::vector<std::filesystem::path> reports = filesUnder(userFolder / "crashpad");
  ASSERT_EQ(reports.size(), 1u);
  const std::string report = test::readWholeFile(reports[0]);
  EXPECT_NE(report.find("signal: 11 (SIGSEGV)"), std::string::npos) << report;
  EXPECT_NE(report.find("\nframe: 57\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nstart work: step 14 of 31, \"menu world: pause_menu\", running\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("rip 0x"), std::string::npos);
  EXPECT_NE(report.find("memory maps:"), std::string::npos);
  // The crashing thread's stack comes first and names the function that crashed.
  const std::string crashedStack = firstThreadBlock(report);
  EXPECT_NE(lineHolding(crashedStack, "thread ").find("(crashed)"), std::string::npos) << report;
  const std::string crashFrame = lineHolding(crashedStack, "  bm::CrashHandlerManagerCrashpad::crashNow() + ");
  ASSERT_FALSE(crashFrame.empty()) << report;
  // Its frame names the file the function is in (this test program, loaded
  // where the child's fork left it) and the offset there that the file's own
  // tools read: the address less the file's load address.
  Dl_info program{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&firstThreadBlock), &program), 0);
  unsigned long long address = 0;
  char module[256] = {};
  unsigned long long offset = 0;
  ASSERT_EQ(std::sscanf(crashFrame.c_str(), "  #%*d 0x%llx %255s + 0x%llx", &address, module, &offset), 3)
      << crashFrame;
  EXPECT_EQ(std::string(module), std::filesystem::path(program.dli_fname).filename().string()) << crashFrame;
  EXPECT_EQ(address - offset, reinterpret_cast<uintptr_t>(program.dli_fbase)) << crashFrame;
  // Every thread of the process is in the report.
  size_t threads = 0;
  for (size_t at = report.find("\nthread "); at != std::string::npos; at = report.find("\nthread ", at + 1)) ++threads;
  EXPECT_GE(threads, 2u);
}

// Never equal to a depth reached, but the compiler cannot know: the recursion
// below is neither removed nor turned into a loop.
volatile int g_neverReachedDepth = -1;

int overflowStack(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == g_neverReachedDepth) return 0;
  return overflowStack(depth + 1) + frame[0];
}

// A thread whose stack overflows, however it was started: one of the
// player's own, those of the libraries it uses (FFmpeg's decoders, Mesa's
// rasterizers, SDL's, the C++ runtime's), one already running before the
// handler is set up and one whose overflow comes as it ends. Each names
// itself "overflowing" and overflows its stack once its go is given.
struct OverflowingThread {
  const char* what;
  // Starts the thread, which waits for go before it overflows; false when it could not be started.
  bool (*start)(std::atomic<bool>* go);
  bool startsBeforeTheHandler;
};

void overflowOnceGiven(std::atomic<bool>* go) {
  pthread_setname_np(pthread_self(), "overflowing");
  while (!go->load()) usleep(1000);
  overflowStack(0);
}

bool startWithCreateThread(std::atomic<bool>* go) {
  // The handle dropped unjoined detaches the thread.
  return createThread(
      256 * 1024, [](void* argument) { overflowOnceGiven(static_cast<std::atomic<bool>*>(argument)); }, go,
      "overflowing").valid();
}

bool startDetachedWithPthreadCreate(void* (*routine)(void*), std::atomic<bool>* go) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread{};
  const int result = pthread_create(&thread, &attributes, routine, go);
  pthread_attr_destroy(&attributes);
  return result == 0 && pthread_detach(thread) == 0;
}

bool startWithPthreadCreate(std::atomic<bool>* go) {
  return startDetachedWithPthreadCreate(
      [](void* argument) -> void* {
        overflowOnceGiven(static_cast<std::atomic<bool>*>(argument));
        return nullptr;
      },
      go);
}

bool startWithStdThread(std::atomic<bool>* go) {
  std::thread([go] { overflowOnceGiven(go); }).detach();
  return true;
}

bool startWithSdl(std::atomic<bool>* go) {
  SDL_Thread* thread = SDL_CreateThread(
      [](void* argument) {
        overflowOnceGiven(static_cast<std::atomic<bool>*>(argument));
        return 0;
      },
      "overflowing", go);
  if (thread == nullptr) return false;
  SDL_DetachThread(thread);
  return true;
}

// The thread's own code has ended: the overflow is in a destructor of one of
// its pthread keys, which the C library runs as the thread ends (as SDL's,
// PulseAudio's and Mesa's run), after the C++ thread_local destructors.
bool startWithOverflowInAKeyDestructor(std::atomic<bool>* go) {
  static pthread_key_t key;
  static const bool keyMade = pthread_key_create(&key, [](void*) { overflowStack(0); }) == 0;
  if (!keyMade) return false;
  return startDetachedWithPthreadCreate(
      [](void* argument) -> void* {
        auto* givenGo = static_cast<std::atomic<bool>*>(argument);
        pthread_setname_np(pthread_self(), "overflowing");
        while (!givenGo->load()) usleep(1000);
        pthread_setspecific(key, givenGo);
        return nullptr;
      },
      go);
}

const OverflowingThread kOverflowingThreads[] = {
    {"started by createThread", startWithCreateThread, false},
    {"started by pthread_create", startWithPthreadCreate, false},
    {"started by std::thread", startWithStdThread, false},
    {"started by SDL", startWithSdl, false},
    {"started before the handler", startWithPthreadCreate, true},
    {"overflowing in a key destructor as it ends", startWithOverflowInAKeyDestructor, false},
};

void PrintTo(const OverflowingThread& thread, std::ostream* out) { *out << thread.what; }

class AnOverflowInAThread : public ::testing::TestWithParam<OverflowingThread> {};

TEST_P(AnOverflowInAThread, LeavesAReportWhoseCrashedBlockIsThatThreadsFromTheFault) {
  const OverflowingThread& how = GetParam();
  test::TempFolder userFolder;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static std::atomic<bool> go{false};
    if (how.startsBeforeTheHandler && !how.start(&go)) _exit(5);
    test::startCrashHandlerInChild(userFolder.path());
    if (!crash::awaitHandler()) _exit(3);
    if (!how.startsBeforeTheHandler && !how.start(&go)) _exit(5);
    go = true;
    for (;;) pause();
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  const std::vector<std::filesystem::path> reports = filesUnder(userFolder / "crashpad");
  ASSERT_EQ(reports.size(), 1u) << "the overflow left no report";
  const std::string report = test::readWholeFile(reports[0]);
  EXPECT_NE(report.find("signal: 11 (SIGSEGV)"), std::string::npos) << report.substr(0, 2000);
  // The overflowing thread's stack comes first, before the main thread's.
  const std::string crashedStack = firstThreadBlock(report);
  EXPECT_NE(lineHolding(crashedStack, "thread ").find("\"overflowing\" (crashed)"), std::string::npos)
      << report.substr(0, 2000);
  // The block begins at the faulting instruction, in the overflowing function.
  EXPECT_NE(lineHolding(crashedStack, "#0 ").find("overflowStack"), std::string::npos) << report.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(ThreadStarts, AnOverflowInAThread, ::testing::ValuesIn(kOverflowingThreads),
                         test::CaseNamedByWhat{});

[[gnu::noinline]] void writeThroughNull() {
  volatile int* volatile target = nullptr;
  *target = 0x0BAD;
}

[[gnu::noinline]] void writeThroughNullAgain() {
  volatile int* volatile target = nullptr;
  *target = 0x0BAD;
}

// What the crashing child tells the test through a pipe.
struct ChildCrashNote {
  pid_t handlerPid = 0;
  pid_t crashingTid = 0;
};

// A crashing child that tells the test its handler and its crashing thread,
// then waits for the test's word to crash: the test first holds the handler
// (and whatever else) where it wants.
struct HeldCrash {
  pid_t child = -1;
  ChildCrashNote note;
  int go = -1;          // written to let the thread crash
  bool ended = false;   // the child's end collected by the test

  HeldCrash() = default;
  HeldCrash(const HeldCrash&) = delete;
  HeldCrash& operator=(const HeldCrash&) = delete;
  // A test stopped by a failed assertion ends the child (its handler then
  // ends too) rather than leave it, and the test, waiting.
  ~HeldCrash() {
    if (go >= 0) close(go);
    if (child <= 0 || ended) return;
    kill(child, SIGKILL);
    // A thread the test traces is the test's to collect before the child's end is told.
    int status = 0;
    for (pid_t collected = 0; collected != child;) {
      collected = waitpid(-1, &status, __WALL);
      if (collected < 0 && errno != EINTR) break;
    }
  }

  void crash() {
    if (write(go, "g", 1) != 1) ADD_FAILURE() << "the child is gone";
    close(go);
    go = -1;
  }
};

// otherThreads: started before the crashing one, each waiting for ever.
void forkHeldCrash(HeldCrash& held, const std::string& userFolder, int otherThreads) {
  int notes[2];
  int go[2];
  if (pipe(notes) != 0 || pipe(go) != 0) return;
  held.child = fork();
  if (held.child == 0) {
    close(notes[0]);
    close(go[1]);
    test::startCrashHandlerInChild(userFolder);
    if (!crash::awaitHandler()) _exit(3);
    for (int index = 0; index < otherThreads; ++index) std::thread([] { pause(); }).detach();
    std::thread crashing([&] {
      ChildCrashNote note{crash::handlerPid(), static_cast<pid_t>(gettid())};
      if (write(notes[1], &note, sizeof note) != sizeof note) _exit(5);
      char byte = 0;
      if (read(go[0], &byte, 1) != 1) _exit(6);
      // Destroyed should the call throw: this frame's unwind information
      // names a personality routine, as most C++ functions' does.
      const std::string keptAcrossTheCall(64, 'k');
      writeThroughNull();
      if (keptAcrossTheCall.empty()) _exit(7);
    });
    crashing.join();
    _exit(4);
  }
  close(notes[1]);
  close(go[0]);
  held.go = go[1];
  if (held.child < 0 || read(notes[0], &held.note, sizeof held.note) != static_cast<ssize_t>(sizeof held.note)) {
    held.note = {};
  }
  close(notes[0]);
}

// A held crash whose handler the test traces from before the crash: the test
// is a child subreaper, so the handler is its own child. Members end in the
// reverse order: the handler let go, the child killed, the handler collected,
// the folder removed.
struct TracedHandlerCrash {
  test::TempFolder userFolder;
  test::HandlerSubreaper subreaper;
  HeldCrash held;
  std::optional<test::TracedProcess> handler;

  // Forks the child with its other threads and holds its handler, ready to crash.
  void start(int otherThreads) {
    ASSERT_TRUE(subreaper.active()) << strerror(errno);
    forkHeldCrash(held, userFolder.path(), otherThreads);
    ASSERT_GT(held.child, 0);
    ASSERT_GT(held.note.handlerPid, 0);
    subreaper.collect(held.note.handlerPid);
    handler.emplace(held.note.handlerPid);
    ASSERT_TRUE(handler->held()) << strerror(errno);
  }
};

// A player killed soon after a crash (by a user, a session logging out, a
// play) keeps the crashed thread's stack. The handler's first act is a copy
// of that stack; from then on the walk reads the copy and the files on disk,
// nothing of the player, and the files are placed by the maps of the crash
// or, once the player is gone, by those read at its start. Here the player
// is killed, and reaped, the moment the copy's system call ends. The child
// has many threads, and the crashing one is the last the system lists.
TEST(CrashHandler, APlayerKilledOnceItsCrashedStackIsCopiedKeepsThatWholeStack) {
  TracedHandlerCrash crash;
  ASSERT_NO_FATAL_FAILURE(crash.start(24));
  HeldCrash& held = crash.held;
  test::TracedProcess& handler = *crash.handler;
  const test::TempFolder& userFolder = crash.userFolder;
  test::HandlerSubreaper& subreaper = crash.subreaper;
  held.crash();

  const std::string mapsPath = "/proc/" + std::to_string(held.child) + "/maps";
  bool mapsOpenedFirst = false;
  const bool copied = handler.runUntilSystemCallExit([&](const test::SystemCallExit& call) {
    // The handler reads the maps at the player's start too, maybe only now: the crash is the message's arrival.
    if (call.number == SYS_recvfrom && call.result > 0) mapsOpenedFirst = false;
    if (call.number == SYS_openat && handler.readString(call.arguments[1]) == mapsPath) mapsOpenedFirst = true;
    return call.number == SYS_process_vm_readv && call.result > 0;
  });
  ASSERT_TRUE(copied) << "the handler ended before it copied the stack";
  EXPECT_FALSE(mapsOpenedFirst) << "the handler read the crash's maps before it copied the stack";
  ASSERT_EQ(kill(held.child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(held.child, &status, 0), held.child);
  held.ended = true;
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  handler.release();
  ASSERT_TRUE(subreaper.awaitEnd()) << "the handler is no child of the test";

  const std::vector<std::filesystem::path> reports = filesUnder(userFolder / "crashpad");
  ASSERT_EQ(reports.size(), 1u) << "the crash left no report";
  const std::string report = test::readWholeFile(reports[0]);
  const std::string crashedStack = firstThreadBlock(report);
  EXPECT_NE(lineHolding(crashedStack, "thread ").find(std::to_string(held.note.crashingTid) + " "), std::string::npos)
      << report.substr(0, 3000);
  // From the faulting function to the thread's start in the standard library, named.
  EXPECT_NE(lineHolding(crashedStack, "  #0 ").find("writeThroughNull() + "), std::string::npos)
      << report.substr(0, 3000);
  EXPECT_NE(crashedStack.find("std::thread::_State_impl<"), std::string::npos) << report.substr(0, 3000);
  EXPECT_NE(report.find("\nmemory maps:\n(as read when the player started: "), std::string::npos)
      << "the player was gone before its maps could be read, yet the report does not say whose maps it has";
}

// Two threads meeting the same broken state fault one after the other: the
// second waits while the first is reported (it no longer ends the process at
// once, by the same signal, with the walk of its threads cut short), and the
// report is the first's, whole.
TEST(CrashHandler, ASecondThreadFaultingWhileTheFirstIsReportedWaitsForThatReport) {
  const ChildCrash crashed = crashInChild([] {
    std::atomic<pid_t> firstTid{0};
    std::thread second([&] {
      // Faults once the first thread waits in its crash handler for the report.
      constexpr long kPoll = 7;
      while (firstTid.load() == 0 || systemCallOf(getpid(), firstTid.load()) != kPoll) usleep(100);
      writeThroughNullAgain();
    });
    std::thread first([&] {
      firstTid = static_cast<pid_t>(gettid());
      writeThroughNull();
    });
    first.join();
    second.join();
  });
  ASSERT_TRUE(WIFSIGNALED(crashed.status)) << "status " << crashed.status;
  EXPECT_EQ(WTERMSIG(crashed.status), SIGSEGV) << strsignal(WTERMSIG(crashed.status));
  const std::string& report = crashed.report;
  ASSERT_FALSE(report.empty()) << "not exactly one report";
  EXPECT_NE(report.find("signal: 11 (SIGSEGV)"), std::string::npos) << report.substr(0, 3000);
  EXPECT_NE(firstThreadBlock(report).find("writeThroughNull"), std::string::npos) << report.substr(0, 3000);
  EXPECT_EQ(report.find("  not read: "), std::string::npos) << report.substr(0, 3000);
  EXPECT_EQ(report.find("other threads: not read"), std::string::npos) << report.substr(0, 3000);
  // The second thread waits in its crash handler: below the handler's
  // frames, the signal frame at its own address, then the instruction that
  // faulted.
  const std::string signalFrame = lineHolding(report, "  <signal frame>");
  ASSERT_FALSE(signalFrame.empty()) << report.substr(0, 5000);
  EXPECT_TRUE(signalFrame.ends_with("  <signal frame>")) << signalFrame;
  const size_t interrupted = report.find(signalFrame) + signalFrame.size() + 1;
  EXPECT_NE(report.substr(interrupted, report.find('\n', interrupted) - interrupted).find("writeThroughNullAgain() + "),
            std::string::npos)
      << report.substr(0, 5000);
}

// However long the report takes, the player ends: its crashed thread waits
// half a minute for the report, but a thread held stopped (by a debugger, or
// one starved of the processor) never sees that wait end, so the process is
// ended by SIGKILL soon after. Here the test itself holds the crashed thread
// stopped once it waits for its report, and holds the handler until then, so
// the report cannot come before. The handler never stops the crashed thread:
// it walks it over its stack's copy, whole, while the test holds it. (Half a
// minute: its own fixture, so the thread-sanitizer run's crash tests leave
// it out.)
TEST(CrashHandlerDeadline, APlayerWhoseCrashedThreadIsHeldStoppedStillEnds) {
  TracedHandlerCrash crash;
  ASSERT_NO_FATAL_FAILURE(crash.start(0));
  HeldCrash& held = crash.held;
  test::TracedProcess& handler = *crash.handler;
  const test::TempFolder& userFolder = crash.userFolder;
  test::HandlerSubreaper& subreaper = crash.subreaper;
  const pid_t crashing = held.note.crashingTid;
  ASSERT_EQ(ptrace(PTRACE_SEIZE, crashing, nullptr, nullptr), 0) << strerror(errno);
  held.crash();
  // The fault stops the traced thread first: it is given its signal, and runs
  // its crash handler, which tells the handler process and waits.
  int threadStatus = 0;
  ASSERT_EQ(waitpid(crashing, &threadStatus, __WALL), crashing);
  ASSERT_TRUE(WIFSTOPPED(threadStatus));
  ASSERT_EQ(WSTOPSIG(threadStatus), SIGSEGV);
  ASSERT_EQ(ptrace(PTRACE_CONT, crashing, nullptr, reinterpret_cast<void*>(SIGSEGV)), 0);
  // With the handler held there is no answer: the thread comes to its wait
  // and stays in it.
  constexpr long kPoll = 7;
  for (int waited = 0; waited < 60000 && systemCallOf(held.child, crashing) != kPoll; ++waited) usleep(1000);
  ASSERT_EQ(systemCallOf(held.child, crashing), kPoll);
  ASSERT_EQ(ptrace(PTRACE_INTERRUPT, crashing, nullptr, nullptr), 0);
  ASSERT_EQ(waitpid(crashing, &threadStatus, __WALL), crashing);
  handler.release();

  // Held until the process ends, or a minute and a half. The held thread's
  // end is the test's to collect, as its tracer's: the process's own end is
  // told only after it.
  int status = 0;
  pid_t ended = 0;
  for (int waited = 0; waited < 90000 && ended == 0; waited += 100) {
    waitpid(crashing, &threadStatus, WNOHANG | __WALL);
    ended = waitpid(held.child, &status, WNOHANG);
    if (ended == 0) usleep(100000);
  }
  if (ended == 0) {
    kill(held.child, SIGKILL);
    waitpid(crashing, &threadStatus, __WALL);
    waitpid(held.child, &status, 0);
  }
  held.ended = true;
  ASSERT_NE(ended, 0) << "the player still ran a minute and a half after its crash";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL) << strsignal(WTERMSIG(status));
  EXPECT_TRUE(subreaper.awaitEnd()) << "the handler is no child of the test";
  const std::vector<std::filesystem::path> reports = filesUnder(userFolder / "crashpad");
  ASSERT_EQ(reports.size(), 1u);
  const std::string report = test::readWholeFile(reports[0]);
  EXPECT_NE(lineHolding(firstThreadBlock(report), "  #0 ").find("writeThroughNull() + "), std::string::npos)
      << report.substr(0, 3000);
}

// The nice value of a process as /proc tells it.
int niceValueOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int index = 3; index <= 19 && fields >> field; ++index) {
    if (index == 19) return std::atoi(field.c_str());
  }
  return -100;
}

// A player run in the background at a lower priority (as the two-at-a-time
// plays run theirs) does not leave its handler starved beside busy processes
// of the ordinary priority when it crashes.
TEST(CrashHandler, AHandlerStartedByAPlayerOfLowPriorityTakesTheOrdinaryPriorityBack) {
  if (geteuid() != 0) GTEST_SKIP() << "raising a priority takes the right to";
  test::TempFolder userFolder;
  int notes[2];
  ASSERT_EQ(pipe(notes), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(notes[0]);
    if (nice(10) == -1) _exit(5);
    test::startCrashHandlerInChild(userFolder.path());
    if (!crash::awaitHandler()) _exit(3);
    const pid_t handler = crash::handlerPid();
    if (write(notes[1], &handler, sizeof handler) != sizeof handler) _exit(6);
    for (;;) pause();
  }
  close(notes[1]);
  pid_t handler = 0;
  const ssize_t read = ::read(notes[0], &handler, sizeof handler);
  close(notes[0]);
  const int childNice = niceValueOf(child);
  const int handlerNice = niceValueOf(handler);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(read, static_cast<ssize_t>(sizeof handler)) << "the child's handler did not start";
  EXPECT_TRUE(waitForProcessToEnd(handler, 60000)) << "the handler outlived its player";
  EXPECT_GE(childNice, 10);
  EXPECT_EQ(handlerNice, 0);
}

// A handler slow to start (a busy machine, a player of low priority) is
// taken whenever it announces itself, however long after the player's start;
// and it has the ordinary priority from its first instruction, before the
// program is even loaded. The stand-in notes its priority as it starts and
// announces itself only seconds later, through the real handler.
TEST(CrashHandler, AHandlerThatAnnouncesItselfLateIsTakenAndReportsTheCrash) {
  const bool mayRaisePriority = geteuid() == 0;
  test::TempFolder dataFolder;
  test::TempFolder userFolder;
  const std::string standIn = dataFolder / kCrashHandlerProgram;
  const std::string niceNote = dataFolder / "nice at start";
  {
    std::ofstream script(standIn);
    script << "#!/bin/sh\n"
           << "nice > '" << niceNote << "'\n"
           << "sleep 6\n"
           << "exec '" << FW_BIN_DIR << "/" << kCrashHandlerProgram << "' \"$@\"\n";
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (mayRaisePriority && nice(10) == -1) _exit(5);
    setDataFolder(dataFolder.path());
    setUserFolder(userFolder.path());
    CrashHandlerManagerCrashpad* manager = createCrashHandlerManager();
    manager->init();
    if (!crash::awaitHandler()) _exit(3);
    manager->crashNow();
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status) << " (3: the handler was not taken)";
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const std::vector<std::filesystem::path> reports = filesUnder(userFolder / "crashpad");
  ASSERT_EQ(reports.size(), 1u) << "the crash left no report";
  EXPECT_NE(firstThreadBlock(test::readWholeFile(reports[0])).find("crashNow"), std::string::npos);
  if (mayRaisePriority) {
    EXPECT_EQ(test::readWholeFile(niceNote), "0\n");
  }
}

TEST(CrashHandler, MissingHandlerProgramStillLetsThePlayerStart) {
  test::TempFolder dataFolder;
  test::TempFolder userFolder;
  setDataFolder(dataFolder.path());
  setUserFolder(userFolder.path());
  CrashHandlerManagerCrashpad* manager = createCrashHandlerManager();
  EXPECT_TRUE(manager->init());
  EXPECT_EQ(manager->phaseFlags, 0x4u);
  EXPECT_FALSE(crash::handlerRunning());
  deleteCrashHandlerManager();
}

// The wait for the handler's announcement has a thread of its own; a process
// that may start no more threads waits for it in its start instead.
TEST(CrashHandler, WithNoThreadToSpareTheStartWaitsForTheHandlerItself) {
  test::TempFolder userFolder;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    limitThreadStartsForTests(0);
    test::startCrashHandlerInChild(userFolder.path());
    _exit(crash::handlerRunning() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the handler was not running when the start went on";
}

// The sockets this process holds open.
int openSocketCount() {
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    if (std::filesystem::read_symlink(entry.path(), error).string().starts_with("socket:")) ++count;
  }
  return count;
}

// A handler that never announces itself (stopped, stuck) does not hold for
// good a start that waits for it itself: the start gives it up after a few
// seconds, closes its socket, and the player goes on without crash reports.
// The stand-in reads its end of the socket until the player's end is closed,
// and never writes.
TEST(CrashHandler, WithNoThreadToSpareAHandlerThatNeverAnnouncesItselfIsGivenUp) {
  test::TempFolder dataFolder;
  test::TempFolder userFolder;
  {
    std::ofstream script(dataFolder / kCrashHandlerProgram);
    script << "#!/bin/sh\n"
           << "exec cat <&" << crash::kHandlerSocketFd << " >/dev/null\n";
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    limitThreadStartsForTests(0);
    setDataFolder(dataFolder.path());
    setUserFolder(userFolder.path());
    const int socketsBefore = openSocketCount();
    createCrashHandlerManager()->init();
    if (crash::handlerRunning() || crash::awaitHandler()) _exit(3);
    _exit(openSocketCount() == socketsBefore ? 0 : 4);
  }
  int status = 0;
  const bool returned =
      test::returnsWhileBlocked([&] { waitpid(child, &status, 0); }, [&] { kill(child, SIGKILL); });
  ASSERT_TRUE(returned) << "the start waited for a handler that never announced itself with no bound";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: signal handlers installed; 4: the handler's socket left open";
}

TEST(CrashHandler, HandlerIsMadeExecutableForItsOwnerKeepingItsOtherBits) {
  test::TempFolder folder;
  const std::string program = folder / "crash_handler";
  std::ofstream(program) << "#!/bin/sh\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                            std::filesystem::perms::group_read);
  ASSERT_TRUE(crash::makeOwnerExecutable(program));
  EXPECT_EQ(std::filesystem::status(program).permissions(),
            std::filesystem::perms::owner_all | std::filesystem::perms::group_read);
}

// A frame line's address, file, offset in the file and offset in its function.
struct FrameLine {
  uint64_t address = 0;
  std::string module;
  uint64_t offset = 0;
  uint64_t functionOffset = 0;
};

std::optional<FrameLine> readFrameLine(const std::string& line) {
  unsigned long long address = 0;
  char module[256] = {};
  unsigned long long offset = 0;
  if (std::sscanf(line.c_str(), "  #%*d 0x%llx %255s + 0x%llx", &address, module, &offset) != 3) return std::nullopt;
  const size_t plus = line.rfind(" + ");
  if (plus == std::string::npos) return std::nullopt;
  return FrameLine{address, module, offset, std::stoull(line.substr(plus + 3))};
}

// Written by the child before it faults: where its crashing function returns to.
int g_returnAddressPipe = -1;

[[noreturn, gnu::noinline]] void faultTellingWhereItReturns() {
  const auto returnAddress = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  if (write(g_returnAddressPipe, &returnAddress, sizeof returnAddress) != sizeof returnAddress) _exit(6);
  volatile int* volatile target = nullptr;
  *target = 1;
  __builtin_unreachable();
}

// Its call of a function that never returns is its last instruction, so the
// return address is the first byte past it, in whatever code follows.
[[gnu::noinline]] void callNeverReturningAsLastInstruction() { faultTellingWhereItReturns(); }

TEST(CrashHandler, ACallersFrameIsPlacedInsideItsCallNotAtTheCodePastIt) {
  int returnAddressPipe[2];
  ASSERT_EQ(pipe(returnAddressPipe), 0);
  g_returnAddressPipe = returnAddressPipe[1];
  const ChildCrash crashed = crashInChild(callNeverReturningAsLastInstruction);
  close(returnAddressPipe[1]);
  uintptr_t returnAddress = 0;
  const ssize_t read = ::read(returnAddressPipe[0], &returnAddress, sizeof returnAddress);
  close(returnAddressPipe[0]);
  ASSERT_EQ(read, static_cast<ssize_t>(sizeof returnAddress));
  ASSERT_TRUE(WIFSIGNALED(crashed.status)) << "status " << crashed.status;
  const std::string crashedStack = firstThreadBlock(crashed.report);
  const std::string callerLine = lineHolding(crashedStack, "::callNeverReturningAsLastInstruction() + ");
  const std::optional<FrameLine> caller = readFrameLine(callerLine);
  ASSERT_TRUE(caller) << crashed.report.substr(0, 3000);
  // The child is a fork of this program: its code lies where this one's does.
  Dl_info program{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&firstThreadBlock), &program), 0);
  EXPECT_EQ(caller->address, returnAddress - 1) << callerLine;
  EXPECT_EQ(caller->address - caller->offset, reinterpret_cast<uintptr_t>(program.dli_fbase)) << callerLine;
  EXPECT_EQ(caller->address - caller->functionOffset,
            reinterpret_cast<uintptr_t>(&callNeverReturningAsLastInstruction))
      << callerLine;
}

void (*volatile g_nullFunction)() = nullptr;
volatile int g_afterTheCall = 0;

[[gnu::noinline]] void callThroughNullFunctionPointer() {
  g_nullFunction();
  g_afterTheCall = 1;  // keeps the call a call, not a jump that leaves this frame
}

// The same call as its function's last instruction: the return address it
// leaves is the first byte past the function, where the next function may
// begin. (Written out: a compiler calling through a pointer it knows never
// returns may add an instruction after the call.)
[[noreturn, gnu::noinline]] void callThroughNullFunctionPointerLast() {
  asm volatile("call *%0" : : "r"(g_nullFunction) : "memory");
  __builtin_unreachable();
}

// The caller is found by the return address the call left at the stack
// pointer, marked so, and placed inside its call like any caller: named
// after its own function, even where the call ends it.
TEST(CrashHandler, ACallThroughANullFunctionPointerStillNamesTheCallerAndItsCallers) {
  struct Case {
    const char* what;
    void (*caller)();
    const char* name;
  };
  const Case cases[] = {
      {"a call inside its function", callThroughNullFunctionPointer, "::callThroughNullFunctionPointer() + "},
      {"a call that ends its function", callThroughNullFunctionPointerLast,
       "::callThroughNullFunctionPointerLast() + "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildCrash crashed = crashInChild(c.caller);
    ASSERT_TRUE(WIFSIGNALED(crashed.status)) << "status " << crashed.status;
    EXPECT_EQ(WTERMSIG(crashed.status), SIGSEGV);
    const std::string crashedStack = firstThreadBlock(crashed.report);
    // The frame at address 0, then its caller. (A build that checks a
    // function pointer's target before the call, as UndefinedBehaviorSanitizer's
    // function check does, faults in the caller itself, before the call: no
    // frame at 0.)
    const size_t nowhere = crashedStack.find(" 0x0000000000000000 ??");
    const std::string callerLine =
        lineHolding(crashedStack.substr(nowhere == std::string::npos ? 0 : nowhere), c.name);
    const std::optional<FrameLine> caller = readFrameLine(callerLine);
    ASSERT_TRUE(caller) << crashed.report.substr(0, 3000);
    EXPECT_EQ(caller->address - caller->functionOffset, reinterpret_cast<uintptr_t>(c.caller)) << callerLine;
    if (nowhere != std::string::npos) {
      EXPECT_TRUE(callerLine.ends_with("  (return address read from the stack)")) << callerLine;
    }
    EXPECT_NE(crashedStack.find("crashInChild", crashedStack.find(callerLine)), std::string::npos)
        << "the walk goes on past the caller\n" << crashed.report.substr(0, 3000);
  }
}

// The crashed thread's stack begins at the instruction that faulted, the one
// the registers of the crashing thread hold: the player's own signal handler,
// which sent the crash message from an alternate stack, is no part of it.
TEST(CrashHandler, TheCrashedThreadsStackBeginsAtTheFaultingInstruction) {
  const ChildCrash crashed = crashInChild(writeThroughNull);
  ASSERT_TRUE(WIFSIGNALED(crashed.status)) << "status " << crashed.status;
  const std::string& report = crashed.report;
  const size_t registers = report.find("\nregisters of the crashing thread:\n");
  ASSERT_NE(registers, std::string::npos) << report.substr(0, 3000);
  unsigned long long faultingInstruction = 0;
  const std::string ripLine = lineHolding(report.substr(registers), "  rip 0x");
  ASSERT_EQ(std::sscanf(ripLine.c_str(), "  rip 0x%llx", &faultingInstruction), 1) << ripLine;
  const std::string firstFrameLine = lineHolding(firstThreadBlock(report), "  #0 ");
  const std::optional<FrameLine> firstFrame = readFrameLine(firstFrameLine);
  ASSERT_TRUE(firstFrame) << report.substr(0, 3000);
  EXPECT_EQ(firstFrame->address, faultingInstruction) << firstFrameLine;
  EXPECT_NE(firstFrameLine.find("::writeThroughNull() + "), std::string::npos) << firstFrameLine;
  EXPECT_EQ(firstFrame->address - firstFrame->functionOffset, reinterpret_cast<uintptr_t>(&writeThroughNull))
      << firstFrameLine;
}

TEST(CrashHandler, AFrameInAnonymousCodeIsNamedByItsRegionAndEndsTheStack) {
  const ChildCrash crashed = crashInChild([] {
    // Code made at run time, as a JIT compiler makes it: one undefined instruction.
    void* code = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (code == MAP_FAILED) _exit(5);
    const unsigned char undefinedInstruction[] = {0x0f, 0x0b};
    std::memcpy(code, undefinedInstruction, sizeof undefinedInstruction);
    if (mprotect(code, 4096, PROT_READ | PROT_EXEC) != 0) _exit(5);
    reinterpret_cast<void (*)()>(code)();
  });
  ASSERT_TRUE(WIFSIGNALED(crashed.status)) << "status " << crashed.status;
  EXPECT_EQ(WTERMSIG(crashed.status), SIGILL);
  const std::string crashedStack = firstThreadBlock(crashed.report);
  const std::string anonymousLine = lineHolding(crashedStack, " anonymous executable memory 0x");
  ASSERT_FALSE(anonymousLine.empty()) << crashed.report.substr(0, 3000);
  EXPECT_TRUE(crashedStack.ends_with(anonymousLine)) << "frames after the anonymous code\n" << crashedStack;
}

// A function with no unwind information, whose frame pointer leads to a
// frame record (a saved frame pointer, then a return address) holding a
// return address of 0: where a walk guessing its way up by frame pointers
// (a function it has no unwind information for, a stack overflow's frames)
// meets the end of a stack. It faults at once.
extern "C" void faultUnderAZeroReturnAddress();
asm(R"(
  .text
  .p2align 4
  .type faultUnderAZeroReturnAddress, @function
faultUnderAZeroReturnAddress:
  pushq $0
  pushq $0
  movq %rsp, %rbp
  xorl %eax, %eax
  movl (%rax), %eax
  .size faultUnderAZeroReturnAddress, .-faultUnderAZeroReturnAddress
)");

// A return address of 0 ends the stack: the walk stops there, with no frame
// line for an address that is no caller's.
TEST(CrashHandler, AZeroReturnAddressEndsTheStackWithoutAFrameOfItsOwn) {
  const ChildCrash crashed = crashInChild(faultUnderAZeroReturnAddress);
  ASSERT_TRUE(WIFSIGNALED(crashed.status)) << "status " << crashed.status;
  EXPECT_EQ(WTERMSIG(crashed.status), SIGSEGV);
  const std::string crashedStack = firstThreadBlock(crashed.report);
  const std::optional<FrameLine> faulting = readFrameLine(lineHolding(crashedStack, "  #0 "));
  ASSERT_TRUE(faulting) << crashed.report.substr(0, 3000);
  EXPECT_LT(faulting->address - reinterpret_cast<uintptr_t>(&faultUnderAZeroReturnAddress), 16u) << crashedStack;
  EXPECT_EQ(crashedStack.find("  #1 "), std::string::npos) << crashedStack;
  EXPECT_EQ(crashedStack.find(" 0x0000000000000000 "), std::string::npos) << crashedStack;
}

TEST(CrashHandler, ASignalSentByAnotherProcessNamesItsSenderInsteadOfAFaultAddress) {
  int readyPipe[2];
  ASSERT_EQ(pipe(readyPipe), 0);
  const ChildCrash crashed = crashInChild(
      [&] {
        if (write(readyPipe[1], "r", 1) != 1) _exit(6);
        for (;;) pause();
      },
      [&](pid_t child) {
        char ready = 0;
        if (::read(readyPipe[0], &ready, 1) == 1) kill(child, SIGABRT);
      });
  close(readyPipe[0]);
  close(readyPipe[1]);
  ASSERT_TRUE(WIFSIGNALED(crashed.status)) << "status " << crashed.status;
  EXPECT_EQ(WTERMSIG(crashed.status), SIGABRT);
  EXPECT_NE(crashed.report.find("\nsent by: process " + std::to_string(getpid()) + ", user " +
                                std::to_string(getuid()) + "\n"),
            std::string::npos)
      << crashed.report.substr(0, 1000);
  EXPECT_EQ(crashed.report.find("fault address"), std::string::npos) << crashed.report.substr(0, 1000);
}

}  // namespace
}  // namespace bm
