// The countdown dial of the film's timed choice as a viewer sees it in the
// real player's window (support/viewer_play.h): a game continued at the
// timed choice is left to run out, and the dial, read from the window's
// pictures, has all but drained by the time its node ends, whatever frame
// rate the machine gives the player. Screenshots go to
// viewer_playthrough_screenshots/<test>/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/require.h"
#include "support/screen_picture.h"
#include "support/temp_folder.h"
#include "support/viewer_play.h"
#include "support/viewer_play_test.h"
#include "support/viewer_save.h"

namespace {

namespace fs = std::filesystem;
using bm::test::ScreenPicture;

constexpr const char* kDialNode = "node_hint_timed";
// Where the story goes when the timed choice runs out.
constexpr const char* kNodeAfterDial = "node_scrub";
// The dial stands at (0.8, 0.9) of the picture, a twentieth of its width
// each way from there; the box read has a margin about it.
constexpr double kDialCentreX = 0.8;
constexpr double kDialCentreY = 0.9;
constexpr double kDialReach = 0.06;
// The dial is drawn in a warm yellow that fades as it drains: its light is
// how far its reddest pixel stands above the ground about it (red less
// blue, 0-255). Below this it is no longer to be seen.
constexpr int kDialUnseen = 12;
// The dial drawn whole stands about 160 above the ground; a dial first seen
// lighter than this is measured against what it showed.
constexpr int kWholeDialLight = 150;
// The dial's light at its last sight before its node ended, as a share of
// the whole dial's: the dial and its node run out together, so what is left
// is the time of the player's last frames (allowed for apart, from the pace
// seen) and the faint trace a drained dial leaves.
constexpr double kDialLightLeftAtTheEnd = 0.15;
// A read whose dial box changed this much (largest channel) shows a new frame.
constexpr int kNewFrameChange = 6;

struct DialBox {
  int left, top, right, bottom;  // right and bottom exclusive
};

DialBox dialBoxOf(const ScreenPicture& picture) {
  const int reach = static_cast<int>(kDialReach * picture.width);
  const int x = static_cast<int>(kDialCentreX * picture.width);
  const int y = static_cast<int>(kDialCentreY * picture.height);
  return {std::max(0, x - reach), std::max(0, y - reach), std::min(picture.width, x + reach),
          std::min(picture.height, y + reach)};
}

// The dial's light: the reddest pixel of its box against the box's middle
// value (the ground the dial stands on covers most of it).
int dialLightIn(const ScreenPicture& picture) {
  const DialBox box = dialBoxOf(picture);
  std::vector<int> warmth;
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) warmth.push_back(picture.at(x, y)[0] - picture.at(x, y)[2]);
  }
  if (warmth.empty()) return 0;
  const int reddest = *std::max_element(warmth.begin(), warmth.end());
  std::nth_element(warmth.begin(), warmth.begin() + static_cast<long>(warmth.size() / 2), warmth.end());
  return reddest - warmth[warmth.size() / 2];
}

bool dialBoxChanged(const ScreenPicture& a, const ScreenPicture& b) {
  if (a.empty() || a.width != b.width || a.height != b.height) return true;
  const DialBox box = dialBoxOf(a);
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      for (int channel = 0; channel < 3; ++channel) {
        if (std::abs(a.at(x, y)[channel] - b.at(x, y)[channel]) >= kNewFrameChange) return true;
      }
    }
  }
  return false;
}

class ViewerDialPlaythrough : public fw::viewer::ViewerPlayTest {};

// A first play-through left at the timed choice is continued and the choice
// left to run out: at the last sight of the dial before the node ends it has
// drained but for the last moment's share, and it had not drained before the
// last share of the node's wait.
TEST_F(ViewerDialPlaythrough, TheTimedChoicesDialHasDrainedWhenItsNodeRunsOut) {
  fw::viewer::ViewerPlay& play = *m_play;
  fw::viewer::writeSave(m_userData.path(),
                        {{"playthrough", 1},
                         {"luaFunction", kDialNode},
                         {"scene", 2},
                         {"vars",
                          {{"trust", 2},
                           {"lighthouseVisited", 1},
                           {"villageVisited", 0},
                           {"ach_keeper_T01", 0},
                           {"CodaToShow", 0}}}});
  ASSERT_NO_FATAL_FAILURE(play.window.start());
  const fw::viewer::MenuLayout mainMenu = play.menu("main_menu_continue");
  play.menus.waitForMenu("main_menu", mainMenu, fw::viewer::kWindowLimitMs);
  ScreenPicture reference = play.window.grab();
  play.clock.leaveNodes();
  // The node begins after the click, and its dial shows from its first frame: the last look without the dial
  // is no later than the node's beginning, which bounds how long the node can have run at any later look.
  auto lastLookWithoutDial = fw::viewer::Clock::now();
  play.menus.clickOption(mainMenu, "menu-continue");
  ASSERT_TRUE(play.waits
                  .waitFor(
                      [&](const ScreenPicture& picture) {
                        if (dialLightIn(picture) >= kDialUnseen) return true;
                        lastLookWithoutDial = fw::viewer::Clock::now();
                        return false;
                      },
                      2 * fw::viewer::kNodeLimitMs)
                  .has_value())
      << "Continue at the timed choice never showed its dial" << play.shots.where("timed_choice", play.shots.take("no_dial"));
  // Judged at once: the dial runs from the node's first frame.
  ASSERT_NO_FATAL_FAILURE(
      play.arrive("timed_choice", kDialNode, "", reference, 2 * fw::viewer::kNodeLimitMs, true, 0));
  const std::optional<double> waitSeconds = play.node(kDialNode).timeoutSeconds;
  ASSERT_TRUE(waitSeconds.has_value()) << "the script gives " << kDialNode << " no time to wait";

  // The window is read as fast as it answers until the node's picture goes.
  const auto start = fw::viewer::Clock::now();
  ScreenPicture previous;
  ScreenPicture firstSight;
  ScreenPicture lastSight;
  int firstLight = -1;
  int lastLight = -1;
  int reads = 0;
  int newFrames = 0;
  bool nodeEnded = false;
  // The first look, after the dial was seen lit, at which it no longer shows.
  std::optional<fw::viewer::Clock::time_point> drainedAt;
  ScreenPicture drainedSight;
  while (fw::viewer::secondsBetween(start, fw::viewer::Clock::now()) * 1000.0 < fw::viewer::kNodeLimitMs) {
    ScreenPicture picture = play.window.grab();
    ASSERT_FALSE(picture.empty()) << "the player's window went away at the timed choice";
    if (!play.looks.showsNode(picture, kDialNode, kNodeAfterDial)) {
      nodeEnded = true;
      break;
    }
    ++reads;
    if (!previous.empty() && dialBoxChanged(previous, picture)) ++newFrames;
    const int light = dialLightIn(picture);
    if (firstLight < 0) {
      firstLight = light;
      firstSight = picture;
    }
    if (light >= kDialUnseen) {
      lastLight = light;
      lastSight = picture;
    } else if (lastLight >= 0 && !drainedAt) {
      drainedAt = fw::viewer::Clock::now();
      drainedSight = picture;
    }
    previous = std::move(picture);
  }
  const double seconds = fw::viewer::secondsBetween(start, fw::viewer::Clock::now());
  std::ostringstream pace;
  pace << " (the player ran at " << (seconds > 0.0 ? newFrames / seconds : 0.0) << " frames a second or more: "
       << reads << " reads of the window saw " << newFrames << " new frames in " << seconds << " s)";
  ASSERT_TRUE(nodeEnded) << "the timed choice did not run out" << pace.str();
  ASSERT_FALSE(firstSight.empty()) << "the timed choice's picture went at once" << pace.str();
  const std::string firstShot = play.shots.keep("dial_first_seen", firstSight);
  ASSERT_FALSE(lastSight.empty()) << "no dial was seen at the timed choice" << pace.str()
                                  << play.shots.where("dial_first_seen", firstShot);
  const std::string lastShot = play.shots.keep("dial_last_seen", lastSight);
  // Two of the player's frames at the pace seen (reads that miss frames make
  // the frames seem longer, and the allowance only larger).
  const double frameSeconds = seconds / std::max(newFrames, 1);
  const double allowed = kDialLightLeftAtTheEnd + 2.0 * frameSeconds / *waitSeconds;
  const double left = static_cast<double>(lastLight) / std::max(firstLight, kWholeDialLight);
  // Nor has it drained ahead of its time: seen gone, the node has run at most since the last look without its
  // dial, which must be all but the last share of its wait (less the same two frames).
  if (drainedAt) {
    const double ranAtMost = fw::viewer::secondsBetween(lastLookWithoutDial, *drainedAt);
    const double earliest = *waitSeconds * (1.0 - kDialLightLeftAtTheEnd) - 2.0 * frameSeconds;
    const std::string drainedShot = play.shots.keep("dial_drained", drainedSight);
    EXPECT_GE(ranAtMost, earliest) << "the dial had drained " << ranAtMost << " s into its node at the most, of a "
                                   << *waitSeconds << " s wait: it may drain no earlier than " << earliest << " s"
                                   << pace.str() << play.shots.where("dial_drained", drainedShot);
  }
  EXPECT_LE(left, allowed) << "the dial still showed " << left * 100.0 << "% of its light (" << lastLight
                           << ", " << firstLight << " at its first sight) when its node ran out; allowed "
                           << allowed * 100.0 << "%" << pace.str() << play.shots.where("dial_last_seen", lastShot);
}

}  // namespace
