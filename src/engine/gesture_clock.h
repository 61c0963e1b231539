#pragma once
// The clock a gesture's pace is measured by: the monotonic clock, which runs
// with the hand whatever the frame rate. The story's own time is no measure of
// a hand: it advances at most a thirtieth of a second a frame, so on a machine
// drawing fewer frames a drag would read as that many times faster than the
// hand made it; and it stands still while the story is held (a node loading
// under its overlay, the pause menu), where a slow drag would read as one of
// no time at all. The clock notes when the story last went on after a hold:
// a finger that rested through the hold began its gesture then at the
// earliest.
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

  uint64_t nowMs() const { return m_wallClock(); }
  // When the last hold ended; 0 before any.
  uint64_t resumedAtMs() const { return m_resumedAtMs; }

  void setWallClock(MillisecondClock wallClock) { m_wallClock = wallClock; }

 private:
  MillisecondClock m_wallClock;
  uint64_t m_resumedAtMs = 0;
  bool m_held = false;
};

}  // namespace fv
