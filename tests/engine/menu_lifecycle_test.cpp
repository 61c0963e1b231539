#include "engine/menu_lifecycle.h"

#include <gtest/gtest.h>

#include <cstring>

#include <nlohmann/json.hpp>

#include "engine/component_mask.h"
#include "menu_test_support.h"
#include "scripting/lua_manager.h"

namespace fv::testing {
namespace {

using nlohmann::json;

class MenuLifecycleTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    scripts = createLuaManager();
    // A story node: a clip, a depth-of-field entity (so the blur copy is in
    // the view list) and an interface entity.
    storyEntity(kCmpClip);
    storyEntity(kCmpDepthOfField);
    storyEntity(0x8);
    engine.buildViewList(engine.storyWorld());
  }
  void TearDown() override {
    destroyLuaManager();
    MenuTest::TearDown();
  }
  bool enabled(const char* name) {
    const View* view = findView(name);
    return view != nullptr && view->enabled;
  }
  LuaManager* scripts = nullptr;
};

TEST_F(MenuLifecycleTest, EmptyListChangesNothing) {
  engine.storyWorld().nodeConstants.m_audioEvent = "Forest";
  engine.showMenus({});
  EXPECT_FALSE(engine.hasFlags(kEngineStoryHeldUnderMenus));
  EXPECT_EQ(engine.firstActiveEntity(), 0u);
  engine.closeMenus();  // nothing is shown: nothing happens
  EXPECT_EQ(engine.storyWorld().nodeConstants.m_audioEvent, "Forest");
}

TEST_F(MenuLifecycleTest, ShowAndCloseOverAStoryNodeRoundTrip) {
  cacheMenu("pause.json", 3, {{"m_audioEvent", "PauseMenu"}});
  World& story = engine.storyWorld();
  story.nodeConstants.m_audioEvent = "Forest";
  const uint64_t storyCount = story.highWater();
  const uint64_t freeBefore = story.freeListSize();
  scripts->setSelectedChoice(4);

  engine.showMenu(bm::hashId("pause.json"));
  EXPECT_TRUE(engine.hasFlags(kEngineStoryHeldUnderMenus));
  EXPECT_EQ(engine.firstActiveEntity(), storyCount);
  EXPECT_EQ(engine.menuRangeStart(), storyCount);
  EXPECT_EQ(engine.menuRangeEnd(), storyCount + 3);
  EXPECT_EQ(story.parents[storyCount], 0u);
  EXPECT_EQ(story.parents[storyCount + 1], storyCount) << "parents inside the menu follow the copy";
  EXPECT_EQ(story.parents[storyCount + 2], storyCount);
  EXPECT_TRUE(story.isBorrowed(storyCount));
  EXPECT_TRUE(enabled("blur_copy"));
  for (const char* name : {"downsampled_output_blit", "clips", "panning_clips", "depth_of_field"})
    EXPECT_FALSE(enabled(name)) << name;
  EXPECT_EQ(scripts->getSelectedChoice(), -1);
  EXPECT_EQ(story.nodeConstants.m_audioEvent, "Forest") << "menus over the story keep the story's constants";
  // No index of a copy may be handed out while it is shown.
  const uint64_t fresh = story.createEntity();
  EXPECT_TRUE(fresh < storyCount || fresh >= storyCount + 3);
  story.destroyEntity(fresh);

  story.nodeConstants.m_audioEvent = "changed under the menu";
  scripts->setSelectedChoice(2);
  engine.closeMenus();
  EXPECT_FALSE(engine.hasFlags(kEngineStoryHeldUnderMenus));
  EXPECT_EQ(engine.firstActiveEntity(), 0u);
  EXPECT_EQ(story.highWater(), storyCount);
  EXPECT_FALSE(enabled("blur_copy"));
  for (const char* name : {"downsampled_output_blit", "clips", "panning_clips", "depth_of_field"})
    EXPECT_TRUE(enabled(name)) << name;
  EXPECT_EQ(story.nodeConstants.m_audioEvent, "Forest");
  EXPECT_EQ(scripts->getSelectedChoice(), -1);
  EXPECT_TRUE(engine.shownMenus().empty());
  EXPECT_EQ(story.freeListSize(), freeBefore) << "every index listed once";
  EXPECT_TRUE(engine.menuCache().at(bm::hashId("pause.json"))->isAllocated(2)) << "the cached menu is untouched";
}

TEST_F(MenuLifecycleTest, ChoicesOfAShownMenuStartTheirFadeAgain) {
  json owner = entity(kCmpChoice | 0x8, 0);
  owner["m_choice"] = {{"m_state", 4}, {"m_flags", 0x200}, {"m_fadeInEnd", 3.0}};
  writeMenu("c.json", {{"entities", {owner}}});
  engine.loadMenuWorlds({"c.json"});
  engine.showMenu(bm::hashId("c.json"));
  // The menu's choice comes back rebuilt by the choice code somewhere in the
  // copied range, not necessarily at its first index.
  World& story = engine.storyWorld();
  uint64_t copy = engine.menuRangeStart();
  while (copy < story.highWater() && !story.choices[copy]) ++copy;
  ASSERT_LT(copy, story.highWater()) << "the shown menu has its choice";
  EXPECT_EQ(engine.storyWorld().choices[copy]->m_state, 1);
  EXPECT_FLOAT_EQ(engine.storyWorld().choices[copy]->m_fadeInEnd, 0.5f);
  EXPECT_EQ(engine.storyWorld().choices[copy]->m_flags & 0x200, 0u);
  engine.closeMenus();
}

// Menus that close while their labels are faded (the pause menu closed by
// Escape before its fade-in, a menu closed by its clicked choice after the
// fade-out) leave the labels' fade in the "gui" view below one: the story's
// own labels (subtitles) come back unfaded all the same.
TEST_F(MenuLifecycleTest, ClosingMenusWhileTheirLabelsAreFadedLeavesTheLabelsUnfaded) {
  writeMenu("paused.json", {{"entities", {entity(0x8, 0), entity(kCmpLabel | 0x8, 1)}}});
  engine.loadMenuWorlds({"paused.json"});
  const auto guiFloat = [&](size_t slot) {
    const View* gui = findView("gui");
    float value = -1.0f;
    if (gui != nullptr && gui->parameterBlock.size() >= (slot + 1) * sizeof(float))
      std::memcpy(&value, gui->parameterBlock.data() + slot * sizeof(float), sizeof(float));
    return value;
  };
  struct CloseCase {
    const char* name;
    bool clicked;     // a click's fade-out, after the menu faded in
    float fadeAtClose;
  };
  const CloseCase cases[] = {{"closed before its fade-in", false, 0.0f}, {"closed after a fade-out", true, 0.25f}};
  for (const CloseCase& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    engine.showMenu(bm::hashId("paused.json"));
    engine.updateMenuFade(0.1f);
    if (testCase.clicked) {
      for (int i = 0; i < 4; ++i) engine.updateMenuFade(0.25f);
      ASSERT_FLOAT_EQ(guiFloat(16), 1.0f) << "the menu has faded in";
      engine.setFlags(kEngineMenuClickPending);
      for (int i = 0; i < 4; ++i) engine.updateMenuFade(0.25f);
      engine.clearFlags(kEngineMenuClickPending);
    }
    ASSERT_FLOAT_EQ(guiFloat(16), testCase.fadeAtClose);
    engine.closeMenus();
    for (size_t slot = 16; slot < 20; ++slot) EXPECT_FLOAT_EQ(guiFloat(slot), 1.0f) << "float " << slot;
  }
}

TEST_F(MenuLifecycleTest, SecondShowStacksAndOneCloseRemovesOnlyTheNewest) {
  cacheMenu("base.json", 3);
  cacheMenu("top.json", 2);
  World& story = engine.storyWorld();
  const uint64_t storyCount = story.highWater();
  engine.showMenu(bm::hashId("base.json"));
  engine.showMenu(bm::hashId("top.json"));
  EXPECT_EQ(engine.firstActiveEntity(), storyCount + 3);
  EXPECT_EQ(engine.shownMenus().size(), 2u);
  EXPECT_EQ(story.highWater(), storyCount + 5);

  engine.closeMenus();
  EXPECT_EQ(engine.shownMenus().size(), 1u);
  EXPECT_EQ(story.highWater(), storyCount + 3) << "the older menu stays in the story";
  EXPECT_TRUE(story.isAllocated(storyCount + 2));
  EXPECT_EQ(story.parents[storyCount + 1], storyCount);
  EXPECT_EQ(engine.firstActiveEntity(), 0u);
  EXPECT_EQ(engine.menuRangeStart(), storyCount);
  EXPECT_FALSE(engine.hasFlags(kEngineStoryHeldUnderMenus));
}

// Entities made while a menu is shown over an older one (the loading icon of
// a jump, say) move down above the older menu when the newer closes; the
// older menu keeps its own range, so that the next node frees all of it.
TEST_F(MenuLifecycleTest, ClosingTheNewerMenuGivesTheOlderItsOwnRangeBack) {
  cacheMenu("base.json", 3);
  cacheMenu("top.json", 2);
  World& story = engine.storyWorld();
  const uint64_t storyCount = story.highWater();
  engine.showMenu(bm::hashId("base.json"));
  engine.showMenu(bm::hashId("top.json"));
  storyEntity(kCmpLabel);  // made above both menus
  engine.closeMenus();
  ASSERT_EQ(engine.shownMenus().size(), 1u);
  EXPECT_EQ(story.highWater(), storyCount + 4) << "the later entity moved down above the older menu";
  EXPECT_EQ(engine.menuRangeStart(), storyCount);
  EXPECT_EQ(engine.menuRangeEnd(), storyCount + 3);
}

TEST_F(MenuLifecycleTest, CloseMovesLaterEntitiesDownAndRemapsTheirParents) {
  cacheMenu("m.json", 3);
  World& story = engine.storyWorld();
  const uint64_t storyCount = story.highWater();
  engine.showMenu(bm::hashId("m.json"));
  // Made while the menu is shown: a parent and its child after the copies.
  const uint64_t parent = story.createEntity();
  const uint64_t child = story.createEntity();
  story.parents[child] = parent;
  story.masks[parent] = kCmpLabel;
  engine.closeMenus();
  EXPECT_EQ(story.highWater(), storyCount + 2);
  EXPECT_EQ(story.masks[storyCount], uint64_t {kCmpLabel});
  EXPECT_EQ(story.parents[storyCount + 1], storyCount);
  // Nothing of the story is listed free.
  const uint64_t fresh = story.createEntity();
  EXPECT_GE(fresh, storyCount + 2);
}

TEST_F(MenuLifecycleTest, MenuNodeCopiesItsBackgroundPictureInsteadOfBlurring) {
  cacheMenu("lang.json", 2);
  engine.currentNode = "node_lang_text_0";
  World& story = engine.storyWorld();
  const uint64_t storyCount = story.highWater();
  engine.showMenu(bm::hashId("lang.json"));
  EXPECT_EQ(story.highWater(), storyCount + 3);
  EXPECT_EQ(story.masks[storyCount + 2], uint64_t {kCmpClip}) << "the picture is drawn above the menu base";
  EXPECT_TRUE(enabled("clips")) << "no blur on a menu node";
  engine.closeMenus();
  EXPECT_EQ(story.highWater(), storyCount);
}

TEST_F(MenuLifecycleTest, MenuWithAClipHidesTheStoryClips) {
  writeMenu("film.json", {{"entities", {entity(kCmpClip, 0)}}});
  engine.loadMenuWorlds({"film.json"});
  World& story = engine.storyWorld();
  ASSERT_EQ(story.masks[1], uint64_t {kCmpClip});
  engine.showMenu(bm::hashId("film.json"));
  EXPECT_FALSE(story.isAllocated(1)) << "the story clip is hidden and swept";
  engine.closeMenus();
}

TEST_F(MenuLifecycleTest, ARebuildThatGrowsAMenuCopiesTheNewEntitiesAndKeepsTheNextMenuWhole) {
  cacheMenu("grows.json", 3);
  cacheMenu("after.json", 2);
  World& story = engine.storyWorld();
  const uint64_t start = story.highWater();
  engine.showMenus({bm::hashId("grows.json"), bm::hashId("after.json")});
  ASSERT_EQ(engine.menuRangeEnd(), start + 5);
  World* grows = engine.menuCache().at(bm::hashId("grows.json")).get();
  constexpr uint64_t kAddedMask = kCmpTransform | kCmpLabel;
  // The first menu's choice block comes back one entity longer.
  engine.afterChoiceRebuild = [grows](World& target) {
    if (&target != grows || target.highWater() > 4) return;
    const uint64_t added = target.createEntity();
    target.masks[added] = kAddedMask;
    target.parents[added] = 1;
  };
  engine.rebuildWorld();
  engine.afterChoiceRebuild = nullptr;

  ASSERT_EQ(grows->highWater(), 5u);
  EXPECT_EQ(story.masks[start + 3], kAddedMask) << "the added entity is copied after the menu's others";
  EXPECT_EQ(story.parents[start + 3], start);
  EXPECT_TRUE(story.isBorrowed(start + 3));
  // The second menu follows the grown first whole: its base, then its child.
  EXPECT_EQ(story.parents[start + 4], 0u);
  EXPECT_EQ(story.parents[start + 5], start + 4);
  EXPECT_EQ(engine.menuRangeEnd(), start + 6);
  engine.closeMenus();
}

// The engine's own choice owners of the active range: the entities a
// rebuild made from the menu's choices, each drawn and hovered.
std::vector<uint64_t> builtChoiceOwners(const World& world, uint64_t first) {
  std::vector<uint64_t> owners;
  for (uint64_t index = first; index < world.highWater(); ++index) {
    const bool live = (world.states[index] & (kEntityAllocated | kEntityActive)) == (kEntityAllocated | kEntityActive);
    if (live && (world.masks[index] & (kCmpChoice | kCmpText)) == (kCmpChoice | kCmpText)) owners.push_back(index);
  }
  return owners;
}

// A menu's entries are read back from its shown copy and built again after
// every language change: each entry comes back once, however many changes
// there were, in the copy and in the cached menu.
TEST_F(MenuLifecycleTest, EachLanguageChangeRebuildsEveryMenuEntryOnce) {
  std::vector<json> entries;
  for (int id = 0; id < 2; ++id) {
    json entry = entity(kCmpChoice | kCmpChoiceOwner | kCmpTransform, 0);
    entry["m_entity"]["m_id"] = id;
    entry["m_text"] = {{"text", id == 0 ? "Resume" : "Settings"}};
    entry["m_choice"] = {{"m_group", 1}, {"m_flags", 0x8}};
    entries.push_back(entry);
  }
  writeMenu("options.json", {{"entities", entries}});
  engine.loadMenuWorlds({"options.json"});
  const World& menu = *engine.menuCache().at(bm::hashId("options.json"));
  engine.showMenu(bm::hashId("options.json"));
  World& story = engine.storyWorld();
  ASSERT_EQ(builtChoiceOwners(story, engine.firstActiveEntity()).size(), 2u);

  for (int change = 1; change <= 3; ++change) {
    engine.rebuildWorld();  // a new text language marks the world for it
    const std::vector<uint64_t> shown = builtChoiceOwners(story, engine.firstActiveEntity());
    ASSERT_EQ(shown.size(), 2u) << "after change " << change;
    EXPECT_NE(story.ids[shown[0]], story.ids[shown[1]]) << "after change " << change;
    EXPECT_EQ(builtChoiceOwners(menu, 1).size(), 2u) << "the cached menu after change " << change;
  }
  engine.closeMenus();
}

// A menu whose last slot is free (its last entity went in a rebuild) lends
// that slot to the next menu's copy. Closing the show takes every one of its
// menus off the list all the same: one left there would have its choices
// rebuilt, at the next language change, from whatever lies where its copy was.
TEST_F(MenuLifecycleTest, ClosingAShowTakesAllItsMenusOffEvenWhenTheirCopiesShareASlot) {
  cacheMenu("base.json", 2);
  cacheMenu("holed.json", 4);
  cacheMenu("after.json", 3);
  World& holed = *engine.menuCache().at(bm::hashId("holed.json"));
  holed.states[holed.highWater() - 1] = 0;  // its last slot freed, the menu's count unchanged
  engine.showMenu(bm::hashId("base.json"));
  engine.showMenus({bm::hashId("holed.json"), bm::hashId("after.json")});
  ASSERT_EQ(engine.shownMenus().size(), 3u);

  engine.closeMenus();
  ASSERT_EQ(engine.shownMenus().size(), 1u) << "a menu of the closed show is still listed";
  EXPECT_EQ(engine.shownMenus().front(), engine.menuCache().at(bm::hashId("base.json")).get());
}

TEST(LanguagePages, FileListsByCurrentMenuAndPage) {
  struct Case {
    const char* current;
    int32_t page;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"v2_lang_text_0.json", 1, {"v2_lang_text_1.json", "v2_lang_cancel.json", "v2_arrow_prev.json"}},
      {"v2_lang_text_1.json", 0, {"v2_lang_text_0.json", "v2_lang_cancel.json", "v2_arrow_next.json"}},
      {"v2_lang_audio_0.json", 0, {"v2_lang_audio_0.json", "v2_lang_cancel.json"}},
      {"menu.json", 2, {"2.json", "v2_lang_cancel.json"}},
  };
  for (const Case& c : cases) EXPECT_EQ(languagePageFiles(c.current, c.page), c.files) << c.current;
  EXPECT_EQ(languageMenuPage("v2_lang_text_1.json"), 1);
  EXPECT_EQ(languageMenuPage("v2_lang_audio_0.json"), 0);
  EXPECT_EQ(languageMenuPage("main_menu.json"), -1);
}

TEST_F(MenuLifecycleTest, PagingUnderThePauseMenuSwitchesPagesAndElsewhereTellsTheScript) {
  cacheMenu("v2_lang_text_0.json", 2);
  cacheMenu("v2_lang_text_1.json", 2);
  cacheMenu("v2_lang_cancel.json", 2);
  cacheMenu("v2_arrow_prev.json", 2);
  cacheMenu("v2_arrow_next.json", 2);
  engine.showMenu(bm::hashId("v2_lang_text_0.json"));
  EXPECT_EQ(engine.currentMenuName(), "v2_lang_text_0.json");

  engine.nextLanguagePage();
  EXPECT_EQ(scripts->getSelectedChoice(), kNextLanguagePageChoice);
  engine.previousLanguagePage();
  EXPECT_EQ(scripts->getSelectedChoice(), kPreviousLanguagePageChoice);
  EXPECT_EQ(engine.currentMenuName(), "v2_lang_text_0.json") << "no menu change outside the pause menu";

  engine.setFlags(kEnginePauseMenuOpen);
  engine.nextLanguagePage();
  EXPECT_EQ(engine.currentMenuName(), "v2_lang_text_1.json");
  EXPECT_EQ(engine.languagePage(), 1);
  EXPECT_EQ(engine.shownMenus().size(), 3u);
  engine.previousLanguagePage();
  EXPECT_EQ(engine.currentMenuName(), "v2_lang_text_0.json");
  EXPECT_EQ(engine.languagePage(), 0);
  engine.closeMenus();
  engine.clearFlags(kEnginePauseMenuOpen);
}

TEST_F(MenuLifecycleTest, NodeChecks) {
  engine.currentNode = "node_88f390_b5f42b_ae2947";
  EXPECT_TRUE(engine.isOnSettingsNode());
  EXPECT_TRUE(engine.isCurrentNodeMenuNode());
  engine.currentNode = "node_story";
  EXPECT_FALSE(engine.isOnSettingsNode());
  EXPECT_FALSE(engine.isCurrentNodeMenuNode());
  EXPECT_TRUE(engine.isCodaNode(bm::hashId("node_a24c3e")));
  EXPECT_FALSE(engine.hasSavedGame());
}

TEST_F(MenuLifecycleTest, RefreshOutsideThePauseMenuJumpsToTheSettingsNode) {
  engine.refreshOpenMenu();
  EXPECT_EQ(engine.pendingGotoNode(), "node_88f390_b5f42b_ae2947");
}

}  // namespace
}  // namespace fv::testing
