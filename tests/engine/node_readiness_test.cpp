#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/node_entry.h"
#include "framework/clip_resource.h"
#include "framework/event_manager.h"
#include "framework/resource.h"
#include "mechanics/depth_mechanic.h"
#include "story/node_desc.h"
#include "overlay_test_support.h"

namespace fv::testing {
namespace {

constexpr uint64_t kTextMask = kCmpText | kCmpTransform;

// A clip resource outside any cache whose state the test sets.
struct PendingClip : bm::TypedResource<Clip_t*> {
  bool create() override { return true; }
  void poll() override {}
};

// A depth-map texture resource likewise.
struct PendingTexture : bm::TypedResource<bm::gfx::Texture_t*> {
  bool create() override { return true; }
  void poll() override {}
};

nlohmann::json placed(nlohmann::json entity, float x, float y, float scale) {
  entity["m_transform"] = {{"m_pos", {{"x", x}, {"y", y}, {"z", 0}}},
                           {"m_scale", {{"x", scale}, {"y", scale}, {"z", 1}}}};
  return entity;
}

nlohmann::json withText(nlohmann::json entity, nlohmann::json text) {
  entity["m_text"] = std::move(text);
  return entity;
}

class NodeReadinessTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    // The loading menu: a container, the animated icon, the progress label, the
    // status label, the connection toggle and a choice to go on with.
    cacheMenu("odr_menu.json",
              nlohmann::json::array({
                  entity(kCmpTransform, 0),
                  placed(entity(kCmpLoadingIcon | kCmpTransform, 1), 600.0f, 300.0f, 20.0f),
                  withText(entity(kTextMask | kCmpProgressLabel, 1), {{"text", "0%"}}),
                  withText(entity(kTextMask, 1), {{"text", "?"}, {"idstring", "need-to-download-content"}}),
                  withText(entity(kTextMask, 1), {{"text", "?"}, {"variable", "internet-connection"}}),
                  entity(kCmpChoiceOwner | kCmpTransform, 1),
              }));
    cacheMenu("needs_restart_menu.json",
              nlohmann::json::array({entity(kCmpTransform, 0),
                                     placed(withText(entity(kTextMask | kCmpLabel, 1), {{"text", "restart"}}), 10.0f, 20.0f, 1.0f)}));
    clip.name = "e01/s001_0001.mp4";
    clip.refCount = 1;
    const uint64_t index = storyEntity(kCmpClip | kCmpLayer | kCmpTransform);
    ++clip.refCount;
    engine.storyWorld().clips[index] = bm::ResourceRef<Clip_t*>(&clip);
  }

  // One update of readiness; the first after a jump says so.
  void frame(float dt = kFrameStep) {
    engine.updateNodeReadiness(dt, m_frames == 0);
    ++m_frames;
  }
  // Entities of the story world with all of the mask's bits.
  std::vector<uint64_t> withMask(uint64_t mask) {
    std::vector<uint64_t> found;
    World& world = engine.storyWorld();
    for (uint64_t index = 0; index < world.highWater(); ++index) {
      if (world.isAllocated(index) && (world.masks[index] & mask) == mask) found.push_back(index);
    }
    return found;
  }
  uint64_t only(uint64_t mask) {
    const std::vector<uint64_t> found = withMask(mask);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? 0 : found.front();
  }

  PendingClip clip;
  PendingClip laterClip;  // a later node's own
  int m_frames = 0;
};

TEST_F(NodeReadinessTest, WithTheOnDemandOptionTheLoadingMenuReplacesTheOverlayAfterSixtyFramesAndGoesOnceReady) {
  engine.setFlags(kEngineOnDemandContent);
  for (int i = 0; i < 60; ++i) frame();
  EXPECT_TRUE(engine.hasFlags(kEngineMenuOverlay)) << "60 waited frames: still the overlay";
  EXPECT_FALSE(engine.hasFlags(kEngineLoadingMenuShown));
  EXPECT_FALSE(engine.hasFlags(kEngineNodeReady));
  EXPECT_TRUE(withMask(kCmpLoadingIcon).empty());

  frame();
  EXPECT_TRUE(engine.hasFlags(kEngineLoadingMenuShown | kEnginePaused));
  EXPECT_FALSE(engine.hasFlags(kEngineMenuOverlay));
  const uint64_t icon = only(kCmpLoadingIcon);
  EXPECT_GE(icon, engine.firstActiveEntity()) << "the menu can be touched";
  EXPECT_NE(engine.storyWorld().masks[icon] & kCmpAnimatedTexture, 0u) << "the icon turns";

  for (int i = 0; i < 30; ++i) frame();
  EXPECT_EQ(withMask(kCmpLoadingIcon).size(), 1u) << "shown once";

  // The viewer picks the menu's continue; the story goes on once the clip is there.
  engine.setFlags(kEngineContinueFromLoading);
  frame();
  EXPECT_TRUE(engine.hasFlags(kEngineLoadingMenuShown)) << "not before the clip is ready";
  clip.setFlags(bm::kResourceReady);
  frame();
  EXPECT_TRUE(engine.hasFlags(kEngineNodeReady));
  EXPECT_FALSE(engine.hasFlags(kEngineLoadingMenuShown));
  EXPECT_FALSE(engine.hasFlags(kEngineContinueFromLoading));
  EXPECT_FALSE(engine.hasFlags(kEngineMenuOverlay));
  EXPECT_FALSE(engine.hasFlags(kEnginePaused));
  EXPECT_TRUE(withMask(kCmpLoadingIcon).empty());
  EXPECT_EQ(engine.firstActiveEntity(), 0u);
  EXPECT_EQ(engine.nodeReadiness().waitedFrames, 0);
}

TEST_F(NodeReadinessTest, WithoutTheOptionANodeThatNeverGetsReadyKeepsTheOverlay) {
  for (int i = 0; i < 300; ++i) frame();
  EXPECT_TRUE(engine.hasFlags(kEngineMenuOverlay));
  EXPECT_FALSE(engine.hasFlags(kEngineLoadingMenuShown));
  EXPECT_TRUE(withMask(kCmpLoadingIcon).empty());

  clip.setFlags(bm::kResourceReady);
  frame();
  EXPECT_TRUE(engine.hasFlags(kEngineNodeReady));
  EXPECT_FALSE(engine.hasFlags(kEngineMenuOverlay));
}

TEST_F(NodeReadinessTest, TheLoadingMenuIsRefusedOnMenuNodes) {
  engine.setFlags(kEngineOnDemandContent);
  engine.currentNode = "node_88f390_b5f42b";
  for (int i = 0; i < 100; ++i) frame();
  EXPECT_FALSE(engine.hasFlags(kEngineLoadingMenuShown));
  EXPECT_TRUE(withMask(kCmpLoadingIcon).empty());
}

TEST_F(NodeReadinessTest, AClipThatKeepsFailingShowsTheRestartMenuOnceAndNoLoadingMenuOverIt) {
  engine.setFlags(kEngineOnDemandContent);
  clip.setFlags(bm::kResourceFailed);
  // Seconds-long frames: the fifth count comes 44 s after the first failing
  // frame, and the frame after it marks the error.
  for (int i = 0; i < 45; ++i) frame(1.0f);
  EXPECT_TRUE(withMask(kTextMask).empty()) << "still retrying";
  frame(1.0f);
  const std::vector<uint64_t> restart = withMask(kTextMask);
  ASSERT_EQ(restart.size(), 1u) << "the error menu's text";
  World& world = engine.storyWorld();
  EXPECT_NE(world.masks[restart[0]] & kCmpLabel, 0u) << "the restart menu's own";
  EXPECT_FLOAT_EQ(world.positions[restart[0]].x, 640.0f) << "centred";
  EXPECT_FLOAT_EQ(world.positions[restart[0]].y, 360.0f);
  EXPECT_TRUE(engine.hasFlags(kEnginePaused));

  for (int i = 0; i < 60; ++i) frame(1.0f);
  EXPECT_EQ(withMask(kTextMask).size(), 1u) << "shown once a run";
  EXPECT_FALSE(engine.hasFlags(kEngineLoadingMenuShown)) << "the loading menu stays away while the error lasts";
  EXPECT_FALSE(engine.hasFlags(kEngineNodeReady));
}

TEST_F(NodeReadinessTest, WithoutTheOptionAClipThatKeepsFailingLetsTheNodePlayOnOnceItsRetriesRunOut) {
  clip.setFlags(bm::kResourceFailed);
  // The same schedule as with the option: the error comes in the 46th frame.
  for (int i = 0; i < 45; ++i) frame(1.0f);
  EXPECT_TRUE(engine.hasFlags(kEngineMenuOverlay)) << "still retrying";
  EXPECT_FALSE(engine.hasFlags(kEngineNodeReady));
  frame(1.0f);
  EXPECT_TRUE(engine.hasFlags(kEngineNodeReady)) << "the node plays on without the clip";
  EXPECT_FALSE(engine.hasFlags(kEngineMenuOverlay));
  EXPECT_FALSE(engine.hasFlags(kEnginePaused));
  EXPECT_TRUE(withMask(kTextMask).empty()) << "no menu without the option";

  // Given up for this node: no new wait, however long the node lasts.
  for (int i = 0; i < 120; ++i) frame(1.0f);
  EXPECT_TRUE(engine.hasFlags(kEngineNodeReady));
  EXPECT_FALSE(engine.hasFlags(kEngineMenuOverlay));
  EXPECT_EQ(engine.nodeReadiness().retries.count(), 0);

  // The next node's clips get their own retries.
  engine.updateNodeReadiness(1.0f, true);
  EXPECT_FALSE(engine.hasFlags(kEngineNodeReady)) << "a jump waits for a failing clip again";
  EXPECT_TRUE(engine.hasFlags(kEngineMenuOverlay));
}

// The story moves on to its next node by entering it, with no jump: the
// clips that node plays are retried and waited for as the first node's were,
// however the first node's clip ended.
TEST_F(NodeReadinessTest, WithoutTheOptionTheNextNodeEnteredGetsItsOwnRetries) {
  clip.setFlags(bm::kResourceFailed);
  for (int i = 0; i < 46; ++i) frame(1.0f);
  ASSERT_TRUE(engine.hasFlags(kEngineNodeReady)) << "the first node gave up on its clip";

  NodeDesc next;
  next.nodeName = "node_after_the_failing_clip";
  engine.enterNode(next);
  laterClip.name = "e01/s001_0002.mp4";
  laterClip.refCount = 1;
  laterClip.setFlags(bm::kResourceFailed);
  const uint64_t index = storyEntity(kCmpClip | kCmpLayer | kCmpTransform);
  ++laterClip.refCount;
  engine.storyWorld().clips[index] = bm::ResourceRef<Clip_t*>(&laterClip);
  for (int i = 0; i < 30; ++i) frame(1.0f);
  EXPECT_FALSE(engine.hasFlags(kEngineNodeReady)) << "the next node waits for its failing clip";
  EXPECT_TRUE(engine.hasFlags(kEngineMenuOverlay));
  EXPECT_GT(engine.nodeReadiness().retries.count(), 0) << "and counts its retries";
  int frames = 30;
  while (!engine.hasFlags(kEngineNodeReady) && frames < 120) {
    frame(1.0f);
    ++frames;
  }
  EXPECT_TRUE(engine.hasFlags(kEngineNodeReady)) << "once its own retries ran out";
  EXPECT_GT(frames, 46) << "a whole schedule of its own";
}

TEST_F(NodeReadinessTest, LoadingLabelsTellTheProgressBesideTheIconAndWaitBeforeShowingTheRest) {
  engine.setFlags(kEngineOnDemandContent);
  for (int i = 0; i < 62; ++i) frame();
  ASSERT_TRUE(engine.hasFlags(kEngineLoadingMenuShown));
  World& world = engine.storyWorld();
  const uint64_t progress = only(kCmpProgressLabel);
  const uint64_t icon = only(kCmpLoadingIcon);
  const uint64_t choice = only(kCmpChoiceOwner);
  uint64_t status = 0, toggle = 0;
  for (uint64_t index : withMask(kTextMask)) {
    if (world.textIds[index] == bm::hashId("need-to-download-content")) status = index;
    if (std::string(world.textKeys[index].text.data()) == "internet-connection") toggle = index;
  }
  ASSERT_NE(status, 0u);
  ASSERT_NE(toggle, 0u);

  struct Case {
    float progress;
    const char* text;
  };
  const Case cases[] = {{0.005f, "1%"}, {0.42f, "42%"}, {0.999f, "99%"}};
  for (const Case& c : cases) {
    engine.updateLoadingLabels(c.progress, 1.0f);
    EXPECT_EQ(world.texts[progress]->text, c.text) << c.progress;
  }
  EXPECT_FLOAT_EQ(world.scales[progress].x, 0.7f);
  const bm::Vec3 iconAt = world.positions[icon];
  const bm::Vec3 iconScale = world.scales[icon];
  EXPECT_FLOAT_EQ(world.positions[progress].x, iconAt.x + 0.2f * iconScale.x) << "beside the icon";
  EXPECT_FLOAT_EQ(world.positions[progress].y, iconAt.y + 1.6f * iconScale.y);
  // Connected (always, here): the toggle says on and the status asks for the content.
  EXPECT_EQ(world.textIds[toggle], bm::hashId("on-capitalised"));
  EXPECT_EQ(world.textIds[status], bm::hashId("need-to-download-content"));

  // A second into the wait, with most of the content missing: only the
  // progress and the icon show, and the choice cannot be picked.
  engine.updateLoadingLabels(0.42f, 1.0f);
  EXPECT_EQ(world.states[progress] & kEntityHidden, 0u);
  EXPECT_EQ(world.states[icon] & kEntityHidden, 0u);
  EXPECT_NE(world.states[status] & kEntityHidden, 0u);
  EXPECT_NE(world.states[choice] & kEntityFrozen, 0u);
  // After three seconds the rest appears.
  engine.updateLoadingLabels(0.42f, 3.5f);
  EXPECT_EQ(world.states[status] & kEntityHidden, 0u);
  EXPECT_EQ(world.states[choice] & kEntityFrozen, 0u);

  // All there: the progress text is left as it is.
  engine.updateLoadingLabels(1.0f, 0.0f);
  EXPECT_EQ(world.texts[progress]->text, "42%");
  EXPECT_EQ(world.states[choice] & kEntityFrozen, 0u);
}

TEST_F(NodeReadinessTest, ADepthNodeWaitsForItsDepthMapToLoad) {
  clip.setFlags(bm::kResourceReady);
  vesk::DepthMechanicDesc desc;
  desc.m_type = vesk::kDepthSourceTexture;
  desc.m_depthMapFile = "data/textures/depth_near.dds";
  engine.attachDepthOfField(desc);
  // The map is on its way, as the cache hands out a texture it still loads.
  PendingTexture map;
  map.refCount = 2;  // the test's and the mechanic's
  auto& mechanic = static_cast<DepthMechanicTexture&>(*engine.storyWorld().depths[only(kCmpDepthOfField)]);
  mechanic.depthMap = bm::ResourceRef<bm::gfx::Texture_t*>(&map);

  frame();
  frame();
  EXPECT_FALSE(engine.hasFlags(kEngineNodeReady)) << "the blur's depth is not there yet";
  EXPECT_TRUE(engine.hasFlags(kEngineMenuOverlay));
  map.setFlags(bm::kResourceReady);
  frame();
  EXPECT_TRUE(engine.hasFlags(kEngineNodeReady));
  EXPECT_FALSE(engine.hasFlags(kEngineMenuOverlay));
  engine.storyWorld().reset();  // before the map goes
}

// A source that can never give a depth image must not hold the node for
// ever: the node plays without the blur.
TEST_F(NodeReadinessTest, ADepthSourceThatCanNeverBeReadyDoesNotHoldTheNode) {
  clip.setFlags(bm::kResourceReady);  // a clip that is not a video: it has no player
  struct Case {
    const char* label;
    int32_t type;
    const char* mapFile;
    bool failedMap;
  };
  const Case cases[] = {
      {"a \"none\" depth map", vesk::kDepthSourceTexture, "none", false},
      {"a depth map whose load failed", vesk::kDepthSourceTexture, "data/textures/broken.dds", true},
      {"a clip source whose clip has no picture", vesk::kDepthSourceClip, "", false},
  };
  for (const Case& c : cases) {
    vesk::DepthMechanicDesc desc;
    desc.m_type = c.type;
    desc.m_depthMapFile = c.mapFile;
    engine.attachDepthOfField(desc);
    const uint64_t depth = only(kCmpDepthOfField);
    PendingTexture map;
    map.refCount = 2;
    if (c.failedMap) {
      map.setFlags(bm::kResourceFailed);
      static_cast<DepthMechanicTexture&>(*engine.storyWorld().depths[depth]).depthMap =
          bm::ResourceRef<bm::gfx::Texture_t*>(&map);
    }
    frame();
    EXPECT_TRUE(engine.hasFlags(kEngineNodeReady)) << c.label;
    engine.storyWorld().destroyEntity(depth);
  }
}

TEST_F(NodeReadinessTest, EnteringTheNextNodeClosesTheLoadingMenuAndLetsTheStoryPlay) {
  engine.showLoadingMenu(true);
  ASSERT_TRUE(engine.hasFlags(kEngineLoadingMenuShown | kEnginePaused));
  ASSERT_GT(engine.firstActiveEntity(), 0u);
  NodeDesc node;
  node.nodeName = "node_after_the_wait";
  engine.enterNode(node);
  EXPECT_FALSE(engine.hasFlags(kEngineLoadingMenuShown));
  EXPECT_FALSE(engine.hasFlags(kEnginePaused));
  EXPECT_EQ(engine.firstActiveEntity(), 0u) << "the story is no longer held under the menu";
  EXPECT_TRUE(withMask(kCmpLoadingIcon).empty()) << "the menu's copies went";
}

// The sound events node entry and readiness post.
struct NodeSoundLog : bm::EventResponder {
  std::vector<std::string> posted;
  void onEvent(bm::EventId, const bm::EventArgs& args) override { posted.emplace_back(args.textAt(0)); }
  long count(const std::string& name) const { return std::count(posted.begin(), posted.end(), name); }
};

// A node entered from the main menu resumes from loading as it is entered,
// and sounds its own event once its clip (and its scene's banks) is ready;
// one left before that never sounds it.
TEST_F(NodeReadinessTest, ANodeAfterTheMainMenuSoundsItsOwnEventOnceReadyAndNotWhenLeftBefore) {
  bm::EventManager* events = bm::createEventManager();
  NodeSoundLog sounds;
  events->subscribe(bm::hashId("wwiseEvent"), &sounds);
  std::filesystem::create_directories(m_folder / "data/maple_script/leaves");
  std::ofstream(m_folder / "data/maple_script/leaves/node_forest.json")
      << R"({"constants": {"m_audioEvent": "Forest"}})";
  NodeDesc forest;
  forest.nodeName = "node_forest";

  lastSoundState() = "MainMenu";
  engine.enterNode(forest);
  EXPECT_EQ(sounds.posted, (std::vector<std::string> {"LoadingMenu", "ResumeFromLoading"}));
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(sounds.count("Forest"), 0) << "sounded before its clip was ready";
  clip.setFlags(bm::kResourceReady);
  for (int i = 0; i < 5; ++i) frame();
  ASSERT_TRUE(engine.hasFlags(kEngineNodeReady));
  EXPECT_EQ(sounds.count("Forest"), 1);

  // Entered again from the main menu, and left for another node before its
  // clip was ready.
  sounds.posted.clear();
  clip.clearFlags(bm::kResourceReady);
  lastSoundState() = "MainMenu";
  engine.deactivateNode();
  engine.enterNode(forest);
  frame();
  ASSERT_FALSE(engine.hasFlags(kEngineNodeReady));
  engine.setFlags(kEngineJumpPending);
  EXPECT_TRUE(engine.processPendingRequests());
  clip.setFlags(bm::kResourceReady);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_TRUE(engine.hasFlags(kEngineNodeReady));
  EXPECT_EQ(sounds.count("Forest"), 0) << "a node left before it was ready sounded";
  lastSoundState().clear();
  bm::destroyEventManager();
}

}  // namespace
}  // namespace fv::testing
