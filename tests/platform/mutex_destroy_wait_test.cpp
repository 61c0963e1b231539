// The process's pthread_mutex_destroy (platform/mutex_destroy_wait.cpp): a
// destroy that meets a mutex another thread holds returns once that thread
// has unlocked it, having destroyed it, however long the holder is kept from
// running (it stays runnable, the whole process is stopped); one whose
// holder sleeps in a wait of its own past the bound is refused, as the C
// library refuses a held mutex; a mutex no other live thread holds (free,
// held by the caller, its holder gone) goes without a wait, whatever its kind.
#include "platform/mutex_destroy_wait.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "support/require.h"
#include "support/returns_while_blocked.h"
#include "support/system_call_trap.h"

namespace bm {
namespace {

using Clock = std::chrono::steady_clock;

// How long the holder keeps the mutex once the destroy waits for it: the
// destroy's looks go from yields to sleeps meanwhile.
constexpr std::chrono::milliseconds kHolderKeepsItFor {20};
// Longer than the bound on a holder asleep in a wait of its own: a holder
// kept from running this long must still be waited for.
constexpr std::chrono::milliseconds kLongerThanTheSleepersBound {1500};

// A holder that locks the mutex on a thread of its own, then, once a
// destroy waits for it (or, had none waited, has returned), keeps it as
// keep says before it unlocks.
class Holder {
 public:
  Holder(pthread_mutex_t& mutex, std::function<void()> keep) : m_mutex(mutex), m_waitedBefore(mutexDestroyWaits().waited) {
    m_thread = std::thread([this, keep = std::move(keep)] {
      pthread_mutex_lock(&m_mutex);
      m_locked = true;
      while (mutexDestroyWaits().waited == m_waitedBefore && !m_destroyReturned) sched_yield();
      keep();
      m_unlocking = true;
      pthread_mutex_unlock(&m_mutex);
    });
    while (!m_locked) sched_yield();
  }
  ~Holder() { join(); }

  // The destroy, run on the calling thread: its result, and whether the
  // unlock had begun by the time it returned.
  std::pair<int, bool> destroy() {
    const int result = pthread_mutex_destroy(&m_mutex);
    const bool unlockCameFirst = m_unlocking;
    m_destroyReturned = true;
    join();
    return {result, unlockCameFirst};
  }
  bool destroyWaited() const { return mutexDestroyWaits().waited > m_waitedBefore; }

 private:
  void join() {
    m_destroyReturned = true;
    if (m_thread.joinable()) m_thread.join();
  }

  pthread_mutex_t& m_mutex;
  const uint64_t m_waitedBefore;
  std::atomic<bool> m_locked {false};
  std::atomic<bool> m_unlocking {false};
  std::atomic<bool> m_destroyReturned {false};
  std::thread m_thread;
};

// Spins (runnable all along, never asleep) for the given time.
void spinFor(std::chrono::milliseconds length) {
  const auto end = Clock::now() + length;
  while (Clock::now() < end) {
  }
}

TEST(MutexDestroyWait, DestroyOfAMutexAnotherThreadHoldsReturnsAfterItsUnlockAndDestroysIt) {
  struct Case {
    const char* label;
    std::function<void()> keep;
  };
  const Case cases[] = {
      {"a holder that sleeps a moment", [] { std::this_thread::sleep_for(kHolderKeepsItFor); }},
      // As a holder the scheduler keeps off the processors is: runnable, not
      // asleep, past the bound a holder asleep in a wait of its own is given.
      {"a holder that stays runnable past the sleepers' bound", [] { spinFor(kLongerThanTheSleepersBound); }},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.label);
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    Holder holder(mutex, entry.keep);
    const auto [result, unlockCameFirst] = holder.destroy();
    EXPECT_TRUE(unlockCameFirst) << "the destroy returned while the other thread still held the mutex";
    EXPECT_EQ(result, 0) << "the destroy was refused";
    EXPECT_TRUE(holder.destroyWaited());
    if (result != 0) pthread_mutex_destroy(&mutex);
  }
}

// The whole process stopped (a terminal's stop, a debugger, a paused
// container) while a destroy waits for a holder: once the process goes on,
// the destroy still waits for the unlock, which comes a little later. The
// process is a child of the test's, which stops it for longer than the
// sleepers' bound. Its exit code is the destroy's result, or one of these.
TEST(MutexDestroyWait, DestroyWaitingWhileTheProcessIsStoppedStillWaitsForTheUnlock) {
  constexpr int kReturnedWhileHeld = 90;
  constexpr int kNoWord = 91;
  // What the holder still does once the process goes on.
  constexpr std::chrono::milliseconds kHolderSleepsAfterTheStop {100};
  int waiting[2] = {-1, -1};
  int resumed[2] = {-1, -1};
  ASSERT_EQ(pipe(waiting), 0);
  ASSERT_EQ(pipe(resumed), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(waiting[0]);
    close(resumed[1]);
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    Holder holder(mutex, [&] {
      char word = 1;
      if (write(waiting[1], &word, 1) != 1 || read(resumed[0], &word, 1) != 1) _exit(kNoWord);
      std::this_thread::sleep_for(kHolderSleepsAfterTheStop);
    });
    const auto [result, unlockCameFirst] = holder.destroy();
    _exit(unlockCameFirst ? result : kReturnedWhileHeld);
  }
  close(waiting[1]);
  close(resumed[0]);
  char word = 0;
  const bool destroyWaits = read(waiting[0], &word, 1) == 1;
  if (destroyWaits) {
    kill(child, SIGSTOP);
    std::this_thread::sleep_for(kLongerThanTheSleepersBound);
    kill(child, SIGCONT);
    (void)!write(resumed[1], &word, 1);
  }
  close(waiting[0]);
  close(resumed[1]);
  // A destroy that never returns is ended after a minute.
  int status = 0;
  const auto giveUp = Clock::now() + std::chrono::minutes(1);
  while (waitpid(child, &status, WNOHANG) == 0 && Clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (kill(child, SIGKILL) == 0) waitpid(child, &status, 0);
  ASSERT_TRUE(destroyWaits) << "the child's destroy did not wait";
  ASSERT_TRUE(WIFEXITED(status)) << "the child's destroy did not return within a minute";
  EXPECT_NE(WEXITSTATUS(status), kReturnedWhileHeld) << "the destroy returned while the holder still held the mutex";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the destroy was refused";
}

// A robust mutex whose holder ended holding it: its lock word says its owner died.
void lockOnAThreadThatEnds(pthread_mutex_t& mutex) {
  std::thread([&] { pthread_mutex_lock(&mutex); }).join();
}

// Mutexes of every kind that no other live thread holds, made and destroyed
// in a child where the kernel stops the process at its first sleep: the
// destroy's wait sleeps once its first looks have found the mutex still
// held, so a destroy that waits for an unlock that cannot come is stopped
// there.
TEST(MutexDestroyWait, MutexNoOtherLiveThreadHoldsGoesWithoutAWait) {
  constexpr int kCountedAWait = 90;
  constexpr int kNotMade = 91;
  // The C library's function is found before the fork.
  pthread_mutex_t first = PTHREAD_MUTEX_INITIALIZER;
  ASSERT_EQ(pthread_mutex_destroy(&first), 0);
  // Locked by this thread before each child is forked: in the child, held
  // by a thread that is not there.
  pthread_mutex_t heldAtTheFork = PTHREAD_MUTEX_INITIALIZER;
  struct Case {
    const char* label;
    // Makes the mutex in the child as the row says; false when the system cannot.
    std::function<bool(pthread_mutex_t&)> make;
    int result;  // what the C library's destroy gives it
  };
  const auto makeWith = [](pthread_mutex_t& mutex, const std::function<void(pthread_mutexattr_t&)>& set) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    set(attributes);
    const bool made = pthread_mutex_init(&mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    return made;
  };
  const auto robust = [](pthread_mutexattr_t& attributes) {
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  };
  const Case cases[] = {
      {"a free mutex", [](pthread_mutex_t& mutex) { return pthread_mutex_init(&mutex, nullptr) == 0; }, 0},
      {"one the caller holds",
       [](pthread_mutex_t& mutex) { return pthread_mutex_init(&mutex, nullptr) == 0 && pthread_mutex_lock(&mutex) == 0; },
       EBUSY},
      // Its ceiling sits in the lock word, free or not.
      {"a free priority-protecting mutex",
       [&](pthread_mutex_t& mutex) {
         return makeWith(mutex, [](pthread_mutexattr_t& attributes) {
           pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_PROTECT);
           pthread_mutexattr_setprioceiling(&attributes, sched_get_priority_max(SCHED_FIFO));
         });
       },
       0},
      {"a free priority-inheriting mutex",
       [&](pthread_mutex_t& mutex) {
         return makeWith(mutex, [](pthread_mutexattr_t& attributes) {
           pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
         });
       },
       0},
      {"a robust mutex whose holder ended holding it",
       [&](pthread_mutex_t& mutex) {
         if (!makeWith(mutex, robust)) return false;
         lockOnAThreadThatEnds(mutex);
         return true;
       },
       0},
      {"a robust mutex the caller took from an ended holder (EOWNERDEAD)",
       [&](pthread_mutex_t& mutex) {
         if (!makeWith(mutex, robust)) return false;
         lockOnAThreadThatEnds(mutex);
         return pthread_mutex_lock(&mutex) == EOWNERDEAD;
       },
       0},
      {"a plain mutex whose holder ended holding it",
       [](pthread_mutex_t& mutex) {
         if (pthread_mutex_init(&mutex, nullptr) != 0) return false;
         lockOnAThreadThatEnds(mutex);
         return true;
       },
       EBUSY},
      {"in a fork's child, one the forking thread held",
       [&](pthread_mutex_t& mutex) {
         mutex = heldAtTheFork;
         return true;
       },
       EBUSY},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.label);
    pthread_mutex_lock(&heldAtTheFork);
    const test::TrappedRun run = test::runUntilTrapped(test::TrappedCalls::kSleeps, [&] {
      pthread_mutex_t mutex;
      // The ending holders' threads are started and joined before the trap
      // matters: a join does not sleep.
      if (!entry.make(mutex)) return kNotMade;
      const uint64_t waitedBefore = mutexDestroyWaits().waited;
      const int result = pthread_mutex_destroy(&mutex);
      return mutexDestroyWaits().waited == waitedBefore ? result : kCountedAWait;
    });
    pthread_mutex_unlock(&heldAtTheFork);
    if (run.unavailable) SKIP_UNLESS_REQUIRED() << "the kernel takes no filter to stop a process at a sleep";
    EXPECT_FALSE(run.trapped) << "the destroy slept: it waited for an unlock";
    EXPECT_NE(run.exitCode, kCountedAWait) << "the destroy counted a wait";
    EXPECT_NE(run.exitCode, kNotMade) << "the mutex could not be made";
    EXPECT_EQ(run.exitCode, entry.result);
  }
  pthread_mutex_destroy(&heldAtTheFork);
}

// A holder asleep in a wait of its own (here, sleeps until the test lets it
// go) could have unlocked and did not: the destroy gives up on it.
TEST(MutexDestroyWait, MutexHeldAcrossAWaitPastTheBoundIsRefusedAsTheLibraryRefusesIt) {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  std::atomic<bool> locked {false};
  std::atomic<bool> release {false};
  std::thread holder([&] {
    pthread_mutex_lock(&mutex);
    locked = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pthread_mutex_unlock(&mutex);
  });
  while (!locked) sched_yield();
  const MutexDestroyWaits before = mutexDestroyWaits();
  int result = -1;
  const bool returnedWhileHeld =
      test::returnsWhileBlocked([&] { result = pthread_mutex_destroy(&mutex); }, [&] { release = true; });
  release = true;
  holder.join();
  EXPECT_TRUE(returnedWhileHeld) << "the destroy waited for the holder without a bound";
  EXPECT_EQ(result, EBUSY);
  EXPECT_GT(mutexDestroyWaits().outlasted, before.outlasted);
  EXPECT_EQ(pthread_mutex_destroy(&mutex), 0) << "the refused mutex was left unusable";
}

}  // namespace
}  // namespace bm
