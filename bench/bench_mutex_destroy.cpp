// What the process's pthread_mutex_destroy costs a destroy that needs no
// wait (platform/mutex_destroy_wait.cpp: its look at who holds the mutex),
// beside the C library's own destroy, in one run: a free mutex made and
// destroyed, and one of each kind whose lock word holds more than "free" (a
// priority-protecting mutex's ceiling). Run by hand: build/bench/bench_mutex_destroy
#include <dlfcn.h>
#include <pthread.h>

#include <benchmark/benchmark.h>

namespace {

using MutexDestroy = int (*)(pthread_mutex_t*);

MutexDestroy libraryDestroy() { return reinterpret_cast<MutexDestroy>(dlsym(RTLD_NEXT, "pthread_mutex_destroy")); }

void makeAndDestroy(benchmark::State& state, MutexDestroy destroy, const pthread_mutexattr_t* attributes) {
  for (auto _ : state) {
    pthread_mutex_t mutex;
    pthread_mutex_init(&mutex, attributes);
    benchmark::DoNotOptimize(destroy(&mutex));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FreeMutexThroughTheCLibrary(benchmark::State& state) { makeAndDestroy(state, libraryDestroy(), nullptr); }
void BM_FreeMutexThroughThePlayer(benchmark::State& state) { makeAndDestroy(state, pthread_mutex_destroy, nullptr); }

void withPriorityCeiling(benchmark::State& state, MutexDestroy destroy) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_PROTECT);
  pthread_mutexattr_setprioceiling(&attributes, sched_get_priority_max(SCHED_FIFO));
  makeAndDestroy(state, destroy, &attributes);
  pthread_mutexattr_destroy(&attributes);
}
void BM_CeilingMutexThroughTheCLibrary(benchmark::State& state) { withPriorityCeiling(state, libraryDestroy()); }
void BM_CeilingMutexThroughThePlayer(benchmark::State& state) { withPriorityCeiling(state, pthread_mutex_destroy); }

BENCHMARK(BM_FreeMutexThroughTheCLibrary)->MinTime(1.0);
BENCHMARK(BM_FreeMutexThroughThePlayer)->MinTime(1.0);
BENCHMARK(BM_CeilingMutexThroughTheCLibrary)->MinTime(1.0);
BENCHMARK(BM_CeilingMutexThroughThePlayer)->MinTime(1.0);

}  // namespace
