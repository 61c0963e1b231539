/*
 * Reads the millisecond, microsecond and elapsed clocks against each other and across a short
 * sleep.
 */
#include "platform/timer.h"

#include <gtest/gtest.h>

namespace bm {
namespace {

TEST(Timer, ReadingsNeverGoBackwards) {
  initTimer();
  uint64_t previousMs = getTimeMs();
  uint64_t previousUs = getTimeUs();
  uint64_t previousElapsed = getElapsedMs();
  for (int i = 0; i < 1000; ++i) {
    const uint64_t ms = getTimeMs();
    const uint64_t us = getTimeUs();
    const uint64_t elapsed = getElapsedMs();
    EXPECT_GE(ms, previousMs);
    EXPECT_GE(us, previousUs);
    EXPECT_GE(elapsed, previousElapsed);
    previousMs = ms;
    previousUs = us;
    previousElapsed = elapsed;
  }
}

TEST(Timer, MicrosecondsAndMillisecondsShareOneClock) {
  // The milliseconds have to be read first. Read at 5.9 ms they give 5, and a later 5900 us or
  // more divides to at least 5; the other order could fail when a millisecond passes in between.
  const uint64_t ms = getTimeMs();
  const uint64_t us = getTimeUs();
  EXPECT_GE(us / 1000, ms);
}

TEST(Timer, ElapsedCountsFromInitAndSleepWaitsAtLeastItsTime) {
  initTimer();
  const uint64_t start = getTimeMs();
  sleepMs(20);
  EXPECT_GE(getTimeMs() - start, 20u);
  EXPECT_GE(getElapsedMs(), 20u);
  // Far below the absolute reading: it is relative to initTimer.
  EXPECT_LT(getElapsedMs(), getTimeMs());
}

}  // namespace
}  // namespace bm
