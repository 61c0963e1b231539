#pragma once
// A node's text choices as a viewer meets them: drawn where the script puts
// them, inside the window and apart, grown when hovered, gone once the story
// has moved on, and picked by a click.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/screen_picture.h"
#include "support/viewer_film_layout.h"
#include "support/viewer_picks.h"

namespace fw::viewer {

class NodeClock;
class NodeLooks;
class PictureWaits;
class ViewerShots;
class ViewerWindow;

// A choice's words are formed (written out, faded in, grown to their size) once its drawn width has held,
// within this many pixels, over this many new frames of the player.
constexpr int kWordsHeldFrames = 6;
// A picture unchanged this long (and for several of the player's frame gaps) is at rest: words held in it
// are as formed as they will be, though no new frame shows them holding.
constexpr int kStillPictureMs = 3000;
constexpr int kWidthHeld = 4;
// Of a choice's ink before a click (its text's pixels about its place), less than this share left shows the
// click taken (the choice fading); within this share either way, the choice as before (hovered, it grows).
constexpr double kChoiceGoneShare = 0.5;
constexpr double kChoiceAsBeforeShare = 0.85;
constexpr int kChoiceInkReach = 60;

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
  // Judged once their words are formed; a timed node's within its own time only (next: the node that
  // follows when its time runs out), and hovered only while the node still shows.
  void check(const std::string& step, const std::string& node, bool timed = false, const std::string& next = {});

  enum class Words { formed, nodeEnded, notFormed };
  // Waits until each of the node's choices is drawn and holds its width over kWordsHeldFrames new frames of
  // the player, or in a picture at rest (hovered: the one under the pointer, grown). Given next, waits only
  // while the node shows.
  Words waitForWords(const std::string& node, const std::string& next = {},
                     std::optional<std::size_t> hovered = std::nullopt);

  // waitForWords, with a failure that tells why when the words were not formed; a node that ran out is
  // only told of where its words were judged formed before.
  enum class RanOut { fails, told };
  Words waitForWordsOrSay(const std::string& step, const std::string& node, const std::string& next,
                          RanOut ranOut = RanOut::fails);

  void waitForStill(const std::vector<ScriptChoice>& choices);

  // Whether the choice is drawn now at least as it was when its node's words were last judged formed: as
  // wide and with as much ink, or grown by a hover. False for a choice not judged yet.
  bool drawnAsJudged(const std::string& node, const ScriptChoice& choice);
  // The text-like pixels of the text drawn around a choice's anchor (none where no text is drawn).
  static double inkAround(const bm::test::ScreenPicture& picture, int x, int y, int reach);

  // A choice of an earlier node still drawn: its pixels look as they did while
  // the picture around them has changed.
  // The earlier choices still drawn in the picture, each with the share of its pixels unchanged.
  std::vector<std::pair<const RecordedChoice*, double>> earlierStillDrawn(const bm::test::ScreenPicture& picture) const;
  void checkEarlierGone(const std::string& step, const bm::test::ScreenPicture& picture, const std::string& shot);

  void forgetChoicesOf(const std::string& node);

  // Clicks a choice and waits for it to leave the picture: it fades, or the next node's picture shows. A
  // viewer whose click went unnoticed (the player has drawn frames since and shows the choice as before)
  // clicks again, never on what the pick brought, so that the play goes on; the unanswered press is recorded
  // and fails the click however the next one fares. reference: the picture before the click. Whether the
  // player took the pick is known from its own record once it has closed (clicked, support/viewer_picks.h):
  // a timed node's choices leave the picture when its time runs out as well.
  void click(const std::string& node, std::size_t index, const std::string& next,
             bm::test::ScreenPicture& reference);

  const std::vector<ScriptChoice>& choicesOf(const std::string& node) const;

  // The choices (and handles) seen so far, to tell later whether they are gone.
  std::vector<RecordedChoice> shown;
  // Every click on a choice, in the order made (or meant, where its node ran out first), to be held against
  // the player's record of its picks.
  std::vector<ChoiceClick> clicked;

 private:
  ViewerWindow& m_window;
  const std::map<std::string, ScriptNode>& m_nodes;
  ViewerShots& m_shots;
  PictureWaits& m_waits;
  NodeLooks& m_looks;
  NodeClock& m_clock;
};

}  // namespace fw::viewer
