#include "platform/display_loss.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>

namespace bm {
namespace {

std::atomic<DisplayLostSaver> g_displayLostSaver {nullptr};

// Xlib calls this once the connection is unusable and ends the process
// itself if it returns, so it never returns.
int onDisplayConnectionLost(Display*) {
  static std::atomic<bool> entered {false};
  // A saver that touched X after all lands here again: end at once.
  if (entered.exchange(true)) _exit(kDisplayLostStatus);
  constexpr char kMessage[] = "tavro: the connection to the X display was lost\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  if (const DisplayLostSaver saver = g_displayLostSaver.load()) saver();
  _exit(kDisplayLostStatus);
}

}  // namespace

void setDisplayLostSaver(DisplayLostSaver saver) { g_displayLostSaver.store(saver); }

void watchForDisplayLoss() { XSetIOErrorHandler(onDisplayConnectionLost); }

}  // namespace bm
