// The process's pthread_mutex_destroy (platform/mutex_destroy_wait.cpp): a
// destroy that meets a mutex another thread holds returns once that thread
// has unlocked it, having destroyed it; one whose holder keeps it past the
// bound is refused, as the C library refuses a held mutex; a free mutex, or
// one the destroying thread holds itself, goes without a wait.
#include "platform/mutex_destroy_wait.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "support/require.h"
#include "support/returns_while_blocked.h"
#include "support/system_call_trap.h"

namespace bm {
namespace {

// How long the holder keeps the mutex once the destroy waits for it: the
// destroy's looks go from yields to sleeps meanwhile.
constexpr std::chrono::milliseconds kHolderKeepsItFor {20};

TEST(MutexDestroyWait, DestroyOfAMutexAnotherThreadHoldsReturnsAfterItsUnlockAndDestroysIt) {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  std::atomic<bool> locked {false};
  std::atomic<bool> unlocking {false};
  std::atomic<bool> destroyReturned {false};
  const uint64_t waitedBefore = mutexDestroyWaits().waited;
  std::thread holder([&] {
    pthread_mutex_lock(&mutex);
    locked = true;
    // Until the destroy waits for it (or, had it not waited, has returned).
    while (mutexDestroyWaits().waited == waitedBefore && !destroyReturned) sched_yield();
    std::this_thread::sleep_for(kHolderKeepsItFor);
    unlocking = true;
    pthread_mutex_unlock(&mutex);
  });
  while (!locked) sched_yield();
  const int result = pthread_mutex_destroy(&mutex);
  const bool unlockCameFirst = unlocking;
  destroyReturned = true;
  holder.join();
  EXPECT_TRUE(unlockCameFirst) << "the destroy returned while the other thread still held the mutex";
  EXPECT_EQ(result, 0) << "the destroy was refused";
  EXPECT_GT(mutexDestroyWaits().waited, waitedBefore);
  if (result != 0) pthread_mutex_destroy(&mutex);
}

// Run where the kernel stops the process at its first sleep: the destroy's
// wait sleeps once its first looks have found the mutex still held, so a
// destroy that waited for an unlock that cannot come is stopped there.
TEST(MutexDestroyWait, FreeMutexOrOneTheCallerHoldsGoesWithoutAWait) {
  constexpr int kCountedAWait = 90;
  // The C library's function is found before the fork: the child has one thread.
  pthread_mutex_t first = PTHREAD_MUTEX_INITIALIZER;
  ASSERT_EQ(pthread_mutex_destroy(&first), 0);
  struct Case {
    const char* label;
    bool heldByCaller;
    int result;
  };
  for (const Case& entry : {Case {"a free mutex", false, 0}, Case {"one the caller holds", true, EBUSY}}) {
    SCOPED_TRACE(entry.label);
    const test::TrappedRun run = test::runUntilTrapped(test::TrappedCalls::kSleeps, [&] {
      pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
      if (entry.heldByCaller) pthread_mutex_lock(&mutex);
      const uint64_t waitedBefore = mutexDestroyWaits().waited;
      const int result = pthread_mutex_destroy(&mutex);
      return mutexDestroyWaits().waited == waitedBefore ? result : kCountedAWait;
    });
    if (run.unavailable) SKIP_UNLESS_REQUIRED() << "the kernel takes no filter to stop a process at a sleep";
    EXPECT_FALSE(run.trapped) << "the destroy slept: it waited for an unlock";
    EXPECT_NE(run.exitCode, kCountedAWait) << "the destroy counted a wait";
    EXPECT_EQ(run.exitCode, entry.result);
  }
}

TEST(MutexDestroyWait, MutexHeldPastTheBoundIsRefusedAsTheLibraryRefusesIt) {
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
