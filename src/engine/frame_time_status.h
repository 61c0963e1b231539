#pragma once
// The frame-time status: a fixed ring of the last 2048 update intervals (in
// milliseconds) whose minimum, maximum and average are reported each time the
// ring has been filled once more. No allocation per frame.
#include <array>
#include <cstdint>
#include <optional>

namespace fv {

struct FrameTimeSummary {
  float minimum = 0.0f;  // milliseconds
  float maximum = 0.0f;
  float average = 0.0f;
};

class FrameTimeStatus {
 public:
  static constexpr uint32_t kSampleCount = 2048;

  // Stores the time since the previous call (the first call stores about 0)
  // and returns the summary when this sample completed the ring.
  std::optional<FrameTimeSummary> addSample(uint64_t nowUs);

 private:
  std::array<float, kSampleCount> m_samples = {};
  uint32_t m_writeIndex = 0;
  uint64_t m_previousUs = 0;
  bool m_started = false;
};

}  // namespace fv
