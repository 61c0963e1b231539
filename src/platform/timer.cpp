/*
 * Reads the system's monotonic clock in nanoseconds, hands it out in coarser units, and sleeps for
 * a given time.
 */
#include "platform/timer.h"

#include <time.h>

#include <cerrno>

namespace bm {
namespace {

uint64_t g_startNs = 0;

uint64_t nowNs() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

void initTimer() { g_startNs = nowNs(); }
uint64_t getTimeMs() { return nowNs() / 1000000ull; }
uint64_t getTimeUs() { return nowNs() / 1000ull; }
uint64_t getElapsedMs() { return (nowNs() - g_startNs) / 1000000ull; }

void sleepMs(uint32_t milliseconds) {
  // Split because nanosleep wants tv_nsec below one second: 2500 ms becomes 2 s and 500000000 ns.
  timespec remaining {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal cuts the sleep short; finish the rest.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace bm
