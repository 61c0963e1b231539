#include "platform/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "framework/input_state.h"
#include "framework/window.h"
#include "gfx/graphics_context.h"
#include "platform/display_loss.h"
#include "platform/event_pump.h"

namespace bm {
namespace {

constexpr uint32_t kNoWindowWidth = 1280;
constexpr uint32_t kNoWindowHeight = 720;

struct WindowDestroyer {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};

// Where the window was before full screen, to be put back on leaving it.
struct SavedPlacement {
  int32_t x = 0, y = 0;
  int32_t width = 0, height = 0;
  bool maximised = false;
};

struct WindowState {
  std::unique_ptr<SDL_Window, WindowDestroyer> window;
  bool videoStarted = false;
  std::vector<WindowRect> monitors;  // SDL display order
  bool fullscreen = false;
  SavedPlacement savedPlacement;
  uint32_t deviceWidth = 0, deviceHeight = 0;  // last given to the render device
  bool hideRequested = false;
  bool cursorHidden = false;
};

// Never destroyed: shutdownWindowSystem destroys the window, and a
// destructor run by exit() after the display has gone would wait for ever on
// the dead X connection.
WindowState& windowState() {
  static WindowState& state = *new WindowState;
  return state;
}

WindowRect toRect(const SDL_Rect& rect) { return {rect.x, rect.y, rect.x + rect.w, rect.y + rect.h}; }

// The index of the monitor the window is on; 0 when SDL cannot tell, as the
// primary monitor stands in for a window that is on none.
int32_t windowMonitorIndex(SDL_Window* window) {
  const int32_t index = window != nullptr ? SDL_GetWindowDisplayIndex(window) : -1;
  return index >= 0 ? index : 0;
}

class SdlWindowBackend final : public WindowBackend {
 public:
  uint32_t clientWidth() const override { return windowInputTranslator().clientWidth; }
  uint32_t clientHeight() const override { return windowInputTranslator().clientHeight; }

  // The outer rectangle, frame included where the window manager reports it.
  WindowRect windowRect() const override {
    SDL_Window* window = getSdlWindow();
    if (window == nullptr) return {};
    int32_t x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &width, &height);
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) {
      top = left = bottom = right = 0;
    }
    return {x - left, y - top, x + width + right, y + height + bottom};
  }

  // The scale SDL applies between window coordinates and pixels.
  float dpiScale() const override {
    SDL_Window* window = getSdlWindow();
    if (window == nullptr) return 1.0f;
    int32_t width = 0, height = 0, pixelWidth = 0, pixelHeight = 0;
    SDL_GetWindowSize(window, &width, &height);
    SDL_GetWindowSizeInPixels(window, &pixelWidth, &pixelHeight);
    if (width <= 0 || pixelWidth <= 0) return 1.0f;
    return static_cast<float>(pixelWidth) / static_cast<float>(width);
  }

  bool isMaximised() const override {
    SDL_Window* window = getSdlWindow();
    return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0;
  }

  bool isMinimised() const override {
    SDL_Window* window = getSdlWindow();
    return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
  }

  int32_t monitorCount() const override {
    enumerateMonitors();
    return static_cast<int32_t>(windowState().monitors.size());
  }

  WindowRect monitorRect(int32_t index) const override {
    enumerateMonitors();
    const std::vector<WindowRect>& monitors = windowState().monitors;
    if (index < 0 || index >= static_cast<int32_t>(monitors.size())) return {};
    return monitors[static_cast<size_t>(index)];
  }

  int32_t currentMonitorIndex() const override { return windowMonitorIndex(getSdlWindow()); }
};

SdlWindowBackend g_sdlBackend;

void setClientSizeFromWindow(SDL_Window* window) {
  int32_t width = 0, height = 0;
  SDL_GetWindowSizeInPixels(window, &width, &height);
  InputTranslatorState& translator = windowInputTranslator();
  translator.clientWidth = static_cast<uint32_t>(std::max(width, 0));
  translator.clientHeight = static_cast<uint32_t>(std::max(height, 0));
}

// Places a borderless window over a whole monitor, frame and all.
void coverMonitor(SDL_Window* window, const WindowRect& monitor) {
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0) SDL_RestoreWindow(window);
  SDL_SetWindowBordered(window, SDL_FALSE);
  SDL_SetWindowSize(window, monitor.right - monitor.left, monitor.bottom - monitor.top);
  SDL_SetWindowPosition(window, monitor.left, monitor.top);
}

}  // namespace

bool startX11Video() {
  // The OpenGL back-end draws through GLX, so the X11 driver is the one to
  // use; without a display video is simply unavailable rather than offscreen
  // (SDL would otherwise fall back to its EGL-only offscreen driver whenever
  // the X server refuses one connection). SDL_VIDEODRIVER in the environment
  // still decides when it is set.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  constexpr int kAttempts = 5;
  Uint32 retryDelayMs = 100;
  const char* display = SDL_getenv("DISPLAY");
  const bool displayNamed = display != nullptr && display[0] != '\0';
  for (int attempt = 0;; ++attempt) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    if (!displayNamed || attempt + 1 >= kAttempts) return false;
    SDL_Delay(retryDelayMs);
    retryDelayMs *= 2;
  }
}

bool initWindowSystem() {
  // Leaving the window while a button is held must be seen, so SDL may not
  // hold on to the pointer.
  SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
  // Closing the window is a request the program may turn down.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // The screen saver is held off only while full screen is asked for.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");

  WindowState& state = windowState();
  InputTranslatorState& translator = windowInputTranslator();
  translator = {};
  translator.clientWidth = kNoWindowWidth;
  translator.clientHeight = kNoWindowHeight;

  SDL_InitSubSystem(SDL_INIT_EVENTS);
  state.videoStarted = startX11Video();
  if (state.videoStarted) {
    setWindowBackend(&g_sdlBackend);
    watchForDisplayLoss();
  }
  return state.videoStarted;
}

void shutdownWindowSystem() {
  destroyAppWindow();
  WindowState& state = windowState();
  if (getWindowBackend() == &g_sdlBackend) setWindowBackend(nullptr);
  state.monitors.clear();
  if (state.videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  state.videoStarted = false;
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

void enumerateMonitors() {
  WindowState& state = windowState();
  if (!state.monitors.empty()) return;
  const int32_t count = SDL_GetNumVideoDisplays();
  for (int32_t index = 0; index < count; ++index) {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(index, &bounds) != 0) bounds = {};
    state.monitors.push_back(toRect(bounds));
  }
}

void clampWindowToMonitor(AppDesc& desc) {
  enumerateMonitors();
  const int32_t count = static_cast<int32_t>(windowState().monitors.size());
  // Without any monitor there is nothing to clamp against.
  if (count == 0) return;
  desc.screen = std::min(std::max(desc.screen, 0), count - 1);
  const WindowRect& monitor = windowState().monitors[static_cast<size_t>(desc.screen)];
  // Saved origins can be anywhere (a monitor since removed, a damaged file):
  // the whole window goes onto the monitor, its top-left corner first.
  const int64_t x = int64_t{desc.x} + monitor.left;
  const int64_t lastX = std::max<int64_t>(monitor.left, int64_t{monitor.right} - desc.width);
  const int64_t lastY = std::max<int64_t>(monitor.top, int64_t{monitor.bottom} - desc.height);
  desc.x = static_cast<int32_t>(std::clamp<int64_t>(x, monitor.left, lastX));
  desc.y = static_cast<int32_t>(std::clamp<int64_t>(desc.y, monitor.top, lastY));
}

void* createAppWindow(const AppDesc& desc, const std::function<void()>& beforeCreate) {
  WindowState& state = windowState();
  InputTranslatorState& translator = windowInputTranslator();
  if (!rendererUsesOpenGL(desc.renderer)) {
    translator.clientWidth = kNoWindowWidth;
    translator.clientHeight = kNoWindowHeight;
    return nullptr;
  }
  const uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_OPENGL;
  if (beforeCreate) beforeCreate();
  state.window.reset(SDL_CreateWindow(desc.name, desc.x, desc.y, desc.width, desc.height, flags));
  // A window that could not be made leaves a null handle for the render
  // device to deal with.
  if (state.window != nullptr) setClientSizeFromWindow(state.window.get());
  return state.window.get();
}

void showAppWindow(const AppDesc& desc) {
  SDL_Window* window = getSdlWindow();
  if (window == nullptr) return;
  SDL_ShowWindow(window);
  if (desc.maximised) SDL_MaximizeWindow(window);
}

void destroyAppWindow() {
  WindowState& state = windowState();
  state.window.reset();
  state.fullscreen = false;
  state.savedPlacement = {};
  state.deviceWidth = 0;
  state.deviceHeight = 0;
  state.hideRequested = false;
  if (state.cursorHidden && state.videoStarted) SDL_ShowCursor(SDL_ENABLE);
  state.cursorHidden = false;
  InputTranslatorState& translator = windowInputTranslator();
  translator = {};
  translator.clientWidth = kNoWindowWidth;
  translator.clientHeight = kNoWindowHeight;
}

void* getWindowHandle() { return windowState().window.get(); }
SDL_Window* getSdlWindow() { return windowState().window.get(); }

bool isWindowFullscreen() { return windowState().fullscreen; }

void setWindowFullscreen(bool on) {
  WindowState& state = windowState();
  if (on == state.fullscreen) return;
  state.fullscreen = on;
  SDL_Window* window = state.window.get();
  if (window == nullptr) return;

  if (on) {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(windowMonitorIndex(window), &bounds) != 0) return;
    SavedPlacement& saved = state.savedPlacement;
    SDL_GetWindowPosition(window, &saved.x, &saved.y);
    SDL_GetWindowSize(window, &saved.width, &saved.height);
    saved.maximised = (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0;
    coverMonitor(window, toRect(bounds));
  } else {
    const SavedPlacement& saved = state.savedPlacement;
    SDL_SetWindowBordered(window, SDL_TRUE);
    if (saved.width > 0 && saved.height > 0) {
      SDL_SetWindowSize(window, saved.width, saved.height);
      SDL_SetWindowPosition(window, saved.x, saved.y);
    }
    if (saved.maximised) SDL_MaximizeWindow(window);
  }
}

int32_t moveWindowToMonitor(int32_t index) {
  enumerateMonitors();
  WindowState& state = windowState();
  const int32_t count = static_cast<int32_t>(state.monitors.size());
  // Negative indices are refused as well: they name no monitor either.
  if (index < 0 || index >= count) index = 0;
  SDL_Window* window = state.window.get();
  if (window == nullptr || count == 0) return index;

  const WindowRect& monitor = state.monitors[static_cast<size_t>(index)];
  if (state.fullscreen) {
    coverMonitor(window, monitor);
    return index;
  }
  const int32_t halfWidth = (monitor.right - monitor.left) / 2;
  const int32_t halfHeight = (monitor.bottom - monitor.top) / 2;
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0) SDL_RestoreWindow(window);
  SDL_SetWindowBordered(window, SDL_TRUE);
  SDL_SetWindowSize(window, halfWidth, halfHeight);
  SDL_SetWindowPosition(window, monitor.left + halfWidth / 2, monitor.top + halfHeight / 2);
  return index;
}

void resizeBackBufferIfNeeded() {
  WindowState& state = windowState();
  gfx::Context* context = gfx::getGraphicsContext();
  if (context == nullptr) return;
  const uint32_t width = getWindowWidth();
  const uint32_t height = getWindowHeight();
  if (width == state.deviceWidth && height == state.deviceHeight) return;
  context->resize(width, height);
  state.deviceWidth = width;
  state.deviceHeight = height;
}

void keepDisplayAwake(const AppDesc& desc) {
  if ((desc.flags & kAppFlagFullscreen) == 0 || !windowState().videoStarted) return;
  if (SDL_IsScreenSaverEnabled()) SDL_DisableScreenSaver();
}

void hideCursor() {
  WindowState& state = windowState();
  state.hideRequested = true;
  // SDL's cursor visibility applies to the window's client area only, which
  // is where the hidden cursor belongs.
  showCursor(false);
}

void showCursor(bool show) {
  WindowState& state = windowState();
  state.cursorHidden = !show;
  if (state.videoStarted) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void applyCursorRule() {
  const WindowState& state = windowState();
  if (state.cursorHidden != state.hideRequested) showCursor(!state.hideRequested);
}

bool setCursorPosition(int32_t x, int32_t y) {
  // Without video SDL's mouse may still hold the warp of a video system shut
  // down before (a process that started and stopped it), which must not run.
  const bool moved = windowState().videoStarted && SDL_WarpMouseGlobal(x, y) == 0;
  int32_t originX = 0, originY = 0;
  if (SDL_Window* window = getSdlWindow()) SDL_GetWindowPosition(window, &originX, &originY);
  InputState& input = inputState();
  input.pointerX = static_cast<float>(x - originX);
  input.pointerY = static_cast<float>(y - originY);
  return moved;
}

PointerPosition getMousePosition() {
  const InputState& input = inputState();
  return {input.pointerX, input.pointerY};
}

}  // namespace bm
