#pragma once
// Waits on the window's picture, each bounded: for a new picture, for a
// node's clip, for texts to hold still. A wait that sees the node it was
// waiting for tells the node clock when it first saw it.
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

  // Waits until the marked pixels hold still over a few looks in a row (texts
  // write themselves in letter by letter and fade in), within a bound.
  void waitForStill(const std::vector<bool>& area, int limitMs = 20000);

 private:
  ViewerWindow& m_window;
  NodeLooks& m_looks;
  NodeClock& m_clock;
};

}  // namespace fw::viewer
