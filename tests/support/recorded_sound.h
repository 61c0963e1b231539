#pragma once
// What a player process sounded like, from SDL's "disk" audio driver: with
// SDL_AUDIODRIVER=disk and SDL_DISKAUDIOFILE=<file> in the player's
// environment, the driver writes the output to the file as it plays, at the
// pace of a real device, in the format the sound engine opens (32-bit float
// samples, stereo, 48 kHz; sound_kit.h). A test reads the file while the
// player runs and asks when a tone was heard.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace bm::test {

class RecordedSound {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kChannels = 2;
  // The length of the stretches a tone is looked for in: 0.1 s, so tones 10 Hz
  // apart are told apart.
  static constexpr double kStretchSeconds = 0.1;

  // Reads what the file holds so far (a whole number of frames).
  explicit RecordedSound(const std::string& path);

  double seconds() const { return static_cast<double>(m_left.size()) / kSampleRate; }

  // The amplitude of a sine of the frequency in the left channel over the
  // stretch starting at the second (0 past the end).
  double toneLevel(double frequency, double fromSecond) const;
  // The start of the first stretch, from fromSecond on, in which every tone
  // of the chord is at least minLevel loud.
  std::optional<double> firstHeard(std::initializer_list<double> chord, double minLevel,
                                   double fromSecond = 0.0) const;

 private:
  std::vector<float> m_left;
};

}  // namespace bm::test
