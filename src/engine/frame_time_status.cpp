/*
 * Turns successive timestamps into intervals and scans the whole ring for a summary when the write
 * index wraps to 0.
 */
#include "engine/frame_time_status.h"

namespace fv {

std::optional<FrameTimeSummary> FrameTimeStatus::addSample(uint64_t nowUs) {
  if (!m_started) {
    m_previousUs = nowUs;
    m_started = true;
  }
  // Time must not run backwards, as the unsigned difference would wrap; 16667 microseconds are
  // stored as 16.667.
  m_samples[m_writeIndex] = static_cast<float>(static_cast<double>(nowUs - m_previousUs) / 1000.0);
  m_previousUs = nowUs;
  m_writeIndex = (m_writeIndex + 1) % kSampleCount;
  if (m_writeIndex != 0) return std::nullopt;

  FrameTimeSummary summary{m_samples[0], m_samples[0], 0.0f};
  float sum = 0.0f;
  for (float sample : m_samples) {
    if (sample < summary.minimum) summary.minimum = sample;
    if (sample > summary.maximum) summary.maximum = sample;
    sum += sample;
  }
  summary.average = sum / static_cast<float>(kSampleCount);
  return summary;
}

}  // namespace fv
