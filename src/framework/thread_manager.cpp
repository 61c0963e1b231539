#include "framework/thread_manager.h"

#include <limits.h>

#include "platform/threads.h"
#include "platform/timer.h"

namespace bm {

namespace {

constexpr uint32_t kIdlePollMs = 16;
constexpr uint32_t kStatePollMs = 1;

int32_t wrap(int32_t index) { return index & (kJobRingSize - 1); }

// Jobs reserved and not yet taken by the worker.
int32_t pendingJobs(const JobRing& ring) { return wrap(ring.reserve.load() - ring.read.load()); }

// Takes the job at the ring's read index into job: false when the ring is
// empty. Slots between read and commit are never rewritten, so the copy made
// before the exchange is the job whoever takes it.
bool takeJob(JobRing& ring, Job& job, int32_t& slot) {
  for (;;) {
    int32_t read = ring.read.load();
    if (read == ring.commit.load()) return false;
    job = ring.slots[read];
    // Free the slot before the job runs, so a long job does not hold it.
    if (ring.read.compare_exchange_strong(read, wrap(read + 1))) {
      slot = read;
      return true;
    }
  }
}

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

// Takes every job still in the ring and tells each it will not run.
void dropPendingJobs(JobRing& ring) {
  Job job;
  int32_t slot = 0;
  while (takeJob(ring, job, slot)) {
    if (!job.dropped) continue;
    try {
      job.dropped(&job);
    } catch (...) {
    }
  }
}

}  // namespace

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

// Owns nothing but its local job copy and its share of the ring.
uint32_t jobThreadMain(ThreadDesc* desc) {
  desc->state.fetch_or(kThreadStarted);
  JobRing& ring = *desc->ring;

  Job job;
  int32_t slot = 0;
  for (;;) {
    if (takeJob(ring, job, slot)) {
      runJob(job, static_cast<uint32_t>(slot));
      continue;
    }
    if (desc->state.load() & kThreadStopRequested) {
      // A job committed between the look at the ring and the look at the
      // stop request (its producer asked for the stop after committing it)
      // still runs: look at the ring once more, after the request.
      if (ring.read.load() == ring.commit.load()) break;
      continue;
    }
    sleepMs(kIdlePollMs);
  }

  const int32_t previous = desc->state.fetch_or(kThreadStopped);
  if (previous & kThreadOwnsDescription) {
    delete desc;
  }
  return 0;
}

ThreadManager::ThreadManager() : m_rings {std::make_shared<JobRing>(), std::make_shared<JobRing>()} {}

ThreadManager::~ThreadManager() { shutdown(); }

bool ThreadManager::init() {
  phaseFlags |= kPhaseInitialised;
  name = "Thread Manager";
  m_exitDeadlineMs = 0;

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

uint64_t ThreadManager::exitDeadlineMs() {
  if (m_exitDeadlineMs == 0) m_exitDeadlineMs = getTimeMs() + m_exitWaitMs;
  return m_exitDeadlineMs;
}

void ThreadManager::shutdown() {
  m_ringWorkers[0] = RingWorker::kNone;
  m_ringWorkers[1] = RingWorker::kNone;
  const uint64_t deadline = exitDeadlineMs();
  for (std::unique_ptr<ThreadDesc>& desc : m_threads) {
    desc->state.fetch_or(kThreadStopRequested);
    while ((desc->state.load() & kThreadStopped) == 0 && getTimeMs() < deadline) {
      sleepMs(kStatePollMs);
    }
    // Frees a stopped worker's description; hands a stuck one's, and its
    // share of the ring, to the worker.
    stopThread(std::move(desc), false);
  }
  m_threads.clear();
  // What a stopped worker left is nothing; what is left behind a stuck job,
  // or waited for workers that never started, will not run.
  for (std::shared_ptr<JobRing>& ring : m_rings) {
    dropPendingJobs(*ring);
    ring = std::make_shared<JobRing>();
  }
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
  started->ring = desc.ring ? desc.ring : m_rings[desc.queueIndex == 1 ? 1 : 0];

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
    ring = m_rings[1].get();
  } else if (job.queueSelector == 0) {
    if (!takesJobs(0) && !takesJobs(1)) return false;
    if (!takesJobs(0) || !takesJobs(1)) {
      ring = takesJobs(0) ? m_rings[0].get() : m_rings[1].get();
    } else {
      // Spill to the second worker only while the first is behind and the second idle.
      const bool firstBusy = pendingJobs(this->ring(0)) != 0;
      const bool secondIdle = pendingJobs(this->ring(1)) == 0;
      ring = firstBusy && secondIdle ? m_rings[1].get() : m_rings[0].get();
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
