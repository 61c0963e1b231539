#pragma once
#include <cstdint>

namespace bm {

enum InputEventKind : int32_t { kInputPointer = 1, kInputTouch = 2, kInputKey = 3 };
enum PointerPhase : int32_t { kPointerMove = 0, kPointerDown = 1, kPointerUp = 2, kPointerDoubleClick = 3, kPointerWheel = 4 };
enum KeyPhase : int32_t { kKeyDown = 0, kKeyUp = 1 };
enum MouseButtonBits : int32_t { kButtonLeft = 1, kButtonMiddle = 2, kButtonRight = 4 };

// One pointer or key event of a frame, 32 bytes. Every event starts zeroed.
// For key events the x word holds the KeyCode instead of a coordinate.
struct InputEvent {
  int32_t kind = 0;
  int32_t reserved0 = 0;
  int32_t phase = 0;
  union {
    float x = 0.0f;
    int32_t key;
  };
  float y = 0.0f;
  float wheel = 0.0f;  // notches: the signed wheel delta / 120
  // Touch events: the touch's timestamp. Pointer events: how many frames the
  // window had shown when the event came (InputState::framesShown), so that a
  // press is judged by the picture on screen as it was made; 0 for an event
  // made before the first frame showed, or made up by a caller.
  int32_t stamp = 0;
  int32_t buttons = 0;  // MouseButtonBits the event concerns
};
static_assert(sizeof(InputEvent) == 32);

}  // namespace bm
