#pragma once
// The judgement of one swipe gesture, apart from the engine so it is tested
// on its own.
#include "framework/math_types.h"

namespace fv {

enum class SwipeVerdict {
  kNotYet,            // too short or too slow so far: a gesture under way may still fire
  kFires,
  kAgainstDirection,  // long and fast enough, but not its way: this gesture never fires
};

// The verdict on a gesture from start to end (video pixels) over `seconds`:
// it fires when its length as a fraction of the video exceeds
// minimumDistance, its speed (fractions a second) minimumSpeed, and the
// cosine between it and direction 0.6. A gesture of zero duration is judged
// on its length alone.
SwipeVerdict judgeSwipeGesture(bm::Vec2 start, bm::Vec2 end, float seconds, bm::Vec2 videoSize, bm::Vec2 direction,
                               float minimumDistance, float minimumSpeed);

}  // namespace fv
