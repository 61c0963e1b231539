// GPU buffers that menu copies build for themselves (label draw constants,
// the loading icon's constants) are given back when the copies go, however
// they go: a node change, a menu close.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "engine/component_mask.h"
#include "engine/menu_lifecycle.h"
#include "framework/app_config.h"
#include "menu_test_support.h"

namespace fv::testing {
namespace {

using nlohmann::json;

class MenuGpuBuffersTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    m_config = bm::createManagerInstance<bm::AppConfig>();
    setShownValue("first");
    // Each menu: a panel with two labels under it, which show a value of the
    // configuration; the labels have no buffers of their own in the cached
    // menu, so a copy that lays its text out builds one.
    for (const char* name : {"main.json", "v2_pause_base.json", "v2_pause_options.json"}) cacheLabelMenu(name);
    json icon = entity(kCmpTransform | kCmpLoadingIcon, 0);
    writeMenu(kLoadingMenu, {{"entities", {entity(kCmpTransform, 0), icon}}});
    engine.loadMenuWorlds({kLoadingMenu});
  }

  void TearDown() override {
    MenuTest::TearDown();
    bm::destroyManagerInstance<bm::AppConfig>();
  }

  void cacheLabelMenu(const char* name) {
    json label = entity(kCmpTransform | kCmpText | kCmpLabel, 1);
    label["m_text"] = {{"variable", "shown_value"}};
    writeMenu(name, {{"entities", {entity(kCmpTransform, 0), label, label}}});
    engine.loadMenuWorlds({name});
  }
  // The value the labels show; a new one makes the next copies lay their text out again.
  void setShownValue(const std::string& value) { m_config->document()["variables"]["shown_value"] = value; }

  size_t liveBuffers() { return device().liveCount(bm::gfx::ObjectKind::Buffer); }

  void enterNode(const char* name, std::vector<uint32_t> menus) {
    engine.currentNode = name;
    NodeDesc node;
    node.nodeName = name;
    node.menuFiles = std::move(menus);
    engine.deactivateNode();
    engine.enterNode(node);
  }

  // Main menu, a story node, the pause menu over it, back to the story;
  // each cycle the menus show a new value.
  void menuStoryPauseCycle() {
    setShownValue("cycle " + std::to_string(++m_cycle));
    enterNode("node_main_menu", {bm::hashId("main.json")});
    EXPECT_EQ(engine.shownMenus().size(), 1u);
    enterNode("node_story", {});
    engine.setPauseMenu(true);
    EXPECT_EQ(engine.shownMenus().size(), 2u) << "the pause menu's base and options";
    engine.setPauseMenu(false);
    EXPECT_TRUE(engine.shownMenus().empty());
  }

  bm::AppConfig* m_config = nullptr;
  int m_cycle = 0;
};

TEST_F(MenuGpuBuffersTest, RepeatedMenuStoryPauseCyclesHoldNoMoreBuffersThanOne) {
  menuStoryPauseCycle();
  const size_t afterOne = liveBuffers();
  for (int cycle = 0; cycle < 9; ++cycle) menuStoryPauseCycle();
  EXPECT_EQ(liveBuffers(), afterOne);
  EXPECT_EQ(device().unknownDestroyCount(), 0u) << "no buffer of a cached menu is destroyed through a copy";
}

TEST_F(MenuGpuBuffersTest, LeavingAMenuNodeGivesBackTheLabelBuffersItsCopiesBuilt) {
  enterNode("node_story", {});
  const size_t storyOnly = liveBuffers();
  enterNode("node_main_menu", {bm::hashId("main.json")});
  EXPECT_GT(liveBuffers(), storyOnly) << "the label copies build draw constants of their own";
  enterNode("node_story", {});
  EXPECT_EQ(liveBuffers(), storyOnly);
  EXPECT_EQ(device().unknownDestroyCount(), 0u);
}

TEST_F(MenuGpuBuffersTest, EachLoadingMenuShowGivesItsIconBufferBackOnClose) {
  engine.showLoadingMenu(true);
  engine.showLoadingMenu(false);
  const size_t afterOne = liveBuffers();
  for (int show = 0; show < 5; ++show) {
    engine.showLoadingMenu(true);
    engine.showLoadingMenu(false);
  }
  EXPECT_EQ(liveBuffers(), afterOne);
  // The cached icon's own buffer (if any) is never the copy's to destroy.
  EXPECT_EQ(device().unknownDestroyCount(), 0u);
}

TEST_F(MenuGpuBuffersTest, SettingUpTheLoadingIconTwiceKeepsOneBufferOnTheCopy) {
  engine.showLoadingMenu(true);
  const size_t shown = liveBuffers();
  ASSERT_GE(engine.setupLoadingIcon(), 0);
  EXPECT_EQ(liveBuffers(), shown) << "the copy's own earlier buffer is replaced, not kept";
  engine.showLoadingMenu(false);
  EXPECT_EQ(device().unknownDestroyCount(), 0u);
}

}  // namespace
}  // namespace fv::testing
