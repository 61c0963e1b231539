/*
 * Loads a recording of raw interleaved float frames, keeping the first channel, and looks for
 * tones in it. firstHeard() moves a stretch of fixed length through the recording and asks
 * toneLevel() how strong each tone of the chord is there.
 */
#include "support/recorded_sound.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

namespace bm::test {

RecordedSound::RecordedSound(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  float frame[kChannels];
  while (file.read(reinterpret_cast<char*>(frame), sizeof frame)) m_left.push_back(frame[0]);
}

double RecordedSound::toneLevel(double frequency, double fromSecond) const {
  const size_t first = static_cast<size_t>(std::max(fromSecond, 0.0) * kSampleRate);
  const size_t count = static_cast<size_t>(kStretchSeconds * kSampleRate);
  // A stretch that would run past the end counts as silence rather than being measured short.
  if (first + count > m_left.size()) return 0.0;
  // Goertzel's single-frequency transform over the stretch.
  const double omega = 2.0 * std::numbers::pi * frequency / kSampleRate;
  const double coefficient = 2.0 * std::cos(omega);
  double previous = 0.0;
  double beforePrevious = 0.0;
  for (size_t i = first; i < first + count; ++i) {
    const double current = m_left[i] + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
  // Scales the result to the tone's amplitude: a sine of 0.5 over whole periods has a magnitude of
  // 0.5 * count / 2, which gives 0.5 again. Rounding can take power slightly below zero, hence the
  // max.
  return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(count);
}

std::optional<double> RecordedSound::firstHeard(std::initializer_list<double> chord, double minLevel,
                                                double fromSecond) const {
  // Stretches overlap by half, so a short tone is not split between two.
  for (double at = fromSecond; at + kStretchSeconds <= seconds(); at += kStretchSeconds / 2.0) {
    bool all = true;
    for (const double frequency : chord) all = all && toneLevel(frequency, at) >= minLevel;
    // The time is the start of the stretch, so it is no finer than half a stretch.
    if (all) return at;
  }
  return std::nullopt;
}

}  // namespace bm::test
