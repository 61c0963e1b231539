#pragma once
// The viewer's hands on the film's mechanics: flicks along a swipe prompt,
// drags along a node's guide, the lamp's scrub handle taken and dragged, and
// the piano's hint read off the picture.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/screen_picture.h"
#include "support/viewer_film_layout.h"

namespace fw::viewer {

class NodeClock;
class PictureWaits;
class ViewerShots;
class ViewerWindow;

// A scrub handle is the pure white disc on its path (the path is a dimmer white): its least channel passes
// this.
constexpr int kHandleWhite = 250;

class GestureViewer {
 public:
  GestureViewer(ViewerWindow& window, std::filesystem::path dataFolder,
                const std::map<std::string, ScriptNode>& nodes, ViewerShots& shots, PictureWaits& waits,
                NodeClock& clock);

  void flick(const ScriptSwipe& swipe);
  // Flicks as the node's swipe prompt shows until the next node comes.
  void flickUntil(const std::string& step, const ScriptSwipe& swipe, const std::string& node,
                  const std::string& next, bm::test::ScreenPicture& reference);

  // Drags along the guide's points (fractions of the picture) until the next node comes; the drag can
  // complete the node once it has gone that share of the way.
  void dragGuide(const std::string& step, const std::vector<std::pair<double, double>>& guide,
                 const std::string& node, const std::string& next, int attempts, double completesAfter = 0.0);

  // The scrub handle on its path's row: the middle of its white disc.
  std::optional<int> findHandle(const bm::test::ScreenPicture& picture, int row) const;
  // Waits for the lamp's handle to show on its path: the scrub is offered.
  std::optional<bm::test::ScreenPicture> waitForHandle(int row, int limitMs);
  // The row of the lamp's path, from the film's timelines (nothing when they give no guide).
  std::optional<int> lampRow() const;

  // The lamp's scrub, from its node's arrival to the beam's hover that follows
  // it on the same clip: waits for the handle, drags it along the guide
  // (checking that it stays under the pointer) and waits for the hover to
  // show itself. Leaves the picture with the handle offered in lampOffered.
  // Gives whether the hover was seen to begin.
  bool playLampScrub(bm::test::ScreenPicture& reference, bm::test::ScreenPicture* lampOffered = nullptr);

  // The beam's hover, on the lamp's clip, followed with the mouse alone, no button held: from where the
  // node put the pointer, along its path, until the rope's node comes.
  void followBeam();

  // The band of the piano's key hint: the amber ring pulsing over the keys (the keys are cream and near black).
  std::optional<int> pianoHintBand(const bm::test::ScreenPicture& picture, int bandCount) const;

  std::filesystem::path timelines() const { return m_data / "maple_script/timelines/new_timelines.json"; }

 private:
  // Where the rail drawn for a scrub ends beyond its handle's travel (the tip of
  // its arrow), on the rail's row from fromX on: the rail is lighter than the
  // picture a little above it.
  int findRailEnd(const bm::test::ScreenPicture& picture, int row, int fromX) const;
  std::optional<double> waitOf(const std::string& node) const;

  ViewerWindow& m_window;
  std::filesystem::path m_data;
  const std::map<std::string, ScriptNode>& m_nodes;
  ViewerShots& m_shots;
  PictureWaits& m_waits;
  NodeClock& m_clock;
};

}  // namespace fw::viewer
