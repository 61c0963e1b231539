#pragma once
// Background work on two named worker threads. Each worker drains its own ring
// of fixed-size job records; the main thread is the only producer, and the
// rings use atomic indices and no locks.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/manager.h"

namespace bm {

// Copied by value into a ring slot and out again by the worker.
struct Job {
  // Runs on the worker with the worker's copy of the job and the slot it came from.
  void (*run)(Job* job, uint32_t slotIndex) = nullptr;
  // Optional; runs on the worker right after run (also when run threw), so it
  // can release the user data.
  void (*done)(Job* job) = nullptr;
  // 0: either worker, 1: the second worker; other values are not queued.
  int32_t queueSelector = 0;
  // The job's argument; ownership passes to the job once addJob accepts it.
  void* userData = nullptr;
  // Optional; runs instead of run and done, on the thread that shuts the
  // manager down, for an accepted job that will never run (its worker never
  // started, or was left inside a job that does not return), so it can
  // report that and release the user data.
  void (*dropped)(Job* job) = nullptr;
};

constexpr int32_t kJobRingSize = 1024;
// One slot stays free so that a full ring is told apart from an empty one.
constexpr int32_t kJobRingCapacity = kJobRingSize - 1;

// Pending jobs lie between read and commit; all three indices stay in 0..1023.
// The worker and a shutdown that gives it up both take a job by moving read
// on from the job's slot (compare and exchange), so each job is taken once.
struct JobRing {
  std::atomic<int32_t> read{0};
  std::atomic<int32_t> reserve{0};
  std::atomic<int32_t> commit{0};
  Job slots[kJobRingSize];
};

// Bits of ThreadDesc::state.
enum ThreadStateBits : int32_t {
  kThreadStarted = 0x1,
  kThreadStopRequested = 0x2,
  kThreadStopped = 0x4,
  // Set by a stop that does not wait: the thread frees its own description.
  kThreadOwnsDescription = 0x8,
};

struct ThreadDesc;
using ThreadEntry = uint32_t (*)(ThreadDesc* desc);

constexpr const char* kJobThreadName = "Generic Job Thread";
// How long the way out of the process (a quit, a lost display) waits for the
// job threads, the save job among them: far beyond what a save takes on any
// working disk. Every wait of one exit ends by the same deadline, so a job
// that never finishes costs the exit this bound once.
constexpr uint32_t kExitWaitMs = 5000;
constexpr size_t kJobThreadStackSize = 0x200000;

struct ThreadDesc {
  std::string name;
  ThreadEntry entry = nullptr;  // given the description itself
  size_t stackSize = kJobThreadStackSize;
  std::atomic<int32_t> state{0};
  int32_t queueIndex = 0;  // which of the manager's rings a job worker drains
  // That ring, held by the worker as well as the manager, so a worker left
  // inside a job keeps its own ring and never shares the next manager's.
  std::shared_ptr<JobRing> ring;
};

// Requests a stop. With wait, returns once the thread has stopped and frees
// the description; without, the description lives on until the thread has
// stopped, and whichever side finishes last frees it.
void stopThread(std::unique_ptr<ThreadDesc> desc, bool wait);

// The worker routine: drains the description's ring, sleeping in 16 ms steps
// while it is empty, and stops only once the ring is empty.
uint32_t jobThreadMain(ThreadDesc* desc);

class ThreadManager : public Manager {
 public:
  ThreadManager();
  ~ThreadManager() override;

  // Starts the two job workers (rings 0 and 1); false when one cannot be started.
  bool init() override;
  // Stops every thread in start order, each after it has drained its ring,
  // within the exit's deadline. A worker still going then is inside a job
  // that does not return (a write to a disk that no longer answers): it is
  // left to stop on its own, should it ever, with its ring; the jobs queued
  // behind it are dropped (see Job::dropped), as are jobs no worker started
  // for. The manager goes on with fresh rings.
  void shutdown() override;

  // The deadline of the way out, the one every wait of an exit ends by (the
  // save manager's, the engine's for what it held back, this shutdown's):
  // the first of them sets it, the exit's bound from then. Main thread only.
  uint64_t exitDeadlineMs();
  // For tests: the exit's bound.
  void setExitWaitForTests(uint32_t milliseconds) { m_exitWaitMs = milliseconds; }

  // Starts a thread from a copy of desc and returns once it is running; false
  // (and nothing listed) when the thread cannot be created. A description
  // without a ring is given the manager's ring of its queue index.
  bool startThread(const ThreadDesc& desc);

  // Queues a copy of the job. False when the selector names no ring, when
  // no worker will ever drain the chosen ring (its worker could not start,
  // or the workers have stopped) or when the ring is full; the caller then
  // keeps the user data. Selector 0 takes the ring that has a worker when
  // only one of them has.
  bool addJob(const Job& job);

  // Started threads in start order.
  std::vector<std::unique_ptr<ThreadDesc>>& threads() { return m_threads; }
  // The ring the next jobs of a queue index go to.
  const JobRing& ring(int32_t index) const { return *m_rings[index == 1 ? 1 : 0]; }

 private:
  // Whether a ring's jobs will run. Before init, jobs wait for the workers
  // init starts; from init on, only a ring whose worker runs takes jobs, so
  // no request waits for ever on a ring nobody drains.
  enum class RingWorker { kAwaitingStart, kRunning, kNone };
  // Producers on any thread read it while init or shutdown may set it.
  bool takesJobs(int32_t ring) const { return m_ringWorkers[ring].load() != RingWorker::kNone; }

  std::vector<std::unique_ptr<ThreadDesc>> m_threads;
  std::shared_ptr<JobRing> m_rings[2];
  uint32_t m_exitWaitMs = kExitWaitMs;
  uint64_t m_exitDeadlineMs = 0;  // 0 until the exit's first wait
  std::atomic<RingWorker> m_ringWorkers[2] = {RingWorker::kAwaitingStart, RingWorker::kAwaitingStart};
};

ThreadManager* createThreadManager();
void destroyThreadManager();

}  // namespace bm
