// pthread_mutex_destroy for the whole process: a destroy that meets a mutex
// another thread holds waits until that thread has unlocked it.
//
// Why: the software renderer (Mesa's llvmpipe, as Debian 12 ships it) frees
// a fence while a rasterizer thread may still be unlocking the fence's
// mutex. The rasterizer signals a fence under its mutex (lock, count up,
// broadcast, unlock); the GL thread reads the count without the lock, and
// once it is complete ends the scene, whose last reference destroys the
// mutex and frees the block. A rasterizer thread preempted between its count
// and its unlock then unlocks freed memory: the unlock's writes land in the
// heap's own links of the freed chunk, and a later allocation aborts on a
// corrupted list or faults. glibc refuses to destroy a mutex that is still
// held (EBUSY), which Mesa does not look at. The unlock's release of the
// lock word is the last write glibc's unlock makes to the mutex (owner and
// user count come before it), so once the lock word reads free no thread
// will write the block again, and the driver may free it.
//
// How long: for as long as the holder is kept from running. A rasterizer
// thread between its count and its unlock has nothing left to wait for, but
// it may be kept off the processors for seconds on a busy machine, stopped
// with the whole process (a terminal's stop, a debugger, a paused
// container), or waiting on the disk for a page of its code; the destroy
// waits all of that out. Only a holder asleep in a wait of its own (a
// sleep, a lock, a read: a program destroying a mutex another thread holds
// across a blocking wait) could have unlocked and did not; after a second of
// that the destroy is refused, as glibc refuses it at once. The second is
// counted in the destroying thread's looks at the holder, a look's share
// capped, so a process stopped while a destroy waits does not find its
// bound spent on waking. Where the holder's state cannot be read (no /proc),
// every look counts, capped the same way.
//
// Which mutexes: those whose lock word says another thread of this process
// holds it, by glibc's encoding of each kind. A free mutex, one the caller
// holds (no unlock can come while it waits), one whose holder has ended
// (robust, with its owner dead; or a plain one whose holder ended holding it,
// as in a fork's child the forking thread's), and one the caller took with
// EOWNERDEAD go straight to the library's destroy. glibc's C11 mtx_destroy
// does not come through here (it calls the library's own destroy), which is
// no gap for the renderer: Mesa brings its own mtx_destroy, which calls
// pthread_mutex_destroy.
//
// The executable defines the symbol and exports it (src/CMakeLists.txt), so
// every library, those the process opens later by dlopen (the renderer's
// driver) too, binds its calls to this one; it hands each destroy on to the
// C library's (platform/next_definition.h). Under ThreadSanitizer it hands
// on to the runtime's interceptor, so the sanitizer still sees every
// destroy. The wait's acquiring look at the lock word, which sits at the
// mutex's own address, is to the sanitizer an acquire of what the holder's
// unlock released: it sees the unlock come before the destroy.
#include "platform/mutex_destroy_wait.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/next_definition.h"
#include "platform/thread_run_state.h"

// ThreadSanitizer's interceptor, where that runtime is linked into the program.
extern "C" int __interceptor_pthread_mutex_destroy(pthread_mutex_t* mutex) __attribute__((weak));

namespace bm {
namespace {

using MutexDestroyFunction = int (*)(pthread_mutex_t*);

// How long a holder asleep in a wait of its own may keep the mutex before
// the destroy gives up on it: far longer than any holder that only has its
// unlock left to do sleeps.
constexpr int64_t kAsleepHolderBoundNs = 1'000'000'000;
// The most one look counts towards that bound: a look later than this
// after the one before was itself held up (the process stopped, this thread
// kept from running), and the holder's sleep is not known to have lasted.
constexpr int64_t kLongestCountedLookNs = 10'000'000;
// The first looks only yield the processor: the holder is usually running
// on another core, or waiting for this one.
constexpr int kHeldMutexYieldLooks = 64;
// Later looks sleep in between, from the first sleep up to the longest,
// twice as long each time: a holder kept from running for seconds is not
// looked at thousands of times a second by the thread waiting for it.
constexpr int64_t kFirstSleepNs = 50'000;
constexpr int64_t kLongestSleepNs = 1'000'000;

// glibc's encoding of a mutex, part of its binary interface (the static
// initialisers write it into programs): the kind word's bits for a robust,
// a priority-inheriting and a priority-protecting mutex, and the protecting
// kind's ceiling, which sits in the high bits of the lock word.
constexpr int kMutexKindRobust = 16;
constexpr int kMutexKindPriorityInherit = 32;
constexpr int kMutexKindPriorityProtect = 64;
constexpr unsigned kMutexPriorityCeilingMask = 0xfff80000u;

std::atomic<uint64_t> g_heldMutexDestroysWaited {0};
std::atomic<uint64_t> g_heldMutexDestroysOutlasted {0};
std::atomic<MutexDestroyFunction> g_libraryMutexDestroy {nullptr};

// Read before main, while the process has one thread; a destroy that comes
// earlier (from a library's constructor) finds it false and waits.
const bool g_destroyHeldMutexAtOnce = [] {
  const char* value = std::getenv(kDestroyHeldMutexAtOnceVariable);
  return value != nullptr && std::strcmp(value, "1") == 0;
}();

MutexDestroyFunction libraryMutexDestroy() {
  return nextDefinition(g_libraryMutexDestroy, "pthread_mutex_destroy", __interceptor_pthread_mutex_destroy);
}

// Who holds a mutex, as its words tell.
struct MutexHold {
  bool locked = false;
  // The holding thread; 0 while a plain mutex's holder is between its lock
  // word and its owner (taking it, or in its unlock).
  pid_t holder = 0;
};

MutexHold mutexHold(pthread_mutex_t* mutex) {
  // The lock word's acquiring look is the one that orders the holder's
  // unlock before the destroy.
  const unsigned lockWord = static_cast<unsigned>(__atomic_load_n(&mutex->__data.__lock, __ATOMIC_ACQUIRE));
  const int kind = __atomic_load_n(&mutex->__data.__kind, __ATOMIC_RELAXED);
  const pid_t owner = __atomic_load_n(&mutex->__data.__owner, __ATOMIC_RELAXED);
  if ((kind & (kMutexKindRobust | kMutexKindPriorityInherit)) != 0) {
    // The lock word is the holder's thread number, with flags for waiters
    // and a dead owner: no number, no holder.
    const pid_t holder = static_cast<pid_t>(lockWord & FUTEX_TID_MASK);
    return {holder != 0, holder};
  }
  if ((kind & kMutexKindPriorityProtect) != 0) return {(lockWord & ~kMutexPriorityCeilingMask) != 0, owner};
  return {lockWord != 0, owner};
}

bool heldByAnotherThread(const MutexHold& hold, pid_t caller) { return hold.locked && hold.holder != caller; }

// Held by another thread of this process that has not ended. A free mutex,
// the common case, is told by its lock word alone: no system call.
bool heldByAnotherLiveThread(const MutexHold& hold) {
  return hold.locked && heldByAnotherThread(hold, gettid()) && (hold.holder == 0 || isThreadOfThisProcess(hold.holder));
}

int64_t monotonicNs() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Gives whether the holder unlocked the mutex, rather than sleeping past
// the bound or ending with it held.
bool waitForMutexUnlock(pthread_mutex_t* mutex) {
  const pid_t caller = gettid();
  for (int look = 0; look < kHeldMutexYieldLooks; ++look) {
    if (!heldByAnotherThread(mutexHold(mutex), caller)) return true;
    sched_yield();
  }
  // The holder's state, kept across looks: a plain mutex's holder in its
  // unlock has already cleared the owner.
  std::optional<ThreadRunStateReader> holderState;
  int64_t holderAsleepNs = 0;
  int64_t sleepNs = kFirstSleepNs;
  int64_t lastLookNs = monotonicNs();
  for (;;) {
    const MutexHold hold = mutexHold(mutex);
    if (!heldByAnotherThread(hold, caller)) return true;
    if (hold.holder != 0 && (!holderState || holderState->tid() != hold.holder)) holderState.emplace(hold.holder);
    const ThreadRunState state = holderState ? holderState->read() : ThreadRunState::kUnknown;
    if (state == ThreadRunState::kGone) return false;
    const int64_t nowNs = monotonicNs();
    if (state == ThreadRunState::kAsleep || state == ThreadRunState::kUnknown) {
      holderAsleepNs += std::min(nowNs - lastLookNs, kLongestCountedLookNs);
      if (holderAsleepNs >= kAsleepHolderBoundNs) return false;
    }
    lastLookNs = nowNs;
    const timespec pause {0, static_cast<long>(sleepNs)};
    nanosleep(&pause, nullptr);
    sleepNs = std::min(sleepNs * 2, kLongestSleepNs);
  }
}

}  // namespace

MutexDestroyWaits mutexDestroyWaits() {
  return {g_heldMutexDestroysWaited.load(std::memory_order_relaxed),
          g_heldMutexDestroysOutlasted.load(std::memory_order_relaxed)};
}

}  // namespace bm

extern "C" int pthread_mutex_destroy(pthread_mutex_t* mutex) noexcept {
  if (!bm::g_destroyHeldMutexAtOnce && bm::heldByAnotherLiveThread(bm::mutexHold(mutex))) {
    bm::g_heldMutexDestroysWaited.fetch_add(1, std::memory_order_relaxed);
    // The wait's own calls (its sleeps, its looks in /proc) leave the
    // caller's errno as the C library's destroy would.
    const int callersErrno = errno;
    if (!bm::waitForMutexUnlock(mutex)) bm::g_heldMutexDestroysOutlasted.fetch_add(1, std::memory_order_relaxed);
    errno = callersErrno;
  }
  const bm::MutexDestroyFunction destroy = bm::libraryMutexDestroy();
  // Without the C library's function (never seen) nothing can be destroyed.
  if (destroy == nullptr) return EINVAL;
  return destroy(mutex);
}
