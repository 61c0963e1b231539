#include "platform/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <string>

namespace bm {
namespace {

struct Probe {
  std::atomic<int> runs {0};
  std::string name;
  size_t stackSize = 0;
};

void recordThread(void* parameter) {
  auto* probe = static_cast<Probe*>(parameter);
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  probe->name = name;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &probe->stackSize);
    pthread_attr_destroy(&attributes);
  }
  probe->runs.fetch_add(1);
}

TEST(Threads, RunsTheRoutineWithItsParameterAndJoins) {
  Probe probe;
  ThreadHandle thread = createThread(0, recordThread, &probe, "worker");
  ASSERT_TRUE(thread.valid());
  EXPECT_TRUE(joinThread(thread));
  EXPECT_EQ(probe.runs.load(), 1);
  EXPECT_FALSE(thread.valid());
  EXPECT_FALSE(thread.join()) << "a joined thread cannot be waited for again";
}

TEST(Threads, NameIsCutToFifteenCharacters) {
  Probe probe;
  ThreadHandle thread = createThread(0, recordThread, &probe, "resource_loader_thread");
  ASSERT_TRUE(thread.join());
  EXPECT_EQ(probe.name, "resource_loader");
}

void recordNameAtStart(void* parameter) {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  static_cast<std::string*>(parameter)->assign(name);
}

// A thread named by its parent after it started could run its first lines
// under the process's name; that happened about once in a hundred starts.
TEST(Threads, RoutineAlwaysStartsUnderItsOwnName) {
  int unnamedStarts = 0;
  for (int run = 0; run < 2000; ++run) {
    std::string seenName;
    ThreadHandle thread = createThread(0, recordNameAtStart, &seenName, "named_early");
    ASSERT_TRUE(thread.join());
    if (seenName != "named_early") ++unnamedStarts;
  }
  EXPECT_EQ(unnamedStarts, 0);
}

TEST(Threads, StackSizeIsHonoured) {
  Probe probe;
  ThreadHandle thread = createThread(0x200000, recordThread, &probe, "jobs");
  ASSERT_TRUE(thread.join());
  EXPECT_GE(probe.stackSize, 0x200000u);
}

TEST(Threads, TinyStackIsRaisedToTheMinimum) {
  Probe probe;
  ThreadHandle thread = createThread(16, recordThread, &probe, "tiny");
  ASSERT_TRUE(thread.valid());
  ASSERT_TRUE(thread.join());
  EXPECT_EQ(probe.runs.load(), 1);
}

TEST(Threads, MissingRoutineGivesAnInvalidHandle) {
  ThreadHandle thread = createThread(0, nullptr, nullptr, "none");
  EXPECT_FALSE(thread.valid());
  EXPECT_FALSE(joinThread(thread));
}

TEST(Threads, HandleMovesOwnershipOfTheThread) {
  Probe probe;
  ThreadHandle first = createThread(0, recordThread, &probe, "moved");
  ThreadHandle second = std::move(first);
  EXPECT_FALSE(first.valid());
  ASSERT_TRUE(second.join());
  EXPECT_EQ(probe.runs.load(), 1);
}

void countAndSignal(void* parameter) { static_cast<std::atomic<int>*>(parameter)->fetch_add(1); }

TEST(Threads, DroppedHandleLeavesTheThreadRunning) {
  static std::atomic<int> runs {0};
  { ThreadHandle dropped = createThread(0, countAndSignal, &runs, "dropped"); }
  // No handle to join: wait for the routine's mark.
  while (runs.load() == 0) sched_yield();
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace bm
