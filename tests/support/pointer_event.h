#pragma once
// A pointer event as the window layer hands it to the engine's input phase.
#include "framework/input_event.h"

namespace bm::test {

inline InputEvent pointerEvent(int32_t phase, float x, float y, int32_t buttons = kButtonLeft) {
  InputEvent event;
  event.kind = kInputPointer;
  event.phase = phase;
  event.x = x;
  event.y = y;
  event.buttons = buttons;
  return event;
}

}  // namespace bm::test
