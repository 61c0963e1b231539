/*
 * Routes window queries through one process-wide backend pointer, which starts at a built-in
 * windowless object and is swapped by setWindowBackend. That pointer is never null, so the getters
 * call through it unchecked. An installed backend is not owned here and must be replaced before it
 * is destroyed.
 */
#include "framework/window.h"

namespace bm {
namespace {

// The answers when no window exists (renderer "none").
class NoWindow final : public WindowBackend {
 public:
  uint32_t clientWidth() const override { return 1280; }
  uint32_t clientHeight() const override { return 720; }
  // All zeros, so a width computed from this rectangle is 0 although clientWidth gives 1280.
  WindowRect windowRect() const override { return {}; }
  float dpiScale() const override { return 1.0f; }
  bool isMaximised() const override { return false; }
  bool isMinimised() const override { return false; }
  int32_t monitorCount() const override { return 1; }
  WindowRect monitorRect(int32_t) const override { return {0, 0, 1920, 1080}; }
  int32_t currentMonitorIndex() const override { return 0; }
};

NoWindow g_noWindow;
WindowBackend* g_backend = &g_noWindow;

}  // namespace

void setWindowBackend(WindowBackend* backend) { g_backend = backend ? backend : &g_noWindow; }
WindowBackend* getWindowBackend() { return g_backend; }

uint32_t getWindowWidth() { return g_backend->clientWidth(); }
uint32_t getWindowHeight() { return g_backend->clientHeight(); }
WindowRect getWindowRect() { return g_backend->windowRect(); }
WindowPosition getWindowPosition() {
  const WindowRect rect = g_backend->windowRect();
  return {rect.left, rect.top};
}
float getDpiScale() { return g_backend->dpiScale(); }
bool isWindowMaximised() { return g_backend->isMaximised(); }
bool isWindowMinimised() { return g_backend->isMinimised(); }
int32_t getMonitorCount() { return g_backend->monitorCount(); }
WindowRect getMonitorRect(int32_t index) {
  // With two monitors, -1 and 2 both become 0. Index 0 is passed on even when the backend counts
  // no monitors.
  if (index < 0 || index >= g_backend->monitorCount()) index = 0;
  return g_backend->monitorRect(index);
}
int32_t getCurrentMonitorIndex() { return g_backend->currentMonitorIndex(); }

}  // namespace bm
