#pragma once
// Turns SDL events into the player's per-frame input state and input events,
// following the rules of the original window procedure. It touches nothing but
// its arguments, so every rule is testable without a display; what a window
// event asks of the rest of the program (a resize notice, a close request, the
// end of the run) comes back as a WindowAction for the caller to carry out.
#include <SDL_events.h>

#include <cstdint>

#include "framework/input_state.h"

namespace bm {

// What the window procedure remembers between messages.
struct InputTranslatorState {
  // Kept from this window's own left and right down and up events; they feed
  // the buttons of move events and the release made on leaving the window.
  // There is no flag for the middle button.
  bool leftHeld = false;
  bool rightHeld = false;
  // A leave notice is wanted: set by a left or right press, cleared on leaving.
  bool leaveTracking = false;
  // Between leaving the window and entering it again pointer events belong to
  // other windows, as they would without a mouse capture.
  bool pointerOutside = false;
  bool minimised = false;
  bool maximised = false;
  // Client size in pixels, written by size changes (never while minimised).
  uint32_t clientWidth = 0;
  uint32_t clientHeight = 0;
};

enum class WindowActionKind { kNone, kResize, kClose, kQuit };

// The size types a resize notice carries, as the window system reports them.
constexpr int32_t kSizeRestored = 0;
constexpr int32_t kSizeMaximised = 2;

struct WindowAction {
  WindowActionKind kind = WindowActionKind::kNone;
  int32_t sizeType = kSizeRestored;  // kResize
  uint32_t packedSize = 0;  // kResize: width | height << 16
  bool pointerMoved = false;  // the pointer moved over the client area
};

// Applies one SDL event to the translator state and the input state; pointer
// and key events are appended to input.events.
WindowAction translateEvent(const SDL_Event& event, InputTranslatorState& translator, InputState& input);

// The KeyCode (1..107, never 59 or 96) of an SDL key, or 0 when the key has
// none. The keycode decides; the scancode is asked only for punctuation keys
// whose keycode the layout turned into another character.
int32_t keyCodeFromSdl(SDL_Keycode key, SDL_Scancode scancode);

// The client size as the resize notice packs it.
constexpr uint32_t packClientSize(uint32_t width, uint32_t height) {
  return (width & 0xFFFFu) | ((height & 0xFFFFu) << 16);
}

}  // namespace bm
