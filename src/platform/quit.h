#pragma once

namespace bm {

// Asks the main loop to end after the current frame (the SDL quit event plays
// the part of the window system's quit message; SIGINT and SIGTERM raise it too).
void requestQuit();

}  // namespace bm
