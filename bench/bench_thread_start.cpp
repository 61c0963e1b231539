// What every thread's start costs for its alternate signal stack: a thread
// started and joined through the player's pthread_create (which gives it
// one) beside the same through the C library's own, in one run.
#include <dlfcn.h>
#include <pthread.h>

#include <benchmark/benchmark.h>

namespace {

using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

void* returnAtOnce(void* argument) { return argument; }

void startAndJoin(benchmark::State& state, PthreadCreate create) {
  for (auto _ : state) {
    pthread_t thread{};
    if (create(&thread, nullptr, returnAtOnce, nullptr) != 0) {
      state.SkipWithError("no thread");
      return;
    }
    pthread_join(thread, nullptr);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ThreadStartWithSignalStack(benchmark::State& state) { startAndJoin(state, pthread_create); }
void BM_ThreadStartOfTheCLibrary(benchmark::State& state) {
  startAndJoin(state, reinterpret_cast<PthreadCreate>(dlsym(RTLD_NEXT, "pthread_create")));
}
BENCHMARK(BM_ThreadStartOfTheCLibrary)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ThreadStartWithSignalStack)->UseRealTime()->MinTime(2.0);

}  // namespace
