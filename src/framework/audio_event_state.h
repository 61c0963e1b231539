#pragma once
// One sound event as the save game keeps it: the event, its playing id and
// where it was.
#include <cstddef>
#include <cstdint>

namespace bm {

// Event names are cut to this many bytes, when posting and when tracking.
constexpr int kMaxAudioEventNameLength = 127;

struct AudioEventState {
  char name[128] = {};     // NUL-terminated, at most 127 bytes
  uint32_t playingId = 0;  // 0: not playing
  // Milliseconds. Negative marks a clip sound whose clip has ended; its
  // magnitude is the clip time at which the clip ended.
  int32_t positionMs = 0;
};

// The sound manager's side of the save game.
class AudioEventStateSource {
 public:
  virtual ~AudioEventStateSource() = default;
  // Copies at most maxCount of the last captured records to out; returns how many.
  virtual size_t copyAudioEventStates(AudioEventState* out, uint32_t maxCount) = 0;
  // Posts the saved events again and seeks them.
  virtual void restoreAudioEventStates(const AudioEventState* records, size_t count) = 0;
};

}  // namespace bm
