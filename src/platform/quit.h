#pragma once

namespace bm {

// Asks the main loop to end after the current frame (the SDL quit event plays
// the part of the window system's quit message; SIGINT and SIGTERM raise it too).
void requestQuit();

// True when a quit request waits in the event queue: the quit event (from
// requestQuit, SIGINT or SIGTERM) or a request to close the window. The
// events stay queued for the main loop. Main thread only: it pumps the
// window system's events.
bool isQuitPending();

}  // namespace bm
