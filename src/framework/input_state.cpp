/*
 * Keeps one input state for the whole process, with table reads that give 0 for an index out of
 * range.
 */
#include "framework/input_state.h"

#include <cstring>

namespace bm {

InputState& inputState() {
  static InputState state;
  return state;
}

std::vector<InputEvent> copyInputEvents() { return inputState().events; }

uint8_t getMouseButtonState(int index) {
  return index >= 0 && index < 15 ? inputState().mouseButtons[index] : 0;
}

uint8_t getKeyState(int index) {
  return index >= 0 && index < kKeyCodeCount * 2 ? inputState().keys[index] : 0;
}

uint64_t getFrameNumber() { return inputState().frameNumber; }

void endFrameInput() {
  InputState& state = inputState();
  state.events.clear();
  ++state.frameNumber;
  std::memset(state.keys, 0, sizeof(state.keys));
  // Bytes 5 to 14 are the pressed and released rows; the held row, 0 to 4, survives.
  std::memset(state.mouseButtons + kMouseRowPressed, 0, 10);
}

// Relies on endFrameInput having advanced the counter: after frame 0 both become 1.
void markFrameShown() { inputState().framesShown = inputState().frameNumber; }

}  // namespace bm
