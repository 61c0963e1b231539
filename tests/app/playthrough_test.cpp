// The sample film played through its own menus and story: the main menu
// starts a new game, the intro plays into the shore, a story choice picks the
// lighthouse, the pause menu's settings switch the text language to French,
// play resumes and the main menu's quit is asked for. A second run in the same
// user folder offers to continue and continues from the save.
// On OpenGL the main menu, the choice node and the settings menu are written
// as pictures to "playthrough_screenshots".
#include "playthrough_fixture.h"

#include "framework/localization_manager.h"
#include "story/choice_flags.h"

namespace bm::test {
namespace {

constexpr const char* kPauseSettings = "v2_settings_base, v2_pause_settings_options";

LanguageId textLanguage() { return instanceOf<LocalizationManagerImplementation>()->getTextLanguage(); }
LanguageId french() { return instanceOf<LocalizationManagerImplementation>()->languageFromCode("fr"); }

// Share of the last frame's pixels that are not near black (1 on the null
// device, which has no picture).
double litShare(const std::vector<uint8_t>& frame, bool openGL) {
  if (!openGL || frame.empty()) return 1.0;
  size_t lit = 0;
  for (size_t i = 0; i + 2 < frame.size(); i += 3) {
    if (std::max({frame[i], frame[i + 1], frame[i + 2]}) > 40) ++lit;
  }
  return static_cast<double>(lit) / static_cast<double>(frame.size() / 3);
}

// The allocated entities of the story world that show the text of a key.
int entitiesWithText(const char* key) {
  fv::World& world = instanceOf<fv::FrameWeave>()->storyWorld();
  int count = 0;
  for (uint64_t index = 0; index < world.highWater(); ++index)
    if (world.isAllocated(index) && world.textIds[index] == hashId(key)) ++count;
  return count;
}

// A shown, textured quad of the active range: a menu's panel.
bool menuPanelShown(fv::FrameWeave& engine) {
  fv::World& world = engine.storyWorld();
  for (uint64_t index = engine.firstActiveEntity(); index < world.highWater(); ++index) {
    if ((world.masks[index] & fv::kCmpTexturedQuad) != 0 && (world.states[index] & fv::kEntityActive) != 0 &&
        world.textures[index])
      return true;
  }
  return false;
}

TEST_P(Playthrough, NewGameChoiceAndFrenchSettingsThenTheNextRunContinuesFromTheSave) {
  if (!start()) SKIP_UNLESS_REQUIRED() << "no OpenGL context";
  EventCounter closeRequests;
  instanceOf<EventManager>()->subscribe(hashId("attemptedClose"), &closeRequests);

  ASSERT_TRUE(waitForNode(kMainMenuNode));
  // Nothing is saved yet: the main menu offers a new game and no continue.
  ASSERT_TRUE(waitForMenuChoice("node_intro"));
  EXPECT_LT(menuChoice("continue-game"), 0);
  for (int frame = 0; frame < 30; ++frame) step();  // the menu fades in
  // The main menu over no story: its frame, title and white choice texts.
  EXPECT_TRUE(screenshot("main_menu"));
  if (openGL()) {
    EXPECT_GT(lightPixelsIn(menuChoice("node_intro")), 50) << "no text on the new-game choice";
  }
  clickMenu("node_intro");
  ASSERT_TRUE(waitForNode("node_intro"));
  EXPECT_EQ(instanceOf<fv::LuaManager>()->getSelectedChoice(), -1);

  // The intro's clip plays to its end, and the shore asks where to go.
  ASSERT_TRUE(waitForNode("node_shore"));
  ASSERT_TRUE(stepUntil([&] { return storyChoice(0) >= 0 && storyChoice(1) >= 0; }));
  EXPECT_TRUE(screenshot("choice_node"));  // the shore's clip under its choices
  click(storyChoice(0));
  ASSERT_TRUE(waitForNode("node_lighthouse"));
  EXPECT_EQ(gameVar("trust"), 2);  // the pick and the visit
  ASSERT_TRUE(waitForNodeReady());

  // Escape pauses the story under the pause menu; its settings switch the
  // text language, which takes the pause menu back to its own page.
  ASSERT_TRUE(openPauseMenu());
  ASSERT_TRUE(waitForMenuChoice("clear-menu"));
  EXPECT_TRUE(engine().isPauseMenuOpen());
  clickMenu(kPauseSettings);
  ASSERT_TRUE(waitForMenuChoice(kTextLanguages));
  for (int frame = 0; frame < 30; ++frame) step();  // the menu fades in
  EXPECT_TRUE(screenshot("settings_menu"));  // the blurred story under the menu
  if (openGL()) {
    EXPECT_GT(lightPixelsIn(menuChoice(kTextLanguages)), 50) << "no text on the text-language choice";
  }
  clickMenu(kTextLanguages);
  clickMenu("fr");
  EXPECT_EQ(textLanguage(), french());
  EXPECT_EQ(instanceOf<AppConfig>()->getSettingString("settings/text_language", ""), "language-french-capitalised");
  clickMenu("clear-menu");
  ASSERT_TRUE(stepUntil([&] { return !engine().isPauseMenuOpen(); }));
  EXPECT_TRUE(atNode("node_lighthouse"));

  // Back on the main menu, which now offers to continue, quit is asked for.
  ASSERT_TRUE(openPauseMenu());
  clickMenu(kMainMenuNode);
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  ASSERT_TRUE(waitForMenuChoice("continue-game"));
  clickMenu("exit-game");
  ASSERT_TRUE(stepUntil([&] { return closeRequests.count > 0; }));
  stop();

  // The next run starts in the same user folder, on the saved settings.
  ASSERT_TRUE(start());
  ASSERT_TRUE(waitForNode(kMainMenuNode)) << fv::getLastFunction();
  ASSERT_TRUE(engine().hasSavedGame());
  clickMenu("continue-game");
  ASSERT_TRUE(waitForNode("node_lighthouse"));
  EXPECT_EQ(gameVar("trust"), 2);  // saved as the node was entered, then the visit
}

// A language picked in the pause menu, then the main menu and a new game over
// the save: every menu keeps its panel, the new game's clip is drawn, and the
// language pages open again in the new game (with the page arrow leading to
// the other languages).
TEST_P(Playthrough, ALanguagePickedInThePauseMenuLeavesMenusAndClipsWhole) {
  if (!start()) SKIP_UNLESS_REQUIRED() << "no OpenGL context";
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  clickMenu("node_intro");
  ASSERT_TRUE(waitForNode("node_intro"));
  ASSERT_TRUE(waitForNodeReady());

  ASSERT_TRUE(openPauseMenu());
  clickMenu(kPauseSettings);
  clickMenu(kTextLanguages);
  clickMenu("fr");
  ASSERT_EQ(textLanguage(), french());
  // The pause menu comes back in French, with its options.
  ASSERT_TRUE(waitForMenuChoice("clear-menu"));
  clickMenu(kMainMenuNode);
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  ASSERT_TRUE(waitForMenuChoice("save_overwrite_confirm"));
  for (int frame = 0; frame < 30; ++frame) step();
  EXPECT_TRUE(menuPanelShown(engine())) << "the main menu lost its panel";
  EXPECT_TRUE(screenshot("french_main_menu"));

  clickMenu("save_overwrite_confirm");
  ASSERT_TRUE(waitForMenuChoice("node_intro"));
  for (int frame = 0; frame < 30; ++frame) step();
  EXPECT_TRUE(menuPanelShown(engine())) << "the question has no panel";
  clickMenu("node_intro");
  ASSERT_TRUE(waitForNode("node_intro"));
  ASSERT_TRUE(waitForNodeReady());
  for (int frame = 0; frame < 10; ++frame) step();
  EXPECT_TRUE(screenshot("french_new_game"));
  // Nothing of the menus stays over the story, and the intro's clip is drawn.
  EXPECT_TRUE(engine().shownMenus().empty());
  EXPECT_GT(litShare(m_lastFrame, openGL()), 0.25) << "the intro's clip is black";

  // The settings of the new game's pause menu, and the language pages.
  ASSERT_TRUE(openPauseMenu());
  ASSERT_TRUE(waitForMenuChoice("clear-menu"));
  clickMenu(kPauseSettings);
  clickMenu(kTextLanguages);
  ASSERT_TRUE(waitForMenuChoice("fr"));
  for (int frame = 0; frame < 10; ++frame) step();
  EXPECT_TRUE(menuPanelShown(engine()));
  const int64_t nextPage = findChoice([](const vesk::Choice& choice, int32_t) {
    return (choice.m_flags & vesk::kChoiceNextLanguagePage) != 0;
  });
  ASSERT_GE(nextPage, 0) << "no page arrow";
  click(nextPage);
  clickMenu("Arab");
  EXPECT_EQ(textLanguage(), languageIdFromCode("Arab"));
  ASSERT_TRUE(waitForMenuChoice("clear-menu"));
  for (int frame = 0; frame < 30; ++frame) step();
  EXPECT_TRUE(menuPanelShown(engine()));
  EXPECT_TRUE(screenshot("arabic_pause_menu"));
  // Escape puts the pause menu away as its resume option does: nothing of it stays over the story.
  pressEscape();
  ASSERT_TRUE(stepUntil([&] { return !engine().isPauseMenuOpen(); }));
  for (int frame = 0; frame < 10; ++frame) step();
  EXPECT_EQ(entitiesWithText("menu-paused"), 0) << "the pause menu's title stayed over the story";
  EXPECT_GT(litShare(m_lastFrame, openGL()), 0.25) << "the intro's clip is black after the pause menu";
}

// Two languages picked one after the other in the same story, each time
// through the pause menu, its settings and the language pages: after each
// pick Escape returns to the story with nothing of the menus left over it.
TEST_P(Playthrough, EscapeAfterEachOfTwoLanguagePicksLeavesNoMenuOverTheStory) {
  if (!start()) SKIP_UNLESS_REQUIRED() << "no OpenGL context";
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  clickMenu("node_intro");
  ASSERT_TRUE(waitForNode("node_intro"));
  ASSERT_TRUE(waitForNodeReady());

  const auto pickThroughThePauseMenu = [&](const std::string& language, bool nextPage) {
    ASSERT_TRUE(openPauseMenu());
    ASSERT_TRUE(waitForMenuChoice("clear-menu"));
    clickMenu(kPauseSettings);
    clickMenu(kTextLanguages);
    ASSERT_TRUE(waitForMenuChoice("fr"));
    if (nextPage) {
      const int64_t arrow = findChoice([](const vesk::Choice& choice, int32_t) {
        return (choice.m_flags & vesk::kChoiceNextLanguagePage) != 0;
      });
      ASSERT_GE(arrow, 0) << "no page arrow";
      click(arrow);
    }
    clickMenu(language);
    ASSERT_TRUE(waitForMenuChoice("clear-menu"));
    for (int frame = 0; frame < 30; ++frame) step();
    pressEscape();
    ASSERT_TRUE(stepUntil([&] { return !engine().isPauseMenuOpen(); }));
    for (int frame = 0; frame < 10; ++frame) step();
    EXPECT_TRUE(engine().shownMenus().empty()) << "after " << language;
    EXPECT_EQ(entitiesWithText("menu-paused"), 0) << "the pause menu's title stayed over the story after " << language;
    EXPECT_EQ(entitiesWithText("menu-settings"), 0) << "the settings' title stayed over the story after " << language;
  };
  ASSERT_NO_FATAL_FAILURE(pickThroughThePauseMenu("fr", false));
  ASSERT_NO_FATAL_FAILURE(pickThroughThePauseMenu("Arab", true));
  EXPECT_EQ(textLanguage(), languageIdFromCode("Arab"));
}

INSTANTIATE_TEST_SUITE_P(Renderers, Playthrough, ::testing::Values(kRendererNone, kRendererOpenGL),
                         [](const ::testing::TestParamInfo<RendererId>& info) {
                           return info.param == kRendererOpenGL ? std::string("OpenGL") : std::string("NullDevice");
                         });

}  // namespace
}  // namespace bm::test
