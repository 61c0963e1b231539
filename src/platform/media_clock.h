#pragma once

// The time source of the media engine's playback clock. Tests hand the engine
// a clock they advance by hand, so playback is checked without real waiting.

#include <chrono>

namespace bm {

class MediaClock {
 public:
  virtual ~MediaClock() = default;
  // Seconds since an arbitrary fixed point; never goes backwards.
  virtual double seconds() const = 0;
  // Blocks until the clock reads at least `reading` or `limit` has passed,
  // whichever comes first. A clock that does not run in real time cannot
  // tell when it will get there: unless it knows better, it waits the limit.
  virtual void waitUntil(double reading, std::chrono::microseconds limit) const;
};

// CLOCK_MONOTONIC through std::chrono::steady_clock.
class SteadyMediaClock final : public MediaClock {
 public:
  double seconds() const override;
  void waitUntil(double reading, std::chrono::microseconds limit) const override;
};

}  // namespace bm
