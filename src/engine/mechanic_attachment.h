#pragma once
// Helpers of the mechanic attachment on the story world
// (mechanic_attachment.cpp): the haptic throttle and hook, and the screen
// point the scrub cursor is warped to.
#include <cstdint>

#include "framework/math_types.h"
#include "platform/sdl_window.h"

namespace fv {

// The two kinds of haptic request.
enum HapticKind : int32_t {
  kHapticLight = 0,
  kHapticStrong = 1,
};

// At most one haptic request a main-loop frame. The first call only starts
// the tick at its frame, so it admits nothing.
struct HapticThrottle {
  bool started = false;
  uint64_t tick = 0;  // frame of the last admitted request

  bool admit(uint64_t frame);
};

// Receives the haptic requests; this platform has no haptics, so by default
// nobody does. Tests install a recorder; null removes it.
using HapticHook = void (*)(int32_t kind);
void setHapticHook(HapticHook hook);
// The process-wide throttle starts again (tests).
void resetHapticThrottle();

// The screen point of a video-pixel start point when the picture fills the
// window's width and is centred vertically.
bm::PointerPosition scrubCursorScreenPoint(bm::Vec2 start, bm::Vec2 videoSize, bm::Vec2 windowSize,
                                           bm::Vec2 windowPosition);

}  // namespace fv
