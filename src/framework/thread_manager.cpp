#include "framework/thread_manager.h"

#include <limits.h>

#include "platform/threads.h"
#include "platform/timer.h"

namespace bm {

namespace {

JobRing s_rings[2];

constexpr uint32_t kIdlePollMs = 16;
constexpr uint32_t kStatePollMs = 1;

int32_t wrap(int32_t index) { return index & (kJobRingSize - 1); }

// Jobs reserved and not yet taken by the worker.
int32_t pendingJobs(const JobRing& ring) { return wrap(ring.reserve.load() - ring.read.load()); }

void runThreadEntry(void* parameter) {
  auto* desc = static_cast<ThreadDesc*>(parameter);
  // The entry may free the description on its way out; do not touch it after.
  desc->entry(desc);
}

void runJob(Job& job, uint32_t slotIndex) {
  // A failing job must not take the worker (and the process) down with it.
  try {
    job.run(&job, slotIndex);
  } catch (...) {
  }
  if (job.done) {
    try {
      job.done(&job);
    } catch (...) {
    }
  }
}

}  // namespace

JobRing& jobRing(int32_t index) { return s_rings[index == 1 ? 1 : 0]; }

void stopThread(std::unique_ptr<ThreadDesc> desc, bool wait) {
  if (!desc) {
    return;
  }
  if (wait) {
    desc->state.fetch_or(kThreadStopRequested);
    while ((desc->state.load() & kThreadStopped) == 0) {
      sleepMs(kStatePollMs);
    }
    return;  // the unique_ptr frees the description
  }
  // Hand the description to the thread unless it has already stopped; the
  // single atomic or tells exactly one side to free it.
  const int32_t previous = desc->state.fetch_or(kThreadStopRequested | kThreadOwnsDescription);
  if ((previous & kThreadStopped) == 0) {
    desc.release();
  }
}

// Owns nothing but its local job copy; the ring's read index is its alone.
uint32_t jobThreadMain(ThreadDesc* desc) {
  desc->state.fetch_or(kThreadStarted);
  JobRing& ring = jobRing(desc->queueIndex);

  for (;;) {
    const int32_t read = ring.read.load();
    if (read == ring.commit.load()) {
      if (desc->state.load() & kThreadStopRequested) {
        // A job committed between the look at the ring and the look at the
        // stop request (its producer asked for the stop after committing it)
        // still runs: look at the ring once more, after the request.
        if (read == ring.commit.load()) break;
        continue;
      }
      sleepMs(kIdlePollMs);
      continue;
    }
    Job job = ring.slots[read];
    // Free the slot before the job runs, so a long job does not hold it.
    ring.read.store(wrap(read + 1));
    runJob(job, static_cast<uint32_t>(read));
  }

  const int32_t previous = desc->state.fetch_or(kThreadStopped);
  if (previous & kThreadOwnsDescription) {
    delete desc;
  }
  return 0;
}

ThreadManager::~ThreadManager() { shutdown(); }

bool ThreadManager::init() {
  phaseFlags |= kPhaseInitialised;
  name = "Thread Manager";

  ThreadDesc desc;
  desc.name = kJobThreadName;
  desc.entry = jobThreadMain;
  desc.stackSize = kJobThreadStackSize;
  bool allStarted = true;
  for (int32_t ring = 0; ring < 2; ++ring) {
    desc.queueIndex = ring;
    const bool started = startThread(desc);
    m_ringWorkers[ring] = started ? RingWorker::kRunning : RingWorker::kNone;
    allStarted = allStarted && started;
  }
  return allStarted;
}

void ThreadManager::shutdown() {
  for (std::unique_ptr<ThreadDesc>& desc : m_threads) {
    desc->state.fetch_or(kThreadStopRequested);
    // The worker takes a job by moving the ring's read index, so an index
    // that stands still while the worker has not stopped is one job running.
    const JobRing& ring = jobRing(desc->queueIndex);
    int32_t read = ring.read.load();
    uint64_t movedAtMs = getTimeMs();
    while ((desc->state.load() & kThreadStopped) == 0) {
      if (ring.read.load() != read) {
        read = ring.read.load();
        movedAtMs = getTimeMs();
      } else if (getTimeMs() - movedAtMs >= m_stuckJobMs) {
        break;
      }
      sleepMs(kStatePollMs);
    }
    // Frees a stopped worker's description; hands a stuck one's to the worker.
    stopThread(std::move(desc), false);
  }
  m_threads.clear();
  m_ringWorkers[0] = RingWorker::kNone;
  m_ringWorkers[1] = RingWorker::kNone;
}

bool ThreadManager::startThread(const ThreadDesc& desc) {
  // A stack the system cannot give is refused here rather than raised to its minimum.
  if (!desc.entry || desc.stackSize < static_cast<size_t>(PTHREAD_STACK_MIN)) {
    return false;
  }
  auto started = std::make_unique<ThreadDesc>();
  started->name = desc.name;
  started->entry = desc.entry;
  started->stackSize = desc.stackSize;
  started->queueIndex = desc.queueIndex;

  // The handle is dropped, which detaches the thread: stopping goes through the state bits.
  if (!createThread(started->stackSize, runThreadEntry, started.get(), started->name)) {
    return false;
  }
  while ((started->state.load() & kThreadStarted) == 0) {
    sleepMs(kStatePollMs);
  }
  m_threads.push_back(std::move(started));
  return true;
}

bool ThreadManager::addJob(const Job& job) {
  JobRing* ring = nullptr;
  if (job.queueSelector == 1) {
    if (!takesJobs(1)) return false;
    ring = &s_rings[1];
  } else if (job.queueSelector == 0) {
    if (!takesJobs(0) && !takesJobs(1)) return false;
    if (!takesJobs(0) || !takesJobs(1)) {
      ring = takesJobs(0) ? &s_rings[0] : &s_rings[1];
    } else {
      // Spill to the second worker only while the first is behind and the second idle.
      const bool firstBusy = pendingJobs(s_rings[0]) != 0;
      const bool secondIdle = pendingJobs(s_rings[1]) == 0;
      ring = firstBusy && secondIdle ? &s_rings[1] : &s_rings[0];
    }
  } else {
    return false;
  }

  // Single producer: nobody else moves reserve, so a load and a store reserve the slot.
  const int32_t slot = ring->reserve.load();
  if (wrap(slot + 1) == ring->read.load()) {
    return false;  // full: never overwrite a job the worker has not taken
  }
  ring->reserve.store(wrap(slot + 1));
  ring->slots[slot] = job;
  // Publishing after the copy means the worker never sees a half-written job.
  ring->commit.exchange(wrap(slot + 1));
  return true;
}

ThreadManager* createThreadManager() { return createManagerInstance<ThreadManager>(); }

void destroyThreadManager() { destroyManagerInstance<ThreadManager>(); }

}  // namespace bm
