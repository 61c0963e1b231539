#include "platform/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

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

struct SignalStackProbe {
  stack_t stacks[2] = {};
  std::atomic<int> recorded {0};
};

struct SignalStackSlot {
  SignalStackProbe* probe;
  int index;
};

// Records the thread's alternate signal stack, then stays alive until the
// other thread has recorded its own, so the two cannot share one address.
void recordSignalStack(void* parameter) {
  const SignalStackSlot* slot = static_cast<SignalStackSlot*>(parameter);
  sigaltstack(nullptr, &slot->probe->stacks[slot->index]);
  slot->probe->recorded.fetch_add(1);
  while (slot->probe->recorded.load() < 2) sched_yield();
}

TEST(Threads, EveryThreadHasAnAlternateSignalStackOfItsOwn) {
  SignalStackProbe probe;
  SignalStackSlot slots[2] = {{&probe, 0}, {&probe, 1}};
  ThreadHandle threads[2];
  for (int index = 0; index < 2; ++index) {
    probe.stacks[index].ss_flags = SS_DISABLE;
    threads[index] = createThread(0, recordSignalStack, &slots[index], "signal stack");
    ASSERT_TRUE(threads[index].valid());
  }
  for (ThreadHandle& thread : threads) ASSERT_TRUE(joinThread(thread));
  for (const stack_t& stack : probe.stacks) {
    EXPECT_EQ(stack.ss_flags & SS_DISABLE, 0) << "a thread without a signal stack";
    EXPECT_NE(stack.ss_sp, nullptr);
  }
  EXPECT_NE(probe.stacks[0].ss_sp, probe.stacks[1].ss_sp);
}

// Threads started by the libraries the player uses, not through createThread,
// have one too, and it is gone (unmapped) once they end.
stack_t signalStackOfANewThread(const char* startedBy) {
  stack_t stack{};
  stack.ss_flags = SS_DISABLE;
  const auto record = [](void* slot) -> void* {
    sigaltstack(nullptr, static_cast<stack_t*>(slot));
    return nullptr;
  };
  const std::string how = startedBy;
  if (how == "pthread_create") {
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, record, &stack) == 0) pthread_join(thread, nullptr);
  } else if (how == "std::thread") {
    std::thread([&] { record(&stack); }).join();
  } else if (how == "SDL") {
    SDL_Thread* thread = SDL_CreateThread(
        [](void* slot) {
          sigaltstack(nullptr, static_cast<stack_t*>(slot));
          return 0;
        },
        "signal stack", &stack);
    if (thread != nullptr) SDL_WaitThread(thread, nullptr);
  }
  return stack;
}

TEST(Threads, AThreadStartedByALibraryHasAnAlternateSignalStackUntilItEnds) {
  for (const char* startedBy : {"pthread_create", "std::thread", "SDL"}) {
    SCOPED_TRACE(startedBy);
    const stack_t stack = signalStackOfANewThread(startedBy);
    ASSERT_EQ(stack.ss_flags & SS_DISABLE, 0) << "a thread without a signal stack";
    ASSERT_NE(stack.ss_sp, nullptr);
    EXPECT_GE(stack.ss_size, static_cast<size_t>(MINSIGSTKSZ));
    // Released with its thread: the address no longer names a mapping.
    unsigned char residency = 0;
    EXPECT_EQ(mincore(stack.ss_sp, 1, &residency), -1);
    EXPECT_EQ(errno, ENOMEM);
  }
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
