#pragma once
// A node's text choices as a viewer meets them: drawn where the script puts
// them, inside the window and apart, grown when hovered, gone once the story
// has moved on, and picked by a click.
#include <map>
#include <string>
#include <vector>

#include "support/screen_picture.h"
#include "support/viewer_film_layout.h"

namespace fw::viewer {

class NodeClock;
class NodeLooks;
class PictureWaits;
class ViewerShots;
class ViewerWindow;

// How long a hovered choice or option takes to show its change, on a slow software renderer.
constexpr int kHoverSettleMs = 1200;

struct RecordedChoice {
  std::string node;
  std::string text;
  bm::test::ScreenPicture unhovered;  // the picture with the choice drawn, not hovered
  std::vector<bool> marks;  // the pixels that are the choice's drawing
  bm::test::PixelBox box;
  std::string shot;
  std::string kind = "choice";  // what the drawing is: a choice, or a mechanic's handle
};

class ChoiceViewer {
 public:
  ChoiceViewer(ViewerWindow& window, const std::map<std::string, ScriptNode>& nodes, ViewerShots& shots,
               PictureWaits& waits, NodeLooks& looks, NodeClock& clock)
      : m_window(window), m_nodes(nodes), m_shots(shots), m_waits(waits), m_looks(looks), m_clock(clock) {}

  // The boxes of a node's choices as drawn in one picture, each checked drawn,
  // inside the window and apart from the others.
  std::vector<bm::test::PixelBox> judge(const std::string& step, const std::vector<ScriptChoice>& choices,
                                        const bm::test::ScreenPicture& picture, const std::string& shot,
                                        const std::string& state);

  // Checks a node's choices as drawn, then with each hovered (a hovered choice
  // grows), and keeps their drawings to tell later whether they are gone.
  // A timed node's choices are judged at once, and hovered only while the node still shows (next: the node
  // that follows when its time runs out).
  // timedSettleMs: how long a timed node's choices are given to come in (well within its time).
  void check(const std::string& step, const std::string& node, bool timed = false, const std::string& next = {},
             int timedSettleMs = 0);

  void waitForStill(const std::vector<ScriptChoice>& choices);

  // A choice of an earlier node still drawn: its pixels look as they did while
  // the picture around them has changed.
  void checkEarlierGone(const std::string& step, const bm::test::ScreenPicture& picture, const std::string& shot);

  void forgetChoicesOf(const std::string& node);

  // Clicks a choice; a viewer whose click went unnoticed clicks again.
  void click(const std::string& node, std::size_t index, const std::string& next,
             bm::test::ScreenPicture& reference);

  const std::vector<ScriptChoice>& choicesOf(const std::string& node) const;

  // The choices (and handles) seen so far, to tell later whether they are gone.
  std::vector<RecordedChoice> shown;

 private:
  ViewerWindow& m_window;
  const std::map<std::string, ScriptNode>& m_nodes;
  ViewerShots& m_shots;
  PictureWaits& m_waits;
  NodeLooks& m_looks;
  NodeClock& m_clock;
};

}  // namespace fw::viewer
