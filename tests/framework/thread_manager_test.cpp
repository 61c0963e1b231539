#include "framework/thread_manager.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/returns_while_blocked.h"
#include "support/thread_limit.h"

namespace bm {
namespace {

// Polls until the condition holds; the bound only keeps a broken build from
// hanging the suite, it is not a speed requirement.
bool waitFor(const std::function<bool()>& condition) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}


void countRun(Job* job, uint32_t) { static_cast<std::atomic<int>*>(job->userData)->fetch_add(1); }

Job countingJob(std::atomic<int>* counter, int32_t selector = 0) {
  Job job;
  job.run = countRun;
  job.queueSelector = selector;
  job.userData = counter;
  return job;
}

// The producer waits for room instead of losing a job the ring refused.
void addJobWaitingForRoom(ThreadManager& manager, const Job& job) {
  while (!manager.addJob(job)) {
    std::this_thread::yield();
  }
}

class ThreadManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    manager = createThreadManager();
    ASSERT_EQ(instanceOf<ThreadManager>(), manager);
    ASSERT_TRUE(ringIsEmpty(0));
    ASSERT_TRUE(ringIsEmpty(1));
  }
  void TearDown() override {
    destroyThreadManager();
    EXPECT_EQ(instanceOf<ThreadManager>(), nullptr);
  }

  bool ringIsEmpty(int32_t index) const {
    const JobRing& ring = manager->ring(index);
    return ring.read.load() == ring.commit.load() && ring.reserve.load() == ring.commit.load();
  }

  ThreadManager* manager = nullptr;
};

void recordThreadName(Job* job, uint32_t) {
  pthread_getname_np(pthread_self(), static_cast<char*>(job->userData), 16);
}

TEST_F(ThreadManagerTest, InitStartsTwoNamedWorkersOnRingsZeroAndOne) {
  ASSERT_TRUE(manager->init());
  EXPECT_STREQ(manager->name, "Thread Manager");
  EXPECT_TRUE(manager->phaseFlags & kPhaseInitialised);
  ASSERT_EQ(manager->threads().size(), 2u);
  for (int32_t index = 0; index < 2; ++index) {
    const ThreadDesc& desc = *manager->threads()[index];
    EXPECT_EQ(desc.name, "Generic Job Thread");
    EXPECT_EQ(desc.entry, jobThreadMain);
    EXPECT_EQ(desc.stackSize, 0x200000u);
    EXPECT_EQ(desc.queueIndex, index);
    EXPECT_TRUE(desc.state.load() & kThreadStarted);
  }

  char threadName[16] = {};
  Job job;
  job.run = recordThreadName;
  job.queueSelector = 1;
  job.userData = threadName;
  ASSERT_TRUE(manager->addJob(job));
  manager->shutdown();
  EXPECT_TRUE(manager->threads().empty());
  EXPECT_STREQ(threadName, "Generic Job Thr");  // the first 15 characters
}

TEST_F(ThreadManagerTest, ThousandsOfJobsRunExactlyOnceAcrossTheWrap) {
  ASSERT_TRUE(manager->init());
  constexpr int kJobCount = 5000;
  std::vector<std::atomic<int>> runs(kJobCount);
  for (int index = 0; index < kJobCount; ++index) {
    addJobWaitingForRoom(*manager, countingJob(&runs[index], index % 3 == 0 ? 1 : 0));
    for (int32_t ring = 0; ring < 2; ++ring) {
      for (const std::atomic<int32_t>* value : {&manager->ring(ring).read, &manager->ring(ring).reserve, &manager->ring(ring).commit}) {
        const int32_t position = value->load();
        ASSERT_GE(position, 0);
        ASSERT_LT(position, kJobRingSize);
      }
    }
  }
  manager->shutdown();
  for (int index = 0; index < kJobCount; ++index) {
    ASSERT_EQ(runs[index].load(), 1) << "job " << index;
  }
}

struct SlotRecord {
  std::atomic<int64_t> slot{-1};
};

void recordSlot(Job* job, uint32_t slotIndex) { static_cast<SlotRecord*>(job->userData)->slot = slotIndex; }

TEST_F(ThreadManagerTest, SlotsFollowEachOtherAndTheRingWrapsToSlotZero) {
  ASSERT_TRUE(manager->init());
  const int32_t start = manager->ring(1).reserve.load();
  constexpr int kJobCount = 2100;  // more than two full turns
  std::vector<SlotRecord> records(kJobCount);
  for (SlotRecord& record : records) {
    Job job;
    job.run = recordSlot;
    job.queueSelector = 1;
    job.userData = &record;
    addJobWaitingForRoom(*manager, job);
  }
  manager->shutdown();
  for (int index = 0; index < kJobCount; ++index) {
    ASSERT_EQ(records[index].slot.load(), (start + index) % kJobRingSize) << "job " << index;
  }
}

TEST_F(ThreadManagerTest, JobWithUnknownSelectorIsDroppedWithoutEffect) {
  std::atomic<int> runs{0};
  for (int32_t selector : {2, -1, 7}) {
    EXPECT_FALSE(manager->addJob(countingJob(&runs, selector))) << "selector " << selector;
  }
  EXPECT_TRUE(ringIsEmpty(0));
  EXPECT_TRUE(ringIsEmpty(1));
  ASSERT_TRUE(manager->init());
  manager->shutdown();
  EXPECT_EQ(runs.load(), 0);
}

struct OrderRecord {
  std::atomic<int> step{0};
  int runStep = 0;
  int doneStep = 0;
  std::thread::id runThread;
  std::thread::id doneThread;
};

void orderedRun(Job* job, uint32_t) {
  auto* record = static_cast<OrderRecord*>(job->userData);
  record->runStep = ++record->step;
  record->runThread = std::this_thread::get_id();
}

void orderedDone(Job* job) {
  auto* record = static_cast<OrderRecord*>(job->userData);
  record->doneStep = ++record->step;
  record->doneThread = std::this_thread::get_id();
}

TEST_F(ThreadManagerTest, DoneRunsRightAfterRunOnTheWorkerAndIsOptional) {
  ASSERT_TRUE(manager->init());
  OrderRecord withDone;
  OrderRecord withoutDone;
  Job job;
  job.run = orderedRun;
  job.done = orderedDone;
  job.userData = &withDone;
  ASSERT_TRUE(manager->addJob(job));
  job.done = nullptr;
  job.userData = &withoutDone;
  ASSERT_TRUE(manager->addJob(job));
  manager->shutdown();

  EXPECT_EQ(withDone.runStep, 1);
  EXPECT_EQ(withDone.doneStep, 2);
  EXPECT_EQ(withDone.runThread, withDone.doneThread);
  EXPECT_NE(withDone.runThread, std::this_thread::get_id());

  EXPECT_EQ(withoutDone.runStep, 1);
  EXPECT_EQ(withoutDone.doneStep, 0);
}

void slowCountRun(Job* job, uint32_t slot) {
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  countRun(job, slot);
}

TEST_F(ThreadManagerTest, ShutdownRunsEveryCommittedJobBeforeTheWorkersStop) {
  // Committed before the workers exist, so both rings are full of work when
  // the stop is requested.
  std::atomic<int> runs{0};
  constexpr int kJobsPerRing = 200;
  for (int index = 0; index < kJobsPerRing; ++index) {
    Job job = countingJob(&runs, 1);
    job.run = slowCountRun;
    ASSERT_TRUE(manager->addJob(job));
  }
  for (int index = 0; index < kJobsPerRing; ++index) {
    ASSERT_TRUE(manager->addJob(countingJob(&runs, 0)));  // ring 1 is busy: ring 0
  }
  ASSERT_TRUE(manager->init());
  manager->shutdown();
  EXPECT_EQ(runs.load(), 2 * kJobsPerRing);
  EXPECT_TRUE(ringIsEmpty(0));
  EXPECT_TRUE(ringIsEmpty(1));
}

void recordThread(Job* job, uint32_t) { *static_cast<std::thread::id*>(job->userData) = std::this_thread::get_id(); }

TEST_F(ThreadManagerTest, SelectorZeroSpillsToTheSecondRingOnlyWhileTheFirstIsBehindAndTheSecondIdle) {
  std::thread::id ranOn[3];
  int32_t reserve0 = manager->ring(0).reserve.load();
  int32_t reserve1 = manager->ring(1).reserve.load();
  const int32_t expectedRing[3] = {0, 1, 0};  // idle; ring 0 behind and ring 1 idle; both busy
  for (int index = 0; index < 3; ++index) {
    Job job;
    job.run = recordThread;
    job.userData = &ranOn[index];
    ASSERT_TRUE(manager->addJob(job));
    const int32_t now0 = manager->ring(0).reserve.load();
    const int32_t now1 = manager->ring(1).reserve.load();
    EXPECT_EQ(now0 != reserve0 ? 0 : 1, expectedRing[index]) << "job " << index;
    EXPECT_NE(now0 != reserve0, now1 != reserve1);
    reserve0 = now0;
    reserve1 = now1;
  }
  ASSERT_TRUE(manager->init());
  manager->shutdown();
  EXPECT_EQ(ranOn[0], ranOn[2]);
  EXPECT_NE(ranOn[0], ranOn[1]);
}

TEST_F(ThreadManagerTest, SelectorZeroGoesToTheFirstRingWhenTheWorkerHasTakenEverything) {
  ASSERT_TRUE(manager->init());
  std::atomic<int> runs{0};
  for (int index = 0; index < 20; ++index) {
    ASSERT_TRUE(waitFor([this] { return ringIsEmpty(0) && ringIsEmpty(1); }));
    const int32_t reserve0 = manager->ring(0).reserve.load();
    ASSERT_TRUE(manager->addJob(countingJob(&runs, 0)));
    EXPECT_NE(manager->ring(0).reserve.load(), reserve0);
  }
  manager->shutdown();
  EXPECT_EQ(runs.load(), 20);
}

void throwingRun(Job* job, uint32_t) { throw std::runtime_error("job failed"); }
void throwingAnythingRun(Job* job, uint32_t) { throw 42; }

TEST_F(ThreadManagerTest, ThrowingJobDoesNotStopTheWorker) {
  ASSERT_TRUE(manager->init());
  std::atomic<int> runs{0};
  // One record per job: the jobs run on both workers at once.
  OrderRecord throwerDone[4];
  int thrower = 0;
  for (auto run : {throwingRun, throwingAnythingRun}) {
    for (int32_t selector : {0, 1}) {
      Job job;
      job.run = run;
      job.done = orderedDone;
      job.queueSelector = selector;
      job.userData = &throwerDone[thrower++];
      ASSERT_TRUE(manager->addJob(job));
      ASSERT_TRUE(manager->addJob(countingJob(&runs, selector)));
    }
  }
  manager->shutdown();
  EXPECT_EQ(runs.load(), 4);
  for (const OrderRecord& record : throwerDone) {
    EXPECT_EQ(record.doneStep, 1);  // done still releases each failed job's data
  }
}

TEST_F(ThreadManagerTest, FullRingRefusesTheJobAndKeepsThePendingOnes) {
  std::atomic<int> accepted{0};
  std::atomic<int> refused{0};
  // No workers yet, so nothing is taken while the rings fill.
  for (int index = 0; index < kJobRingCapacity; ++index) {
    ASSERT_TRUE(manager->addJob(countingJob(&accepted, 1)));
  }
  const int32_t reserve1 = manager->ring(1).reserve.load();
  EXPECT_FALSE(manager->addJob(countingJob(&refused, 1)));
  EXPECT_EQ(manager->ring(1).reserve.load(), reserve1);
  EXPECT_EQ(manager->ring(1).commit.load(), reserve1);

  // Ring 1 is busy, so selector 0 fills ring 0 until it too refuses.
  for (int index = 0; index < kJobRingCapacity; ++index) {
    ASSERT_TRUE(manager->addJob(countingJob(&accepted, 0)));
  }
  EXPECT_FALSE(manager->addJob(countingJob(&refused, 0)));

  ASSERT_TRUE(manager->init());
  manager->shutdown();
  EXPECT_EQ(accepted.load(), 2 * kJobRingCapacity);
  EXPECT_EQ(refused.load(), 0);
}

TEST_F(ThreadManagerTest, ThreadThatCannotBeCreatedIsReportedAndNotListed) {
  struct Case {
    const char* what;
    ThreadEntry entry;
    size_t stackSize;
  } cases[] = {
      {"no routine", nullptr, kJobThreadStackSize},
      {"stack below the minimum", jobThreadMain, 1},
      {"stack beyond the address space", jobThreadMain, size_t{1} << 50},
  };
  for (const Case& test : cases) {
    ThreadDesc desc;
    desc.name = kJobThreadName;
    desc.entry = test.entry;
    desc.stackSize = test.stackSize;
    EXPECT_FALSE(manager->startThread(desc)) << test.what;
    EXPECT_TRUE(manager->threads().empty()) << test.what;
  }
}

std::atomic<bool> s_gateOpen{false};
std::atomic<bool> s_gateReached{false};
std::atomic<bool> s_workerReturned{false};

void gatedRun(Job* job, uint32_t slot) {
  s_gateReached = true;
  while (!s_gateOpen) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  countRun(job, slot);
}

// Signals the test once the worker has returned; by then the worker may have
// freed its description, so this must not touch it.
uint32_t observedJobThread(ThreadDesc* desc) {
  const uint32_t result = jobThreadMain(desc);
  s_workerReturned = true;
  return result;
}

uint32_t stopAtOnce(ThreadDesc* desc) {
  desc->state.fetch_or(kThreadStarted | kThreadStopped);
  return 0;
}

TEST_F(ThreadManagerTest, StopWithoutWaitingLeavesTheDescriptionToTheRunningThread) {
  s_gateOpen = false;
  s_gateReached = false;
  s_workerReturned = false;
  ThreadDesc desc;
  desc.name = kJobThreadName;
  desc.entry = observedJobThread;
  desc.queueIndex = 1;
  ASSERT_TRUE(manager->startThread(desc));
  ASSERT_EQ(manager->threads().size(), 1u);

  std::atomic<int> runs{0};
  Job gated = countingJob(&runs, 1);
  gated.run = gatedRun;
  ASSERT_TRUE(manager->addJob(gated));
  ASSERT_TRUE(waitFor([] { return s_gateReached.load(); }));

  // The worker is busy inside a job and still reads its description afterwards.
  std::unique_ptr<ThreadDesc> running = std::move(manager->threads()[0]);
  manager->threads().clear();
  stopThread(std::move(running), false);
  ASSERT_TRUE(manager->addJob(countingJob(&runs, 1)));  // committed before the ring empties

  s_gateOpen = true;
  ASSERT_TRUE(waitFor([] { return s_workerReturned.load(); }));
  EXPECT_EQ(runs.load(), 2);
  EXPECT_TRUE(ringIsEmpty(1));

  // A thread that has already stopped leaves the description to the caller.
  desc.entry = stopAtOnce;
  ASSERT_TRUE(manager->startThread(desc));
  ASSERT_TRUE(waitFor([&] { return (manager->threads()[0]->state.load() & kThreadStopped) != 0; }));
  std::unique_ptr<ThreadDesc> stopped = std::move(manager->threads()[0]);
  manager->threads().clear();
  stopThread(std::move(stopped), false);
}

// A ring that no worker will ever drain refuses its jobs, so no producer
// waits for ever on one; selector 0 goes to a ring whose worker runs.
TEST_F(ThreadManagerTest, AJobNoWorkerWouldEverRunIsRefused) {
  // No worker could start: the process may start no more threads.
  const int result = test::runWithoutNewThreads([this] {
    if (manager->init()) return 2;
    std::atomic<int> runs {0};
    for (int32_t selector : {0, 1}) {
      if (manager->addJob(countingJob(&runs, selector))) return 3 + selector;
    }
    return ringIsEmpty(0) && ringIsEmpty(1) ? 0 : 5;
  });
  if (result != test::kThreadLimitUnavailable) {
    EXPECT_EQ(result, 0) << "2: a worker started; 3, 4: the job of selector 0, 1 was queued; 5: a ring holds it";
  }

  // The workers have stopped.
  ASSERT_TRUE(manager->init());
  manager->shutdown();
  std::atomic<int> runs {0};
  for (int32_t selector : {0, 1}) EXPECT_FALSE(manager->addJob(countingJob(&runs, selector))) << selector;
  EXPECT_TRUE(ringIsEmpty(0));
  EXPECT_TRUE(ringIsEmpty(1));
  if (result == test::kThreadLimitUnavailable) {
    GTEST_SKIP() << "no process limit can be set here; the stopped workers above were checked";
  }
}

// A job that does not return (a write to a disk that no longer answers) does
// not hold the shutdown: its worker is left to stop once the job returns.
TEST_F(ThreadManagerTest, ShutdownLeavesAWorkerWhoseJobDoesNotReturn) {
  s_gateOpen = false;
  s_gateReached = false;
  ASSERT_TRUE(manager->init());
  manager->setExitWaitForTests(50);
  std::atomic<int> runs {0};
  Job stuck = countingJob(&runs, 0);
  stuck.run = gatedRun;
  ASSERT_TRUE(manager->addJob(stuck));
  ASSERT_TRUE(waitFor([] { return s_gateReached.load(); }));
  EXPECT_TRUE(test::returnsWhileBlocked([this] { manager->shutdown(); }, [] { s_gateOpen = true; }))
      << "the shutdown waited for the job";
  EXPECT_TRUE(manager->threads().empty());
  EXPECT_EQ(runs.load(), 0);
  s_gateOpen = true;
  ASSERT_TRUE(waitFor([&] { return runs.load() == 1; })) << "the job ends once it can";
}

// A job that holds its worker until the test opens it, and tells which
// thread it holds. A worker left behind may still read it after the test has
// seen it return, so each test keeps its own in static storage.
struct HeldJob {
  std::atomic<bool> open {false};
  std::atomic<bool> reached {false};
  std::atomic<pid_t> thread {0};
  void reset() {
    open = false;
    reached = false;
    thread = 0;
  }
};

void heldRun(Job* job, uint32_t) {
  auto* held = static_cast<HeldJob*>(job->userData);
  held->thread = gettid();
  held->reached = true;
  while (!held->open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Job heldJob(HeldJob* held, int32_t selector) {
  Job job;
  job.run = heldRun;
  job.queueSelector = selector;
  job.userData = held;
  return job;
}

struct ThreadRecord {
  std::atomic<int> runs {0};
  std::atomic<pid_t> thread {0};
};

void recordRunningThread(Job* job, uint32_t) {
  auto* record = static_cast<ThreadRecord*>(job->userData);
  record->thread = gettid();
  record->runs.fetch_add(1);
}

bool threadIsGone(pid_t thread) { return !std::filesystem::exists("/proc/self/task/" + std::to_string(thread)); }

// A worker that a shutdown left inside a job that does not return shares no
// ring with the workers started after it: once its job returns, it takes none
// of their jobs, and each of them runs once, on the new workers.
TEST_F(ThreadManagerTest, AWorkerLeftBehindTakesNoJobOfTheWorkersStartedAfterIt) {
  ASSERT_TRUE(manager->init());
  manager->setExitWaitForTests(50);
  static HeldJob stuck;
  stuck.reset();
  ASSERT_TRUE(manager->addJob(heldJob(&stuck, 0)));
  ASSERT_TRUE(waitFor([&] { return stuck.reached.load(); }));
  EXPECT_TRUE(test::returnsWhileBlocked([this] { manager->shutdown(); }, [&] { stuck.open = true; }));

  // The next run: its first worker is held too, so its jobs wait in the rings.
  // Its shutdown waits for its workers to run them all.
  ASSERT_TRUE(manager->init());
  manager->setExitWaitForTests(600000);
  static HeldJob next;
  next.reset();
  ASSERT_TRUE(manager->addJob(heldJob(&next, 0)));
  ASSERT_TRUE(waitFor([&] { return next.reached.load(); }));
  std::vector<ThreadRecord> records(8);
  for (ThreadRecord& record : records) {
    Job job;
    job.run = recordRunningThread;
    job.userData = &record;
    ASSERT_TRUE(manager->addJob(job));
  }

  // The old job returns; its worker ends.
  stuck.open = true;
  ASSERT_TRUE(waitFor([&] { return threadIsGone(stuck.thread); })) << "the worker left behind never ended";
  next.open = true;
  manager->shutdown();
  for (size_t index = 0; index < records.size(); ++index) {
    EXPECT_EQ(records[index].runs.load(), 1) << "job " << index;
    EXPECT_NE(records[index].thread.load(), stuck.thread.load()) << "job " << index << " ran on the worker left behind";
  }
}

struct DropRecord {
  std::atomic<int> runs {0};
  std::atomic<int> dropped {0};
};

void countDrop(Job* job) { static_cast<DropRecord*>(job->userData)->dropped.fetch_add(1); }
void countDropRecordRun(Job* job, uint32_t) { static_cast<DropRecord*>(job->userData)->runs.fetch_add(1); }

Job droppableJob(DropRecord* record, int32_t selector) {
  Job job;
  job.run = countDropRecordRun;
  job.dropped = countDrop;
  job.queueSelector = selector;
  job.userData = record;
  return job;
}

// Every job the manager accepted either runs or is told it never will: the
// jobs queued behind one that does not return when the shutdown leaves its
// worker, and the jobs queued for workers that never started.
TEST_F(ThreadManagerTest, AcceptedJobsThatWillNeverRunAreToldSo) {
  // Behind a job that does not return.
  ASSERT_TRUE(manager->init());
  manager->setExitWaitForTests(50);
  static HeldJob stuck;
  stuck.reset();
  ASSERT_TRUE(manager->addJob(heldJob(&stuck, 1)));
  ASSERT_TRUE(waitFor([&] { return stuck.reached.load(); }));
  std::vector<DropRecord> behind(5);
  for (DropRecord& record : behind) ASSERT_TRUE(manager->addJob(droppableJob(&record, 1)));
  EXPECT_TRUE(test::returnsWhileBlocked([this] { manager->shutdown(); }, [&] { stuck.open = true; }));
  for (size_t index = 0; index < behind.size(); ++index) {
    EXPECT_EQ(behind[index].runs.load(), 0) << "job " << index;
    EXPECT_EQ(behind[index].dropped.load(), 1) << "job " << index;
  }
  // Once its job returns, the worker left behind runs none of them.
  stuck.open = true;
  ASSERT_TRUE(waitFor([&] { return threadIsGone(stuck.thread); }));
  for (const DropRecord& record : behind) EXPECT_EQ(record.runs.load() + record.dropped.load(), 1);

  // Queued for workers that never started: a manager that goes without init.
  destroyThreadManager();
  manager = createThreadManager();
  std::vector<DropRecord> queued(3);
  for (size_t index = 0; index < queued.size(); ++index) {
    ASSERT_TRUE(manager->addJob(droppableJob(&queued[index], static_cast<int32_t>(index % 2))));
  }
  manager->shutdown();
  for (const DropRecord& record : queued) {
    EXPECT_EQ(record.runs.load(), 0);
    EXPECT_EQ(record.dropped.load(), 1);
  }
}

}  // namespace
}  // namespace bm
