#pragma once
// The player's single window on SDL: creation on the chosen monitor, showing,
// borderless full screen, moving between monitors, the monitor list, the
// cursor, and noticing when the back buffer must follow the client size.
// Installs itself as the WindowBackend behind the framework's window getters.
// Main thread only.
#include <cstdint>
#include <functional>

#include "framework/app_desc.h"

struct SDL_Window;

namespace bm {

struct PointerPosition {
  float x = 0.0f;
  float y = 0.0f;
};

// Starts SDL's event handling (the quit event, also raised by SIGINT and
// SIGTERM) and, when a display is reachable, its video. With video the SDL
// window backend is installed, so monitor queries answer before the window
// exists. Until a window is made the client size reads 1280 x 720. Returns
// whether video is available.
bool initWindowSystem();
// Starts SDL's video (and events) on the X11 driver, which the OpenGL
// back-end's GLX needs: never a fallback driver. A connection the X server
// refuses for a moment is tried again over about 1.5 s; false, with SDL's
// error, when no display can be reached. initWindowSystem starts video so.
bool startX11Video();
// Destroys the window, removes the backend and stops what initWindowSystem started.
void shutdownWindowSystem();

// Fills the monitor list on first use; it is never refreshed afterwards.
void enumerateMonitors();

// Before creation: screen is clamped to the monitor list and x, y are placed
// on that monitor and kept inside it (x is offset by the monitor's left edge,
// y is absolute). A window wider or taller than the monitor starts at its
// left or top edge.
void clampWindowToMonitor(AppDesc& desc);

// Makes the hidden main window (a client area of desc.width x desc.height at
// desc.x, desc.y, titled desc.name) and returns its SDL_Window, or null. Only
// the renderers that draw with OpenGL have a window: it is made GL-capable,
// and beforeCreate runs first so the GL framebuffer attributes are in place.
// The others ("none", "metal") run on the null device: no window, and the
// client size is fixed at 1280 x 720.
void* createAppWindow(const AppDesc& desc, const std::function<void()>& beforeCreate = {});

// Shows the main window, maximised when desc.maximised is set. No window, no effect.
void showAppWindow(const AppDesc& desc);

// Destroys the main window; the window state (full screen, the size last given
// to the render device, the cursor requests) starts afresh.
void destroyAppWindow();

// The main window's SDL_Window, null before creation and for renderer "none".
void* getWindowHandle();
SDL_Window* getSdlWindow();

bool isWindowFullscreen();
// Borderless full screen over the whole monitor the window is on; leaving it
// puts back the placement saved on entering. Asking for the current state does nothing.
void setWindowFullscreen(bool on);

// Moves the window to a monitor (an index outside the list means monitor 0):
// covering it in full screen, else a half-size window centred on it. Returns
// the index used.
int32_t moveWindowToMonitor(int32_t index);

// Each frame before the tick: when the client size differs from the size last
// given to the render device, the device is resized. The remembered size
// starts at 0 x 0, so the first frame always resizes once.
void resizeBackBufferIfNeeded();

// Each frame: while the descriptor asks for full screen the screen saver and
// display sleep are held off.
void keepDisplayAwake(const AppDesc& desc);

// Hides the cursor over the client area for the rest of the run.
void hideCursor();
void showCursor(bool show);
// The pointer moved over the client area: the cursor follows the hide request.
void applyCursorRule();
// Moves the system cursor to a point in screen pixels; the stored pointer
// position becomes that point in client pixels. Returns whether it moved.
bool setCursorPosition(int32_t x, int32_t y);
PointerPosition getMousePosition();

}  // namespace bm
