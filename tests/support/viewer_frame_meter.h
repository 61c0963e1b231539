#pragma once
// The player's pace as the viewer sees it: every look at the window is
// compared with the look before, and a look that differs shows a frame the
// player drew since. Looks miss frames drawn between them, so the frames
// seen are never more than those drawn: a wait for a number of them waits
// at least that many of the player's frames, however fast or slow the
// machine runs it, and a wait's message tells the pace seen.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "support/screen_picture.h"

namespace fw::viewer {

class FrameMeter {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes in a look at the window; gives whether it shows a frame other than the look before.
  bool look(const bm::test::ScreenPicture& picture);

  // New frames seen since the meter began: a wait counts them from where it began.
  std::size_t framesSeen() const { return m_framesSeen; }
  // New frames seen a second over the last looks (at most kPaceWindowSeconds of them).
  double framesPerSecond() const;
  // Whether the looks have shown the same picture for at least minimumMs, and for three times the longest
  // wait between the new frames seen lately: a picture at rest (a clip held on its last frame), not one
  // whose next frame is merely slow to come.
  bool stillFor(int minimumMs) const;
  // The longest wait between the new frames seen lately, in seconds: a picture looked at may be that old.
  double longestFrameGapSeconds() const;
  // The same over the new frames seen since the moment only (at most kPaceWindowSeconds ago): the pace of
  // one scene, not of a menu at rest before it. Nothing until two new frames have been seen since.
  std::optional<double> longestFrameGapSecondsSince(Clock::time_point from) const;
  // " (the player showed N new frames in the last S s of looks: about X a second)", for messages.
  std::string pace() const;

 private:
  // Samples of the last look, on a grid coarse enough to compare quickly and fine enough to see a text move.
  std::vector<std::uint8_t> m_samples;
  std::deque<Clock::time_point> m_newFrames;  // when each frame of the last kPaceWindowSeconds was seen
  Clock::time_point m_lastChange{};           // when the picture last changed (else the first look)
  Clock::time_point m_firstLook{};
  bool m_looked = false;
  std::size_t m_framesSeen = 0;
};

}  // namespace fw::viewer
