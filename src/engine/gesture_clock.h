#pragma once
// The clock a gesture's pace is measured by: the monotonic clock with the
// spans in which the story stood still taken out. The story's own time is no
// measure of a hand: it advances at most a thirtieth of a second a frame, so
// on a machine drawing fewer frames a drag would read as that many times
// faster than the hand made it. A span in which the story is held (a node
// loading under its overlay, the pause menu) does not count, so a flick
// begun across such a hold is judged by the hand's own pace.
#include <cstdint>

namespace fv {

class GestureClock {
 public:
  // A reading of the monotonic clock in milliseconds; tests replace it.
  using MillisecondClock = uint64_t (*)();

  explicit GestureClock(MillisecondClock wallClock) : m_wallClock(wallClock) {}

  // The story stops and goes on again. A second hold while held, or a
  // release while running, changes nothing.
  void hold();
  void release();

  // Milliseconds of running story on this clock; while held it stands at
  // the moment the hold began.
  uint64_t nowMs() const;

  void setWallClock(MillisecondClock wallClock) { m_wallClock = wallClock; }

 private:
  MillisecondClock m_wallClock;
  uint64_t m_heldTotalMs = 0;  // the spans of the holds that ended
  uint64_t m_heldSinceMs = 0;  // the wall clock when the current hold began
  bool m_held = false;
};

}  // namespace fv
