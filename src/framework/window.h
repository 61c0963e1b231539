#pragma once
// The window queries the rest of the system reads (client size, placement,
// monitors, DPI). They go through a replaceable WindowBackend: the SDL window
// installs itself when it is created, tests install fakes, and without a
// window the answers are those of the renderer "none" (1280 x 720, no monitor
// information beyond a default rectangle).
#include <cstdint>

namespace bm {

struct WindowRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct WindowPosition {
  int32_t left = 0, top = 0;
};

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual uint32_t clientWidth() const = 0;
  virtual uint32_t clientHeight() const = 0;
  virtual WindowRect windowRect() const = 0;
  virtual float dpiScale() const = 0;
  virtual bool isMaximised() const = 0;
  virtual bool isMinimised() const = 0;
  virtual int32_t monitorCount() const = 0;
  virtual WindowRect monitorRect(int32_t index) const = 0;
  virtual int32_t currentMonitorIndex() const = 0;
};

// Installs the backend the getters use; null restores the windowless answers.
// The caller keeps ownership.
void setWindowBackend(WindowBackend* backend);
WindowBackend* getWindowBackend();

uint32_t getWindowWidth();
uint32_t getWindowHeight();
WindowRect getWindowRect();
WindowPosition getWindowPosition();
float getDpiScale();
bool isWindowMaximised();
bool isWindowMinimised();
int32_t getMonitorCount();
// An index outside the monitor list gives monitor 0's rectangle.
WindowRect getMonitorRect(int32_t index);
int32_t getCurrentMonitorIndex();

}  // namespace bm
