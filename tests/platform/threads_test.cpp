#include "platform/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <SDL.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/signal_stack.h"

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

// Threads started by the libraries the player uses, not through createThread:
// what each saw of its alternate signal stack in its own code, and in the
// destructor of a pthread key it set, which the C library runs after the
// thread's own code and its C++ thread_local destructors.
struct SignalStacksSeen {
  stack_t inItsCode{};
  stack_t inItsKeyDestructor{};
  // Given, the thread counts itself there once it has recorded its stack and
  // stays until the wave may end: the threads of a wave are alive at once.
  std::atomic<size_t>* waveRecorded = nullptr;
  const std::atomic<bool>* waveMayEnd = nullptr;
};

// The key whose destructor records what the thread saw there.
struct SignalStackRecordingKey {
  pthread_key_t key{};
  bool made = false;
};

const SignalStackRecordingKey& signalStackRecordingKey() {
  static const SignalStackRecordingKey recording = [] {
    SignalStackRecordingKey made;
    made.made = pthread_key_create(&made.key, [](void* seen) {
      sigaltstack(nullptr, &static_cast<SignalStacksSeen*>(seen)->inItsKeyDestructor);
    }) == 0;
    return made;
  }();
  return recording;
}

void* recordSignalStacks(void* parameter) {
  auto* seen = static_cast<SignalStacksSeen*>(parameter);
  sigaltstack(nullptr, &seen->inItsCode);
  if (signalStackRecordingKey().made) pthread_setspecific(signalStackRecordingKey().key, seen);
  if (seen->waveMayEnd != nullptr) {
    seen->waveRecorded->fetch_add(1);
    while (!seen->waveMayEnd->load()) sched_yield();
  }
  return nullptr;
}

// A thread running recordSignalStacks, started as startedBy starts one; its
// end waited for as there.
struct LibraryThread {
  std::string startedBy;
  pthread_t pthread{};
  std::thread standard;
  SDL_Thread* sdl = nullptr;
  bool started = false;

  LibraryThread(const std::string& how, SignalStacksSeen* seen) : startedBy(how) {
    seen->inItsCode.ss_flags = SS_DISABLE;
    seen->inItsKeyDestructor.ss_flags = SS_DISABLE;
    if (startedBy == "pthread_create") {
      started = pthread_create(&pthread, nullptr, recordSignalStacks, seen) == 0;
    } else if (startedBy == "std::thread") {
      standard = std::thread(recordSignalStacks, seen);
      started = true;
    } else if (startedBy == "SDL") {
      sdl = SDL_CreateThread(
          [](void* parameter) {
            recordSignalStacks(parameter);
            return 0;
          },
          "signal stack", seen);
      started = sdl != nullptr;
    }
  }
  LibraryThread(const LibraryThread&) = delete;
  LibraryThread& operator=(const LibraryThread&) = delete;
  ~LibraryThread() { waitForItsEnd(); }

  // Waits until the thread is gone, its key destructors and exit included.
  void waitForItsEnd() {
    if (!started) return;
    if (startedBy == "pthread_create") pthread_join(pthread, nullptr);
    if (startedBy == "std::thread") standard.join();
    if (startedBy == "SDL") SDL_WaitThread(sdl, nullptr);
    started = false;
  }
};

constexpr const char* kThreadStarters[] = {"pthread_create", "std::thread", "SDL"};

// A fault in a key destructor (SDL's, PulseAudio's, Mesa's) is reported as
// one in the thread's own code is: the stack is still the thread's there.
TEST(Threads, AThreadStartedByALibraryHasAnAlternateSignalStackUntilItEnds) {
  ASSERT_TRUE(signalStackRecordingKey().made);
  for (const char* startedBy : kThreadStarters) {
    SCOPED_TRACE(startedBy);
    SignalStacksSeen seen;
    LibraryThread thread(startedBy, &seen);
    ASSERT_TRUE(thread.started);
    thread.waitForItsEnd();
    ASSERT_EQ(seen.inItsCode.ss_flags & SS_DISABLE, 0) << "a thread without a signal stack";
    ASSERT_NE(seen.inItsCode.ss_sp, nullptr);
    EXPECT_GE(seen.inItsCode.ss_size, static_cast<size_t>(MINSIGSTKSZ));
    EXPECT_EQ(seen.inItsKeyDestructor.ss_flags & SS_DISABLE, 0) << "the signal stack was gone in a key destructor";
    EXPECT_EQ(seen.inItsKeyDestructor.ss_sp, seen.inItsCode.ss_sp);
    EXPECT_EQ(seen.inItsKeyDestructor.ss_size, seen.inItsCode.ss_size);
  }
}

// The stacks of ended threads are reused or unmapped: FFmpeg and the mixer
// start and end threads all through a play. A wave of threads alive at once,
// then many more one after another: once all have ended, no more stacks are
// mapped than before, but for those kept for later threads. (Whether the
// addresses the threads had are still mapped says nothing: a sanitizer
// runtime maps its own memory into the holes.)
TEST(Threads, SignalStacksOfEndedThreadsDoNotPileUp) {
  ASSERT_TRUE(signalStackRecordingKey().made);
  constexpr size_t kWaveSize = 3 * kRetiredSignalStacksKept;
  constexpr size_t kThreadsInTurn = 4 * kWaveSize;
  const size_t mappedBefore = signalStacksMapped();
  for (const char* startedBy : kThreadStarters) {
    SCOPED_TRACE(startedBy);
    std::atomic<size_t> waveRecorded{0};
    std::atomic<bool> waveMayEnd{false};
    std::vector<SignalStacksSeen> wave(kWaveSize);
    std::vector<std::unique_ptr<LibraryThread>> waveThreads;
    size_t waveStarted = 0;
    for (SignalStacksSeen& seen : wave) {
      seen.waveRecorded = &waveRecorded;
      seen.waveMayEnd = &waveMayEnd;
      waveThreads.push_back(std::make_unique<LibraryThread>(startedBy, &seen));
      if (waveThreads.back()->started) ++waveStarted;
    }
    while (waveRecorded.load() < waveStarted) sched_yield();
    waveMayEnd = true;
    waveThreads.clear();
    std::set<void*> stacksHad;
    for (const SignalStacksSeen& seen : wave) stacksHad.insert(seen.inItsCode.ss_sp);
    stacksHad.erase(nullptr);
    ASSERT_EQ(stacksHad.size(), kWaveSize) << "a thread of the wave without a stack, or two sharing one";
    for (size_t run = 0; run < kThreadsInTurn; ++run) {
      SignalStacksSeen seen;
      LibraryThread thread(startedBy, &seen);
      ASSERT_TRUE(thread.started);
      thread.waitForItsEnd();
      stacksHad.insert(seen.inItsCode.ss_sp);
    }
    EXPECT_LE(signalStacksMapped(), mappedBefore + kRetiredSignalStacksKept)
        << "of " << stacksHad.size() << " stacks the threads had";
  }
}

// A thread in its key destructors has handed its stack back but still runs
// on it: the threads started meanwhile get others.
struct EndingThread {
  stack_t inItsKeyDestructor{};
  std::atomic<bool> inKeyDestructor{false};
  std::atomic<bool> mayEnd{false};
};

TEST(Threads, AnEndingThreadsSignalStackGoesToNoOtherThreadWhileItRuns) {
  static pthread_key_t key;
  static const bool made = pthread_key_create(&key, [](void* parameter) {
    auto* ending = static_cast<EndingThread*>(parameter);
    sigaltstack(nullptr, &ending->inItsKeyDestructor);
    ending->inKeyDestructor = true;
    while (!ending->mayEnd.load()) sched_yield();
  }) == 0;
  ASSERT_TRUE(made);
  ASSERT_TRUE(signalStackRecordingKey().made);
  EndingThread ending;
  pthread_t endingThread{};
  ASSERT_EQ(pthread_create(
                &endingThread, nullptr,
                [](void* parameter) -> void* {
                  pthread_setspecific(key, parameter);
                  return nullptr;
                },
                &ending),
            0);
  while (!ending.inKeyDestructor.load()) sched_yield();
  EXPECT_EQ(ending.inItsKeyDestructor.ss_flags & SS_DISABLE, 0);
  // Enough for every stack kept to come round once.
  for (int run = 0; run < static_cast<int>(kRetiredSignalStacksKept) + 2; ++run) {
    for (const char* startedBy : kThreadStarters) {
      SCOPED_TRACE(startedBy);
      SignalStacksSeen seen;
      LibraryThread thread(startedBy, &seen);
      // No early return: the ending thread waits for its release below.
      EXPECT_TRUE(thread.started);
      thread.waitForItsEnd();
      EXPECT_NE(seen.inItsCode.ss_sp, ending.inItsKeyDestructor.ss_sp) << "a stack still in use given again";
    }
  }
  ending.mayEnd = true;
  pthread_join(endingThread, nullptr);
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
