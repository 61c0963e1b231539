#include "platform/display_loss.h"

#include <X11/Xlib.h>
#include <signal.h>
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
  if (const DisplayLostSaver saver = g_displayLostSaver.load()) saver();
  _exit(kDisplayLostStatus);
}

}  // namespace

void setDisplayLostSaver(DisplayLostSaver saver) { g_displayLostSaver.store(saver); }

void watchForDisplayLoss() {
  // A write to the dead server's socket would otherwise end the player by
  // SIGPIPE before Xlib sees the loss; ignored, the write fails and Xlib
  // calls the handler above like a read that met the end. The player has no
  // other use for SIGPIPE: any other write to a closed pipe or socket (its
  // standard error, the crash handler's link) then fails instead of ending it.
  signal(SIGPIPE, SIG_IGN);
  XSetIOErrorHandler(onDisplayConnectionLost);
}

}  // namespace bm
