#pragma once
// Waits on the window's picture, each bounded: for a new picture, for a
// node's clip, for texts to hold still. A wait that sees the node it was
// waiting for tells the node clock when it first saw it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/screen_picture.h"

namespace fw::viewer {

class NodeClock;
class NodeLooks;
class ViewerWindow;

// A picture is a new one when it differs this much (mean per channel, 0-255) from the last node's.
constexpr double kNewPictureDifference = 18.0;
// Between two looks a moment apart, a cut moves the picture at least this much; a drifting clip less.
constexpr double kCutDifference = 10.0;
// So different from the last node's picture that no drift explains it.
constexpr double kPlainlyNewDifference = 45.0;
// A text's pixel is drawn as before while its colour stays within this (largest channel).
constexpr int kTextStillTolerance = 16;
// The story's clock moves at most a thirtieth of a second a frame (a slow frame counts as that): its fades and
// letters take at least this many frames a second of theirs.
constexpr int kStoryFramesPerSecond = 30;
// A wait for the screen to show something lasts its bound in time and this many new frames of the player
// (six seconds of the story's clock), and no longer than the stuck bound however slowly the player draws.
constexpr int kLimitFrames = 6 * kStoryFramesPerSecond;
constexpr int kPlayerStuckLimitMs = 300000;
// Between two looks at the window while waiting on the player.
constexpr int kLookMs = 100;
// A click after which a picture at rest has not changed at all for this long went unnoticed.
constexpr int kRestingUnnoticedMs = 10000;
// A click the player has drawn this many new frames since, and shows nothing of, went unnoticed: the press
// is taken at the latest in the frame after it, and an answer (a fade, a hover let go) moves some pixels in each
// frame it takes.
constexpr int kUnnoticedFrames = 8;

class PictureWaits {
 public:
  PictureWaits(ViewerWindow& window, NodeLooks& looks, NodeClock& clock)
      : m_window(window), m_looks(looks), m_clock(clock) {}

  // Waits for a picture that differs from the reference by a cut (a jump
  // between two looks, not a clip drifting slowly) and is still new a moment
  // later. Gives it, or nothing.
  std::optional<bm::test::ScreenPicture> waitForNewPicture(const bm::test::ScreenPicture& reference, int limitMs,
                                                           double newDifference = kNewPictureDifference,
                                                           const std::string& node = {});

  // Waits until the node's clip shows instead of the previous node's, over two
  // looks a moment apart. A node that plays the previous one's clip again is
  // told by the cut to its start instead.
  std::optional<bm::test::ScreenPicture> waitForNode(const std::string& node, const std::string& previous,
                                                     const bm::test::ScreenPicture& reference, int limitMs);

  // Looks at the window until the player has shown this many new frames since the call; gives whether it
  // did within the bound.
  bool waitForFrames(int frames, int limitMs);

  // Looks at the window until shows(picture) holds, within the bound (and kLimitFrames of the player's frames);
  // gives the picture that showed it.
  std::optional<bm::test::ScreenPicture> waitFor(const std::function<bool(const bm::test::ScreenPicture&)>& shows,
                                                 int limitMs);

  // A click made and known taken by what the player did, never by how much the picture changed: press()
  // clicks, taken(picture) tells what the player did with the click, unchanged(picture) that it shows as
  // before the click. A press is unanswered once the player has drawn unnoticedFrames new frames since and
  // shows as before, or its picture at rest has not moved at all for kRestingUnnoticedMs; only then is the
  // click made again, so that a second click never lands on what the first one brought. At most three
  // presses, within the bound.
  struct ClickOutcome {
    bool taken = false;
    int pressesUnanswered = 0;
  };
  ClickOutcome clickUntilTaken(const std::function<void()>& press,
                               const std::function<bool(const bm::test::ScreenPicture&)>& taken,
                               const std::function<bool(const bm::test::ScreenPicture&)>& unchanged, int limitMs,
                               int unnoticedFrames = kUnnoticedFrames);

  // Waits until the marked pixels hold still over a few looks in a row (texts
  // write themselves in letter by letter and fade in), within a bound.
  void waitForStill(const std::vector<bool>& area, int limitMs = 20000);

 private:
  ViewerWindow& m_window;
  NodeLooks& m_looks;
  NodeClock& m_clock;
};

}  // namespace fw::viewer
