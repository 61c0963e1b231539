/*
 * Exercises window creation, showing, placement, fullscreen and the cursor against a live display,
 * comparing the program's own getters with what SDL reports. The fixture starts the window system
 * and fills in a small window description; a test creates the window, shows it, and lets events
 * settle before it reads any geometry, because the window system answers later than the call. Two
 * tests do without the fixture, as they start and stop video themselves.
 */
#include "platform/sdl_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "framework/input_state.h"
#include "framework/window.h"
#include "platform/event_pump.h"
#include "support/require.h"

namespace bm {
namespace {

// These run against a real display (Xvfb in the test runs) and are skipped
// where SDL cannot open one.
class SdlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a display video does not start (no fallback driver has window
    // manager behaviour worth testing).
    const bool video = initWindowSystem();
    // The driver is asked for only once video has started; null then covers a failed start as
    // well.
    const char* driver = video ? SDL_GetCurrentVideoDriver() : nullptr;
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
      // GoogleTest runs TearDown after a skipped SetUp too, so on this path the shutdown is called
      // twice and must bear it.
      shutdownWindowSystem();
      SKIP_UNLESS_REQUIRED() << "no display for SDL video";
    }
    desc.renderer = kRendererOpenGL;
    desc.width = 640;
    desc.height = 360;
    desc.x = 20;
    desc.y = 30;
  }
  void TearDown() override { shutdownWindowSystem(); }

  // Lets the window system settle and feeds its events through the translator.
  static void settle() {
    // Ten rounds of 10 ms give the window system about a tenth of a second. SDL_PumpEvents gathers
    // what has arrived, then pumpEvents translates it, so sizes and flags read afterwards are up
    // to date.
    for (int32_t round = 0; round < 10; ++round) {
      SDL_PumpEvents();
      pumpEvents();
      SDL_Delay(10);
    }
  }

  AppDesc desc;
};

// The OpenGL set-up needs GLX: video that starts must be on the X11 driver
// every time, also when a process starts and stops it again and again (as a
// test executable does) and the X server refuses a connection now and then.
TEST(X11VideoStartTest, EveryStartInOneProcessReachesTheX11Driver) {
  const char* display = SDL_getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') SKIP_UNLESS_REQUIRED() << "no display";
  for (int round = 0; round < 8; ++round) {
    ASSERT_TRUE(startX11Video()) << "start " << round << ": " << SDL_GetError();
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11") << "start " << round;
    // SDL counts the starts of a subsystem; without this stop the next round would find video
    // already running and would not connect anew.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

// A process that started and stopped video (a test run, a player that fell
// back to the null device) may still place the cursor: only the pointer
// record moves, SDL's warp of the stopped video system is not called.
TEST(CursorWithoutVideoTest, PlacingTheCursorAfterVideoStoppedOnlyMovesThePointerRecord) {
  const char* display = SDL_getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') SKIP_UNLESS_REQUIRED() << "no display";
  ASSERT_TRUE(initWindowSystem()) << SDL_GetError();
  shutdownWindowSystem();
  // With no window there is no origin to subtract, so 30 and 40 are recorded as given; the false
  // result says that no cursor was moved.
  EXPECT_FALSE(setCursorPosition(30, 40));
  EXPECT_FLOAT_EQ(inputState().pointerX, 30.0f);
  EXPECT_FLOAT_EQ(inputState().pointerY, 40.0f);
}

TEST_F(SdlWindowTest, CreatesAHiddenGlWindowOfTheClientSizeAfterTheAttributeStep) {
  bool attributesSet = false;
  // SDL applies OpenGL attributes to windows created after they are set, hence a step that the
  // creation runs itself.
  void* handle = createAppWindow(desc, [&] { attributesSet = true; });
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle, getWindowHandle());
  EXPECT_TRUE(attributesSet);
  const uint32_t flags = SDL_GetWindowFlags(getSdlWindow());
  EXPECT_NE(flags & SDL_WINDOW_OPENGL, 0u);
  // The window stays hidden until showAppWindow, so a caller can finish its set-up before anything
  // appears.
  EXPECT_NE(flags & SDL_WINDOW_HIDDEN, 0u);
  EXPECT_EQ(getWindowWidth(), 640u);
  EXPECT_EQ(getWindowHeight(), 360u);
  EXPECT_FLOAT_EQ(getDpiScale(), 1.0f);

  showAppWindow(desc);
  settle();
  EXPECT_EQ(SDL_GetWindowFlags(getSdlWindow()) & SDL_WINDOW_HIDDEN, 0u);
  EXPECT_EQ(getWindowWidth(), 640u);
}

TEST_F(SdlWindowTest, RenderersOnTheNullDeviceMakeNoWindowAndRead1280By720) {
  // The value 99 must be treated like a renderer without a window and not fall through to window
  // creation.
  for (const RendererId renderer : {kRendererNone, kRendererMetal, static_cast<RendererId>(99)}) {
    SCOPED_TRACE(renderer);
    desc.renderer = renderer;
    bool attributesSet = false;
    EXPECT_EQ(createAppWindow(desc, [&] { attributesSet = true; }), nullptr);
    EXPECT_FALSE(attributesSet);
    EXPECT_EQ(getWindowHandle(), nullptr);
    EXPECT_EQ(getSdlWindow(), nullptr);
    // The size read is the fixed 1280 by 720, not the 640 by 360 that desc asks for.
    EXPECT_EQ(getWindowWidth(), 1280u);
    EXPECT_EQ(getWindowHeight(), 720u);
  }
}

TEST_F(SdlWindowTest, MonitorListMatchesTheDisplays) {
  ASSERT_GE(getMonitorCount(), 1);
  SDL_Rect bounds{};
  ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
  const WindowRect first = getMonitorRect(0);
  EXPECT_EQ(first.left, bounds.x);
  // WindowRect holds edges, not sizes: a 1920 wide display at x 1920 has left 1920 and right 3840.
  EXPECT_EQ(first.right, bounds.x + bounds.w);
  EXPECT_EQ(first.bottom, bounds.y + bounds.h);
}

TEST_F(SdlWindowTest, ClampPutsTheWholeWindowOnTheMonitor) {
  // On a machine with fewer than ten displays, 9 lies past the list and is pulled back to the last
  // one, which is 0 with a single display.
  desc.screen = 9;
  clampWindowToMonitor(desc);
  EXPECT_EQ(desc.screen, getMonitorCount() - 1);

  const WindowRect monitor = getMonitorRect(0);
  const int32_t monitorWidth = monitor.right - monitor.left;
  const int32_t monitorHeight = monitor.bottom - monitor.top;
  struct Case {
    const char* what;
    int32_t x, y, width, height;  // saved: x relative to the monitor, y absolute
    int32_t expectedX, expectedY;  // absolute
  };
  // Only x is taken relative to the monitor, so a saved 20 becomes monitor.left + 20 while y stays
  // 30. A window too large to fit is aligned to the left and top edges. In the last row, adding
  // the width to INT32_MAX in 32 bits would overflow, so the sum needs a wider type or another
  // order.
  const Case cases[] = {
      {"inside stays", 20, 30, 640, 360, monitor.left + 20, 30},
      {"far left and above", -5000, -5000, 640, 360, monitor.left, monitor.top},
      {"just above", 10, -40, 640, 360, monitor.left + 10, monitor.top},
      {"past the right and bottom", monitorWidth, monitorHeight + 5000, 640, 360, monitor.right - 640,
       monitor.bottom - 360},
      {"larger than the monitor", 300, 300, monitorWidth + 500, monitorHeight + 500, monitor.left, monitor.top},
      {"origin at the integer limits", INT32_MAX, INT32_MIN, 640, 360, monitor.right - 640, monitor.top},
  };
  for (const Case& check : cases) {
    SCOPED_TRACE(check.what);
    // The clamp writes its answer back into desc, so each row sets all five fields again.
    desc.screen = 0;
    desc.x = check.x;
    desc.y = check.y;
    desc.width = check.width;
    desc.height = check.height;
    clampWindowToMonitor(desc);
    EXPECT_EQ(desc.x, check.expectedX);
    EXPECT_EQ(desc.y, check.expectedY);
  }
}

TEST_F(SdlWindowTest, FullscreenCoversTheMonitorAndLeavingRestoresThePlacement) {
  ASSERT_NE(createAppWindow(desc), nullptr);
  showAppWindow(desc);
  settle();
  int32_t x = 0, y = 0, width = 0, height = 0;
  // The placement is read back from SDL after settling and not taken from desc, since a window
  // manager may have put the window elsewhere.
  SDL_GetWindowPosition(getSdlWindow(), &x, &y);
  SDL_GetWindowSize(getSdlWindow(), &width, &height);

  setWindowFullscreen(true);
  settle();
  // Saving again here would store the fullscreen rectangle as the placement, and leaving
  // fullscreen would then restore a window as large as the monitor.
  setWindowFullscreen(true);  // a second request saves nothing new
  settle();
  EXPECT_TRUE(isWindowFullscreen());
  const WindowRect monitor = getMonitorRect(getCurrentMonitorIndex());
  EXPECT_EQ(getWindowWidth(), static_cast<uint32_t>(monitor.right - monitor.left));
  EXPECT_EQ(getWindowHeight(), static_cast<uint32_t>(monitor.bottom - monitor.top));
  EXPECT_NE(SDL_GetWindowFlags(getSdlWindow()) & SDL_WINDOW_BORDERLESS, 0u);

  setWindowFullscreen(false);
  settle();
  EXPECT_FALSE(isWindowFullscreen());
  int32_t restoredX = 0, restoredY = 0, restoredWidth = 0, restoredHeight = 0;
  SDL_GetWindowPosition(getSdlWindow(), &restoredX, &restoredY);
  SDL_GetWindowSize(getSdlWindow(), &restoredWidth, &restoredHeight);
  EXPECT_EQ(restoredX, x);
  EXPECT_EQ(restoredY, y);
  EXPECT_EQ(restoredWidth, width);
  EXPECT_EQ(restoredHeight, height);
  EXPECT_EQ(getWindowWidth(), static_cast<uint32_t>(width));
  EXPECT_EQ(SDL_GetWindowFlags(getSdlWindow()) & SDL_WINDOW_BORDERLESS, 0u);
}

TEST_F(SdlWindowTest, MovingToAMonitorBeyondTheListUsesMonitorZeroAtHalfSize) {
  ASSERT_NE(createAppWindow(desc), nullptr);
  showAppWindow(desc);
  settle();
  EXPECT_EQ(moveWindowToMonitor(7), getMonitorCount() > 7 ? 7 : 0);
  settle();
  const WindowRect monitor = getMonitorRect(0);
  // On a 1920 by 1080 monitor the window becomes 960 by 540 and is centred by an offset of half
  // that again, 480 and 270.
  const int32_t halfWidth = (monitor.right - monitor.left) / 2;
  const int32_t halfHeight = (monitor.bottom - monitor.top) / 2;
  EXPECT_EQ(getWindowWidth(), static_cast<uint32_t>(halfWidth));
  EXPECT_EQ(getWindowHeight(), static_cast<uint32_t>(halfHeight));
  int32_t x = 0, y = 0;
  SDL_GetWindowPosition(getSdlWindow(), &x, &y);
  EXPECT_EQ(x, monitor.left + halfWidth / 2);
  EXPECT_EQ(y, monitor.top + halfHeight / 2);
}

TEST_F(SdlWindowTest, SettingTheCursorPositionStoresItInClientPixels) {
  ASSERT_NE(createAppWindow(desc), nullptr);
  showAppWindow(desc);
  settle();
  int32_t x = 0, y = 0;
  SDL_GetWindowPosition(getSdlWindow(), &x, &y);
  // The call takes desktop coordinates, and the window's origin is subtracted before the position
  // is stored: x + 15 is read back as 15.
  EXPECT_TRUE(setCursorPosition(x + 15, y + 25));
  const PointerPosition position = getMousePosition();
  EXPECT_FLOAT_EQ(position.x, 15.0f);
  EXPECT_FLOAT_EQ(position.y, 25.0f);
}

TEST_F(SdlWindowTest, HiddenCursorComesBackHiddenAfterAMoveAndStaysHidden) {
  ASSERT_NE(createAppWindow(desc), nullptr);
  hideCursor();
  // SDL_QUERY reads the cursor's state without changing it.
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  showCursor(true);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  // Showing the cursor did not cancel the earlier hideCursor: applying the rule hides it again.
  applyCursorRule();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

}  // namespace
}  // namespace bm
