#pragma once
// Decoded media: whole files read through libsndfile into memory.
#include <memory>
#include <string>
#include <vector>

namespace bm::sound {

// Samples as interleaved stereo floats at the file's own rate; mono files are
// copied onto both channels, files with more channels keep the first two.
struct DecodedSound {
  int sampleRate = 0;
  size_t frameCount = 0;
  std::vector<float> samples;  // 2 * frameCount values
};

// Null when the file cannot be opened or decoded (WAV, OGG, FLAC and the rest
// of what libsndfile reads).
std::shared_ptr<const DecodedSound> decodeSoundFile(const std::string& path);

}  // namespace bm::sound
