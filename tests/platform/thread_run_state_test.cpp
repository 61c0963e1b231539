// Another thread's state as the kernel tells it: asleep in a wait of its
// own, on its way (running or runnable), or gone; read through the thread's
// number as this process's PID namespace gives it, also where /proc is the
// outer namespace's and numbers every thread otherwise.
#include "platform/thread_run_state.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "support/pid_namespace.h"

namespace bm {
namespace {

// A thread that sleeps or spins until it is told to end, and tells its number.
class ThreadThatWaits {
 public:
  explicit ThreadThatWaits(bool spins)
      : m_thread([this, spins] {
          m_tid = gettid();
          while (!m_end) {
            if (!spins) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {
    while (m_tid == 0) std::this_thread::yield();
  }
  ~ThreadThatWaits() { end(); }
  pid_t tid() const { return m_tid; }
  void end() {
    m_end = true;
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  std::atomic<pid_t> m_tid {0};
  std::atomic<bool> m_end {false};
  std::thread m_thread;
};

// A spinning thread may be seen between two looks of the scheduler; one
// asleep may be seen waking. The answer is the one seen most of a few reads.
ThreadRunState mostSeenState(ThreadRunStateReader& reader) {
  int asleep = 0;
  int onItsWay = 0;
  for (int read = 0; read < 20; ++read) {
    const ThreadRunState state = reader.read();
    if (state != ThreadRunState::kAsleep && state != ThreadRunState::kOnItsWay) return state;
    (state == ThreadRunState::kAsleep ? asleep : onItsWay) += 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return asleep > onItsWay ? ThreadRunState::kAsleep : ThreadRunState::kOnItsWay;
}

// The checks of both tests below; the number of the first that failed, 0 when all held.
int stateChecks() {
  {
    ThreadThatWaits sleeper(false);
    ThreadRunStateReader reader(sleeper.tid());
    if (mostSeenState(reader) != ThreadRunState::kAsleep) return 1;
    sleeper.end();
    if (reader.read() != ThreadRunState::kGone) return 2;
  }
  {
    ThreadThatWaits spinner(true);
    ThreadRunStateReader reader(spinner.tid());
    if (mostSeenState(reader) != ThreadRunState::kOnItsWay) return 3;
    spinner.end();
    if (ThreadRunStateReader(spinner.tid()).read() != ThreadRunState::kGone) return 4;
  }
  // A child process's number names no thread of this one.
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  const bool childSeenGone = ThreadRunStateReader(child).read() == ThreadRunState::kGone && !isThreadOfThisProcess(child);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  if (!childSeenGone) return 5;
  return isThreadOfThisProcess(gettid()) ? 0 : 6;
}

constexpr const char* kWhatFailed[] = {
    "",
    "a sleeping thread was not seen asleep",
    "an ended thread was not seen gone by a reader made while it ran",
    "a spinning thread was not seen on its way",
    "an ended thread was not seen gone by a reader made after it ended",
    "another process was seen as a thread of this one",
    "the calling thread was not seen as a thread of this process",
};

TEST(ThreadRunState, SleepingSpinningAndEndedThreadsAreToldApart) {
  const int failed = stateChecks();
  EXPECT_EQ(failed, 0) << kWhatFailed[failed];
}

TEST(ThreadRunState, ThreadsAreFoundByTheirOwnNamespacesNumberWhereProcIsTheOuterOne) {
  if (geteuid() != 0) GTEST_SKIP() << "a PID namespace takes the right to make one";
  const test::NamespaceRun run = test::runAsFirstProcessOfANewPidNamespace(stateChecks);
  if (run.unavailable) GTEST_SKIP() << "no PID namespace could be made";
  ASSERT_TRUE(run.ended) << "the namespace's first process did not end by itself";
  ASSERT_EQ(run.signal, 0) << strsignal(run.signal);
  ASSERT_GE(run.exitCode, 0);
  ASSERT_LT(run.exitCode, static_cast<int>(std::size(kWhatFailed)));
  EXPECT_EQ(run.exitCode, 0) << kWhatFailed[run.exitCode];
}

}  // namespace
}  // namespace bm
