#pragma once
// The gesture record a swipe root owns (story-world column 30): what the
// swipe asks for, and the pointer track the input phase writes into it for
// the swipe system to judge.
#include <cstdint>
#include <string>

#include "framework/math_types.h"

namespace fv {

class Swipe {
 public:
  // Set by the swipe builders.
  std::string text;
  bm::Vec2 position;
  bm::Vec2 direction;
  float minSpeed = 0.0f;
  float minDistance = 0.0f;
  float duration = 0.0f;
  float fadeInDuration = 0.0f;
  bool visible = false;

  // The pointer track, written by the input phase. A gesture is timed from
  // the last moment its pointer was seen resting where it was pressed: a
  // finger held still before a flick does not make the flick slow.
  int32_t trackedPointer = -1;
  uint64_t startTimeMs = 0;  // the gesture clock's milliseconds
  bool moved = false;        // the pointer has left the point it was pressed at
  bm::Vec2 startPosition;  // window pixels
  bm::Vec2 endPosition;    // window pixels
  // The last touch phase (TouchEventType); the swipe system sets
  // kSwipeEvaluated once it has judged the gesture for good.
  int32_t state = 3;
  // Set once the swipe system judged the gesture for good; the input phase
  // writes the phase of every later move of it over the mark, and only its
  // next down clears this.
  bool judged = false;
};

inline constexpr int32_t kSwipeEvaluated = 3;

}  // namespace fv
