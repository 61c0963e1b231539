// Plays the sample film only as a viewer can: the real player on OpenGL in a
// window of an X server of the test's own, pointer and keys through XTest,
// and judgements made only from the window's picture read back through the X
// server, and the player's record of the picks it took (support/viewer_play.h).
// Where to act comes from the film's files.
// Each step's screenshot is written to viewer_playthrough_screenshots/<test>/
// so a failure can be looked at.
#include <gtest/gtest.h>

#include <algorithm>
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
using bm::test::PixelBox;
using bm::test::ScreenPicture;
using fw::viewer::MenuLayout;
using fw::viewer::Press;
using fw::viewer::RecordedChoice;

class ViewerPlaythrough : public fw::viewer::ViewerPlayTest {};

// A first play-through along the lighthouse road to the credits, whose exit
// prompt waits for their length and leads to the end survey and the main menu;
// then a new game along the village road, through the cellar, whose credits
// offer their exit prompt at once.
TEST_F(ViewerPlaythrough, BothRoadsFromTheMainMenuToTheClosingMenu) {
  fw::viewer::ViewerPlay& play = *m_play;
  ASSERT_NO_FATAL_FAILURE(play.window.start());
  ScreenPicture reference;
  ASSERT_NO_FATAL_FAILURE(play.playToShore(reference));
  // The shore waits for a pick: its choices stay to be seen however long the viewer thinks.
  bm::test::pauseMs(12000);
  ScreenPicture later;
  const std::string laterShot = play.shots.take("shore_12s_later", &later);
  // The choices' letters move on their own: what must stay is their text's lightness around each, not its pixels.
  for (const RecordedChoice& choice : play.choices.shown) {
    const PixelBox around{choice.box.left - 12, choice.box.top - 12, choice.box.right + 12, choice.box.bottom + 12};
    const auto textPixels = [&](const ScreenPicture& picture) {
      std::size_t count = 0;
      for (bool mark : bm::test::textLikePixels(picture, around, fw::viewer::kTextOverClip, fw::viewer::kTintOverClip))
        count += mark ? 1 : 0;
      return count;
    };
    const std::size_t atFirst = textPixels(choice.unhovered);
    EXPECT_GT(textPixels(later) * 2, atFirst)
        << "the shore's choice '" << choice.text << "' faded out while the story still waits for a pick"
        << play.shots.where("shore_12s_later", laterShot);
  }
  play.choices.click("node_shore", 0, "node_lighthouse", reference);
  ASSERT_NO_FATAL_FAILURE(play.arrive("lighthouse", "node_lighthouse", "node_shore", reference));
  ASSERT_NO_FATAL_FAILURE(play.playSwipeToClosingMenu(reference, "node_lighthouse", "lighthouse_road",
                                                      fw::viewer::Ending::first));

  // The second play-through: the village's right-hand road goes down to the cellar. Its presses carry their
  // move in the same request, as a quick hand or a touch screen sends them.
  play.choices.shown.clear();
  play.window.pressing = Press::withMove;
  ASSERT_NO_FATAL_FAILURE(play.playToShore(reference, play.credits.closingMenu));
  play.choices.click("node_shore", 1, "node_village", reference);
  ASSERT_NO_FATAL_FAILURE(play.arrive("village", "node_village", "node_shore", reference));
  const fw::viewer::ScriptNode& village = play.node("node_village");
  ASSERT_EQ(village.swipes.size(), 2u) << "the village offers its two roads as swipes";
  ASSERT_NO_FATAL_FAILURE(
      play.gestures.flickUntil("village", village.swipes[1], "node_village", "node_cellar", reference));
  ASSERT_NO_FATAL_FAILURE(play.arrive("cellar", "node_cellar", "node_village", reference, 5000));
  play.choices.check("cellar", "node_cellar");
  play.choices.click("node_cellar", 0, "node_hint_swipe", reference);
  ASSERT_NO_FATAL_FAILURE(play.playSwipeToClosingMenu(reference, "node_cellar", "village_road"));
}

TEST_F(ViewerPlaythrough, EveryTextLanguageMidGameThenNewGameAndContinue) {
  fw::viewer::ViewerPlay& play = *m_play;
  const int width = play.window.width;
  const int height = play.window.height;
  ASSERT_NO_FATAL_FAILURE(play.window.start());
  ScreenPicture reference;
  ASSERT_NO_FATAL_FAILURE(play.playToShore(reference));

  // The pause menu in the film's first language, to tell later whether its texts changed.
  MenuLayout pause = play.menus.openPause();
  play.menus.check("pause_first_language", pause);
  ScreenPicture firstLanguagePause;
  play.shots.take("pause_first_language_again", &firstLanguagePause);

  // Every language the text-language pages list, page by page.
  std::vector<std::string> pages;
  for (int page = 0; fs::exists(play.data / "menus" / ("v2_lang_text_" + std::to_string(page) + ".json")); ++page)
    pages.push_back("v2_lang_text_" + std::to_string(page));
  ASSERT_FALSE(pages.empty());
  // Each language is picked from the pause menu last checked, which stays open.
  bool pauseOpen = true;
  for (std::size_t page = 0; page < pages.size(); ++page) {
    const std::size_t languageCount = play.menu(pages[page]).options.size();
    for (std::size_t index = 0; index < languageCount; ++index) {
      const MenuLayout languages = play.menu(pages[page]);
      const fw::viewer::MenuOption language = languages.options[index];
      const std::string step = "language_" + language.key;
      if (!pauseOpen) pause = play.menus.openPause();
      play.menus.clickOption(pause, "menu-settings");
      const MenuLayout settings = play.menu(fw::viewer::findOption(pause, "menu-settings")->target);
      play.menus.waitForMenu(step + "_settings", settings, 15000);
      play.menus.check(step + "_settings", settings);
      const fw::viewer::MenuOption* textLanguage = fw::viewer::findOption(settings, "text_language");
      ASSERT_NE(textLanguage, nullptr);
      play.menus.clickOption(settings, "text_language");
      MenuLayout languagePage = play.menu(textLanguage->target);
      play.menus.waitForMenu(step + "_page_0", languagePage, 15000);
      if (index == 0) play.menus.check(step + "_page_0", languagePage);
      for (std::size_t turn = 0; turn < page; ++turn) {
        const MenuLayout arrow = play.menu("v2_arrow_next");
        const fw::viewer::MenuOption* next = fw::viewer::findOption(arrow, "menu-next-page");
        ASSERT_NE(next, nullptr) << "the language page has no next-page arrow";
        play.menus.clickOn(languagePage, next->x, next->y, next->text);
        languagePage = play.menu(pages[turn + 1] + ", v2_lang_cancel, v2_arrow_prev");
        play.menus.waitForMenu(step + "_page_" + std::to_string(turn + 1), languagePage, 15000);
      }
      ScreenPicture pageShown;
      play.menus.waitForOptionsStill(languagePage);
      const std::string pageShot = play.shots.take(step + "_page", &pageShown);
      // A viewer whose pick went unnoticed picks again, never on what the pick brought.
      play.menus.clickOn(languagePage, language.x, language.y, language.text);
      play.shots.take(step + "_chosen");
      // Back in the film: the clip still draws, and the pause menu still offers its options in the new language.
      // Escape toggles the pause menu: a viewer on a slow machine waits for it to go before pressing again.
      play.menus.closePause(pause);
      ScreenPicture film;
      const std::string filmShot = play.shots.take(step + "_film", &film);
      play.checkClipDrawn(step + "_film", film, filmShot);
      pause = play.menus.openPause();
      play.menus.check(step + "_pause_after", pause);
      ScreenPicture pauseAfter;
      const std::string pauseShot = play.shots.take(step + "_pause_after_again", &pauseAfter);
      // A language the film has strings for shows its own words for the pause menu's options.
      const fw::viewer::FilmStrings& strings = play.strings;
      const auto column = std::find(strings.languages.begin(), strings.languages.end(), strings.text(language.key, 0));
      if (column != strings.languages.end() && column != strings.languages.begin()) {
        const std::size_t languageIndex = static_cast<std::size_t>(column - strings.languages.begin());
        for (const fw::viewer::MenuOption& option : pause.options) {
          if (strings.text(option.key, languageIndex).empty() ||
              strings.text(option.key, languageIndex) == strings.text(option.key, 0))
            continue;
          std::vector<bool> row(static_cast<std::size_t>(width) * height, false);
          for (int y = option.y - 16; y <= option.y + 16; ++y)
            for (int x = pause.panel.left + 8; x <= pause.panel.right - 8; ++x)
              row[static_cast<std::size_t>(y) * width + x] = true;
          EXPECT_LT(bm::test::shareUnchanged(firstLanguagePause, pauseAfter, row, 12), 0.98)
              << "in " << language.text << " the pause option '" << option.text << "' is drawn as in "
              << strings.languages.front() << " (expected '" << strings.text(option.key, languageIndex) << "')"
              << play.shots.where(step + "_pause_after", pauseShot);
        }
      }
      pauseOpen = true;
    }
  }
  play.menus.clickOption(pause, "resume");
  play.menus.waitGone(pause);

  // On along the lighthouse road to the lamp, pressing with the move in the same request, as a quick hand
  // or a touch screen sends presses.
  play.window.pressing = Press::withMove;
  play.choices.click("node_shore", 0, "node_lighthouse", reference);
  ASSERT_NO_FATAL_FAILURE(play.arrive("lighthouse", "node_lighthouse", "node_shore", reference));
  ASSERT_NO_FATAL_FAILURE(play.arrive("hint_swipe", "node_hint_swipe", "node_lighthouse", reference));
  ASSERT_NO_FATAL_FAILURE(play.gestures.flickUntil("hint_swipe", play.node("node_hint_swipe").swipes.at(0),
                                                   "node_hint_swipe", "node_hint_timed", reference));
  ASSERT_NO_FATAL_FAILURE(play.arrive("hint_timed", "node_hint_timed", "node_hint_swipe", reference, 5000));
  play.choices.click("node_hint_timed", 0, "node_scrub", reference);
  ASSERT_NO_FATAL_FAILURE(play.arrive("lamp", "node_scrub", "node_hint_timed", reference, 30000));

  // Back to the main menu from the lamp's scrub, its handle on screen.
  const std::optional<int> lampRow = play.gestures.lampRow();
  ASSERT_TRUE(lampRow.has_value()) << "the film's timelines give no guide for the lamp";
  std::optional<ScreenPicture> lamp = play.gestures.waitForHandle(*lampRow, fw::viewer::kNodeLimitMs);
  const std::string lampShot =
      lamp ? play.shots.keep("lamp_offered", *lamp) : play.shots.take("lamp_offered", &lamp.emplace());
  EXPECT_TRUE(play.gestures.findHandle(*lamp, *lampRow).has_value())
      << "the lamp shows no handle on its path" << play.shots.where("lamp", lampShot);
  pause = play.menus.openPause();
  play.menus.check("back_to_main_pause", pause);
  play.menus.clickOption(pause, "back_to_main_menu");
  const MenuLayout continueMenu = play.menu("main_menu_continue");
  play.menus.waitForMenu("menu_after_lamp", continueMenu, fw::viewer::kNodeLimitMs);
  play.menus.check("menu_after_lamp", continueMenu);
  ScreenPicture menuAfterLamp;
  const std::string menuAfterLampShot = play.shots.take("menu_after_lamp_whole", &menuAfterLamp);

  // The lamp's handle is the lamp's: the next game shows nothing of it.
  if (const std::optional<int> handleX = play.gestures.findHandle(*lamp, *lampRow)) {
    const PixelBox box{std::max(0, *handleX - 40), std::max(0, *lampRow - 40), std::min(width - 1, *handleX + 40),
                       std::min(height - 1, *lampRow + 40)};
    RecordedChoice handle{"node_scrub", "handle", *lamp, bm::test::textLikePixels(*lamp, box, fw::viewer::kHandleWhite, 5), box,
                          lampShot, "lamp's"};
    play.choices.shown.push_back(std::move(handle));
  }
  reference = play.window.grab();
  ASSERT_NO_FATAL_FAILURE(play.playToShore(reference, "main_menu_continue", "menu-new-game"));
  play.window.stop();

  // A second run continues the saved game; its main menu is drawn as the one the lamp went back to.
  ASSERT_NO_FATAL_FAILURE(play.window.start());
  play.menus.waitForMenu("second_run_main_menu", continueMenu, fw::viewer::kWindowLimitMs);
  play.menus.check("second_run_main_menu", continueMenu);
  ScreenPicture freshMenu;
  const std::string freshShot = play.shots.take("second_run_main_menu_whole", &freshMenu);
  {
    const std::vector<bool> changed = bm::test::changedPixels(menuAfterLamp, freshMenu, 24);
    std::size_t count = 0;
    PixelBox spread{width, height, -1, -1};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (changed[static_cast<std::size_t>(y) * width + x]) {
          ++count;
          spread = {std::min(spread.left, x), std::min(spread.top, y), std::max(spread.right, x),
                    std::max(spread.bottom, y)};
        }
    EXPECT_LT(count, static_cast<std::size_t>(width) * height / 1000)
        << "the main menu reached by Back To Main Menu from the lamp differs from a fresh start's in " << count
        << " pixels, within " << describe(spread) << ": something of the game is still drawn over it"
        << play.shots.where("menu_after_lamp", menuAfterLampShot) << " against"
        << play.shots.where("second_run_main_menu", freshShot);
  }
  reference = play.window.grab();
  play.menus.clickOption(continueMenu, "menu-continue");
  ASSERT_NO_FATAL_FAILURE(play.arrive("second_run_continued", "node_shore", "", reference, fw::viewer::kNodeLimitMs));
}

}  // namespace
