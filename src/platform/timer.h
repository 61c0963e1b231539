#pragma once
// Monotonic timers. Readings are absolute except getElapsedMs, which counts
// from initTimer, the first thing the entry point does.
#include <cstdint>

namespace bm {

void initTimer();
uint64_t getTimeMs();
uint64_t getTimeUs();
uint64_t getElapsedMs();
void sleepMs(uint32_t milliseconds);

}  // namespace bm
