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
// The wait is bounded: a mutex whose holder never unlocks it (a program
// destroying a mutex it still uses) is refused after a second, as glibc
// refuses it at once. A thread destroying a mutex it holds itself does not
// wait: no unlock can come while it waits. glibc's C11 mtx_destroy does not
// come through here (it calls the library's own destroy), which is no gap
// for the renderer: Mesa brings its own mtx_destroy, which calls
// pthread_mutex_destroy.
//
// The executable defines the symbol and exports it (src/CMakeLists.txt), so
// every library, those the process opens later by dlopen (the renderer's
// driver) too, binds its calls to this one; it hands each destroy on to the
// C library's, found once by dlsym. Under ThreadSanitizer the runtime's own
// pthread_mutex_destroy (a weak alias of its interceptor) gives way to this
// one, which hands on to the interceptor, so the sanitizer still sees every
// destroy. The wait's acquiring look at the lock word, which sits at the
// mutex's own address, is to the sanitizer an acquire of what the holder's
// unlock released: it sees the unlock come before the destroy.
#include "platform/mutex_destroy_wait.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// ThreadSanitizer's interceptor, where that runtime is linked into the program.
extern "C" int __interceptor_pthread_mutex_destroy(pthread_mutex_t* mutex) __attribute__((weak));

namespace bm {
namespace {

using MutexDestroyFunction = int (*)(pthread_mutex_t*);

// A holder's unlock is a few instructions after anything that could keep
// it; a second covers a holder preempted on a machine whose cores are all
// busy many times over.
constexpr int64_t kHeldMutexWaitBoundNs = 1'000'000'000;
// The first looks only yield the processor: the holder is usually running
// on another core, or waiting for this one.
constexpr int kHeldMutexYieldLooks = 64;
// Later looks sleep this long in between.
constexpr long kHeldMutexSleepNs = 50'000;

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
  MutexDestroyFunction destroy = g_libraryMutexDestroy.load(std::memory_order_acquire);
  if (destroy != nullptr) return destroy;
  // Threads that come here at once all find the same function.
  destroy = __interceptor_pthread_mutex_destroy != nullptr
                ? __interceptor_pthread_mutex_destroy
                : reinterpret_cast<MutexDestroyFunction>(dlsym(RTLD_NEXT, "pthread_mutex_destroy"));
  g_libraryMutexDestroy.store(destroy, std::memory_order_release);
  return destroy;
}

// glibc's lock word: 0 while no thread holds the mutex.
int mutexLockWord(pthread_mutex_t* mutex) { return __atomic_load_n(&mutex->__data.__lock, __ATOMIC_ACQUIRE); }

bool mutexHeldByAnotherThread(pthread_mutex_t* mutex) {
  if (mutexLockWord(mutex) == 0) return false;
  return __atomic_load_n(&mutex->__data.__owner, __ATOMIC_RELAXED) != gettid();
}

int64_t monotonicNs() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Gives whether the holder unlocked the mutex within the bound.
bool waitForMutexUnlock(pthread_mutex_t* mutex) {
  const int64_t start = monotonicNs();
  for (int look = 0; mutexLockWord(mutex) != 0; ++look) {
    if (monotonicNs() - start >= kHeldMutexWaitBoundNs) return false;
    if (look < kHeldMutexYieldLooks) {
      sched_yield();
    } else {
      const timespec pause {0, kHeldMutexSleepNs};
      nanosleep(&pause, nullptr);
    }
  }
  return true;
}

}  // namespace

MutexDestroyWaits mutexDestroyWaits() {
  return {g_heldMutexDestroysWaited.load(std::memory_order_relaxed),
          g_heldMutexDestroysOutlasted.load(std::memory_order_relaxed)};
}

}  // namespace bm

extern "C" int pthread_mutex_destroy(pthread_mutex_t* mutex) noexcept {
  if (!bm::g_destroyHeldMutexAtOnce && bm::mutexHeldByAnotherThread(mutex)) {
    bm::g_heldMutexDestroysWaited.fetch_add(1, std::memory_order_relaxed);
    if (!bm::waitForMutexUnlock(mutex)) bm::g_heldMutexDestroysOutlasted.fetch_add(1, std::memory_order_relaxed);
  }
  const bm::MutexDestroyFunction destroy = bm::libraryMutexDestroy();
  // Without the C library's function (never seen) nothing can be destroyed.
  if (destroy == nullptr) return EINVAL;
  return destroy(mutex);
}
