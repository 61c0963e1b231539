#pragma once
// What the player sounded like, from its output recorded by SDL's disk audio
// driver (SDL_AUDIODRIVER=disk, SDL_DISKAUDIOFILE): the mixed samples as the
// player handed them to its device, and whether a sound of the film's, told
// by its strongest frequencies, sounds in a stretch of them.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace bm::test {

// The player opens its output as 32-bit float samples, two channels, at this rate.
constexpr int kRecordedRate = 48000;
constexpr std::size_t kRecordedFrameBytes = 2 * sizeof(float);

// The recording's bytes from one offset to another (the file's end when
// toByte is past it), as one channel: left and right averaged.
std::vector<float> readRecordedSound(const std::filesystem::path& file, std::size_t fromByte,
                                     std::size_t toByte = static_cast<std::size_t>(-1));

// How many bytes the recording holds so far: marks a moment of the play in it.
std::size_t recordedBytes(const std::filesystem::path& file);

// The amplitude of one frequency over a stretch of samples.
double toneLevel(const std::vector<float>& samples, std::size_t from, std::size_t count, double frequency,
                 int rate = kRecordedRate);

// What tells a sound in the mix: its strongest frequencies, and the level
// each has in the sound's own file.
struct SoundSignature {
  std::vector<double> frequencies;  // Hz, the strongest first
  std::vector<double> levels;       // amplitude, one for each frequency
  bool empty() const { return frequencies.empty(); }
};

// A sound's signature (at most count frequencies), from its media file
// decoded by the ffmpeg tool; empty when it cannot be read.
SoundSignature signatureOf(const std::filesystem::path& mediaFile, std::size_t count);

// Where in the samples all the signature's frequencies sound together, each
// at no less than a tenth of its own level and standing out of its
// neighbourhood, in a window of a tenth of a second: the sample where the
// first such window starts, or -1.
std::ptrdiff_t findSound(const std::vector<float>& samples, const SoundSignature& sound, int rate = kRecordedRate);

// For a failure's message: the frequencies, and how far each stood out at most in the samples.
std::string describeSoundIn(const std::vector<float>& samples, const SoundSignature& sound, int rate = kRecordedRate);

}  // namespace bm::test
