#include "support/viewer_choices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "support/test_notes.h"
#include "support/viewer_node_clock.h"
#include "support/viewer_node_looks.h"
#include "support/viewer_picture_waits.h"
#include "support/viewer_shots.h"
#include "support/viewer_texts.h"
#include "support/viewer_window.h"

namespace fw::viewer {

const std::vector<ScriptChoice>& ChoiceViewer::choicesOf(const std::string& node) const {
  static const std::vector<ScriptChoice> none;
  const auto found = m_nodes.find(node);
  return found == m_nodes.end() ? none : found->second.choices;
}

std::vector<bm::test::PixelBox> ChoiceViewer::judge(const std::string& step, const std::vector<ScriptChoice>& choices,
                                                    const bm::test::ScreenPicture& picture, const std::string& shot,
                                                    const std::string& state) {
  std::vector<bm::test::PixelBox> boxes;
  for (const ScriptChoice& choice : choices) {
    if (choice.posX < 0.0) {
      boxes.push_back({});
      continue;
    }
    const int x = static_cast<int>(choice.posX * m_window.width);
    const int y = static_cast<int>(choice.posY * m_window.height);
    if (rowTooLightToJudge(picture, y, 40)) {
      boxes.push_back({});
      continue;
    }
    const bm::test::PixelBox box = textBox(picture, x, y, 40);
    EXPECT_FALSE(box.empty()) << "the choice '" << choice.text << "' at (" << x << "," << y << ") is not drawn ("
                              << state << ")" << m_shots.where(step, shot);
    if (!box.empty()) {
      EXPECT_TRUE(insideWindow(box, m_window.width, m_window.height))
          << "the choice '" << choice.text << "' runs outside the window (" << state << "): drawn at "
          << describe(box) << m_shots.where(step, shot);
    }
    for (std::size_t other = 0; other < boxes.size(); ++other) {
      EXPECT_FALSE(box.intersects(boxes[other]))
          << "the choice '" << choice.text << "' " << describe(box) << " overlaps the choice '"
          << choices[other].text << "' " << describe(boxes[other]) << " (" << state << ")"
          << m_shots.where(step, shot);
    }
    boxes.push_back(box);
  }
  return boxes;
}

ChoiceViewer::Words ChoiceViewer::waitForWords(const std::string& node, const std::string& next,
                                               std::optional<std::size_t> hovered) {
  const std::vector<ScriptChoice>& choices = choicesOf(node);
  const auto start = Clock::now();
  // Each choice's width at the start of the run of frames it has held over.
  std::vector<int> heldWidths(choices.size(), -1);
  std::size_t heldFrom = m_window.meter.framesSeen();
  const std::size_t framesFrom = heldFrom;
  for (;;) {
    const bm::test::ScreenPicture picture = m_window.grab();
    if (!next.empty() && !m_looks.showsNode(picture, node, next)) return Words::nodeEnded;
    bool held = true;
    for (std::size_t index = 0; index < choices.size(); ++index) {
      if (choices[index].posX < 0.0) continue;
      const bm::test::PixelBox box = textBox(picture, static_cast<int>(choices[index].posX * m_window.width),
                                             static_cast<int>(choices[index].posY * m_window.height),
                                             hovered == index ? 60 : 40);
      if (box.empty() || std::abs(box.width() - heldWidths[index]) > kWidthHeld) {
        held = false;
        heldWidths[index] = box.empty() ? -1 : box.width();
      }
    }
    if (!held) {
      heldFrom = m_window.meter.framesSeen();
    } else if (m_window.meter.framesSeen() - heldFrom >= static_cast<std::size_t>(kWordsHeldFrames) ||
               m_window.meter.stillFor(kStillPictureMs)) {
      return Words::formed;
    }
    const bool framesDrawn = m_window.meter.framesSeen() - framesFrom >= static_cast<std::size_t>(kLimitFrames);
    if ((Clock::now() - start >= std::chrono::milliseconds(kNodeLimitMs) && framesDrawn) ||
        Clock::now() - start >= std::chrono::milliseconds(kPlayerStuckLimitMs) || !m_window.playerRunning())
      return Words::notFormed;
    bm::test::pauseMs(kLookMs);
  }
}

ChoiceViewer::Words ChoiceViewer::waitForWordsOrSay(const std::string& step, const std::string& node,
                                                    const std::string& next, RanOut ranOut) {
  const Words words = waitForWords(node, next);
  if (words == Words::nodeEnded && ranOut == RanOut::told) {
    bm::test::tellNote(node + "'s own time ran out before its choice was clicked; its words had been judged formed" +
                       m_window.meter.pace());
  } else if (words == Words::nodeEnded) {
    const std::string shot = m_shots.take(step + "_ran_out_unformed");
    ADD_FAILURE() << "too slow to judge: " << node << "'s own time ran out before its choices' words were formed "
                  << "(drawn and holding their width over " << kWordsHeldFrames << " of the player's frames)"
                  << m_shots.where(step, shot);
  } else if (words == Words::notFormed) {
    const std::string shot = m_shots.take(step + "_unformed");
    ADD_FAILURE() << "the choices of " << node << " were never formed (each drawn and holding its width over "
                  << kWordsHeldFrames << " of the player's frames) within " << kNodeLimitMs / 1000 << " s and "
                  << kLimitFrames << " of its frames" << m_shots.where(step, shot);
  }
  return words;
}

void ChoiceViewer::check(const std::string& step, const std::string& node, bool timed, const std::string& next) {
  const std::vector<ScriptChoice>& choices = choicesOf(node);
  for (const ScriptChoice& choice : choices) {
    EXPECT_GE(choice.posX, 0.0) << "the film's script gives no position for the choice '" << choice.text << "' of "
                                << node << ", so a viewer's place to click cannot be known"
                                << m_shots.where(step, "-");
  }
  m_window.rest();
  // Judged once the words are formed: written out, faded in, grown to their size. A timed node is waited for
  // within its own time only: a machine too slow to form its words before the time runs out is told as such.
  if (waitForWordsOrSay(step, node, timed ? next : std::string()) == Words::nodeEnded) return;
  if (!timed) waitForStill(choices);
  bm::test::ScreenPicture unhovered;
  const std::string shot = m_shots.take(step + "_choices", &unhovered);
  const std::vector<bm::test::PixelBox> boxes = judge(step, choices, unhovered, shot, "not hovered");
  for (std::size_t index = 0; index < choices.size(); ++index) {
    if (boxes[index].empty()) continue;
    RecordedChoice recorded{node, choices[index].text, unhovered, {}, boxes[index], shot};
    textBox(unhovered, static_cast<int>(choices[index].posX * m_window.width),
            static_cast<int>(choices[index].posY * m_window.height), 40, &recorded.marks);
    shown.push_back(std::move(recorded));
  }
  for (std::size_t index = 0; index < choices.size(); ++index) {
    if (choices[index].posX < 0.0) continue;
    m_window.viewer().moveTo(static_cast<int>(choices[index].posX * m_window.width),
                             static_cast<int>(choices[index].posY * m_window.height));
    // The hovered choice has grown once its width holds again, over frames the player drew after the move.
    m_waits.waitForFrames(1, kNodeLimitMs);
    if (waitForWords(node, timed ? next : std::string(), index) == Words::nodeEnded) break;  // its time ran out
    bm::test::ScreenPicture hovered;
    const std::string hoveredShot = m_shots.take(step + "_choice_" + std::to_string(index) + "_hovered", &hovered);
    if (timed && !next.empty() && !m_looks.showsNode(hovered, node, next)) break;  // its time ran out
    judge(step, choices, hovered, hoveredShot, "'" + choices[index].text + "' hovered");
  }
  m_window.rest();
}

void ChoiceViewer::waitForStill(const std::vector<ScriptChoice>& choices) {
  std::vector<int> rows;
  for (const ScriptChoice& choice : choices)
    if (choice.posY >= 0.0) rows.push_back(static_cast<int>(choice.posY * m_window.height));
  m_waits.waitForStill(rowsAround(rows, 40, m_window.width, m_window.height));
}

std::vector<std::pair<const RecordedChoice*, double>> ChoiceViewer::earlierStillDrawn(
    const bm::test::ScreenPicture& picture) const {
  const int width = m_window.width;
  const int height = m_window.height;
  std::vector<std::pair<const RecordedChoice*, double>> drawn;
  for (const RecordedChoice& choice : shown) {
    std::vector<bool> around(choice.marks.size(), false);
    for (int row = std::max(0, choice.box.top - 20); row <= std::min(height - 1, choice.box.bottom + 20); ++row)
      for (int column = std::max(0, choice.box.left - 20); column <= std::min(width - 1, choice.box.right + 20);
           ++column) {
        const std::size_t index = static_cast<std::size_t>(row) * width + column;
        around[index] = !choice.marks[index];
      }
    const double sameDrawing = bm::test::shareUnchanged(choice.unhovered, picture, choice.marks, 20);
    const double sameAround = bm::test::shareUnchanged(choice.unhovered, picture, around, 20);
    // Where the clip around it looks the same, or is itself as light as a text, the two cannot be told apart.
    if (sameAround > 0.5 || rowTooLightToJudge(picture, (choice.box.top + choice.box.bottom) / 2, 40)) continue;
    if (sameDrawing >= 0.6) drawn.emplace_back(&choice, sameDrawing);
  }
  return drawn;
}

void ChoiceViewer::checkEarlierGone(const std::string& step, const bm::test::ScreenPicture& picture,
                                    const std::string& shot) {
  for (const auto& [choice, sameDrawing] : earlierStillDrawn(picture)) {
    ADD_FAILURE() << "the " << choice->kind << " '" << choice->text << "' of " << choice->node
                  << " is still drawn at " << describe(choice->box) << " (" << sameDrawing * 100
                  << "% of its pixels unchanged; first seen in " << choice->shot << ")" << m_shots.where(step, shot);
  }
}

void ChoiceViewer::forgetChoicesOf(const std::string& node) {
  std::erase_if(shown, [&](const RecordedChoice& choice) { return choice.node == node; });
}

double ChoiceViewer::inkAround(const bm::test::ScreenPicture& picture, int x, int y, int reach) {
  std::vector<bool> marks;
  if (textBox(picture, x, y, reach, &marks).empty()) return 0.0;
  return static_cast<double>(std::count(marks.begin(), marks.end(), true));
}

bool ChoiceViewer::drawnAsJudged(const std::string& node, const ScriptChoice& choice) {
  const auto recorded = std::find_if(shown.rbegin(), shown.rend(), [&](const RecordedChoice& seen) {
    return seen.node == node && seen.text == choice.text && seen.kind == "choice";
  });
  if (recorded == shown.rend()) return false;
  const int x = static_cast<int>(choice.posX * m_window.width);
  const int y = static_cast<int>(choice.posY * m_window.height);
  const bm::test::ScreenPicture now = m_window.grab();
  // Words still grown from a hover the pointer has just left are formed too (wider, with more ink; a timed
  // node's time runs while they shrink back); words fading in again are fainter.
  const bm::test::PixelBox judged = textBox(recorded->unhovered, x, y, 40);
  const bm::test::PixelBox drawn = textBox(now, x, y, kChoiceInkReach);
  if (judged.empty() || drawn.empty() || drawn.width() < judged.width() - kWidthHeld) return false;
  const double judgedInk = inkAround(recorded->unhovered, x, y, 40);
  return judgedInk > 0.0 && inkAround(now, x, y, kChoiceInkReach) >= kChoiceAsBeforeShare * judgedInk;
}

void ChoiceViewer::click(const std::string& node, std::size_t index, const std::string& next,
                         bm::test::ScreenPicture& reference) {
  const ScriptChoice& choice = choicesOf(node).at(index);
  const int x = static_cast<int>(choice.posX * m_window.width);
  const int y = static_cast<int>(choice.posY * m_window.height);
  const auto found = m_nodes.find(node);
  const bool timed = found != m_nodes.end() && found->second.timeoutSeconds.has_value();
  ChoiceClick record{node, choice.text, choice.id, timed, m_window.run()};
  m_window.rest();
  // Clicked once its words are formed, as a viewer reads before clicking: a press while they still fade in
  // may come before any frame showed them readable, and the ink they have then is no measure of a pick.
  // Words drawn as when last judged formed need no new wait (a timed node's time runs meanwhile).
  if (!drawnAsJudged(node, choice)) {
    // A timed node whose words were judged formed can run out while the play still judges them (each hover
    // waits for frames of the player): the play goes on to the next node as a viewer who let the time run.
    const bool judged = std::any_of(shown.begin(), shown.end(), [&](const RecordedChoice& seen) {
      return seen.node == node && seen.kind == "choice";
    });
    const RanOut ranOut = timed && judged ? RanOut::told : RanOut::fails;
    if (waitForWordsOrSay(node + "_click", node, timed ? next : std::string(), ranOut) == Words::nodeEnded) {
      clicked.push_back(std::move(record));
      return;
    }
  }
  record.made = true;
  reference = m_window.grab();
  // The choice's ink before the click: the pixels of its text drawn about its place, with room for it to grow
  // under the pointer. A pick fades it; a hover only grows it, and letting go brings it back.
  const auto ink = [&](const bm::test::ScreenPicture& picture) { return inkAround(picture, x, y, kChoiceInkReach); };
  const double drawn = ink(reference);
  const auto inkShare = [&](const bm::test::ScreenPicture& picture) { return drawn > 0.0 ? ink(picture) / drawn : 1.0; };
  // The next node's own picture (one that plays the node's clip again is told by the choice's fade alone).
  const auto moved = [&](const bm::test::ScreenPicture& picture) {
    return !m_looks.sameClip(next, node) && m_looks.showsNode(picture, next, node);
  };
  // A press after which the player drew kUnnoticedFrames new frames in a row showing the choice as before (a
  // hover let go, then nothing), or whose picture rested unmoved, reached it while the choice could be taken:
  // once a timed node's time runs out its choices go at once, and a pick fades its choice from the first
  // frame after it. Such a press is a fault of the player's even where a later press takes the choice.
  const PictureWaits::ClickOutcome outcome = m_waits.clickUntilTaken(
      [&] {
        m_clock.noteAct();
        m_window.press(x, y);
        m_window.rest();
      },
      [&](const bm::test::ScreenPicture& picture) {
        return (drawn > 0.0 && inkShare(picture) < kChoiceGoneShare) || moved(picture);
      },
      [&](const bm::test::ScreenPicture& picture) {
        const double share = inkShare(picture);
        return drawn > 0.0 && share >= kChoiceAsBeforeShare && share <= 2.0 - kChoiceAsBeforeShare;
      },
      kNodeLimitMs);
  record.pressUnanswered = outcome.pressesUnanswered > 0;
  const bool taken = outcome.taken;
  clicked.push_back(record);
  if (taken || m_window.pressing != Press::withMove) return;  // the next node's arrival reports the choice unpicked
  // Presses sent with their move went unnoticed: tells whether one after a rest on the choice picks it.
  const std::string shot = m_shots.take(node + "_choice_unpicked");
  reference = m_window.grab();
  m_window.viewer().clickAt(x, y);
  m_window.rest();
  const bool pickedAfterRest = m_waits.waitForNode(next, node, reference, kNodeLimitMs).has_value();
  ADD_FAILURE() << "presses on the choice '" << choice.text << "' of " << node
                << " sent with their move in one request did not pick it; a press after resting on it "
                << (pickedAfterRest ? "did" : "did not either") << m_shots.where(node, shot);
}

}  // namespace fw::viewer
