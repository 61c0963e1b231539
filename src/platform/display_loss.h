#pragma once
// Losing the X display under a running player (the server ends, the
// connection drops) ends the player at once with a non-zero status. Xlib's
// own answer is exit(), whose exit handlers would go on talking to the dead
// connection; here the savers that need no display run, and the process
// ends without the exit handlers. The status alone tells the loss: the
// player writes no log, and the viewer has no window left to read one in.

namespace bm {

// The exit status of a player whose display went away.
inline constexpr int kDisplayLostStatus = 3;

// What a quit saves that needs no display. Runs on the thread that met the
// loss (the main thread, which makes every X call), in the middle of
// whatever X call failed: it must not touch the window or the render device.
using DisplayLostSaver = void (*)();
void setDisplayLostSaver(DisplayLostSaver saver);

// Installs the answer to a lost display. After the X video has started.
void watchForDisplayLoss();

}  // namespace bm
