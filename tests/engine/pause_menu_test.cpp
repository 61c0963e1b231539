/*
 * Checks which files make up the pause menu, and how the pause menu, the loading menu and the menu
 * overlay share the engine's pause. Opening one of them sets the paused flag, closing it normally
 * clears the flag, and one that is already up can make another refuse. The tests call the setters
 * directly and read the state back, so later steps in a test rely on what earlier ones opened or
 * closed.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "engine/menu_lifecycle.h"
#include "menu_test_support.h"
#include "services/game_center_manager.h"

namespace fv::testing {
namespace {

// Runs all eight combinations of the three inputs. The lists are compared in order: base, options,
// then the legal page only when the pause menu is not open, then achievements only for a logged-on
// user. The text direction changes the options file alone.
TEST(PauseMenuFiles, ByOpenStateLoggedOnUserAndTextDirection) {
  struct Case {
    bool open;
    bool loggedOn;
    bm::LanguageId language;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {true, false, bm::kDefaultLanguage, {"v2_pause_base.json", "v2_pause_options.json"}},
      {true, true, bm::kDefaultLanguage, {"v2_pause_base.json", "v2_pause_options.json", "v2_option_achievements.json"}},
      {true, false, bm::kRightToLeftLanguage, {"v2_pause_base.json", "v2_pause_options_rtl.json"}},
      {true, true, bm::kRightToLeftLanguage,
       {"v2_pause_base.json", "v2_pause_options_rtl.json", "v2_option_achievements.json"}},
      {false, false, bm::kDefaultLanguage, {"v2_settings_base.json", "v2_settings_options.json", "v2_option_legal.json"}},
      {false, true, bm::kDefaultLanguage,
       {"v2_settings_base.json", "v2_settings_options.json", "v2_option_legal.json", "v2_option_achievements.json"}},
      {false, false, bm::kRightToLeftLanguage,
       {"v2_settings_base.json", "v2_settings_options_rtl.json", "v2_option_legal.json"}},
      {false, true, bm::kRightToLeftLanguage,
       {"v2_settings_base.json", "v2_settings_options_rtl.json", "v2_option_legal.json", "v2_option_achievements.json"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pauseMenuFiles(c.open, c.loggedOn, c.language), c.files)
        << c.open << " " << c.loggedOn << " " << c.language;
  }
}

class PauseMenuTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    for (const char* name : {"v2_pause_base.json", "v2_pause_options.json", "odr_menu.json"}) cacheMenu(name, 2);
    // With this entity in the story, the index the overlay freezes up to differs from 0, the value
    // it has when nothing is frozen.
    storyEntity(kCmpClip);
  }
};

TEST_F(PauseMenuTest, PauseMenuFilesAskTheAchievementsManager) {
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // next line reads it.
  std::ofstream(m_folder / bm::kSteamStateFileName) << R"({"app_id": 1, "logged_on": true, "achievements": []})";
  bm::initSteamworksFrom(m_folder / bm::kSteamStateFileName, "");
  bm::GameCenterManagerSteam* gameCenter = bm::createGameCenterManager();
  ASSERT_TRUE(gameCenter->init());
  engine.setFlags(kEnginePauseMenuOpen);
  // Five unrelated entries go in, so the result also shows that the list is replaced and not
  // appended to.
  std::vector<uint32_t> files = {1, 2, 3, 4, 5};
  engine.getPauseMenuFiles(files);
  EXPECT_EQ(files, (std::vector<uint32_t> {bm::hashId("v2_pause_base.json"), bm::hashId("v2_pause_options.json"),
                                           bm::hashId("v2_option_achievements.json")}));
  gameCenter->shutdown();
  bm::deleteGameCenterManager();
  bm::steam::shutdown();
  // The open flag is still set, so only the missing user changes the answer; the three entries
  // from before shrink to two.
  engine.getPauseMenuFiles(files);
  EXPECT_EQ(files.size(), 2u) << "no user: no achievements page";
  engine.clearFlags(kEnginePauseMenuOpen);
}

TEST_F(PauseMenuTest, PauseMenuOpensOverTheStoryAndClosesAgain) {
  engine.setPauseMenu(true);
  EXPECT_TRUE(engine.hasFlags(kEnginePauseMenuOpen | kEngineStoryHeldUnderMenus | kEnginePaused));
  EXPECT_EQ(engine.shownMenus().size(), 2u);
  engine.setPauseMenu(true);  // already open: only the scrubbing state is reset
  EXPECT_EQ(engine.shownMenus().size(), 2u);
  engine.setPauseMenu(false);
  EXPECT_FALSE(engine.hasFlags(kEnginePauseMenuOpen));
  EXPECT_FALSE(engine.hasFlags(kEngineStoryHeldUnderMenus));
  EXPECT_FALSE(engine.hasFlags(kEnginePaused));
  EXPECT_TRUE(engine.shownMenus().empty());
}

// Resuming asks the next update to close the pause menu, which resumes the
// story: until then it stays paused, so the story script (which runs before
// the engine's update) plays no frame under the menu still shown.
TEST_F(PauseMenuTest, ResumingKeepsTheStoryPausedUntilThePauseMenuCloses) {
  engine.setPauseMenu(true);
  engine.pauseGame(false);
  EXPECT_TRUE(engine.hasFlags(kEnginePaused));
  EXPECT_TRUE(engine.isPauseMenuOpen());
  engine.setPauseMenu(false);  // the update serves the close request
  EXPECT_FALSE(engine.hasFlags(kEnginePaused));
  EXPECT_FALSE(engine.isPauseMenuOpen());
}

TEST_F(PauseMenuTest, RefusalMatrix) {
  // The pause menu refuses under the loading menu, the overlay and the coda fade.
  for (const uint64_t blocking : {uint64_t {kEngineLoadingMenuShown}, uint64_t {kEngineMenuOverlay},
                                  uint64_t {kEngineCodaFade}}) {
    engine.setFlags(blocking);
    engine.setPauseMenu(true);
    EXPECT_FALSE(engine.hasFlags(kEnginePauseMenuOpen)) << blocking;
    EXPECT_TRUE(engine.shownMenus().empty()) << blocking;
    // Cleared before the next round, so that each refusal comes from one flag alone.
    engine.clearFlags(blocking);
  }
  // The loading menu refuses on a menu node, under the pause menu and when shown.
  engine.currentNode = "node_88f390";
  engine.showLoadingMenu(true);
  EXPECT_FALSE(engine.hasFlags(kEngineLoadingMenuShown));
  // Leaving the menu node removes the first reason to refuse, so the next refusal can come only
  // from the open pause menu.
  engine.currentNode = "node_story";
  engine.setPauseMenu(true);
  engine.showLoadingMenu(true);
  EXPECT_FALSE(engine.hasFlags(kEngineLoadingMenuShown));
  // The overlay refuses under the pause menu.
  engine.setMenuOverlay(true);
  EXPECT_FALSE(engine.hasFlags(kEngineMenuOverlay));
  engine.setPauseMenu(false);

  engine.showLoadingMenu(true);
  EXPECT_TRUE(engine.hasFlags(kEngineLoadingMenuShown | kEnginePaused));
  EXPECT_EQ(engine.shownMenus().size(), 1u);
  engine.showLoadingMenu(true);
  EXPECT_EQ(engine.shownMenus().size(), 1u) << "already shown";
  engine.showLoadingMenu(false);
  EXPECT_FALSE(engine.hasFlags(kEngineLoadingMenuShown));
  EXPECT_FALSE(engine.hasFlags(kEnginePaused));
  EXPECT_TRUE(engine.shownMenus().empty());
}

TEST_F(PauseMenuTest, LoadingMenuHiddenUnderThePauseMenuKeepsThePause) {
  engine.showLoadingMenu(true);
  // The flag is set by hand because the pause menu refuses to open while the loading menu is
  // shown. Hiding the loading menu would normally clear the pause too; with this flag set the
  // pause must stay.
  engine.setFlags(kEnginePauseMenuOpen);
  engine.showLoadingMenu(false);
  EXPECT_FALSE(engine.hasFlags(kEngineLoadingMenuShown));
  EXPECT_TRUE(engine.hasFlags(kEnginePaused));
  engine.clearFlags(kEnginePauseMenuOpen);
}

TEST_F(PauseMenuTest, OverlayFreezesAndASecondOnOnlyRaisesTheBase) {
  World& story = engine.storyWorld();
  // Entities with an index below this count are frozen by the overlay. With a count of 1 the first
  // active entity becomes 1, the entity made next takes index 1 and stays active, and the second
  // call raises the mark to 2, which freezes that one too.
  const uint64_t count = story.highWater();
  engine.setMenuOverlay(true);
  EXPECT_TRUE(engine.hasFlags(kEngineMenuOverlay | kEnginePaused));
  EXPECT_EQ(engine.firstActiveEntity(), count);
  for (const View& view : engine.renderGraph().views()) EXPECT_TRUE(view.skipped) << view.name;

  storyEntity(0x8);  // made under the overlay: it is updated
  engine.setMenuOverlay(true);
  EXPECT_EQ(engine.firstActiveEntity(), count + 1);
  EXPECT_TRUE(engine.hasFlags(kEnginePaused));

  // One call off undoes both calls on: the overlay is a state, not a counter.
  engine.setMenuOverlay(false);
  EXPECT_FALSE(engine.hasFlags(kEngineMenuOverlay));
  EXPECT_FALSE(engine.hasFlags(kEnginePaused));
  EXPECT_EQ(engine.firstActiveEntity(), 0u);
  for (const View& view : engine.renderGraph().views()) EXPECT_FALSE(view.skipped) << view.name;
  engine.setMenuOverlay(false);  // off twice changes nothing
  EXPECT_EQ(engine.firstActiveEntity(), 0u);
}

}  // namespace
}  // namespace fv::testing
