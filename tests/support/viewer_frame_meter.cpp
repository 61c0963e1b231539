/*
 * Tells the player's pace by comparing a sparse grid of pixels from each look with the look
 * before. Looks that differ are timed in a queue covering the last stretch, and the gap, rate and
 * stillness figures are all worked out from that queue. The queue is trimmed only during a look,
 * so callers must keep looking for these figures to stay current.
 */
#include "support/viewer_frame_meter.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace fw::viewer {
namespace {

// One sample every this many pixels each way.
constexpr int kSampleStep = 6;
// A sample whose largest channel moved this much shows a new frame; a frame drawn again unchanged moves none.
constexpr int kSampleChange = 6;
// The pace is told over the looks of this last stretch, so that a stall long past does not hide today's pace.
constexpr double kPaceWindowSeconds = 20.0;

double secondsFrom(FrameMeter::Clock::time_point from, FrameMeter::Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

bool FrameMeter::look(const bm::test::ScreenPicture& picture) {
  // An empty picture leaves the samples and times as they were, so the next real look is compared
  // with the last real one.
  if (picture.empty()) return false;
  std::vector<std::uint8_t> samples;
  samples.reserve(static_cast<std::size_t>(picture.width / kSampleStep + 1) * (picture.height / kSampleStep + 1) * 3);
  for (int y = kSampleStep / 2; y < picture.height; y += kSampleStep)
    for (int x = kSampleStep / 2; x < picture.width; x += kSampleStep) {
      const std::uint8_t* pixel = picture.at(x, y);
      samples.insert(samples.end(), pixel, pixel + 3);
    }
  const Clock::time_point now = Clock::now();
  // Stillness and rate need a starting moment before any change has been seen, so the first look
  // supplies it.
  if (!m_looked) {
    m_looked = true;
    m_firstLook = now;
    m_lastChange = now;
  }
  bool changed = false;
  // A first look, or one of another sample count, has nothing comparable before it: it becomes the
  // new baseline without counting as a frame.
  if (samples.size() == m_samples.size()) {
    // One channel is enough: 100 to 106 counts as a change, 100 to 105 does not.
    for (std::size_t index = 0; index < samples.size() && !changed; ++index)
      changed = std::abs(static_cast<int>(samples[index]) - static_cast<int>(m_samples[index])) >= kSampleChange;
  }
  m_samples = std::move(samples);
  while (!m_newFrames.empty() && secondsFrom(m_newFrames.front(), now) > kPaceWindowSeconds) m_newFrames.pop_front();
  if (changed) {
    ++m_framesSeen;
    m_newFrames.push_back(now);
    m_lastChange = now;
  }
  return changed;
}

double FrameMeter::longestFrameGapSeconds() const {
  return longestFrameGapSecondsSince(Clock::time_point{}).value_or(0.0);
}

// A gap counts only if its earlier frame is no older than the given moment. With frames at 1, 4
// and 5 s and a start of 2 s, the 3 s gap is ignored and the answer is 1 s.
std::optional<double> FrameMeter::longestFrameGapSecondsSince(Clock::time_point from) const {
  std::optional<double> longestGap;
  for (std::size_t index = 1; index < m_newFrames.size(); ++index)
    if (m_newFrames[index - 1] >= from)
      longestGap = std::max(longestGap.value_or(0.0), secondsFrom(m_newFrames[index - 1], m_newFrames[index]));
  return longestGap;
}

bool FrameMeter::stillFor(int minimumMs) const {
  if (!m_looked) return false;
  const double still = secondsFrom(m_lastChange, Clock::now());
  // With a longest gap of 0.5 s, a minimum of 1000 ms still takes 1.5 s of stillness. With fewer
  // than two frames kept the gap is 0, and the minimum alone decides.
  return still >= minimumMs / 1000.0 && still >= 3.0 * longestFrameGapSeconds();
}

double FrameMeter::framesPerSecond() const {
  if (!m_looked) return 0.0;
  // Before the window has filled, the time since the first look is the divisor: 30 frames in 10 s
  // give 3 a second, not 1.5.
  const double span = std::min(kPaceWindowSeconds, secondsFrom(m_firstLook, Clock::now()));
  return span > 0.0 ? static_cast<double>(m_newFrames.size()) / span : 0.0;
}

std::string FrameMeter::pace() const {
  std::ostringstream note;
  const double span = m_looked ? std::min(kPaceWindowSeconds, secondsFrom(m_firstLook, Clock::now())) : 0.0;
  note.precision(2);
  note << std::fixed << " (the player showed " << m_newFrames.size() << " new frames in the last " << span
       << " s of looks: about " << framesPerSecond() << " a second)";
  return note.str();
}

}  // namespace fw::viewer
