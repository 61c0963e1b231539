#include "engine/node_entry.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/frame_weave.h"
#include "engine/history_overlay.h"
#include "engine/zoom_component.h"
#include "framework/app_config.h"
#include "framework/clip_resource.h"
#include "framework/event_manager.h"
#include "framework/input_state.h"
#include "framework/resource_manager.h"
#include "mechanics/depth_mechanic.h"
#include "mechanics/wiping_mechanic.h"
#include "media/video_player.h"
#include "platform/paths.h"
#include "services/analytics_manager.h"
#include "support/inert_video_player.h"
#include "support/temp_folder.h"
#include "story/hint_entities.h"

namespace fv {
namespace {

TEST(NodeSoundState, LastSoundStateTable) {
  struct Case {
    const char* last;
    const char* audioEvent;
    std::vector<std::string> posted;
    bool loops;
    const char* after;
    const char* whenReady;  // the node's own event, held until it is ready
  };
  const Case cases[] = {
      {"MainMenu", "", {"LoadingMenu", "ResumeFromLoading"}, true, "ResumeFromLoading", ""},
      {"MainMenu", "OptionsMenu", {"OptionsMenu"}, false, "OptionsMenu", ""},
      {"MainMenu", "PauseMenu", {"PauseMenu"}, false, "PauseMenu", ""},
      {"MainMenu", "Forest", {"LoadingMenu", "ResumeFromLoading"}, true, "ResumeFromLoading", "Forest"},
      {"ResumeFromLoading", "", {}, false, "ResumeFromLoading", ""},
      {"ResumeFromLoading", "Forest", {"Forest"}, false, "Forest", ""},
      {"OptionsMenu", "Forest", {"Forest"}, false, "Forest", ""},
      {"OptionsMenu", "", {}, false, "OptionsMenu", ""},
      {"", "MainMenu", {"MainMenu"}, false, "MainMenu", ""},
  };
  for (const Case& c : cases) {
    std::string last = c.last;
    const SoundStateStep step = nextSoundState(last, c.audioEvent);
    EXPECT_EQ(step.posted, c.posted) << c.last << " + " << c.audioEvent;
    EXPECT_EQ(step.startGlobalLoops, c.loops) << c.last << " + " << c.audioEvent;
    EXPECT_EQ(last, c.after) << c.last << " + " << c.audioEvent;
    EXPECT_EQ(step.postedWhenReady, c.whenReady) << c.last << " + " << c.audioEvent;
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

// The engine with the update's jump step at hand.
class JumpingEngine : public FrameWeave {
 public:
  using FrameWeave::processPendingRequests;
};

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
  JumpingEngine engine;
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

namespace fv {
namespace {

TEST_F(NodeEntryTest, CodaToShowIsMarkedOnlyForAClosingNodeWhileCodaChecksAreOn) {
  struct Case {
    const char* label;
    bool checks;
    const char* node;
    bool expected;
  };
  const Case cases[] = {
      {"a closing node with checks on", true, "node_Interaction_S01_35b5b7", true},
      {"a closing node with checks off", false, "node_Interaction_S01_35b5b7", false},
      {"another node with checks on", true, "node_plain", false},
  };
  for (const Case& c : cases) {
    engine.clearFlags(kEngineCodaChecks | kEngineCodaToShow);
    if (c.checks) engine.setFlags(kEngineCodaChecks);
    NodeDesc node = nodeNamed(c.node);
    engine.deactivateNode();
    engine.enterNode(node);
    EXPECT_EQ(engine.hasFlags(kEngineCodaToShow), c.expected) << c.label;
  }
}

TEST(PackedClips, RegistryEntryOfTheClipsPackedFrames) {
  const nlohmann::json registry = nlohmann::json::parse(R"({"packed_videos": {
      "s001_0020_a.mp4": {"packed_file": "data\\videos\\s001\\s001_packed.mp4", "start_frame": 100, "end_frame": 189},
      "huge.mp4": {"start_frame": 1e30, "end_frame": "x"}}})");
  const std::optional<CmpPackedClip> packed = findPackedClip(registry, "data/videos/s001/s001_0020_a.mp4");
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->startFrame, 100);
  EXPECT_EQ(packed->endFrame, 189);
  EXPECT_FALSE(findPackedClip(registry, "data/videos/other.mp4"));
  EXPECT_FALSE(findPackedClip(nlohmann::json(), "s001_0020_a.mp4"));
  // Numbers that do not fit a frame are refused, not converted.
  const std::optional<CmpPackedClip> huge = findPackedClip(registry, "huge.mp4");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->startFrame, 0);
  EXPECT_EQ(huge->endFrame, 0);
}

// The frames the clip resources' players were opened with.
struct OpenedRange {
  int32_t start = -2;
  int32_t end = -2;
  std::string path;
  int players = 0;
};
OpenedRange* g_opened = nullptr;

class RangePlayer : public bm::testing::InertVideoPlayer {
 public:
  bool open(const char* path, uint32_t) override { return g_opened->path = path, true; }
  void setStartFrame(int32_t frame) override { g_opened->start = frame; }
  void setEndFrame(int32_t frame) override { g_opened->end = frame; }
};

// Node entry with a resource cache whose registry packs s001_0020_a.mp4 into
// frames 90 to 179 of s001_packed.mp4, and players that note their frames.
class PackedClipEntryTest : public NodeEntryTest {
 protected:
  void SetUp() override {
    NodeEntryTest::SetUp();
    g_opened = &opened;
    bm::setClipPlayerFactory({[]() -> bm::VideoPlayer* { return ++g_opened->players, new RangePlayer(); },
                              [](bm::VideoPlayer* player) { delete player; }});
    bm::createManagerInstance<bm::AppConfig>();
    resources = bm::createResourceManager();
    resources->registryTable().setDocument(nlohmann::json::parse(R"({"packed_videos": {"s001_0020_a.mp4":
        {"packed_file": "data\\videos\\s001\\s001_packed.mp4", "start_frame": 90, "end_frame": 179}}})"));
  }
  void TearDown() override {
    engine.storyWorld().reset();  // the clips go before their cache
    resources->shutdown();
    bm::destroyResourceManager();
    bm::destroyManagerInstance<bm::AppConfig>();
    bm::setClipPlayerFactory({});
    g_opened = nullptr;
    NodeEntryTest::TearDown();
  }

  static ClipDesc packedClip() {
    ClipDesc clip;
    clip.name = "data/videos/s001/s001_0020_a.mp4";
    clip.layer = 1;
    clip.startFrame = 5;
    return clip;
  }

  uint64_t clipEntity() {
    World& world = engine.storyWorld();
    for (uint64_t i = 0; i < world.highWater(); ++i) {
      if ((world.masks[i] & kCmpClip) != 0) return i;
    }
    return 0;
  }

  OpenedRange opened;
  bm::ResourceManager* resources = nullptr;
};

TEST_F(PackedClipEntryTest, APackedClipOpensThePackedFileOnItsOwnFrames) {
  NodeDesc node = nodeNamed("node_packed");
  node.clips.push_back(packedClip());
  engine.enterNode(node);

  World& world = engine.storyWorld();
  const uint64_t entity = clipEntity();
  ASSERT_NE(entity, 0u);
  EXPECT_NE(world.masks[entity] & kCmpPackedVideo, 0u);
  EXPECT_EQ(world.packedClips[entity].startFrame, 90);
  EXPECT_EQ(world.packedClips[entity].endFrame, 179);
  EXPECT_EQ(opened.path, "data/videos/s001/s001_packed.mp4");
  EXPECT_EQ(opened.start, 95);
  EXPECT_EQ(opened.end, 179);
}

// The script loads a node's clips (and the next nodes' clips) ahead with the
// descriptions it will enter them with; the entity must take that very
// player, which is ready by then, not open the packed file a second time.
TEST_F(PackedClipEntryTest, APackedClipLoadedAheadIsThePlayerItsNodeShows) {
  const ClipDesc clip = packedClip();
  bm::ResourceRef<Clip_t*> ahead = resources->loadClip(clip);
  ASSERT_TRUE(ahead);
  EXPECT_EQ(opened.start, 95);

  NodeDesc node = nodeNamed("node_packed");
  node.clips.push_back(clip);
  engine.enterNode(node);

  const uint64_t entity = clipEntity();
  ASSERT_NE(entity, 0u);
  EXPECT_EQ(engine.storyWorld().clips[entity].get(), ahead.get());
  EXPECT_EQ(opened.players, 1);
  ahead.release();
}

// A texture resource outside any cache.
struct LooseTexture : bm::TypedResource<bm::gfx::Texture_t*> {
  LooseTexture() { refCount = 1; }
  bool create() override { return true; }
  void poll() override {}
  bm::ResourceRef<bm::gfx::Texture_t*> ref() {
    ++refCount;
    return bm::ResourceRef<bm::gfx::Texture_t*>(this);
  }
};

// What a wipe and a depth of field that stay use is stamped at the entry, so
// the sweep of the previous node's resources keeps it.
TEST_F(NodeEntryTest, TheWipeAndTheDepthOfFieldThatStayKeepTheirResourcesAlive) {
  LooseTexture brush, mask, depthMap;
  World& world = engine.storyWorld();
  const uint64_t wipe = world.createEntity();
  world.masks[wipe] = kCmpWiping;
  world.wipings[wipe] = makeOwned<WipingMechanic>();
  world.wipings[wipe]->brush = brush.ref();
  world.wipings[wipe]->mask = mask.ref();
  vesk::DepthMechanicDesc depthDesc;
  depthDesc.m_depthMapFile = "none";  // nothing to load: the test hands the map
  engine.attachDepthOfField(depthDesc);
  uint64_t depth = 0;
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpDepthOfField) != 0) depth = index;
  }
  ASSERT_NE(depth, 0u);
  static_cast<DepthMechanicTexture&>(*world.depths[depth]).depthMap = depthMap.ref();

  bm::endFrameInput();
  bm::endFrameInput();
  const uint64_t frame = bm::getFrameNumber();
  NodeDesc node = nodeNamed("node_still_wiping");
  node.depth = std::make_unique<vesk::DepthMechanicDesc>(depthDesc);
  engine.deactivateNode();
  engine.enterNode(node);
  EXPECT_EQ(brush.lastUse, frame);
  EXPECT_EQ(mask.lastUse, frame);
  EXPECT_EQ(depthMap.lastUse, frame);
  world.reset();  // before the textures go
}

// Node entry leaves a prompt icon to the script: the icon is a choice, and
// the script's clearChoices takes it with the node's other choices.
TEST_F(NodeEntryTest, APromptIconStaysUntilTheScriptClearsTheChoices) {
  World& world = engine.storyWorld();
  auto activePromptIcons = [&world] {
    std::vector<uint64_t> icons;
    for (uint64_t index = 0; index < world.highWater(); ++index) {
      if ((world.states[index] & kEntityActive) != 0 && isPromptIcon(world, index)) icons.push_back(index);
    }
    return icons;
  };
  struct Step {
    const char* node;
    bool clearedBefore;  // the script cleared the choices before the entry
    std::optional<PromptIconKind> prompt;
    size_t icons;  // prompt icons shown after the entry
  };
  const Step steps[] = {
      {"node_with_hand", false, kPromptHandIcon, 1},  // the intro's ">"
      {"node_kept", false, std::nullopt, 1},          // not cleared: it stays
      {"node_without", true, std::nullopt, 0},
      {"node_with_exit", false, kPromptExitIcon, 1},
      {"node_with_hand_again", true, kPromptHandIcon, 1},  // its own, not one beside an old one
  };
  for (const Step& step : steps) {
    if (step.clearedBefore) engine.hideChoices(world, 0);
    NodeDesc node = nodeNamed(step.node);
    node.promptKind = step.prompt;
    engine.deactivateNode();
    engine.enterNode(node);
    const std::vector<uint64_t> icons = activePromptIcons();
    ASSERT_EQ(icons.size(), step.icons) << step.node;
    if (step.prompt == kPromptExitIcon) {
      EXPECT_EQ(world.ids[icons[0]], 1) << step.node;
    }
  }
}

TEST_F(NodeEntryTest, AJumpToAMenuNodeTakesDownWhatTheStoryDrewAndSetUp) {
  struct Case {
    const char* node;
    bool leavesStory;
  };
  const Case cases[] = {
      {"node_next_scene", false},
      {"node_88f390_b5f42b", true},         // the main menu
      {"node_88f390_b5f42b_ae2947", true},  // the settings node
  };
  World& world = engine.storyWorld();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    world.reset();
    world.init(64);
    // The quads made at the start that draw every node's curves and swipes.
    engine.setupHistoryOverlayForTests();
    std::vector<uint64_t> overlayQuads;
    for (uint64_t index = 0; index < world.highWater(); ++index)
      if (isHistoryOverlayQuad(world, index)) overlayQuads.push_back(index);
    ASSERT_EQ(overlayQuads.size(), 3u);
    // A picture, and what a mechanic node leaves when it is left before it
    // tidies up after itself.
    const uint64_t picture = world.createEntity();
    world.masks[picture] = kCmpClip | kCmpLayer | kCmpTransform;
    world.layers[picture] = 2;
    const uint64_t glow = world.createEntity();  // a pan-limit indicator
    world.masks[glow] = kCmpPulsePhaseFromTime | kCmpTransform | kCmpGuiOverlay | kCmpPulse;
    const uint64_t wiper = world.createEntity();
    world.masks[wiper] = kCmpWiping | kCmpLayer;
    world.wipings[wiper] = makeOwned<WipingMechanic>();
    const uint64_t ring = world.createEntity();  // the wipe prompt
    world.masks[ring] = kCmpWipePrompt | kCmpAnimatedTexture | kCmpTransform;
    world.parents[ring] = wiper;
    const uint64_t drag = world.createEntity();
    world.masks[drag] = kCmpDrag;
    const uint64_t handle = world.createEntity();
    world.masks[handle] = kCmpScrubIndicator | kCmpTransform;
    world.parents[handle] = drag;
    const std::vector<uint64_t> storyItems = {glow, wiper, ring, drag, handle};

    // The jump, then the entry of the node the script goes on to (a menu
    // node is entered under the name of the last story node announced).
    engine.requestGotoNode(c.node);
    ASSERT_TRUE(engine.processPendingRequests());
    engine.deactivateNode();
    NodeDesc node = nodeNamed("node_harbour_pan");
    engine.enterNode(node);
    // Pictures are the jump's to hide (here no script asks it to).
    EXPECT_TRUE(world.isAllocated(picture));
    for (uint64_t item : storyItems) EXPECT_EQ(world.isAllocated(item), !c.leavesStory) << "entity " << item;
    // The next game's lamp, rope and swipes are drawn through them again.
    for (uint64_t quad : overlayQuads) {
      EXPECT_TRUE(world.isAllocated(quad)) << "history overlay quad " << quad;
      EXPECT_NE(world.states[quad] & kEntityActive, 0u) << "history overlay quad " << quad;
    }
  }
}

TEST_F(NodeEntryTest, AStoryNodeTellsAnalyticsTheScreenIsTheGame) {
  bm::AnalyticsManagerDesktop* analytics = bm::createAnalyticsManager();
  analytics->setScreen("main_menu.json");
  NodeDesc node = nodeNamed("node_story");
  engine.enterNode(node);
  EXPECT_EQ(analytics->screen(), "game");
  bm::deleteAnalyticsManager();
}

}  // namespace
}  // namespace fv
