// A viewer's quick hand in the real window (support/viewer_play.h): the
// pointer rests on a menu option, then moves away and clicks in one go, the
// move, the press and the release reaching the player in one frame, as a
// touch screen's tap does. The click is where the pointer is then, on no
// option, so it opens nothing. And a settings switch clicked twice quickly
// is back where it began. Judged by the window's picture alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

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

// The pixels of a box of the window, as a mask.
std::vector<bool> boxMask(const bm::test::PixelBox& box, int width, int height) {
  std::vector<bool> mask(static_cast<std::size_t>(width) * height, false);
  for (int y = std::max(0, box.top); y <= std::min(height - 1, box.bottom); ++y)
    for (int x = std::max(0, box.left); x <= std::min(width - 1, box.right); ++x)
      mask[static_cast<std::size_t>(y) * width + x] = true;
  return mask;
}

std::vector<bool> either(std::vector<bool> a, const std::vector<bool>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] = a[i] || b[i];
  return a;
}

// Where the settings page writes a switch's state (its "On" or "Off"): the
// label that shows the setting's variable.
std::optional<std::pair<int, int>> settingLabelPlace(const fs::path& data, const std::string& variable) {
  const nlohmann::json menu = fw::viewer::readJson(data / "menus" / "v2_settings_options.json");
  for (const nlohmann::json& entity : menu.value("entities", nlohmann::json::array())) {
    const nlohmann::json text = entity.value("m_text", nlohmann::json::object());
    if (text.value("variable", std::string()) != variable) continue;
    const nlohmann::json at = entity["m_transform"]["m_pos"];
    return std::pair<int, int> {at.value("x", 0), at.value("y", 0)};
  }
  return std::nullopt;
}

// A switch's state label: half a word either side of its place.
constexpr int kLabelHalfWidth = 70;
constexpr int kLabelHalfHeight = 22;
// An option's text: its half width and half height about its place.
constexpr int kOptionHalfWidth = 160;
constexpr int kOptionHalfHeight = 26;
// The label's text pixels of one state differ from the other's in at least this share.
constexpr double kStatesApart = 0.5;
// A quick double click: the second press this long after the first release.
constexpr int kDoubleClickGapMs = 140;
constexpr int kButtonDownMs = 60;

class ViewerClickPlaythrough : public fw::viewer::ViewerPlayTest {
 protected:
  // Starts the player and waits for its first main menu, checked as shown.
  void startAtMainMenu(const MenuLayout& mainMenu) {
    ASSERT_NO_FATAL_FAILURE(m_play->window.start());
    m_play->menus.waitForMenu("main_menu", mainMenu, fw::viewer::kWindowLimitMs);
    m_play->menus.check("main_menu", mainMenu);
  }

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

  // Looks until the pixels of the mask are drawn otherwise than in the picture, within the bound.
  bool waitForChange(const ScreenPicture& from, const std::vector<bool>& mask) {
    for (int waited = 0; waited < fw::viewer::kNodeLimitMs; waited += kOptionLookMs) {
      if (pixelsChangedIn(m_play->window.grab(), from, mask) >= kOptionRedrawnPixels / 3) return true;
      bm::test::pauseMs(kOptionLookMs);
    }
    return false;
  }

};

// A new viewer rests on Settings, then clicks the picture's empty lower-left
// corner in one go: the main menu stays, Settings does not open.
TEST_F(ViewerClickPlaythrough, AClickAwayFromTheOptionTheHoverLeftOpensNothing) {
  fw::viewer::ViewerPlay& play = *m_play;
  const MenuLayout mainMenu = play.menu("main_menu");
  ASSERT_NO_FATAL_FAILURE(startAtMainMenu(mainMenu));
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

// A viewer on the settings page clicks Subtitles once (the switch turns),
// then twice quickly, about a fifth of a second apart: the switch turns
// twice and is back where the double click found it. The player has taken
// both clicks once the option, left by the pointer after them, is drawn at
// rest again: the pointer's move away came after the clicks.
TEST_F(ViewerClickPlaythrough, ASettingsSwitchClickedTwiceQuicklyIsBackWhereItBegan) {
  fw::viewer::ViewerPlay& play = *m_play;
  const MenuLayout mainMenu = play.menu("main_menu");
  ASSERT_NO_FATAL_FAILURE(startAtMainMenu(mainMenu));
  play.menus.clickOption(mainMenu, "menu-settings");
  const MenuLayout settings = play.menu("v2_settings_base, v2_settings_options");
  play.menus.waitForMenu("settings", settings, fw::viewer::kNodeLimitMs);
  play.menus.check("settings", settings);
  const MenuOption* subtitles = fw::viewer::findOption(settings, "menu-subtitles");
  ASSERT_NE(subtitles, nullptr) << "the settings page offers no Subtitles";
  const std::optional<std::pair<int, int>> labelAt = settingLabelPlace(play.data, "subtitles");
  ASSERT_TRUE(labelAt.has_value()) << "the settings page shows no state of the subtitles";

  const int width = play.window.width;
  const int height = play.window.height;
  const bm::test::PixelBox label {labelAt->first - kLabelHalfWidth, labelAt->second - kLabelHalfHeight,
                                  labelAt->first + kLabelHalfWidth, labelAt->second + kLabelHalfHeight};
  const std::vector<bool> labelArea = boxMask(label, width, height);
  const std::vector<bool> optionArea =
      boxMask({subtitles->x - kOptionHalfWidth, subtitles->y - kOptionHalfHeight, subtitles->x + kOptionHalfWidth,
               subtitles->y + kOptionHalfHeight},
              width, height);
  auto clickSubtitles = [&](int clicks) {
    play.window.viewer().moveTo(subtitles->x, subtitles->y);
    bm::test::pauseMs(400);
    for (int click = 0; click < clicks; ++click) {
      if (click > 0) bm::test::pauseMs(kDoubleClickGapMs);
      play.window.viewer().pressButton();
      bm::test::pauseMs(kButtonDownMs);
      play.window.viewer().releaseButton();
    }
    play.window.rest();
  };

  play.window.rest();
  play.menus.waitForOptionsStill(settings);
  ScreenPicture began;
  const std::string beganShot = play.shots.take("settings_at_rest", &began);

  // One click: the state's word changes, and the option goes back to rest once the pointer has left.
  clickSubtitles(1);
  ASSERT_TRUE(waitForChange(began, labelArea))
      << "a click on Subtitles did not change its state" << play.shots.where("settings_at_rest", beganShot);
  ASSERT_TRUE(waitForOption(began, optionArea, false))
      << "Subtitles never went back to its resting look after the pointer left it";
  play.menus.waitForOptionsStill(settings);
  ScreenPicture switched;
  const std::string switchedShot = play.shots.take("subtitles_switched_once", &switched);
  const std::vector<bool> stateTexts =
      either(bm::test::textLikePixels(began, label, fw::viewer::kTextOnPanel, fw::viewer::kTintOnPanel),
             bm::test::textLikePixels(switched, label, fw::viewer::kTextOnPanel, fw::viewer::kTintOnPanel));
  ASSERT_LT(bm::test::shareUnchanged(switched, began, stateTexts, kRestingTolerance), kStatesApart)
      << "the subtitles' state reads the same after a click" << play.shots.where("subtitles_switched_once", switchedShot);

  // Two quick clicks: both taken, so the state reads as before them.
  clickSubtitles(2);
  const bool settled = waitForOption(switched, optionArea, false);
  play.menus.waitForOptionsStill(settings);
  ScreenPicture after;
  const std::string afterShot = play.shots.take("subtitles_after_double_click", &after);
  ASSERT_TRUE(settled) << "Subtitles never went back to its resting look after the double click"
                       << play.shots.where("subtitles_after_double_click", afterShot);
  EXPECT_GE(bm::test::shareUnchanged(after, switched, stateTexts, kRestingTolerance), kRestingShare)
      << "after two quick clicks on Subtitles its state is not the one they began from (a click dropped?)"
      << play.shots.where("subtitles_after_double_click", afterShot)
      << play.shots.where("subtitles_switched_once", switchedShot);
}

}  // namespace
