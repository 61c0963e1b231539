// The test helper that runs a body in a child trapped at a kind of system
// call: what it reports for a body that returns, one that reaches a trapped
// call and one that never ends, and that no child outlives the run.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "support/require.h"
#include "support/system_call_trap.h"

namespace bm::test {
namespace {

// Waits on a condition variable nobody signals: no sleep, no removal, no end.
int waitForEver() {
  std::mutex lock;
  std::condition_variable never;
  std::unique_lock<std::mutex> held(lock);
  never.wait(held, [] { return false; });
  return 0;
}

// A process has ended once it is gone or left as a zombie for its reaper.
bool processEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidField, name, state;
  if (!(stat >> pidField >> name >> state)) return true;
  return state == "Z" || state == "X";
}

TEST(SystemCallTrap, TellsAReturnedBodyFromATrappedOne) {
  struct Case {
    const char* label;
    TrappedCalls calls;
    int (*body)();
    bool trapped;
    int exitCode;
  };
  const Case cases[] = {
      {"returns", TrappedCalls::kSleeps, [] { return 7; }, false, 7},
      {"sleeps", TrappedCalls::kSleeps,
       [] {
         std::this_thread::sleep_for(std::chrono::milliseconds(1));
         return 7;
       },
       true, -1},
      {"removes a file", TrappedCalls::kFileRemovals,
       [] {
         unlink("/nonexistent-file-of-the-trap-test");
         return 7;
       },
       true, -1},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.label);
    const TrappedRun run = runUntilTrapped(entry.calls, entry.body);
    if (run.unavailable) SKIP_UNLESS_REQUIRED() << "the kernel takes no filter to stop a process at a call";
    EXPECT_EQ(run.trapped, entry.trapped);
    EXPECT_EQ(run.exitCode, entry.exitCode);
    EXPECT_FALSE(run.hung);
  }
}

// A body that waits on a condition variable reaches no trapped call and never
// returns: the run ends at its bound, the child killed, and the test fails.
TEST(SystemCallTrap, ABodyThatNeverEndsIsKilledAtTheBoundAndFailsTheTest) {
  TrappedRun run;
  EXPECT_NONFATAL_FAILURE(run = runUntilTrapped(TrappedCalls::kSleeps, waitForEver, std::chrono::milliseconds(200)),
                          "hung");
  if (run.unavailable) SKIP_UNLESS_REQUIRED() << "the kernel takes no filter to stop a process at a call";
  EXPECT_TRUE(run.hung);
  EXPECT_FALSE(run.trapped);
  EXPECT_EQ(run.exitCode, -1);
}

// The process running the helper is killed while the body waits: the body's
// child goes with it instead of waiting on for ever.
TEST(SystemCallTrap, AKilledRunLeavesNoChildBehind) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t runner = fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    close(pipeEnds[0]);
    const int toTest = pipeEnds[1];
    runUntilTrapped(TrappedCalls::kSleeps, [toTest] {
      const pid_t self = getpid();
      if (write(toTest, &self, sizeof(self)) != sizeof(self)) return 1;
      return waitForEver();
    });
    _exit(0);
  }
  close(pipeEnds[1]);
  pid_t body = 0;
  pollfd readable {pipeEnds[0], POLLIN, 0};
  const bool told = poll(&readable, 1, 30000) == 1 && read(pipeEnds[0], &body, sizeof(body)) == sizeof(body);
  close(pipeEnds[0]);
  kill(runner, SIGKILL);
  int status = 0;
  waitpid(runner, &status, 0);
  if (!told) SKIP_UNLESS_REQUIRED() << "the body never ran: the kernel took no filter";

  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!processEnded(body) && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool ended = processEnded(body);
  if (!ended) kill(body, SIGKILL);  // not left running after a failing test
  EXPECT_TRUE(ended) << "the body's child outlived the killed run by 30 s";
}

}  // namespace
}  // namespace bm::test
