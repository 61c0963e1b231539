#pragma once
// One sound event as the save game keeps it: the event, its playing id and
// where it was.
#include <cstdint>

namespace bm {

struct AudioEventState {
  static constexpr int kMaxNameLength = 127;

  char name[kMaxNameLength + 1] = {};  // NUL-terminated event name
  uint32_t playingId = 0;              // 0: not playing
  // Milliseconds. Negative marks a clip sound whose clip has ended; its
  // magnitude is the clip time at which the clip ended.
  int32_t positionMs = 0;
};

}  // namespace bm
