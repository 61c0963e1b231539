#include "platform/input_translation.h"

#include <cstring>
#include <unordered_map>

namespace bm {
namespace {

struct KeyPair {
  int32_t sdlKey;
  int32_t keyCode;
};

// The player's key table, written against the virtual keys it was designed
// for: each row is the SDL key that stands for that virtual key. Left and
// right modifier keys share one code, as the generic shift, control and menu
// keys do. The OEM_8 key has no SDL keycode of its own and is not produced.
constexpr KeyPair kKeyTable[] = {
    {SDLK_CANCEL, 60},       {SDLK_BACKSPACE, 61},    {SDLK_TAB, 62},
    {SDLK_CLEAR, 63},        {SDLK_RETURN, 64},       {SDLK_KP_ENTER, 64},
    {SDLK_LSHIFT, 65},       {SDLK_RSHIFT, 65},       {SDLK_LCTRL, 66},
    {SDLK_RCTRL, 66},        {SDLK_LALT, 67},         {SDLK_RALT, 67},
    {SDLK_PAUSE, 68},        {SDLK_CAPSLOCK, 69},     {SDLK_ESCAPE, 70},
    {SDLK_SPACE, 71},        {SDLK_PAGEUP, 72},       {SDLK_PAGEDOWN, 73},
    {SDLK_END, 74},          {SDLK_HOME, 75},         {SDLK_LEFT, 76},
    {SDLK_UP, 77},           {SDLK_RIGHT, 78},        {SDLK_DOWN, 79},
    {SDLK_SELECT, 80},       {SDLK_EXECUTE, 81},      {SDLK_PRINTSCREEN, 82},
    {SDLK_INSERT, 83},       {SDLK_DELETE, 84},       {SDLK_HELP, 85},
    {SDLK_KP_MULTIPLY, 86},  {SDLK_KP_PLUS, 87},      {SDLK_SEPARATOR, 88},
    {SDLK_KP_COMMA, 88},     {SDLK_KP_MINUS, 89},     {SDLK_KP_PERIOD, 90},
    {SDLK_KP_DECIMAL, 90},   {SDLK_KP_DIVIDE, 91},    {SDLK_NUMLOCKCLEAR, 92},
    {SDLK_SCROLLLOCK, 93},   {SDLK_KP_EQUALS, 94},    {SDLK_MINUS, 95},
    {SDLK_EQUALS, 97},       {SDLK_LEFTBRACKET, 98},  {SDLK_RIGHTBRACKET, 99},
    {SDLK_SEMICOLON, 100},   {SDLK_BACKQUOTE, 101},   {SDLK_BACKSLASH, 102},
    {SDLK_COMMA, 103},       {SDLK_PERIOD, 104},      {SDLK_SLASH, 105},
    {SDLK_QUOTE, 106},
    {SDLK_KP_0, 49}, {SDLK_KP_1, 50}, {SDLK_KP_2, 51}, {SDLK_KP_3, 52}, {SDLK_KP_4, 53},
    {SDLK_KP_5, 54}, {SDLK_KP_6, 55}, {SDLK_KP_7, 56}, {SDLK_KP_8, 57}, {SDLK_KP_9, 58},
};

// Keys placed by position rather than by character: a layout whose letters or
// punctuation are not Latin still reports these keys by their US meaning, as
// virtual keys do.
constexpr KeyPair kScancodeTable[] = {
    {SDL_SCANCODE_MINUS, 95},      {SDL_SCANCODE_EQUALS, 97},     {SDL_SCANCODE_LEFTBRACKET, 98},
    {SDL_SCANCODE_RIGHTBRACKET, 99}, {SDL_SCANCODE_SEMICOLON, 100}, {SDL_SCANCODE_GRAVE, 101},
    {SDL_SCANCODE_BACKSLASH, 102}, {SDL_SCANCODE_COMMA, 103},     {SDL_SCANCODE_PERIOD, 104},
    {SDL_SCANCODE_SLASH, 105},     {SDL_SCANCODE_APOSTROPHE, 106},
};

const std::unordered_map<int32_t, int32_t>& keyMap() {
  static const std::unordered_map<int32_t, int32_t> map = [] {
    std::unordered_map<int32_t, int32_t> built;
    for (int32_t digit = 0; digit < 10; ++digit) built[SDLK_0 + digit] = 1 + digit;
    for (int32_t function = 0; function < 12; ++function) built[SDLK_F1 + function] = 11 + function;
    for (int32_t letter = 0; letter < 26; ++letter) built[SDLK_a + letter] = 23 + letter;
    for (const KeyPair& pair : kKeyTable) built[pair.sdlKey] = pair.keyCode;
    return built;
  }();
  return map;
}

int32_t keyCodeFromScancode(SDL_Scancode scancode) {
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 23 + (scancode - SDL_SCANCODE_A);
  // Scancodes run 1..9 then 0.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return 2 + (scancode - SDL_SCANCODE_1);
  if (scancode == SDL_SCANCODE_0) return 1;
  for (const KeyPair& pair : kScancodeTable) {
    if (pair.sdlKey == scancode) return pair.keyCode;
  }
  return 0;
}

// A pointer event of the frame: the mouse-button table is updated before the
// event is appended, for each button the event concerns.
void appendPointerEvent(InputState& input, int32_t phase, float x, float y, float wheel, int32_t buttons) {
  for (int32_t button : {kButtonLeft, kButtonMiddle, kButtonRight}) {
    if ((buttons & button) == 0) continue;
    if (phase == kPointerDown) {
      input.mouseButtons[kMouseRowHeld + button] = 1;
      input.mouseButtons[kMouseRowPressed + button] = 1;
    } else if (phase == kPointerUp) {
      input.mouseButtons[kMouseRowHeld + button] = 0;
      input.mouseButtons[kMouseRowReleased + button] = 1;
    } else if (phase == kPointerDoubleClick && button == kButtonLeft) {
      // The double click stands in for the second press: held again until
      // the next up, but not counted as pressed.
      input.mouseButtons[kMouseRowHeld + button] = 1;
    }
  }
  InputEvent event;
  event.kind = kInputPointer;
  event.phase = phase;
  event.x = x;
  event.y = y;
  event.wheel = wheel;
  event.buttons = buttons;
  event.stamp = static_cast<int32_t>(input.framesShown);
  input.events.push_back(event);
}

// Every pointer event but a move is placed at the last move's position.
void appendPointerEventAtPointer(InputState& input, int32_t phase, int32_t buttons, float wheel = 0.0f) {
  appendPointerEvent(input, phase, input.pointerX, input.pointerY, wheel, buttons);
}

void handleKeyMessage(InputState& input, const SDL_KeyboardEvent& key, bool down) {
  const int32_t keyCode = keyCodeFromSdl(key.keysym.sym, key.keysym.scancode);
  if (down) {
    input.keys[keyCode] = 1;
  } else {
    input.keys[kKeyCodeCount + keyCode] = 1;
  }
  InputEvent event;
  event.kind = kInputKey;
  event.phase = down ? kKeyDown : kKeyUp;
  event.key = keyCode;
  input.events.push_back(event);
}

void clearKeyAndButtonRows(InputState& input) {
  std::memset(input.keys, 0, sizeof(input.keys));
  std::memset(input.mouseButtons, 0, sizeof(input.mouseButtons));
}

WindowAction resizeAction(const InputTranslatorState& translator) {
  WindowAction action;
  action.kind = WindowActionKind::kResize;
  action.sizeType = translator.maximised ? kSizeMaximised : kSizeRestored;
  action.packedSize = packClientSize(translator.clientWidth, translator.clientHeight);
  return action;
}

WindowAction translateWindowEvent(const SDL_WindowEvent& window, InputTranslatorState& translator,
                                  InputState& input) {
  switch (window.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // A minimised window keeps the size it had.
      if (translator.minimised) return {};
      translator.clientWidth = static_cast<uint32_t>(window.data1);
      translator.clientHeight = static_cast<uint32_t>(window.data2);
      return resizeAction(translator);
    case SDL_WINDOWEVENT_MINIMIZED:
      translator.minimised = true;
      return {};
    case SDL_WINDOWEVENT_MAXIMIZED:
      translator.minimised = false;
      translator.maximised = true;
      return resizeAction(translator);
    case SDL_WINDOWEVENT_RESTORED:
      translator.minimised = false;
      translator.maximised = false;
      return resizeAction(translator);
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // The held flags stay: a button still down comes back with its up.
      clearKeyAndButtonRows(input);
      return {};
    case SDL_WINDOWEVENT_CLOSE:
      return {WindowActionKind::kClose};
    case SDL_WINDOWEVENT_ENTER:
      translator.pointerOutside = false;
      return {};
    case SDL_WINDOWEVENT_LEAVE: {
      translator.pointerOutside = true;
      if (translator.leaveTracking) {
        translator.leaveTracking = false;
        // Without a capture the release happens elsewhere, so it is made
        // here, at the last position seen inside.
        const int32_t held = (translator.rightHeld ? kButtonRight : 0) | (translator.leftHeld ? kButtonLeft : 0);
        if (held != 0) {
          appendPointerEventAtPointer(input, kPointerUp, held);
          translator.leftHeld = false;
          translator.rightHeld = false;
        }
      }
      // The pointer is gone until it moves over the window again, so hover
      // and focus let go of it instead of holding where it left.
      input.pointerX = kAbsentPointer;
      input.pointerY = kAbsentPointer;
      return {};
    }
    default:
      return {};
  }
}

void translateButton(const SDL_MouseButtonEvent& button, bool down, InputTranslatorState& translator,
                     InputState& input) {
  // Only the fast second press of the left button is a double click; those of
  // the other buttons are dropped, as the window class reports them as double
  // clicks nobody handles.
  const bool secondClick = down && button.clicks >= 2 && button.clicks % 2 == 0;
  switch (button.button) {
    case SDL_BUTTON_LEFT:
      if (secondClick) {
        // The fast second press is held like any press: a viewer who presses
        // a handle again at once and drags it moves it, and its release or
        // the pointer leaving the window lets go of it.
        translator.leaveTracking = true;
        appendPointerEventAtPointer(input, kPointerDoubleClick, kButtonLeft);
        translator.leftHeld = true;
      } else if (down) {
        translator.leaveTracking = true;
        appendPointerEventAtPointer(input, kPointerDown, kButtonLeft);
        translator.leftHeld = true;
      } else {
        appendPointerEventAtPointer(input, kPointerUp, kButtonLeft);
        translator.leftHeld = false;
      }
      break;
    case SDL_BUTTON_RIGHT:
      if (secondClick) break;
      if (down) {
        translator.leaveTracking = true;
        appendPointerEventAtPointer(input, kPointerDown, kButtonRight);
        translator.rightHeld = true;
      } else {
        appendPointerEventAtPointer(input, kPointerUp, kButtonRight);
        translator.rightHeld = false;
      }
      break;
    case SDL_BUTTON_MIDDLE:
      if (secondClick) break;
      appendPointerEventAtPointer(input, down ? kPointerDown : kPointerUp, kButtonMiddle);
      break;
    default:
      break;
  }
}

}  // namespace

int32_t keyCodeFromSdl(SDL_Keycode key, SDL_Scancode scancode) {
  const auto& map = keyMap();
  if (const auto found = map.find(key); found != map.end()) return found->second;
  // Keys that print characters outside the table (another alphabet, an
  // accented letter) fall back to their position.
  if (key != SDLK_UNKNOWN && (key & SDLK_SCANCODE_MASK) == 0) return keyCodeFromScancode(scancode);
  return 0;
}

WindowAction translateEvent(const SDL_Event& event, InputTranslatorState& translator, InputState& input) {
  switch (event.type) {
    case SDL_QUIT:
      return {WindowActionKind::kQuit};
    case SDL_WINDOWEVENT:
      return translateWindowEvent(event.window, translator, input);
    case SDL_KEYDOWN:
      // Auto-repeats are further downs and set pressed again.
      handleKeyMessage(input, event.key, true);
      return {};
    case SDL_KEYUP:
      handleKeyMessage(input, event.key, false);
      return {};
    case SDL_MOUSEMOTION: {
      if (translator.pointerOutside) return {};
      const float x = static_cast<float>(event.motion.x);
      const float y = static_cast<float>(event.motion.y);
      const int32_t buttons = (translator.rightHeld ? kButtonRight : 0) | (translator.leftHeld ? kButtonLeft : 0);
      appendPointerEvent(input, kPointerMove, x, y, 0.0f, buttons);
      input.pointerX = x;
      input.pointerY = y;
      WindowAction action;
      action.pointerMoved = true;
      return action;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (translator.pointerOutside) return {};
      translateButton(event.button, event.type == SDL_MOUSEBUTTONDOWN, translator, input);
      return {};
    case SDL_MOUSEWHEEL: {
      if (translator.pointerOutside) return {};
      float notches = event.wheel.preciseY;
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      appendPointerEventAtPointer(input, kPointerWheel, 0, notches);
      return {};
    }
    default:
      // Touch, text input and everything else make no input event.
      return {};
  }
}

}  // namespace bm
