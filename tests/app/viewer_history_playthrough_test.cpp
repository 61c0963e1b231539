// A viewer's session with history, played in the real window as the straight
// roads are (viewer_playthrough_test.cpp): one saved game continued over
// several runs of the player, one of them ended by a kill; pauses in the
// intro, resumed by a click and by Escape; a second game of the same process
// played to its ending; menus after language changes; and the film's first
// sounds, recorded from the player's output by SDL's disk audio driver.
// Judged by the window's pictures, the player's save and its recorded sound,
// and its record of the picks it took.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/film_tones.h"
#include "support/recorded_sound.h"
#include "support/require.h"
#include "support/screen_picture.h"
#include "support/temp_folder.h"
#include "support/viewer_play.h"
#include "support/viewer_play_test.h"
#include "support/viewer_save.h"
#include "support/viewer_texts.h"

namespace {

namespace fs = std::filesystem;
using bm::test::ScreenPicture;
using fw::viewer::MenuLayout;
using fw::viewer::ViewerPlay;

// Bounds on conditions, never measures of speed: a save is written beside
// the play a moment after its node begins; a quit player closes its window
// and finishes its saves.
constexpr int kSaveWrittenLimitMs = 20000;
constexpr int kQuitLimitMs = 60000;
// A player that has shown its menu or node and sounded nothing of it in this much output never will; one that
// has written no output for this long is stuck.
constexpr double kStingListenSeconds = 60.0;
constexpr int kStuckLimitMs = 180000;
// How long the viewer leaves the pause menu up before resuming.
constexpr int kPausedForMs = 3000;
class ViewerHistoryPlaythrough : public fw::viewer::ViewerPlayTest {
 protected:
  // Waits for the save to name the node the story has reached, and checks it does.
  nlohmann::json checkSaveNames(const std::string& step, const std::string& node, const std::string& shot) {
    const nlohmann::json save = fw::viewer::waitForSaveNaming(m_userData.path(), node, kSaveWrittenLimitMs);
    EXPECT_EQ(fw::viewer::savedNode(save), node)
        << "the story has reached " << node << " but " << fw::viewer::describeSave(save)
        << m_play->shots.where(step, shot);
    // The main menu offers Continue only for a saved scene other than 0: every game saves one, continued or new.
    EXPECT_NE(save.is_object() ? save.value("scene", 0) : 0, 0)
        << "at " << node << " " << fw::viewer::describeSave(save)
        << ", which the main menu takes for no game to continue" << m_play->shots.where(step, shot);
    return save;
  }

  // Waits for the main menu, with Continue or without, and gives the one shown.
  std::optional<MenuLayout> waitForMainMenu(const std::string& step, int limitMs) {
    ViewerPlay& play = *m_play;
    play.menus.waitForMenu(step, play.menu("main_menu"), limitMs);
    std::optional<MenuLayout> shown;
    for (int waited = 0; waited < fw::viewer::kNodeLimitMs && !shown; waited += 500) {
      shown = play.menus.shown({"main_menu_continue", "main_menu"});
      if (!shown) bm::test::pauseMs(500);
    }
    return shown;
  }

  // Escape, Back To Main Menu: the main menu then offers the game to continue.
  void leaveForMainMenu(const std::string& step) {
    ViewerPlay& play = *m_play;
    const MenuLayout pause = play.menus.openPause();
    play.menus.check(step + "_pause", pause);
    play.menus.clickOption(pause, "back_to_main_menu");
    play.clock.leaveNodes();
    const std::optional<MenuLayout> shown = waitForMainMenu(step + "_main_menu", fw::viewer::kNodeLimitMs);
    const std::string shot = play.shots.take(step + "_main_menu");
    ASSERT_TRUE(shown.has_value()) << "Back To Main Menu led to no main menu" << play.shots.where(step, shot);
    ASSERT_EQ(shown->name, "main_menu_continue")
        << "the main menu reached from a game offers no Continue (" << fw::viewer::describeSave(readSave())
        << ")" << play.shots.where(step, shot);
    play.menus.check(step + "_main_menu", *shown);
  }

  // Quit from the main menu with Continue: the player closes by itself.
  void quitFromMainMenu(const std::string& step) {
    ViewerPlay& play = *m_play;
    play.menus.clickOption(play.menu("main_menu_continue"), "menu-quit");
    EXPECT_TRUE(play.window.waitForPlayerToEnd(kQuitLimitMs)) << "Quit on the main menu did not end the player"
                                                              << play.shots.where(step, "-");
    play.window.stop();
  }

  // A fresh start of the player: its main menu offers Continue, which resumes at the node the save names, its
  // own picture on screen. Leaves the node's picture in reference.
  void continueAt(const std::string& step, const std::string& node, ScreenPicture& reference) {
    ViewerPlay& play = *m_play;
    ASSERT_NO_FATAL_FAILURE(play.window.start());
    const std::optional<MenuLayout> shown = waitForMainMenu(step + "_main_menu", fw::viewer::kWindowLimitMs);
    const std::string shot = play.shots.take(step + "_main_menu");
    ASSERT_TRUE(shown.has_value()) << "the player shows no main menu" << play.shots.where(step, shot);
    ASSERT_EQ(shown->name, "main_menu_continue")
        << "the main menu offers no Continue, where the game left at " << node << " should go on ("
        << fw::viewer::describeSave(readSave()) << ")" << play.shots.where(step, shot);
    play.menus.check(step + "_main_menu", *shown);
    play.clock.leaveNodes();
    reference = play.window.grab();
    play.menus.clickOption(*shown, "menu-continue");
    ASSERT_NO_FATAL_FAILURE(play.arrive(step, node, "", reference, fw::viewer::kNodeLimitMs));
    const std::string arrivedShot = play.shots.keep(step + "_resumed", reference);
    const std::string nearest = play.looks.nearestNode(reference);
    EXPECT_TRUE(play.looks.sameClip(nearest, node))
        << "Continue resumed on a picture nearest to " << nearest << "'s clip, not " << node << "'s"
        << play.shots.where(step, arrivedShot);
    checkSaveNames(step, node, arrivedShot);
  }

  // The shore's choices as drawn over whatever picture shows.
  bool shoreChoicesDrawn(const ScreenPicture& picture) {
    bool drawn = true;
    for (const fw::viewer::ScriptChoice& choice : m_play->choices.choicesOf("node_shore"))
      drawn = drawn && !fw::viewer::textBox(picture, static_cast<int>(choice.posX * picture.width),
                                            static_cast<int>(choice.posY * picture.height), 40)
                            .empty();
    return drawn;
  }

  enum class Resume { byClickingResume, byEscape };

  // New game has been clicked: the intro shows, is paused at once with Escape, left paused a while and resumed.
  // The intro plays on, and the shore comes with its own picture under its choices, and the save names it.
  void pauseTheIntroAndResume(const std::string& step, Resume resume, ScreenPicture& reference) {
    ViewerPlay& play = *m_play;
    ASSERT_NO_FATAL_FAILURE(play.arrive(step + "_intro", "node_intro", "", reference, fw::viewer::kWindowLimitMs,
                                        true, 0));
    const MenuLayout pause = play.menus.openPause();
    ScreenPicture paused;
    const std::string pausedShot = play.shots.take(step + "_paused", &paused);
    ASSERT_TRUE(play.menus.panelDrawn(paused, pause.panel))
        << "Escape in the intro opened no pause menu" << play.shots.where(step, pausedShot);
    // Paused in the intro: its node is the one the save names (the shore's entry would name the shore).
    EXPECT_EQ(fw::viewer::savedNode(fw::viewer::waitForSaveNaming(m_userData.path(), "node_intro",
                                                                   kSaveWrittenLimitMs)),
              "node_intro")
        << "the pause came after the intro had ended" << play.shots.where(step, pausedShot);
    bm::test::pauseMs(kPausedForMs);
    if (resume == Resume::byClickingResume) {
      play.menus.clickOption(pause, "resume");
    } else {
      play.menus.closePause(pause);
    }
    play.shots.take(step + "_resumed");

    // The shore shows itself by its picture, or at least by its choices: whichever comes first.
    bool shoreSeen = false;
    bool choicesSeen = false;
    for (const auto start = fw::viewer::Clock::now();
         !shoreSeen && !choicesSeen &&
         fw::viewer::Clock::now() - start < std::chrono::milliseconds(2 * fw::viewer::kNodeLimitMs);) {
      if (!play.window.playerRunning()) break;
      const ScreenPicture picture = play.window.grab();
      shoreSeen = play.looks.showsNode(picture, "node_shore", "node_intro");
      choicesSeen = shoreChoicesDrawn(picture);
      if (!shoreSeen && !choicesSeen) bm::test::pauseMs(250);
    }
    ScreenPicture seen;
    const std::string seenShot = play.shots.take(step + "_shore_begins", &seen);
    ASSERT_TRUE(shoreSeen || choicesSeen) << "after the resumed intro, the shore never came (neither its picture "
                                          << "nor its choices)" << play.shots.where(step, seenShot);
    // Once its choices have come in whole, the shore is judged.
    play.choices.waitForStill(play.choices.choicesOf("node_shore"));
    ScreenPicture shore;
    const std::string shoreShot = play.shots.take(step + "_shore", &shore);
    EXPECT_TRUE(play.looks.showsNode(shore, "node_shore", "node_intro"))
        << "the shore's choices are drawn, but not over the shore's own picture: "
        << play.looks.describeNearness(shore, "node_shore", "node_intro") << play.shots.where(step, shoreShot);
    checkSaveNames(step, "node_shore", shoreShot);
    play.clock.enterNode("node_shore");
    reference = shore;
  }

  // Turns the text-language page to the next one with its arrow; a viewer whose click went unnoticed clicks
  // again. The next page shows when the rows of languages only the first page lists are empty.
  void turnLanguagePage(const std::string& step, const MenuLayout& shownPage) {
    ViewerPlay& play = *m_play;
    const MenuLayout arrow = play.menu("v2_arrow_next");
    const fw::viewer::MenuOption* next = fw::viewer::findOption(arrow, "menu-next-page");
    ASSERT_NE(next, nullptr) << "the language page has no next-page arrow";
    const MenuLayout firstPage = play.menu("v2_lang_text_0");
    const MenuLayout secondPage = play.menu("v2_lang_text_1");
    const auto turned = [&](const ScreenPicture& picture) {
      for (const fw::viewer::MenuOption& option : firstPage.options) {
        bool onSecondPage = false;
        for (const fw::viewer::MenuOption& other : secondPage.options)
          onSecondPage = onSecondPage || std::abs(other.y - option.y) < 30;
        if (!onSecondPage &&
            !fw::viewer::textBox(picture, option.x, option.y, 12, nullptr, fw::viewer::kTextOnPanel).empty())
          return false;
      }
      return true;
    };
    play.menus.clickOn(shownPage, next->x, next->y, next->text, false, turned);
    if (turned(play.window.grab())) return;
    const std::string shot = play.shots.take(step + "_page_not_turned");
    FAIL() << "the language page's arrow did not turn it" << play.shots.where(step, shot);
  }

  nlohmann::json readSave() const { return fw::viewer::readSave(m_userData.path()); }

};

// A game left on the main menu and quit; continued in a second run and played
// on by two nodes, past the timed choice, then left and quit again (the pick's
// record is written at the exit, which a kill would take along); continued in
// a third run and played on, then the player killed; continued in a fourth
// run at the node it was killed on. Each Continue resumes at the last node
// entered, and the save names it.
TEST_F(ViewerHistoryPlaythrough, ContinueResumesAtTheLastNodeAfterQuitsAndAKill) {
  ViewerPlay& play = *m_play;
  ASSERT_NO_FATAL_FAILURE(play.window.start());
  ScreenPicture reference;
  ASSERT_NO_FATAL_FAILURE(play.playToShore(reference));
  play.choices.click("node_shore", 0, "node_lighthouse", reference);
  ASSERT_NO_FATAL_FAILURE(play.arrive("lighthouse", "node_lighthouse", "node_shore", reference));
  ASSERT_NO_FATAL_FAILURE(play.arrive("shutters", "node_hint_swipe", "node_lighthouse", reference));
  checkSaveNames("shutters", "node_hint_swipe", "-");
  ASSERT_NO_FATAL_FAILURE(leaveForMainMenu("first_run_left"));
  ASSERT_NO_FATAL_FAILURE(quitFromMainMenu("first_run_quit"));

  // The second run: the shutters flicked open, the bell rung, and the lamp left for the main menu, then Quit.
  ASSERT_NO_FATAL_FAILURE(continueAt("second_run", "node_hint_swipe", reference));
  ASSERT_NO_FATAL_FAILURE(play.gestures.flickUntil("second_run_shutters", play.node("node_hint_swipe").swipes.at(0),
                                                   "node_hint_swipe", "node_hint_timed", reference));
  ASSERT_NO_FATAL_FAILURE(play.arrive("second_run_timed", "node_hint_timed", "node_hint_swipe", reference, 5000));
  play.choices.click("node_hint_timed", 0, "node_scrub", reference);
  ASSERT_NO_FATAL_FAILURE(play.arrive("second_run_lamp", "node_scrub", "node_hint_timed", reference, 30000));
  checkSaveNames("second_run_lamp", "node_scrub", "-");
  ASSERT_NO_FATAL_FAILURE(leaveForMainMenu("second_run_left"));
  ASSERT_NO_FATAL_FAILURE(quitFromMainMenu("second_run_quit"));

  // The third run: the lamp turned and its beam followed to the quay's rope, and the player killed there.
  ASSERT_NO_FATAL_FAILURE(continueAt("third_run", "node_scrub", reference));
  play.gestures.playLampScrub(reference);
  ASSERT_NO_FATAL_FAILURE(play.gestures.followBeam());
  ASSERT_NO_FATAL_FAILURE(play.arrive("third_run_rope", "node_harbour_rope", "node_scrub", reference, 40000));
  checkSaveNames("third_run_rope", "node_harbour_rope", "-");
  play.window.kill();

  // The fourth run, after the kill: Continue again, at the rope.
  ASSERT_NO_FATAL_FAILURE(continueAt("fourth_run", "node_harbour_rope", reference));
}

// A new game whose intro is paused and resumed by a click on Resume; then,
// in the same process, a second new game whose intro is paused and resumed by
// Escape, played on along the lighthouse road to its ending: the ending of a
// game played before (the save's second play-through), whose credits offer
// their way out at once and lead past the survey to the main menu, as they
// would in a fresh player with the same save.
TEST_F(ViewerHistoryPlaythrough, IntroPausesResumedByClickAndByEscapeThenTheSecondGamesEnding) {
  ViewerPlay& play = *m_play;
  ASSERT_NO_FATAL_FAILURE(play.window.start());
  ScreenPicture reference;
  const MenuLayout mainMenu = play.menu("main_menu");
  ASSERT_TRUE(waitForMainMenu("main_menu", fw::viewer::kWindowLimitMs).has_value()) << "the player shows no main menu";
  play.menus.check("main_menu", mainMenu);
  reference = play.window.grab();
  play.menus.clickOption(mainMenu, "menu-new-game");
  ASSERT_NO_FATAL_FAILURE(pauseTheIntroAndResume("resume_clicked", Resume::byClickingResume, reference));
  ASSERT_NO_FATAL_FAILURE(leaveForMainMenu("first_game_left"));

  const MenuLayout continueMenu = play.menu("main_menu_continue");
  reference = play.window.grab();
  play.menus.clickOption(continueMenu, "menu-new-game");
  const MenuLayout confirm = play.menu("save_overwrite_confirm");
  play.menus.waitForMenu("overwrite_confirm", confirm);
  play.menus.check("overwrite_confirm", confirm);
  reference = play.window.grab();
  play.menus.clickOption(confirm, "yes");
  ASSERT_NO_FATAL_FAILURE(pauseTheIntroAndResume("escape_pressed", Resume::byEscape, reference));

  play.choices.click("node_shore", 0, "node_lighthouse", reference);
  ASSERT_NO_FATAL_FAILURE(play.arrive("lighthouse", "node_lighthouse", "node_shore", reference));
  ASSERT_NO_FATAL_FAILURE(
      play.playSwipeToClosingMenu(reference, "node_lighthouse", "second_game", fw::viewer::Ending::playedBefore));
}

// The first start's main menu sounds its audio event, and the intro its chime
// and its first line, all heard in the recorded output. Then, in the paused
// film, the hovered menu item is drawn once in English, and again after each
// change of the text language: French, Arabic, English.
TEST_F(ViewerHistoryPlaythrough, FirstMenuAndIntroSoundThenHoveredMenuItemsDrawnOnceAcrossLanguages) {
  ViewerPlay& play = *m_play;
  const fs::path recording = fs::path(m_userData.path()) / "output.raw";
  ASSERT_NO_FATAL_FAILURE(play.window.start(recording.string()));
  const MenuLayout mainMenu = play.menu("main_menu");
  ASSERT_TRUE(waitForMainMenu("main_menu", fw::viewer::kWindowLimitMs).has_value()) << "the player shows no main menu";
  play.menus.check("main_menu", mainMenu);

  // The menu's event plays its sting, as every later main menu does. The output is written at a device's pace
  // once the player runs: the wait is bounded by its length, the wall-clock bound only ends a stuck player.
  std::optional<double> stingAt;
  double recorded = 0.0;
  for (int waited = 0; !stingAt && recorded < kStingListenSeconds && waited < kStuckLimitMs && play.window.playerRunning();
       waited += 500) {
    bm::test::pauseMs(500);
    const bm::test::RecordedSound output(recording);
    recorded = output.seconds();
    stingAt = output.firstHeard(bm::test::kMenuSting, bm::test::kStingLevel);
  }
  EXPECT_TRUE(stingAt.has_value()) << "the first main menu is silent: its sting never sounds in " << recorded
                                   << " s of output";

  // New game: the intro speaks its first line as its clip starts, well before the shore follows it (whose own
  // line is the same tone, so only the output before the shore's picture counts). It chimes as it begins, in a
  // tone of its own.
  const double newGameAt = bm::test::RecordedSound(recording).seconds();
  ScreenPicture reference = play.window.grab();
  play.menus.clickOption(mainMenu, "menu-new-game");
  ASSERT_NO_FATAL_FAILURE(play.arrive("intro", "node_intro", "", reference, fw::viewer::kWindowLimitMs, true, 0));
  const double introShownAt = bm::test::RecordedSound(recording).seconds();
  std::optional<double> lineAt;
  std::optional<double> shoreAt;
  std::optional<double> chimeAt;
  double sinceIntro = 0.0;
  for (int waited = 0; !((lineAt || shoreAt) && chimeAt) && sinceIntro < kStingListenSeconds &&
                       waited < kStuckLimitMs && play.window.playerRunning();
       waited += 500) {
    bm::test::pauseMs(500);
    const ScreenPicture picture = play.window.grab();
    const bm::test::RecordedSound output(recording);
    if (!shoreAt && play.looks.showsNode(picture, "node_shore", "node_intro")) shoreAt = output.seconds();
    if (!lineAt) lineAt = output.firstHeard(bm::test::kEnglishDialogue, bm::test::kDialogueLevel, newGameAt);
    if (!chimeAt) chimeAt = output.firstHeard(bm::test::kIntroChime, bm::test::kChimeLevel, newGameAt);
    recorded = output.seconds() - newGameAt;
    sinceIntro = output.seconds() - introShownAt;
  }
  const std::string introShot = play.shots.take("intro_heard");
  EXPECT_TRUE(lineAt.has_value() && (!shoreAt || *lineAt < *shoreAt))
      << "the intro speaks none of its English lines in the " << recorded << " s of output from New game "
      << (shoreAt ? "to the shore" : "on") << play.shots.where("intro", introShot);
  EXPECT_TRUE(chimeAt.has_value()) << "the intro never chimes in the " << recorded << " s of output from New game"
                                   << play.shots.where("intro", introShot);
  ASSERT_NO_FATAL_FAILURE(play.arrive("shore", "node_shore", "node_intro", reference, 2 * fw::viewer::kNodeLimitMs));

  // The paused film's menus, the pointer on each item in turn: first in a fresh English session.
  MenuLayout pause = play.menus.openPause();
  play.menus.check("english_pause", pause);
  play.menus.checkHoveredDrawnOnce("english_pause", pause);
  // Each language is picked from the text-language pages (the first page, or a later one through its arrow).
  struct LanguagePick {
    std::string page;  // the page listing the language
    std::string key;   // its option there
  };
  const std::vector<LanguagePick> picks{{"v2_lang_text_0", "language-french-capitalised"},
                                        {"v2_lang_text_1", "language-arabic-capitalised"},
                                        {"v2_lang_text_0", "language-english-capitalised"}};
  for (const LanguagePick& pick : picks) {
    const std::string step = pick.key;
    const MenuLayout settings = play.menu(fw::viewer::findOption(pause, "menu-settings")->target);
    play.menus.clickOption(pause, "menu-settings");
    play.menus.waitForMenu(step + "_settings", settings, 15000);
    play.menus.check(step + "_settings", settings);
    const fw::viewer::MenuOption* textLanguage = fw::viewer::findOption(settings, "text_language");
    ASSERT_NE(textLanguage, nullptr);
    play.menus.clickOption(settings, "text_language");
    MenuLayout page = play.menu(textLanguage->target);
    play.menus.waitForMenu(step + "_page", page, 15000);
    if (pick.page != "v2_lang_text_0") {
      ASSERT_NO_FATAL_FAILURE(turnLanguagePage(step, page));
      page = play.menu(pick.page + ", v2_lang_cancel, v2_arrow_prev");
    }
    const MenuLayout languages = play.menu(pick.page);
    const fw::viewer::MenuOption* language = fw::viewer::findOption(languages, pick.key);
    ASSERT_NE(language, nullptr) << pick.page << " lists no " << pick.key;
    play.menus.waitForOptionsStill(page);
    play.shots.take(step + "_page");
    // A viewer whose pick went unnoticed picks again, never on what the pick brought; the pointer stays where
    // it picked.
    play.menus.clickOn(page, language->x, language->y, language->text, false);
    // A language picked under the pause menu leads back to the pause menu, redrawn in the new language, each
    // of its items hovered in turn; the settings page it was picked from is not shown again. Their panels
    // differ, and tell which of them shows.
    std::optional<MenuLayout> shown;
    for (int waited = 0; waited < 15000 && !shown; waited += 500) {
      bm::test::pauseMs(500);
      const ScreenPicture picture = play.window.grab();
      for (const MenuLayout& candidate : {pause, settings})
        if (!shown && play.menus.panelDrawn(picture, candidate.panel)) shown = candidate;
    }
    const std::string shownShot = play.shots.take(step + "_chosen");
    ASSERT_TRUE(shown.has_value()) << "picking " << pick.key << " led to neither the pause menu nor the settings"
                                   << play.shots.where(step, shownShot);
    ASSERT_EQ(shown->name, pause.name) << "picking " << pick.key << " led back to the settings, not the pause menu"
                                       << play.shots.where(step, shownShot);
    play.menus.checkHoveredDrawnOnce(step, pause);
    // Back to the film, and the pause menu opened afresh for the next pick.
    play.menus.closePause(pause);
    pause = play.menus.openPause();
  }
}

}  // namespace
