// addJob throughput through the job rings with both workers draining them.
#include <atomic>
#include <thread>

#include <benchmark/benchmark.h>

#include "framework/thread_manager.h"

namespace {

std::atomic<int64_t> s_jobsRun{0};

void countJob(bm::Job*, uint32_t) { s_jobsRun.fetch_add(1, std::memory_order_relaxed); }

void BM_AddJob(benchmark::State& state) {
  bm::ThreadManager* manager = bm::createThreadManager();
  manager->init();
  bm::Job job;
  job.run = countJob;
  job.queueSelector = static_cast<int32_t>(state.range(0));
  int64_t refused = 0;
  for (auto _ : state) {
    // A full ring refuses the job; the producer retries until there is room.
    while (!manager->addJob(job)) {
      ++refused;
      std::this_thread::yield();
    }
  }
  manager->shutdown();
  bm::destroyThreadManager();
  state.SetItemsProcessed(state.iterations());
  state.counters["refused"] = static_cast<double>(refused);
}
BENCHMARK(BM_AddJob)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
