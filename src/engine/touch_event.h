#pragma once
// One pointer's event of a frame as the engine hands it to the scrubbing and
// depth-of-field mechanics: built by the input handling from the frame's
// InputEvent list, in window pixels.
#include <cstdint>

namespace fv {

enum TouchEventType : int32_t {
  kTouchDown = 0,
  kTouchMove = 1,
  kTouchUp = 2,
  kTouchCancel = 3,
};

struct TouchEvent {
  int32_t type = kTouchDown;  // TouchEventType
  float x = 0.0f;             // window pixels
  float y = 0.0f;
  int32_t pointerId = 0;
  uint64_t stamp = 0;  // not read by the mechanics
};

}  // namespace fv
