#include "framework/start_steps.h"

#include <atomic>
#include <ctime>

namespace bm {
namespace {

// Written on the main thread and read by whoever reports them; atomics keep a
// report taken from another thread well defined.
std::array<std::atomic<uint64_t>, static_cast<size_t>(StartStep::kCount)> g_marks {};

}  // namespace

uint64_t startClockNs() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

void markStartStep(StartStep step) {
  g_marks[static_cast<size_t>(step)].store(startClockNs(), std::memory_order_relaxed);
}

StartStepTimes startStepTimes() {
  StartStepTimes times {};
  for (size_t index = 0; index < times.size(); ++index) times[index] = g_marks[index].load(std::memory_order_relaxed);
  return times;
}

void clearStartSteps() {
  for (auto& mark : g_marks) mark.store(0, std::memory_order_relaxed);
}

}  // namespace bm
