#include "support/recorded_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

namespace bm::test {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The stretch a tone is measured over: fine enough to tell tones 10 Hz apart.
constexpr double kWindowSeconds = 0.1;
// A sound's frequency is heard where it stands this much above the same
// stretch's level this far either side of it (the Hann window keeps a tone's
// own spread within about 20 Hz), at no less than this share of its level in
// the sound's own file (other sounds' overtones reach a hundredth of theirs).
constexpr double kNeighbourHz = 45.0;
constexpr double kStandsOut = 4.0;
constexpr double kShareOfOwnLevel = 0.1;

std::vector<double> hannWindow(std::size_t count) {
  std::vector<double> window(count);
  for (std::size_t n = 0; n < count; ++n)
    window[n] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(n) / static_cast<double>(count - 1));
  return window;
}

// Goertzel's recurrence over the windowed stretch: the amplitude of a sine at the frequency.
double windowedLevel(const std::vector<float>& samples, std::size_t from, const std::vector<double>& window,
                     double frequency, int rate) {
  const double coefficient = 2.0 * std::cos(2.0 * kPi * frequency / rate);
  double previous = 0.0, beforePrevious = 0.0, weights = 0.0;
  for (std::size_t n = 0; n < window.size(); ++n) {
    const double current = samples[from + n] * window[n] + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
    weights += window[n];
  }
  const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
  return weights > 0.0 ? 2.0 * std::sqrt(std::max(0.0, power)) / weights : 0.0;
}

// How far the frequency stands out of its neighbourhood in the stretch, 0 below the least level.
double standing(const std::vector<float>& samples, std::size_t from, const std::vector<double>& window,
                double frequency, double leastLevel, int rate) {
  const double level = windowedLevel(samples, from, window, frequency, rate);
  if (level < leastLevel || level <= 0.0) return 0.0;
  const double around = std::max(windowedLevel(samples, from, window, frequency - kNeighbourHz, rate),
                                 windowedLevel(samples, from, window, frequency + kNeighbourHz, rate));
  return around > 0.0 ? level / around : kStandsOut * 1000.0;
}

}  // namespace

std::vector<float> readRecordedSound(const std::filesystem::path& file, std::size_t fromByte, std::size_t toByte) {
  std::vector<float> mono;
  std::ifstream in(file, std::ios::binary);
  if (!in) return mono;
  fromByte -= fromByte % kRecordedFrameBytes;
  in.seekg(static_cast<std::streamoff>(fromByte));
  float frame[2];
  for (std::size_t at = fromByte; at + kRecordedFrameBytes <= toByte; at += kRecordedFrameBytes) {
    if (!in.read(reinterpret_cast<char*>(frame), sizeof frame)) break;
    mono.push_back(0.5f * (frame[0] + frame[1]));
  }
  return mono;
}

std::size_t recordedBytes(const std::filesystem::path& file) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  return error ? 0 : static_cast<std::size_t>(size);
}

SoundSignature signatureOf(const std::filesystem::path& mediaFile, std::size_t count) {
  const std::string command = "ffmpeg -v error -nostdin -i '" + mediaFile.string() + "' -ac 1 -ar " +
                              std::to_string(kRecordedRate) + " -f f32le - 2>/dev/null";
  std::vector<float> samples;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    float buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, sizeof(float), 4096, pipe)) > 0) samples.insert(samples.end(), buffer, buffer + got);
    pclose(pipe);
  }
  SoundSignature signature;
  if (samples.size() < 2) return signature;
  // Measured over a window's length of the file's middle: a tone's level there is its level in the mix.
  const std::size_t length = std::min(samples.size(), static_cast<std::size_t>(kWindowSeconds * kRecordedRate));
  const std::size_t from = (samples.size() - length) / 2;
  const std::vector<double> window = hannWindow(length);
  std::vector<std::pair<double, double>> levels;  // frequency, level, every 5 Hz
  for (double frequency = 50.0; frequency <= 4000.0; frequency += 5.0)
    levels.emplace_back(frequency, windowedLevel(samples, from, window, frequency, kRecordedRate));
  double strongest = 0.0;
  for (const auto& [frequency, level] : levels) strongest = std::max(strongest, level);
  std::vector<std::pair<double, double>> peaks;  // level, frequency
  for (std::size_t index = 1; index + 1 < levels.size(); ++index) {
    const double level = levels[index].second;
    if (level >= levels[index - 1].second && level > levels[index + 1].second && level >= 0.25 * strongest)
      peaks.emplace_back(level, levels[index].first);
  }
  std::sort(peaks.rbegin(), peaks.rend());
  for (std::size_t index = 0; index < peaks.size() && signature.frequencies.size() < count; ++index) {
    signature.frequencies.push_back(peaks[index].second);
    signature.levels.push_back(peaks[index].first);
  }
  return signature;
}

std::ptrdiff_t findSound(const std::vector<float>& samples, const SoundSignature& sound, int rate) {
  const std::size_t length = static_cast<std::size_t>(kWindowSeconds * rate);
  if (sound.empty() || samples.size() < length) return -1;
  const std::vector<double> window = hannWindow(length);
  for (std::size_t from = 0; from + length <= samples.size(); from += length / 2) {
    bool all = true;
    for (std::size_t index = 0; index < sound.frequencies.size() && all; ++index)
      all = standing(samples, from, window, sound.frequencies[index], kShareOfOwnLevel * sound.levels[index], rate) >=
            kStandsOut;
    if (all) return static_cast<std::ptrdiff_t>(from);
  }
  return -1;
}

std::string describeSoundIn(const std::vector<float>& samples, const SoundSignature& sound, int rate) {
  const std::size_t length = static_cast<std::size_t>(kWindowSeconds * rate);
  std::ostringstream text;
  for (std::size_t index = 0; index < sound.frequencies.size(); ++index) {
    double best = 0.0, level = 0.0;
    if (samples.size() >= length) {
      const std::vector<double> window = hannWindow(length);
      for (std::size_t from = 0; from + length <= samples.size(); from += length / 2) {
        const double stands = standing(samples, from, window, sound.frequencies[index], 0.0, rate);
        if (stands > best) {
          best = stands;
          level = windowedLevel(samples, from, window, sound.frequencies[index], rate);
        }
      }
    }
    text << sound.frequencies[index] << " Hz (level " << sound.levels[index] << " in its file) stood out at most "
         << best << " times over its neighbourhood, at level " << level << "; ";
  }
  text << samples.size() / static_cast<double>(rate) << " s of output searched";
  return text.str();
}

}  // namespace bm::test
