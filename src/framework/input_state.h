#pragma once
// The per-frame input state the window fills and the managers read: the
// frame's event list, pointer position, mouse-button and key tables, and the
// frame counter. Main thread only.
#include <cfloat>
#include <cstdint>
#include <vector>

#include "framework/input_event.h"

namespace bm {

constexpr int kKeyCodeCount = 108;
// Mouse-button table: three rows of five bytes (held, pressed, released),
// indexed by the button value (1 left, 2 middle, 4 right).
constexpr int kMouseRowHeld = 0, kMouseRowPressed = 5, kMouseRowReleased = 10;

// The pointer position while the pointer is outside the window: both
// coordinates at the largest float. Hover and focus read it as no pointer.
constexpr float kAbsentPointer = FLT_MAX;

struct InputState {
  std::vector<InputEvent> events;
  float pointerX = 0.0f, pointerY = 0.0f;
  uint8_t mouseButtons[15] = {};
  uint8_t keys[kKeyCodeCount * 2] = {};  // pressed row, then released row
  uint64_t frameNumber = 0;
  // Frames shown in the window so far: frame n (by frameNumber) is on screen
  // once this is n + 1. Pointer events carry it as their stamp.
  uint64_t framesShown = 0;
};

InputState& inputState();

std::vector<InputEvent> copyInputEvents();
uint8_t getMouseButtonState(int index);  // 0..14
uint8_t getKeyState(int index);  // 0..107 pressed, 108..215 released
uint64_t getFrameNumber();

// End of a frame: drops the frame's events (keeping their storage), advances
// the frame counter and clears the pressed and released rows. Held buttons stay.
void endFrameInput();
// The frame just presented counts as shown: pointer events that come from now
// on were made with it on screen. The main loop calls it once it has read the
// input that came while the frame before was still showing.
void markFrameShown();

}  // namespace bm
