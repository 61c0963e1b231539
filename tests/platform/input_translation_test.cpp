/*
 * Feeds hand-made SDL events through translateEvent and checks what comes out: the returned window
 * action, the queued input events, the key and mouse-button tables, and the state the translator
 * keeps. The fixture holds that state across calls, so a test feeds a sequence and calls endFrame
 * where a frame would end. Button and wheel events take their position from the last move, which
 * is why many sequences begin with one. The key-code tests call keyCodeFromSdl directly, and the
 * monitor test goes through a window backend with fixed answers.
 */
#include "platform/input_translation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/window.h"
#include "platform/sdl_window_event.h"

namespace bm {
namespace {

// Byte indices of the mouse-button table.
constexpr int kHeldLeft = kMouseRowHeld + kButtonLeft;
// The table is one flat byte array, and a button's column is its bit value, the same value that
// events carry in their buttons field, not a running number.
constexpr int kHeldMiddle = kMouseRowHeld + kButtonMiddle;
constexpr int kHeldRight = kMouseRowHeld + kButtonRight;
constexpr int kPressedLeft = kMouseRowPressed + kButtonLeft;
constexpr int kReleasedLeft = kMouseRowReleased + kButtonLeft;
constexpr int kReleasedMiddle = kMouseRowReleased + kButtonMiddle;
constexpr int kReleasedRight = kMouseRowReleased + kButtonRight;

// Sets the position alone and leaves SDL's own button mask unset, so the buttons reported on a
// move have to come from the button events fed before it.
SDL_Event motion(int32_t x, int32_t y) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.x = x;
  event.motion.y = y;
  return event;
}

// SDL counts quick presses in a row in clicks. The tests set the count themselves, so no real
// timing is involved, and they give a release the count of its press.
SDL_Event button(uint8_t which, bool down, uint8_t clicks = 1) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.button = which;
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.button.clicks = clicks;
  return event;
}

SDL_Event wheel(int32_t notches) {
  SDL_Event event{};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.y = notches;
  // The whole and the precise amount agree, so the expected result does not depend on which of
  // them is read.
  event.wheel.preciseY = static_cast<float>(notches);
  event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  return event;
}

// With the default scancode there is no key position to fall back on, so the key code has to come
// from sym.
SDL_Event key(SDL_Keycode sym, bool down, bool repeat = false, SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.sym = sym;
  event.key.keysym.scancode = scancode;
  return event;
}

// What the main loop does between frames to the pressed and released rows.
void endFrame(InputState& input) {
  input.events.clear();
  std::memset(input.keys, 0, sizeof(input.keys));
  // Clears 10 bytes from the start of the pressed row, not the whole table as for the keys,
  // because a button's held state has to last across frames.
  std::memset(input.mouseButtons + kMouseRowPressed, 0, 10);
}

class InputTranslationTest : public ::testing::Test {
 protected:
  WindowAction feed(const SDL_Event& event) { return translateEvent(event, translator, input); }
  // Feeds the events in order and drops their window actions; a test that needs an action feeds
  // that event on its own.
  void feed(std::initializer_list<SDL_Event> events) {
    for (const SDL_Event& event : events) feed(event);
  }
  // Comparing the whole list of phases checks the order and also fails on any extra event.
  std::vector<int32_t> phases() const {
    std::vector<int32_t> result;
    for (const InputEvent& event : input.events) result.push_back(event.phase);
    return result;
  }

  // Remembers what must last from one event to the next, such as held buttons and the client size.
  // Resetting input alone does not touch it, so a test that loops over cases resets both or
  // releases its buttons.
  InputTranslatorState translator;
  InputState input;
};

TEST_F(InputTranslationTest, MoveRecordsPositionAndHeldLeftAndRightButNeverMiddle) {
  feed({button(SDL_BUTTON_LEFT, true), button(SDL_BUTTON_MIDDLE, true), button(SDL_BUTTON_RIGHT, true)});
  // Drops the three presses from the queue while the translator still remembers the buttons as
  // held, so the move below is the only event left.
  input.events.clear();
  const WindowAction action = feed(motion(12, 34));
  ASSERT_EQ(input.events.size(), 1u);
  const InputEvent& event = input.events[0];
  EXPECT_EQ(event.kind, kInputPointer);
  EXPECT_EQ(event.phase, kPointerMove);
  EXPECT_FLOAT_EQ(event.x, 12.0f);
  EXPECT_FLOAT_EQ(event.y, 34.0f);
  // The middle button is down as well, yet a move does not report it.
  EXPECT_EQ(event.buttons, kButtonLeft | kButtonRight);
  EXPECT_FLOAT_EQ(input.pointerX, 12.0f);
  EXPECT_FLOAT_EQ(input.pointerY, 34.0f);
  EXPECT_TRUE(action.pointerMoved);
}

TEST_F(InputTranslationTest, ButtonEventsCarryTheLastMovePositionAndFillTheTable) {
  struct Case {
    uint8_t sdlButton;
    int32_t bits;
  };
  for (const Case& c : {Case{SDL_BUTTON_LEFT, kButtonLeft}, Case{SDL_BUTTON_MIDDLE, kButtonMiddle},
                        Case{SDL_BUTTON_RIGHT, kButtonRight}}) {
    // The translator is not reset here; each case releases its own button, so nothing held carries
    // over into the next.
    input = {};
    feed(motion(5, 6));
    feed(button(c.sdlButton, true));
    EXPECT_EQ(input.mouseButtons[kMouseRowHeld + c.bits], 1) << c.bits;
    EXPECT_EQ(input.mouseButtons[kMouseRowPressed + c.bits], 1) << c.bits;
    // Moving between press and release tells the two positions apart: the press must keep 5, 6 and
    // the release must take 100, 200. The queue is then move, down, move, up, which is why indices
    // 1 and 3 are checked.
    feed(motion(100, 200));
    feed(button(c.sdlButton, false));
    EXPECT_EQ(input.mouseButtons[kMouseRowHeld + c.bits], 0) << c.bits;
    EXPECT_EQ(input.mouseButtons[kMouseRowReleased + c.bits], 1) << c.bits;
    ASSERT_EQ(input.events.size(), 4u);
    EXPECT_EQ(input.events[1].buttons, c.bits);
    EXPECT_FLOAT_EQ(input.events[1].x, 5.0f);
    EXPECT_FLOAT_EQ(input.events[1].y, 6.0f);
    EXPECT_EQ(input.events[3].phase, kPointerUp);
    EXPECT_FLOAT_EQ(input.events[3].x, 100.0f);
    EXPECT_FLOAT_EQ(input.events[3].y, 200.0f);
  }
}

TEST_F(InputTranslationTest, DoubleClickArrivesAsDownUpDoubleClickUp) {
  feed({motion(40, 50), button(SDL_BUTTON_LEFT, true, 1), button(SDL_BUTTON_LEFT, false, 1)});
  endFrame(input);
  feed(button(SDL_BUTTON_LEFT, true, 2));
  ASSERT_EQ(input.events.size(), 1u);
  EXPECT_EQ(input.events[0].phase, kPointerDoubleClick);
  EXPECT_EQ(input.events[0].buttons, kButtonLeft);
  EXPECT_FLOAT_EQ(input.events[0].x, 40.0f);
  // A double click sets the held row but not the pressed row, so code that polls the pressed row
  // does not see the second press; it appears as an event only.
  EXPECT_EQ(input.mouseButtons[kPressedLeft], 0);
  EXPECT_EQ(input.mouseButtons[kHeldLeft], 1);
  feed(button(SDL_BUTTON_LEFT, false, 2));
  EXPECT_EQ(input.mouseButtons[kHeldLeft], 0);
  EXPECT_EQ(input.mouseButtons[kReleasedLeft], 1);
  EXPECT_EQ(phases(), (std::vector<int32_t>{kPointerDoubleClick, kPointerUp}));
}

// A fast second press that the viewer holds and drags (a handle pressed again
// at once after a first tap) drags as a single press does: its moves carry the
// left button until the release, and leaving the window releases it.
TEST_F(InputTranslationTest, ADragBegunByADoubleClickCarriesTheLeftButtonOnItsMoves) {
  feed({motion(40, 50), button(SDL_BUTTON_LEFT, true, 1), button(SDL_BUTTON_LEFT, false, 1)});
  endFrame(input);
  feed({button(SDL_BUTTON_LEFT, true, 2), motion(60, 50), motion(80, 52)});
  ASSERT_EQ(phases(), (std::vector<int32_t>{kPointerDoubleClick, kPointerMove, kPointerMove}));
  EXPECT_EQ(input.events[1].buttons, kButtonLeft);
  EXPECT_EQ(input.events[2].buttons, kButtonLeft);
  endFrame(input);
  // The release must end the drag's button state: the move after it reports no buttons.
  feed({button(SDL_BUTTON_LEFT, false, 2), motion(90, 52)});
  ASSERT_EQ(phases(), (std::vector<int32_t>{kPointerUp, kPointerMove}));
  EXPECT_EQ(input.events[1].buttons, 0);

  endFrame(input);
  // This time the double click is left unreleased, so leaving the window has to supply the
  // release. Its x is 90 because the last move, from the steps above, was at 90, 52 and endFrame
  // does not forget it.
  feed({button(SDL_BUTTON_LEFT, true, 1), button(SDL_BUTTON_LEFT, false, 1), button(SDL_BUTTON_LEFT, true, 2)});
  endFrame(input);
  feed(test::windowEvent(SDL_WINDOWEVENT_LEAVE));
  ASSERT_EQ(phases(), (std::vector<int32_t>{kPointerUp}));
  EXPECT_EQ(input.events[0].buttons, kButtonLeft);
  EXPECT_FLOAT_EQ(input.events[0].x, 90.0f);
}

TEST_F(InputTranslationTest, TripleClickIsDoubleClickThenAPlainDown) {
  // Only a click count of 2 makes a double click. The third press has count 3 and is a plain down
  // again.
  feed({button(SDL_BUTTON_LEFT, true, 1), button(SDL_BUTTON_LEFT, false, 1), button(SDL_BUTTON_LEFT, true, 2),
        button(SDL_BUTTON_LEFT, false, 2), button(SDL_BUTTON_LEFT, true, 3), button(SDL_BUTTON_LEFT, false, 3)});
  EXPECT_EQ(phases(), (std::vector<int32_t>{kPointerDown, kPointerUp, kPointerDoubleClick, kPointerUp, kPointerDown,
                                            kPointerUp}));
}

TEST_F(InputTranslationTest, FastSecondPressOfRightOrMiddleMakesNoEvent) {
  for (uint8_t which : {SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE}) {
    input = {};
    // Four events go in and three come out: the second press is dropped but its release is not, so
    // a reader of the queue must accept an up without a down before it.
    feed({button(which, true, 1), button(which, false, 1), button(which, true, 2), button(which, false, 2)});
    EXPECT_EQ(phases(), (std::vector<int32_t>{kPointerDown, kPointerUp, kPointerUp})) << int(which);
  }
}

TEST_F(InputTranslationTest, LeavingWithRightHeldReleasesItOnceAtTheLastMovePosition) {
  feed({motion(30, 40), button(SDL_BUTTON_RIGHT, true)});
  endFrame(input);
  feed(test::windowEvent(SDL_WINDOWEVENT_LEAVE));
  ASSERT_EQ(input.events.size(), 1u);
  EXPECT_EQ(input.events[0].phase, kPointerUp);
  EXPECT_EQ(input.events[0].buttons, kButtonRight);
  EXPECT_FLOAT_EQ(input.events[0].x, 30.0f);
  EXPECT_FLOAT_EQ(input.events[0].y, 40.0f);
  EXPECT_EQ(input.mouseButtons[kReleasedRight], 1);
  EXPECT_EQ(input.mouseButtons[kHeldRight], 0);
  // Clearing the flag when the pointer leaves is what keeps the later real release from being
  // reported a second time.
  EXPECT_FALSE(translator.rightHeld);
  // The real release happens outside the window and is not this window's.
  feed({motion(-5, 40), button(SDL_BUTTON_RIGHT, false)});
  // Still one event: neither the move at x -5 nor the release that follows it adds another.
  EXPECT_EQ(input.events.size(), 1u);
}

TEST_F(InputTranslationTest, LeavingWithLeftAndRightHeldGivesOneUpWithButtonsFive) {
  feed({motion(1, 2), button(SDL_BUTTON_LEFT, true), button(SDL_BUTTON_RIGHT, true)});
  input.events.clear();
  feed(test::windowEvent(SDL_WINDOWEVENT_LEAVE));
  // Both buttons go up in a single event with their bits combined, not in one event each.
  ASSERT_EQ(input.events.size(), 1u);
  EXPECT_EQ(input.events[0].buttons, kButtonLeft | kButtonRight);
  EXPECT_FALSE(translator.leftHeld);
  EXPECT_FALSE(translator.rightHeld);
  EXPECT_FALSE(translator.leaveTracking);
}

TEST_F(InputTranslationTest, LeavingDoesNotReleaseTheMiddleButton) {
  feed({motion(1, 2), button(SDL_BUTTON_MIDDLE, true)});
  input.events.clear();
  feed(test::windowEvent(SDL_WINDOWEVENT_LEAVE));
  EXPECT_TRUE(input.events.empty());
  // No release is made up for the middle button, so the table goes on showing it as held after the
  // pointer has left.
  EXPECT_EQ(input.mouseButtons[kHeldMiddle], 1);
  EXPECT_EQ(input.mouseButtons[kReleasedMiddle], 0);
}

TEST_F(InputTranslationTest, LeavingWithNothingHeldMakesNoEventAndEnteringAgainRestoresEvents) {
  feed({motion(1, 2), button(SDL_BUTTON_LEFT, true), button(SDL_BUTTON_LEFT, false)});
  input.events.clear();
  feed(test::windowEvent(SDL_WINDOWEVENT_LEAVE));
  EXPECT_TRUE(input.events.empty());
  // Entering makes no event of its own; the single event expected here is the move.
  feed({test::windowEvent(SDL_WINDOWEVENT_ENTER), motion(3, 4)});
  ASSERT_EQ(input.events.size(), 1u);
  EXPECT_EQ(input.events[0].phase, kPointerMove);
}

// However the pointer leaves (nothing held, a button held, a press tracked
// and released inside), the window then reports no pointer: both coordinates
// absent, until the pointer moves over the window again.
TEST_F(InputTranslationTest, LeavingMakesThePointerAbsentUntilItMovesOverTheWindowAgain) {
  struct Case {
    const char* name;
    std::vector<SDL_Event> before;
  };
  const Case cases[] = {
      {"nothing pressed", {motion(30, 40)}},
      {"left held", {motion(30, 40), button(SDL_BUTTON_LEFT, true)}},
      {"right held", {motion(30, 40), button(SDL_BUTTON_RIGHT, true)}},
      {"left pressed and released", {motion(30, 40), button(SDL_BUTTON_LEFT, true), button(SDL_BUTTON_LEFT, false)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    input = InputState{};
    // The translator is reset too, because a held button or the left-window state from one case
    // would change the next.
    translator = InputTranslatorState{};
    for (const SDL_Event& event : c.before) feed(event);
    EXPECT_FLOAT_EQ(input.pointerX, 30.0f);
    EXPECT_FLOAT_EQ(input.pointerY, 40.0f);
    input.events.clear();
    feed(test::windowEvent(SDL_WINDOWEVENT_LEAVE));
    // Compared exactly, not as a near float, because the absent value is a marker and not a
    // position.
    EXPECT_EQ(input.pointerX, kAbsentPointer);
    EXPECT_EQ(input.pointerY, kAbsentPointer);
    // A release made on leaving still stands where the pointer was last seen.
    for (const InputEvent& event : input.events) {
      EXPECT_FLOAT_EQ(event.x, 30.0f);
      EXPECT_FLOAT_EQ(event.y, 40.0f);
    }
    // Motion reported outside the window leaves it absent.
    feed(motion(-5, 40));
    // The y of 40 would fit inside the window; the negative x alone puts the motion outside.
    EXPECT_EQ(input.pointerX, kAbsentPointer);
    feed({test::windowEvent(SDL_WINDOWEVENT_ENTER), motion(3, 4)});
    EXPECT_FLOAT_EQ(input.pointerX, 3.0f);
    EXPECT_FLOAT_EQ(input.pointerY, 4.0f);
  }
}

// A pointer event carries the frames the window had shown when it came: a
// press read while a frame was still on its way is told apart from one made
// once it showed.
TEST_F(InputTranslationTest, PointerEventsCarryTheFramesShownWhenTheyCame) {
  // The test sets the counter itself. The move and the press are stamped 6, the release and the
  // wheel 7, and raising the counter does not change events already queued.
  input.framesShown = 6;
  feed({motion(10, 20), button(SDL_BUTTON_LEFT, true)});
  input.framesShown = 7;
  feed({button(SDL_BUTTON_LEFT, false), wheel(1)});
  std::vector<int32_t> stamps;
  for (const InputEvent& event : input.events) stamps.push_back(event.stamp);
  EXPECT_EQ(stamps, (std::vector<int32_t> {6, 6, 7, 7}));
}

TEST_F(InputTranslationTest, WheelGivesSignedNotchesAtTheLastMovePosition) {
  feed({motion(70, 80), wheel(-2)});
  ASSERT_EQ(input.events.size(), 2u);
  const InputEvent& event = input.events[1];
  EXPECT_EQ(event.phase, kPointerWheel);
  EXPECT_FLOAT_EQ(event.wheel, -2.0f);
  EXPECT_FLOAT_EQ(event.x, 70.0f);
  EXPECT_FLOAT_EQ(event.y, 80.0f);
  EXPECT_EQ(event.buttons, 0);

  SDL_Event flipped = wheel(1);
  // SDL marks reversed scrolling with this direction and leaves it to the reader to turn the sign
  // back, so one notch up arrives as -1.
  flipped.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  feed(flipped);
  EXPECT_FLOAT_EQ(input.events.back().wheel, -1.0f);
}

TEST(KeyCodeFromSdl, MapsTheKeyTable) {
  struct Case {
    SDL_Keycode key;
    int32_t keyCode;
  };
  // Runs of codes are checked at both ends: digits 1 to 10, function keys 11 to 22, letters 23 to
  // 48, keypad digits 49 to 58. Left and right modifiers share a code, as do Return and keypad
  // Enter. Code 0 means the key has none.
  const Case cases[] = {
      {SDLK_0, 1},           {SDLK_9, 10},          {SDLK_F1, 11},         {SDLK_F12, 22},
      {SDLK_a, 23},          {SDLK_z, 48},          {SDLK_KP_0, 49},       {SDLK_KP_9, 58},
      {SDLK_CANCEL, 60},     {SDLK_BACKSPACE, 61},  {SDLK_TAB, 62},        {SDLK_CLEAR, 63},
      {SDLK_RETURN, 64},     {SDLK_KP_ENTER, 64},   {SDLK_LSHIFT, 65},     {SDLK_RSHIFT, 65},
      {SDLK_LCTRL, 66},      {SDLK_RCTRL, 66},      {SDLK_LALT, 67},       {SDLK_RALT, 67},
      {SDLK_PAUSE, 68},      {SDLK_CAPSLOCK, 69},   {SDLK_ESCAPE, 70},     {SDLK_SPACE, 71},
      {SDLK_PAGEUP, 72},     {SDLK_PAGEDOWN, 73},   {SDLK_END, 74},        {SDLK_HOME, 75},
      {SDLK_LEFT, 76},       {SDLK_UP, 77},         {SDLK_RIGHT, 78},      {SDLK_DOWN, 79},
      {SDLK_SELECT, 80},     {SDLK_EXECUTE, 81},    {SDLK_PRINTSCREEN, 82}, {SDLK_INSERT, 83},
      {SDLK_DELETE, 84},     {SDLK_HELP, 85},       {SDLK_KP_MULTIPLY, 86}, {SDLK_KP_PLUS, 87},
      {SDLK_SEPARATOR, 88},  {SDLK_KP_MINUS, 89},   {SDLK_KP_PERIOD, 90},  {SDLK_KP_DIVIDE, 91},
      {SDLK_NUMLOCKCLEAR, 92}, {SDLK_SCROLLLOCK, 93}, {SDLK_KP_EQUALS, 94}, {SDLK_MINUS, 95},
      {SDLK_EQUALS, 97},     {SDLK_LEFTBRACKET, 98}, {SDLK_RIGHTBRACKET, 99}, {SDLK_SEMICOLON, 100},
      {SDLK_BACKQUOTE, 101}, {SDLK_BACKSLASH, 102}, {SDLK_COMMA, 103},     {SDLK_PERIOD, 104},
      {SDLK_SLASH, 105},     {SDLK_QUOTE, 106},
      // Keys the table leaves out.
      {SDLK_LGUI, 0},        {SDLK_APPLICATION, 0}, {SDLK_F13, 0},         {SDLK_UNKNOWN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(keyCodeFromSdl(c.key, SDL_SCANCODE_UNKNOWN), c.keyCode) << c.key;
}

TEST(KeyCodeFromSdl, CharactersOutsideTheTableFallBackToTheKeyPosition) {
  struct Case {
    SDL_Keycode key;
    SDL_Scancode scancode;
    int32_t keyCode;
  };
  // The character is not in the table, so the key's position decides. 0x0444 on the A key gives
  // 23, the code of SDLK_a, and 0x00E9 on the 2 key gives 3, the code of the digit 2. A position
  // that has no code either gives 0.
  const Case cases[] = {
      {0x0444, SDL_SCANCODE_A, 23},    // a Cyrillic letter on the A key
      {0x00DF, SDL_SCANCODE_MINUS, 95},  // sharp s on the minus key
      {0x00E9, SDL_SCANCODE_2, 3},      // e acute on the 2 key
      {0x00E0, SDL_SCANCODE_0, 1},
      {0x00B2, SDL_SCANCODE_NONUSBACKSLASH, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(keyCodeFromSdl(c.key, c.scancode), c.keyCode) << c.key;
}

TEST(KeyCodeFromSdl, NeverProducesTheUnusedCodesOrLeavesTheRange) {
  for (int32_t scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    const auto code = static_cast<SDL_Scancode>(scancode);
    // Tries two key values for each position: the form SDL uses for keys without a character, and
    // the bare number, which falls among the character codes.
    for (SDL_Keycode key : {SDL_SCANCODE_TO_KEYCODE(scancode), static_cast<SDL_Keycode>(scancode)}) {
      const int32_t keyCode = keyCodeFromSdl(key, code);
      EXPECT_GE(keyCode, 0);
      // The key table has its second row at kKeyCodeCount, so a code that reached this limit would
      // write a press into the release row.
      EXPECT_LT(keyCode, kKeyCodeCount);
      // 59 and 96 are the gaps in the key table: the keypad digits end at 58 and the next code is
      // 60, and the minus key is 95 with equals at 97.
      EXPECT_NE(keyCode, 59);
      EXPECT_NE(keyCode, 96);
    }
  }
}

TEST_F(InputTranslationTest, KeyDownAndUpFillTheirRowsAndMakeKeyEvents) {
  feed({key(SDLK_ESCAPE, true), key(SDLK_ESCAPE, false)});
  // 70 is the code of Escape. Downs are recorded from the start of the table and ups from
  // kKeyCodeCount, so a key pressed and released within one frame shows in both rows.
  EXPECT_EQ(input.keys[70], 1);
  EXPECT_EQ(input.keys[kKeyCodeCount + 70], 1);
  ASSERT_EQ(input.events.size(), 2u);
  EXPECT_EQ(input.events[0].kind, kInputKey);
  EXPECT_EQ(input.events[0].phase, kKeyDown);
  EXPECT_EQ(input.events[0].key, 70);
  EXPECT_EQ(input.events[1].phase, kKeyUp);
  EXPECT_EQ(input.events[1].buttons, 0);
}

TEST_F(InputTranslationTest, UnmappedKeyStillMakesAnEventWithKeyCodeZero) {
  // The key has no code in the table, but its event still reaches the queue, so readers must
  // expect key 0.
  feed(key(SDLK_LGUI, true));
  ASSERT_EQ(input.events.size(), 1u);
  EXPECT_EQ(input.events[0].kind, kInputKey);
  EXPECT_EQ(input.events[0].key, 0);
}

TEST_F(InputTranslationTest, KeyHeldAcrossFramesIsPressedOnlyInFramesWithADownOrRepeat) {
  feed(key(SDLK_SPACE, true));
  EXPECT_EQ(input.keys[71], 1);
  endFrame(input);
  EXPECT_EQ(input.keys[71], 0);  // held, no repeat yet
  // A repeat fills the row again and queues the same phase as a first press, so the two cannot be
  // told apart by phase.
  feed(key(SDLK_SPACE, true, true));
  EXPECT_EQ(input.keys[71], 1);
  ASSERT_EQ(input.events.size(), 1u);
  EXPECT_EQ(input.events[0].phase, kKeyDown);
}

TEST_F(InputTranslationTest, FocusChangeClearsKeyAndButtonRowsButNotTheHeldFlags) {
  for (uint8_t focus : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED}) {
    input = {};
    translator = {};
    // Puts something in the key rows and in the held, pressed and released button rows, so the
    // loops below prove that the clearing reaches each of them.
    feed({key(SDLK_a, true), key(SDLK_b, false), button(SDL_BUTTON_LEFT, true), button(SDL_BUTTON_MIDDLE, true),
          button(SDL_BUTTON_MIDDLE, false)});
    input.events.clear();
    feed(test::windowEvent(focus));
    for (uint8_t byte : input.keys) ASSERT_EQ(byte, 0);
    for (uint8_t byte : input.mouseButtons) ASSERT_EQ(byte, 0);
    EXPECT_TRUE(input.events.empty());
    // After a focus change the table and the translator disagree on purpose: the held row is zero
    // while the flag remembers that the button is down.
    EXPECT_TRUE(translator.leftHeld);
    // A key's later up still counts as released.
    feed(key(SDLK_a, false));
    EXPECT_EQ(input.keys[kKeyCodeCount + 23], 1);
    // The left button still shows in moves until its up.
    feed(motion(1, 1));
    EXPECT_EQ(input.events.back().buttons, kButtonLeft);
  }
}

TEST_F(InputTranslationTest, MinimisingPostsNoResizeAndKeepsTheClientSize) {
  translator.clientWidth = 800;
  translator.clientHeight = 600;
  EXPECT_EQ(feed(test::windowEvent(SDL_WINDOWEVENT_MINIMIZED)).kind, WindowActionKind::kNone);
  // The size of 0 by 0 that arrives while minimised must not replace the remembered size, because
  // the restore that follows reports that size.
  EXPECT_EQ(feed(test::windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 0, 0)).kind, WindowActionKind::kNone);
  EXPECT_EQ(translator.clientWidth, 800u);
  EXPECT_EQ(translator.clientHeight, 600u);
  EXPECT_TRUE(input.events.empty());
}

TEST_F(InputTranslationTest, RestoringOrMaximisingPostsResizeWithTheSizeTypeAndPackedSize) {
  translator.clientWidth = 800;
  translator.clientHeight = 600;
  feed(test::windowEvent(SDL_WINDOWEVENT_MINIMIZED));

  WindowAction action = feed(test::windowEvent(SDL_WINDOWEVENT_RESTORED));
  EXPECT_EQ(action.kind, WindowActionKind::kResize);
  EXPECT_EQ(action.sizeType, kSizeRestored);
  // The restore event brings no size, so the remembered one is used. The width fills the low 16
  // bits and the height the high ones: 800 + 600 * 65536 = 39322400.
  EXPECT_EQ(action.packedSize, 800u | (600u << 16));

  action = feed(test::windowEvent(SDL_WINDOWEVENT_MAXIMIZED));
  EXPECT_EQ(action.kind, WindowActionKind::kResize);
  EXPECT_EQ(action.sizeType, kSizeMaximised);
  action = feed(test::windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1920, 1080));
  EXPECT_EQ(action.kind, WindowActionKind::kResize);
  // A size change carries no size type of its own; it reports the last one, here maximised.
  EXPECT_EQ(action.sizeType, kSizeMaximised);
  EXPECT_EQ(action.packedSize, packClientSize(1920, 1080));
  EXPECT_EQ(translator.clientWidth, 1920u);
  EXPECT_EQ(translator.clientHeight, 1080u);
  EXPECT_TRUE(input.events.empty());
}

TEST_F(InputTranslationTest, CloseAndQuitBecomeActions) {
  EXPECT_EQ(feed(test::windowEvent(SDL_WINDOWEVENT_CLOSE)).kind, WindowActionKind::kClose);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  EXPECT_EQ(feed(quit).kind, WindowActionKind::kQuit);
  EXPECT_TRUE(input.events.empty());
}

TEST_F(InputTranslationTest, TouchMakesNoInputEvent) {
  // By default SDL also makes mouse events out of touches, so an input event made here as well
  // would count one touch twice.
  for (uint32_t type : {SDL_FINGERDOWN, SDL_FINGERMOTION, SDL_FINGERUP, SDL_MULTIGESTURE}) {
    SDL_Event touch{};
    touch.type = type;
    touch.tfinger.x = 0.5f;
    touch.tfinger.y = 0.5f;
    EXPECT_EQ(feed(touch).kind, WindowActionKind::kNone);
  }
  EXPECT_TRUE(input.events.empty());
}

// A window backend with a fixed list of monitors.
class TwoMonitorBackend final : public WindowBackend {
 public:
  uint32_t clientWidth() const override { return 640; }
  uint32_t clientHeight() const override { return 480; }
  WindowRect windowRect() const override { return {}; }
  float dpiScale() const override { return 1.0f; }
  bool isMaximised() const override { return false; }
  bool isMinimised() const override { return false; }
  int32_t monitorCount() const override { return 2; }
  WindowRect monitorRect(int32_t index) const override {
    // Monitor 1 stands to the right of monitor 0: it starts at x 1920 and is 1280 wide and 1024
    // high, so its left edge alone tells the two apart.
    return index == 1 ? WindowRect{1920, 0, 3200, 1024} : WindowRect{0, 0, 1920, 1080};
  }
  int32_t currentMonitorIndex() const override { return 1; }
};

TEST(MonitorQueries, IndexOutsideTheListGivesMonitorZero) {
  TwoMonitorBackend backend;
  setWindowBackend(&backend);
  // 2 is the first index past the end of the two-monitor list, 7 lies well past it and -1 lies
  // before it.
  for (int32_t index : {2, 7, -1}) {
    const WindowRect rect = getMonitorRect(index);
    EXPECT_EQ(rect.left, 0) << index;
    EXPECT_EQ(rect.right, 1920) << index;
    EXPECT_EQ(rect.bottom, 1080) << index;
  }
  EXPECT_EQ(getMonitorRect(1).left, 1920);
  // The backend is a local object and the setting is global, so it must be cleared before the test
  // returns or it would point at a destroyed object.
  setWindowBackend(nullptr);
}

}  // namespace
}  // namespace bm
