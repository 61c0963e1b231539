// A viewer's quick hand in the real window (support/viewer_play.h): the
// pointer rests on a menu option, then moves away and clicks in one go, the
// move, the press and the release reaching the player in one frame, as a
// touch screen's tap does. The click is where the pointer is then, on no
// option, so it opens nothing. Judged by the window's picture alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/require.h"
#include "support/screen_picture.h"
#include "support/temp_folder.h"
#include "support/viewer_play.h"
#include "support/viewer_play_test.h"
#include "support/viewer_texts.h"

namespace {

namespace fs = std::filesystem;
using bm::test::ScreenPicture;
using fw::viewer::MenuLayout;
using fw::viewer::MenuOption;

// How long the viewer rests on the option before moving away.
constexpr int kRestOnOptionMs = 2000;
// Between two looks at the option.
constexpr int kOptionLookMs = 300;
// A pixel of the option's rows differs from its resting look by this much (largest channel) when the
// option is drawn otherwise: grown under the pointer, or beginning to fade out after a click.
constexpr int kOptionChangeThreshold = 16;
// Pixels of its rows so changed that the option is no longer drawn at rest; and so few that it is again.
constexpr std::size_t kOptionRedrawnPixels = 150;
constexpr std::size_t kOptionAtRestPixels = 20;
// The options' texts match their resting look within this, over this share of their pixels.
constexpr int kRestingTolerance = 12;
constexpr double kRestingShare = 0.9;

std::size_t pixelsChangedIn(const ScreenPicture& a, const ScreenPicture& b, const std::vector<bool>& rows) {
  const std::vector<bool> changed = bm::test::changedPixels(a, b, kOptionChangeThreshold);
  if (changed.size() != rows.size()) return 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < changed.size(); ++i) count += changed[i] && rows[i] ? 1 : 0;
  return count;
}

class ViewerClickPlaythrough : public fw::viewer::ViewerPlayTest {
 protected:
  // Looks at the option's rows until the wanted state shows (drawn otherwise than at rest, or at rest
  // again), within the bound; gives whether it did.
  bool waitForOption(const ScreenPicture& resting, const std::vector<bool>& rows, bool redrawn) {
    for (int waited = 0; waited < fw::viewer::kNodeLimitMs; waited += kOptionLookMs) {
      const std::size_t changed = pixelsChangedIn(m_play->window.grab(), resting, rows);
      if (redrawn ? changed >= kOptionRedrawnPixels : changed <= kOptionAtRestPixels) return true;
      bm::test::pauseMs(kOptionLookMs);
    }
    return false;
  }

};

// A new viewer rests on Settings, then clicks the picture's empty lower-left
// corner in one go: the main menu stays, Settings does not open.
TEST_F(ViewerClickPlaythrough, AClickAwayFromTheOptionTheHoverLeftOpensNothing) {
  fw::viewer::ViewerPlay& play = *m_play;
  ASSERT_NO_FATAL_FAILURE(play.window.start());
  const MenuLayout mainMenu = play.menu("main_menu");
  play.menus.waitForMenu("main_menu", mainMenu, fw::viewer::kWindowLimitMs);
  play.menus.check("main_menu", mainMenu);
  const MenuOption* settings = fw::viewer::findOption(mainMenu, "menu-settings");
  ASSERT_NE(settings, nullptr) << "the main menu offers no Settings";

  const int width = play.window.width;
  const int height = play.window.height;
  play.window.rest();
  play.menus.waitForOptionsStill(mainMenu);
  ScreenPicture resting;
  const std::string restingShot = play.shots.take("main_menu_resting", &resting);
  const std::vector<bool> settingsRows = fw::viewer::rowsAround({settings->y}, 24, width, height);

  play.window.viewer().moveTo(settings->x, settings->y);
  const bool hovered = waitForOption(resting, settingsRows, true);
  const std::string hoveredShot = play.shots.take("settings_hovered");
  ASSERT_TRUE(hovered) << "Settings does not grow under the pointer resting on it"
                       << play.shots.where("settings_hovered", hoveredShot);
  bm::test::pauseMs(kRestOnOptionMs);

  play.window.viewer().tapAt(width / 32, height - height / 24);
  // Settings goes back to its resting look once the hover has let go: the player has drawn many frames
  // after the click by then. A click taken by Settings would fade the menu out instead.
  const bool backAtRest = waitForOption(resting, settingsRows, false);
  ScreenPicture after;
  const std::string afterShot = play.shots.take("after_corner_click", &after);
  const std::optional<MenuLayout> shown = play.menus.shown({"main_menu"});
  ASSERT_TRUE(shown.has_value()) << "a click on the empty corner left the main menu, after the pointer had rested "
                                    "on Settings"
                                 << play.shots.where("after_corner_click", afterShot);
  EXPECT_TRUE(backAtRest) << "Settings never went back to its resting look after the pointer left it"
                          << play.shots.where("after_corner_click", afterShot);
  const std::vector<bool> optionTexts =
      bm::test::textLikePixels(resting, mainMenu.panel, fw::viewer::kTextOnPanel, fw::viewer::kTintOverClip);
  EXPECT_GE(bm::test::shareUnchanged(after, resting, optionTexts, kRestingTolerance), kRestingShare)
      << "the main menu's options are no longer drawn as before the click on the empty corner (fading out?)"
      << play.shots.where("after_corner_click", afterShot) << play.shots.where("main_menu_resting", restingShot);
}

}  // namespace
