/*
 * Reads a whole sound file through libsndfile into interleaved stereo floats. Blocks are decoded
 * in turn and appended, and the frame count comes from what was really read, not from the header.
 */
#include "platform/sound_engine/sound_decoder.h"

#include <sndfile.h>

namespace bm::sound {
namespace {

struct SndFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

}  // namespace

std::shared_ptr<const DecodedSound> decodeSoundFile(const std::string& path) {
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file || info.channels <= 0 || info.samplerate <= 0) return nullptr;

  // Frame counts of compressed files are estimates; read in blocks until the end.
  constexpr sf_count_t kBlockFrames = 4096;
  std::vector<float> block(static_cast<size_t>(kBlockFrames * info.channels));
  auto sound = std::make_shared<DecodedSound>();
  sound->sampleRate = info.samplerate;
  // Only saves reallocations; the loop below decides the real length.
  if (info.frames > 0) sound->samples.reserve(static_cast<size_t>(info.frames) * 2);
  for (;;) {
    sf_count_t read = sf_readf_float(file.get(), block.data(), kBlockFrames);
    if (read <= 0) break;
    for (sf_count_t frame = 0; frame < read; ++frame) {
      // With 6 channels, frame 2 starts at index 12 of the block.
      const float* in = block.data() + frame * info.channels;
      sound->samples.push_back(in[0]);
      sound->samples.push_back(info.channels > 1 ? in[1] : in[0]);
    }
  }
  // A read error also ends the loop, so a partly decoded file is dropped here.
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) return nullptr;
  sound->frameCount = sound->samples.size() / 2;
  return sound;
}

}  // namespace bm::sound
