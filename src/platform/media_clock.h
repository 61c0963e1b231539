#pragma once

// The time source of the media engine's playback clock. Tests hand the engine
// a clock they advance by hand, so playback is checked without real waiting.

namespace bm {

class MediaClock {
 public:
  virtual ~MediaClock() = default;
  // Seconds since an arbitrary fixed point; never goes backwards.
  virtual double seconds() const = 0;
};

// CLOCK_MONOTONIC through std::chrono::steady_clock.
class SteadyMediaClock final : public MediaClock {
 public:
  double seconds() const override;
};

}  // namespace bm
