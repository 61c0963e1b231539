#include <gtest/gtest.h>

#include <memory>

#include "engine/frame_weave.h"
#include "story/node_desc.h"

namespace fv {
namespace {

// A menu world whose entities 1.. have the given parents (index 0 is the root).
std::unique_ptr<World> makeMenu(std::initializer_list<uint64_t> parents) {
  auto menu = std::make_unique<World>();
  menu->init(8);
  for (uint64_t parent : parents) {
    const uint64_t index = menu->createEntity();
    menu->parents[index] = parent;
    menu->layers[index] = static_cast<uint32_t>(100 + index);
  }
  return menu;
}

TEST(WorldRebuild, ShownMenusAreCopiedAfterTheStoryWithTheirParentsRemapped) {
  FrameWeave engine;
  World& story = engine.storyWorld();
  story.init(16);
  for (int i = 0; i < 4; ++i) story.createEntity();  // story entities 1..4

  engine.menuCache()[1] = makeMenu({0, 1, 2, 0});  // entities 1..4
  engine.menuCache()[2] = makeMenu({0, 1});        // entities 1..2
  engine.shownMenus() = {engine.menuCache()[1].get(), engine.menuCache()[2].get()};
  engine.setMenuRange(5, 5);
  engine.setFlags(kEngineWorldDirty | kEngineStoryHeldUnderMenus);
  engine.update(0.0f);

  struct Row {
    uint64_t index;
    uint64_t parent;
    uint32_t layer;  // the menu entity's layer tells which one was copied
  };
  const Row rows[] = {
      {5, 0, 101}, {6, 5, 102}, {7, 6, 103}, {8, 0, 104},  // first menu
      {9, 0, 101}, {10, 9, 102},                           // second menu
  };
  for (const Row& row : rows) {
    EXPECT_TRUE(story.isAllocated(row.index)) << row.index;
    EXPECT_TRUE(story.isBorrowed(row.index)) << row.index;
    EXPECT_EQ(story.parents[row.index], row.parent) << row.index;
    EXPECT_EQ(story.layers[row.index], row.layer) << row.index;
  }
  EXPECT_EQ(story.highWater(), 11u);
  EXPECT_EQ(engine.menuRangeEnd(), 11u);
  EXPECT_FALSE(engine.hasFlags(kEngineWorldDirty));
  engine.releaseMenuCache();
  EXPECT_TRUE(engine.menuCache().empty());
  EXPECT_TRUE(engine.shownMenus().empty());
}

TEST(WorldRebuild, WithoutMenusInactiveEntitiesOfTheActiveRangeGo) {
  FrameWeave engine;
  World& story = engine.storyWorld();
  story.init(16);
  for (int i = 0; i < 6; ++i) story.createEntity();
  story.states[2] = kEntityAllocated;  // inactive, before the active range
  story.states[4] = kEntityAllocated;  // inactive, inside it
  engine.setFirstActiveEntity(3);
  engine.setFlags(kEngineWorldDirty);
  engine.update(0.0f);
  EXPECT_TRUE(story.isAllocated(2));
  EXPECT_FALSE(story.isAllocated(4));
  EXPECT_TRUE(story.isAllocated(3));
  EXPECT_TRUE(story.isAllocated(5));
}

// A rebuild of the story's choices (a new text language) builds again only
// the choices on screen: those a jump or the script hid wait to be swept, and
// built again they would stay on the node the jump enters.
TEST(WorldRebuild, OnlyTheChoicesShownAreBuiltAgain) {
  struct Case {
    const char* name;
    bool hidden;
    size_t owners;
  };
  for (const Case& c : {Case {"shown", false, 2}, Case {"hidden by a jump", true, 0}}) {
    FrameWeave engine;
    World& story = engine.storyWorld();
    story.init(64);
    std::vector<TextChoiceDesc> descs(2);
    for (int32_t i = 0; i < 2; ++i) {
      descs[i].choiceIndex = i;
      descs[i].text = i == 0 ? "Stay" : "Go";
    }
    engine.buildChoiceEntities(story, descs);
    if (c.hidden) engine.hideChoices(story, 0);
    engine.setFlags(kEngineWorldDirty);
    engine.update(0.0f);
    size_t owners = 0;
    for (uint64_t index = 0; index < story.highWater(); ++index) {
      const bool live = (story.states[index] & (kEntityAllocated | kEntityActive)) == (kEntityAllocated | kEntityActive);
      if (live && (story.masks[index] & kCmpChoice) != 0) ++owners;
    }
    EXPECT_EQ(owners, c.owners) << c.name;
  }
}

}  // namespace
}  // namespace fv
