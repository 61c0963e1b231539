#include "engine/node_entry.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/frame_weave.h"
#include "engine/zoom_component.h"
#include "framework/event_manager.h"
#include "platform/paths.h"
#include "support/temp_folder.h"

namespace fv {
namespace {

TEST(NodeSoundState, LastSoundStateTable) {
  struct Case {
    const char* last;
    const char* audioEvent;
    std::vector<std::string> posted;
    bool loops;
    const char* after;
  };
  const Case cases[] = {
      {"MainMenu", "", {"LoadingMenu", "ResumeFromLoading"}, true, "ResumeFromLoading"},
      {"MainMenu", "OptionsMenu", {"OptionsMenu"}, false, "OptionsMenu"},
      {"MainMenu", "PauseMenu", {"PauseMenu"}, false, "PauseMenu"},
      {"MainMenu", "Forest", {"LoadingMenu", "ResumeFromLoading"}, true, "ResumeFromLoading"},
      {"ResumeFromLoading", "", {}, false, "ResumeFromLoading"},
      {"OptionsMenu", "Forest", {"Forest"}, false, "Forest"},
      {"OptionsMenu", "", {}, false, "OptionsMenu"},
      {"", "MainMenu", {"MainMenu"}, false, "MainMenu"},
  };
  for (const Case& c : cases) {
    std::string last = c.last;
    const SoundStateStep step = nextSoundState(last, c.audioEvent);
    EXPECT_EQ(step.posted, c.posted) << c.last << " + " << c.audioEvent;
    EXPECT_EQ(step.startGlobalLoops, c.loops) << c.last << " + " << c.audioEvent;
    EXPECT_EQ(last, c.after) << c.last << " + " << c.audioEvent;
  }
}

TEST(NodeEntry, ForegroundScrubStartTable) {
  struct Case {
    const char* label;
    float startYaw;
    float yawMin;
    float yawMax;
    float expected;
  };
  // The foreground range runs from frame 10 to frame 60.
  const Case cases[] = {
      {"120 in 100..200 is 0.2 of the way", 120.0f, 100.0f, 200.0f, 20.0f},
      {"the middle", 150.0f, 100.0f, 200.0f, 35.0f},
      {"before the range goes below the first end", 50.0f, 100.0f, 200.0f, -15.0f},
      {"negative yaws", -45.0f, -90.0f, 0.0f, 35.0f},
      {"an empty yaw range takes the first end", 120.0f, 100.0f, 100.0f, 10.0f},
  };
  for (const Case& c : cases) {
    PanningMechanicDesc panning;
    panning.m_startYaw = c.startYaw;
    panning.m_extents.m_yawMin = c.yawMin;
    panning.m_extents.m_yawMax = c.yawMax;
    panning.m_fgScrubRange = {10.0f, 60.0f};
    EXPECT_NEAR(foregroundScrubStart(panning), c.expected, 1e-4f) << c.label;
  }
}

// An engine over a 1280 x 720 video with a story world, whose node data
// folder is a temporary folder.
class NodeEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_oldData = bm::getDataFolder();
    bm::setDataFolder(m_folder.path());
    std::filesystem::create_directories(m_folder / "data/maple_script/leaves");
    engine.storyWorld().init(64);
    engine.setVideoSizeForTests(1280.0f, 720.0f);
    lastSoundState().clear();
  }
  void TearDown() override { bm::setDataFolder(m_oldData); }

  void writeLeaf(const std::string& name, const std::string& text) {
    std::ofstream(m_folder / ("data/maple_script/leaves/" + name)) << text;
  }

  NodeDesc nodeNamed(const std::string& name) {
    NodeDesc node;
    node.nodeName = name;
    return node;
  }

  bm::test::TempFolder m_folder;
  std::string m_oldData;
  FrameWeave engine;
};

TEST_F(NodeEntryTest, NoNodeFileEmptyFileAndMalformedFileAllCompleteTheEntry) {
  struct Case {
    const char* label;
    const char* contents;  // null: no file
    const char* expectedAudio;
  };
  const Case cases[] = {
      {"no file", nullptr, ""},
      {"empty file", "", ""},
      {"malformed file", "{\"constants\": {\"m_audioEvent\": \"X\"", ""},
      {"valid file", R"({"constants": {"m_audioEvent": "Forest"}})", "Forest"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "node_case_" + std::to_string(n++);
    if (c.contents != nullptr) writeLeaf(name + ".json", c.contents);
    engine.deactivateNode();
    EXPECT_FALSE(engine.hasFlags(kEngineNodeRunning)) << c.label;
    NodeDesc node = nodeNamed(name);
    // The entry reads the leaves folder under the data folder.
    engine.enterNode(node);
    EXPECT_TRUE(engine.hasFlags(kEngineNodeRunning)) << c.label;
    EXPECT_EQ(engine.storyWorld().nodeConstants.m_audioEvent, c.expectedAudio) << c.label;
  }
}

TEST_F(NodeEntryTest, ZoomCarriesOverAcrossNodesOnTheSameLayer) {
  ClipDesc clip;
  clip.name = "still.dds";
  clip.flags = kClipStillImage;
  clip.layer = 2;
  clip.cameraFlags = kZoomShake;
  clip.shakeMovementStrength = 3.0f;
  NodeDesc first = nodeNamed("node_a");
  first.clips.push_back(clip);
  engine.enterNode(first);

  World& world = engine.storyWorld();
  auto findLayer = [&world](uint32_t layer) -> uint64_t {
    for (uint64_t i = 0; i < world.highWater(); ++i) {
      if ((world.states[i] & kEntityActive) != 0 && (world.masks[i] & kCmpFullscreenTexture) != 0 &&
          world.layers[i] == layer)
        return i;
    }
    return 0;
  };
  const uint64_t before = findLayer(2);
  ASSERT_NE(before, 0u);
  ZoomComponent* camera = world.zooms[before].get();
  camera->zoom.snapTo(0.4f);
  camera->panBase = {12.0f, 34.0f};

  clip.shakeMovementStrength = 9.0f;
  NodeDesc second = nodeNamed("node_b");
  second.clips.push_back(clip);
  engine.deactivateNode();
  engine.enterNode(second);

  const uint64_t after = findLayer(2);
  ASSERT_NE(after, 0u);
  EXPECT_EQ(world.zooms[after].get(), camera);  // the same camera object
  EXPECT_FLOAT_EQ(camera->zoom.current, 0.4f);
  EXPECT_FLOAT_EQ(camera->panBase.x, 12.0f);
  EXPECT_FLOAT_EQ(camera->settings.shakeMovementStrength, 9.0f);  // the new clip's settings
  // One picture on the layer; the holder is gone.
  int pictures = 0;
  for (uint64_t i = 0; i < world.highWater(); ++i) {
    if ((world.states[i] & kEntityAllocated) != 0 && (world.masks[i] & kCmpZoom) != 0) ++pictures;
  }
  EXPECT_EQ(pictures, 1);
}

TEST_F(NodeEntryTest, ANodeWithMenusFollowedByAStoryNodeGivesTheMenuIndexesBack) {
  auto menu = std::make_unique<World>();
  menu->init(8);
  for (int i = 0; i < 3; ++i) {
    const uint64_t index = menu->createEntity();
    menu->masks[index] = kCmpTransform;
    menu->parents[index] = i == 0 ? 0 : 1;
  }
  menu->nodeConstants.m_audioEvent = "MainMenu";
  engine.menuCache()[77] = std::move(menu);

  World& story = engine.storyWorld();
  const uint64_t freeBefore = story.freeListSize();
  NodeDesc menuNode = nodeNamed("node_menu");
  menuNode.menuFiles = {77};
  engine.enterNode(menuNode);
  EXPECT_TRUE(engine.hasFlags(kEngineStoryHeldUnderMenus));
  ASSERT_EQ(engine.shownMenus().size(), 1u);
  const uint64_t start = engine.menuRangeStart();
  EXPECT_EQ(engine.menuRangeEnd(), start + 3);
  EXPECT_EQ(story.parents[start + 1], start);  // menu parent 1 becomes the first copy
  EXPECT_EQ(story.parents[start], 0u);
  EXPECT_EQ(story.freeListSize(), freeBefore - 3);
  // A new entity never lands on the copies.
  const uint64_t fresh = story.createEntity();
  EXPECT_TRUE(fresh < start || fresh >= start + 3);
  story.destroyEntity(fresh);
  EXPECT_EQ(lastSoundState(), "MainMenu");

  engine.deactivateNode();
  NodeDesc storyNode = nodeNamed("node_story");
  engine.enterNode(storyNode);
  EXPECT_FALSE(engine.hasFlags(kEngineStoryHeldUnderMenus));
  EXPECT_TRUE(engine.shownMenus().empty());
  EXPECT_EQ(story.freeListSize(), freeBefore);
  for (uint64_t i = start; i < start + 3; ++i) EXPECT_FALSE(story.isAllocated(i));
  // The cached menu world still has its entities.
  EXPECT_TRUE(engine.menuCache()[77]->isAllocated(1));
  EXPECT_EQ(lastSoundState(), "ResumeFromLoading");
}

}  // namespace
}  // namespace fv
