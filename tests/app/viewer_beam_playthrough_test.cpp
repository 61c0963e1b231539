// The lamp's beam followed with the mouse in the real window: a game saved
// at the beam's node is continued, the node puts the pointer on the beam's
// start, and the viewer's hand follows the light along its rail at a steady
// pace, no button held. The hover ends the node, not its timer, and only once
// the hand is well along the rail: the light keeps pace with the hand on a
// busy machine's few frames a second as at a display's full rate.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/require.h"
#include "support/screen_picture.h"
#include "support/temp_folder.h"
#include "support/viewer_play.h"
#include "support/viewer_play_test.h"
#include "support/viewer_save.h"

namespace {

namespace fs = std::filesystem;
using bm::test::ScreenPicture;
using fw::viewer::Clock;
using SystemClock = std::chrono::system_clock;
using fw::viewer::ViewerPlay;

constexpr const char* kBeamNode = "node_scrub_hover";
constexpr const char* kRopeNode = "node_harbour_rope";
// A viewer's hand following the light along its rail, pixels a second.
constexpr double kBeamHandPace = 250.0;
// The hover may end the node only once the hand has gone this share of the rail.
constexpr double kBeamEndsAfter = 0.7;
// Past the path's end the hand goes on to the tip of the rail's arrow, this
// share of the path further, and waits there for the light.
constexpr double kBeamOvershoot = 0.1;
// The drawn rail: a pixel on its row lighter than the picture this far above it by this much.
constexpr int kBeamRailAbove = 40;
constexpr int kBeamRailContrast = 30;
// A look at which some pixel moved this much (the drifting specks of light move every frame) shows a new frame.
constexpr int kBeamFrameChange = 12;
// Resting, the hand waits for the picture to hold still over this many looks, differing less than this.
constexpr int kBeamStillLooks = 3;
constexpr double kBeamStillDifference = 2.0;
// Bounds that end a stuck play, never measures of speed.
constexpr int kBeamStillLookLimit = 300;
constexpr int kBeamPointerLimitMs = fw::viewer::kNodeLimitMs;

class ViewerBeamPlaythrough : public fw::viewer::ViewerPlayTest {
 protected:
  // A game saved at the node, as the player writes it once the node begins.
  void saveGameAt(const std::string& node, int scene) {
    fw::viewer::writeSave(m_userData.path(), {
        {"vars",
         {{"trust", 1}, {"lighthouseVisited", 1}, {"villageVisited", 0}, {"ach_keeper_T01", 0},
          {"ach_village_T02", 0}, {"CodaToShow", 0}}},
        {"luaFunction", node},
        {"scene", scene},
    });
  }

  // The share of the rail's columns between left and right whose row is drawn lighter than the picture above it.
  static double railShare(const ScreenPicture& picture, int left, int right, int row) {
    if (picture.empty() || row < kBeamRailAbove || row >= picture.height) return 0.0;
    const auto lightness = [&](int x, int y) {
      const std::uint8_t* pixel = picture.at(x, y);
      return pixel[0] + pixel[1] + pixel[2];
    };
    int lit = 0, columns = 0;
    for (int x = std::max(0, left); x <= std::min(picture.width - 1, right); x += 4, ++columns)
      if (lightness(x, row) - lightness(x, row - kBeamRailAbove) > kBeamRailContrast) ++lit;
    return columns > 0 ? static_cast<double>(lit) / columns : 0.0;
  }

};

// Continued at the beam, the viewer follows the light with the pointer from
// where the node put it: the node ends by the hover with the hand at least
// most of the way along the rail, well within the node's own wait.
TEST_F(ViewerBeamPlaythrough, FollowingTheBeamWithThePointerEndsItNearTheRailsEnd) {
  ViewerPlay& play = *m_play;
  const std::vector<std::pair<double, double>> path = fw::viewer::readGuidePath(play.gestures.timelines(), kBeamNode);
  ASSERT_GE(path.size(), 2u) << "the film's timelines give no path for the beam";
  const int width = play.window.width;
  const int height = play.window.height;
  const int railLeft = static_cast<int>(path.front().first * width);
  const int railRight = static_cast<int>(path.back().first * width);
  const int railRow = static_cast<int>(path.front().second * height);
  const int railLength = railRight - railLeft;
  ASSERT_GT(railLength, 0) << "the beam's path does not run to the right";
  // The stretches of the rail the light's own picture leaves plain: away from its ends and its middle.
  const auto railShown = [&](const ScreenPicture& picture) {
    return railShare(picture, railLeft + railLength / 8, railLeft + railLength * 3 / 8, railRow) > 0.6 &&
           railShare(picture, railLeft + railLength * 5 / 8, railLeft + railLength * 7 / 8, railRow) > 0.6;
  };

  saveGameAt(kBeamNode, 2);
  ASSERT_NO_FATAL_FAILURE(play.window.start());
  const fw::viewer::MenuLayout mainMenu = play.menu("main_menu_continue");
  play.menus.waitForMenu("main_menu", mainMenu, fw::viewer::kWindowLimitMs);
  // Its options fade in after the panel, slowly on a busy machine.
  std::optional<fw::viewer::MenuLayout> shown;
  for (int waited = 0; waited < fw::viewer::kNodeLimitMs && !shown; waited += 500) {
    shown = play.menus.shown({"main_menu_continue", "main_menu"});
    if (!shown) bm::test::pauseMs(500);
  }
  std::string shot = play.shots.take("main_menu");
  ASSERT_TRUE(shown && shown->name == "main_menu_continue")
      << "the main menu offers no Continue for a game saved at the beam ("
      << fw::viewer::describeSave(fw::viewer::readSave(m_userData.path())) << ")" << play.shots.where("main_menu", shot);
  const auto continueOption = std::find_if(shown->options.begin(), shown->options.end(),
                                           [](const fw::viewer::MenuOption& option) { return option.key == "menu-continue"; });
  ASSERT_NE(continueOption, shown->options.end()) << "the main menu has no Continue option";
  play.menus.waitForOptionsStill(*shown);
  ScreenPicture reference = play.window.grab();

  // Continue; the node puts the pointer on the start of the beam's path the moment it begins, so the hand
  // stays where it clicked until then. The click is known taken by the menu's options going (the loading
  // panel may stay a long while on a slow machine); one the menu did not take is made again.
  play.menus.clickOption(*shown, "menu-continue", false);
  bool pointerPlaced = false;
  // The last look that found the pointer elsewhere came before the node began (wall-clock time, to be set
  // against the time the player wrote its next save).
  SystemClock::time_point pointerElsewhereAt = SystemClock::now();
  for (const auto start = Clock::now();
       !pointerPlaced && Clock::now() - start < std::chrono::milliseconds(kBeamPointerLimitMs);) {
    const SystemClock::time_point lookedAt = SystemClock::now();
    const auto [x, y] = play.window.viewer().pointer();
    pointerPlaced = std::abs(x - railLeft) <= 2 && std::abs(y - railRow) <= 2;
    if (pointerPlaced || !play.window.playerRunning()) break;
    pointerElsewhereAt = lookedAt;
    bm::test::pauseMs(fw::viewer::kLookMs);
    play.window.grab();  // the frame meter's look, for the pace a failure tells
  }
  const Clock::time_point nodeBegan = Clock::now();
  shot = play.shots.take("beam_began");
  ASSERT_TRUE(pointerPlaced) << "Continue at the beam never put the pointer on the beam's start (" << railLeft << ", "
                             << railRow << ") within " << kBeamPointerLimitMs / 1000 << " s of the click taken"
                             << play.shots.where("beam_began", shot);

  // The hand follows the light at once, at a steady pace, looking at the picture as it goes (the node has
  // ended once the rail it drew has gone), to the share of the rail before which the beam may not end; rests
  // there until the player has drawn the rail and what it made of the hand (the picture holds still); then
  // follows on to the rail's end, where it waits for the light.
  const int handEnd = railRight + static_cast<int>(kBeamOvershoot * railLength);
  const int barX = railLeft + static_cast<int>(kBeamEndsAfter * railLength);
  const double waitSeconds = play.node(kBeamNode).timeoutSeconds.value_or(10.0);
  int looks = 0, changedLooks = 0;
  ScreenPicture previous = reference;
  std::optional<double> railSeenAfter;
  // One look at the window: whether the beam still shows; counts the looks at which the picture had changed.
  const auto look = [&](ScreenPicture& picture) {
    picture = play.window.grab();
    ++looks;
    const std::vector<bool> changed = bm::test::changedPixels(picture, previous, kBeamFrameChange);
    if (std::find(changed.begin(), changed.end(), true) != changed.end()) ++changedLooks;
    previous = picture;
    if (!railShown(picture)) return !railSeenAfter.has_value();
    if (!railSeenAfter) railSeenAfter = fw::viewer::secondsBetween(nodeBegan, Clock::now());
    reference = picture;  // the beam's picture the rope's is told from
    return true;
  };
  // Follows from one place to another at the hand's pace; gives where the pointer was at the last look that
  // still showed the beam, once it has gone.
  const auto follow = [&](int from, int to, ScreenPicture& picture) -> std::optional<int> {
    const Clock::time_point began = Clock::now();
    int x = from;
    for (;;) {
      const double elapsed = fw::viewer::secondsBetween(began, Clock::now());
      const int next = std::min(to, from + static_cast<int>(kBeamHandPace * elapsed));
      play.window.viewer().moveTo(next, railRow);
      if (!look(picture)) {
        return x;
      }
      x = next;
      if (x >= to) {
        return std::nullopt;
      }
    }
  };
  // When the hand reached the bar, left it, and reached the rail's end, in seconds after the node began.
  double barReached = -1.0, barLeft = -1.0, endReached = -1.0;
  const auto paceNote = [&] {
    std::ostringstream note;
    note << " (" << fw::viewer::secondsBetween(nodeBegan, Clock::now()) << " s after the node began, its own wait "
         << waitSeconds << " s, the rail first seen " << railSeenAfter.value_or(-1.0) << " s in; the hand reached the bar "
         << barReached << " s in, left it " << barLeft << " s in and reached the rail's end " << endReached
         << " s in; the picture changed at " << changedLooks << " of " << looks << " looks)"
         << play.window.meter.pace();
    return note.str();
  };
  const auto sinceBegan = [&] { return fw::viewer::secondsBetween(nodeBegan, Clock::now()); };

  ScreenPicture picture;
  std::optional<int> endedAfter = follow(railLeft, barX, picture);
  barReached = sinceBegan();
  // The player catches up with the hand resting at the bar: its picture holds still for a few looks.
  for (int still = 0, tries = 0; !endedAfter && (still < kBeamStillLooks || !railSeenAfter) && tries < kBeamStillLookLimit;
       ++tries) {
    const ScreenPicture before = previous;
    bm::test::pauseMs(100);
    if (!look(picture)) {
      endedAfter = barX;
      break;
    }
    still = bm::test::meanDifference(picture, before) < kBeamStillDifference ? still + 1 : 0;
  }
  if (endedAfter) {
    shot = play.shots.keep("beam_ended_early", picture);
    const double share = static_cast<double>(*endedAfter - railLeft) / railLength;
    ASSERT_LT(fw::viewer::secondsBetween(nodeBegan, Clock::now()), waitSeconds)
        << "the beam ended by its own wait before the hand following it had gone " << kBeamEndsAfter * 100.0
        << "% of the way" << paceNote() << play.shots.where("beam_ended_early", shot);
    FAIL() << "the beam ended with the pointer " << share * 100.0 << "% along its rail (x " << *endedAfter << " of "
           << railLeft << "-" << railRight << "), before the hand following it had gone " << kBeamEndsAfter * 100.0
           << "% of the way: the light ran ahead of the hand" << paceNote() << play.shots.where("beam_ended_early", shot);
  }
  play.shots.keep("beam_followed_to_the_bar", picture);
  barLeft = sinceBegan();
  endedAfter = follow(barX, handEnd, picture);
  endReached = sinceBegan();
  for (const Clock::time_point waiting = Clock::now();
       !endedAfter && fw::viewer::secondsBetween(waiting, Clock::now()) < 2.0 * waitSeconds && play.window.playerRunning();) {
    if (!look(picture)) endedAfter = handEnd;
  }
  shot = play.shots.keep("beam_ended", picture);
  ASSERT_TRUE(endedAfter.has_value()) << "following the beam to its rail's end never ended it" << paceNote()
                                      << play.shots.where("beam_ended", shot);
  const SystemClock::time_point seenGoneAt = SystemClock::now();
  const std::string pace = paceNote();
  // The node ended before the first of: its rail seen gone, and the player's save of the rope's node written
  // (the player writes it as the rope's node begins, which on a slow machine comes long before its picture).
  // It began after the last look that found the pointer elsewhere. A beam that lasted less than its own wait
  // between the two was ended by the hover.
  const nlohmann::json ropeSave = fw::viewer::waitForSaveNaming(m_userData.path(), kRopeNode, fw::viewer::kNodeLimitMs);
  std::optional<SystemClock::time_point> ropeSavedAt;
  struct stat saved {};
  if (fw::viewer::savedNode(ropeSave) == kRopeNode &&
      ::stat(fw::viewer::saveFile(m_userData.path()).c_str(), &saved) == 0)
    ropeSavedAt = SystemClock::time_point(std::chrono::duration_cast<SystemClock::duration>(
        std::chrono::seconds(saved.st_mtim.tv_sec) + std::chrono::nanoseconds(saved.st_mtim.tv_nsec)));
  const SystemClock::time_point endedBy = ropeSavedAt ? std::min(seenGoneAt, *ropeSavedAt) : seenGoneAt;
  const double lastedAtMost = std::chrono::duration<double>(endedBy - pointerElsewhereAt).count();
  const auto fromStart = [&](SystemClock::time_point moment) {
    return std::chrono::duration<double>(moment - pointerElsewhereAt).count();
  };
  EXPECT_LT(lastedAtMost, waitSeconds)
      << "the beam lasted up to " << lastedAtMost << " s: its rail was seen gone " << fromStart(seenGoneAt)
      << " s and the rope's save was written "
      << (ropeSavedAt ? std::to_string(fromStart(*ropeSavedAt)) + " s" : std::string("never"))
      << " after the last look before its pointer was placed; by then its own wait may have run out" << pace
      << play.shots.where("beam_ended", shot);

  // The rope's node follows.
  play.window.rest();
  const std::optional<ScreenPicture> rope = play.waits.waitForNode(kRopeNode, kBeamNode, reference, fw::viewer::kNodeLimitMs);
  const std::string ropeShot = play.shots.take("rope");
  EXPECT_TRUE(rope.has_value()) << "the rope's node never came after the beam" << pace
                                << play.shots.where("rope", ropeShot);
  if (::testing::Test::HasFailure()) ADD_FAILURE() << "the beam was followed" << pace;
}

}  // namespace
