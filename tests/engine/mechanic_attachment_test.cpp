/*
 * Checks how the engine hangs its scrubbing, depth, panning, seek and wiping mechanics on entities
 * of the story world, and how it places the scrub cursor and requests haptics. The tests build
 * entities by hand from component bits and layers, call an attach builder, then look the result up
 * by scanning the masks. A mechanic is owned by the world slot of its entity, so comparing raw
 * pointers shows whether it was kept or made anew. The managers are created before a test fills
 * the world, and the world is emptied before they go.
 */
#include "engine/mechanic_attachment.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

#include "engine/clip_layers.h"
#include "engine/frame_weave.h"
#include "engine/mechanic_setup.h"
#include "framework/event_manager.h"
#include "framework/input_state.h"
#include "framework/window.h"
#include "mechanics/depth_mechanic.h"
#include "mechanics/panning_mechanic.h"
#include "mechanics/scrubbing_mechanic.h"
#include "mechanics/seek_mechanic.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_properties.h"
#include "mechanics/timeline_test_support.h"
#include "mechanics/wiping_mechanic.h"

namespace fv {
namespace {

// The engine with its protected builders in reach.
class AttachingEngine : public FrameWeave {
 public:
  using FrameWeave::attachDepthOfField;
  using FrameWeave::attachPanning;
  using FrameWeave::attachScrubbing;
  using FrameWeave::attachSeek;
  using FrameWeave::attachWiping;
  using FrameWeave::placeScrubCursor;
};

class MechanicAttachmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events = bm::createEventManager();
    timelines = bm::createManagerInstance<TimelineManager>();
    ASSERT_TRUE(timelines->init());
    engine.storyWorld().init(64);
    engine.setVideoSizeForTests(1280.0f, 720.0f);
  }
  void TearDown() override {
    // The engine is a fixture member and is destroyed only after TearDown, so its world is emptied
    // here, while the managers its mechanics may use still exist.
    engine.storyWorld().reset();
    timelines->shutdown();
    bm::destroyManagerInstance<TimelineManager>();
    bm::destroyEventManager();
  }

  World& world() { return engine.storyWorld(); }

  // Sets the clip's component bits without putting a clip resource behind them; mask and layer are
  // enough for the attach code to find its target. The returned entity number is also the index
  // into the world's arrays.
  uint64_t addClip(int32_t layer) {
    const uint64_t entity = world().createEntity();
    world().masks[entity] = kCmpClip | kCmpLayer | kCmpTransform;
    world().layers[entity] = static_cast<uint32_t>(layer);
    return entity;
  }

  // Finds entities that carry all the requested bits, whatever else they have, in ascending index
  // order. The active state is not looked at, so a deactivated entity still matches as long as its
  // mask stands.
  std::vector<uint64_t> entitiesWith(uint64_t bits) {
    std::vector<uint64_t> found;
    for (uint64_t index = 0; index < world().highWater(); ++index) {
      if ((world().masks[index] & bits) == bits) found.push_back(index);
    }
    return found;
  }

  // Two keys, from (0, 0) to (1, 1). Having this timeline is what makes a layer a candidate for a
  // scrubber that stands alone, without a scrubbed clip.
  void addClipPosTimeline(int32_t layer) {
    test::addTimeline(*timelines, kTimelineClipPos, layer, {{0.0f, 0.0f}, {1.0f, 1.0f}});
  }

  bm::EventManager* events = nullptr;
  TimelineManager* timelines = nullptr;
  AttachingEngine engine;
};

// Loop mode 3 is what sets this clip apart from a default ClipDesc: the tests expect a mechanic
// for it and none for a plain one.
ClipDesc scrubbedClip(int32_t layer, float scrubStart) {
  ClipDesc clip;
  clip.layer = layer;
  clip.loopMode = 3;
  clip.scrubStartFrame = scrubStart;
  return clip;
}

// The plain clip has an entity on layer 0 and still gets nothing. Layer 2 also has a ClipPos
// timeline, yet no stand-alone scrubber appears beside the two on the clips.
TEST_F(MechanicAttachmentTest, ScrubbedClipsEachGetAMechanicAtTheirScrubStart) {
  addClip(0);
  const uint64_t one = addClip(1);
  const uint64_t two = addClip(2);
  addClipPosTimeline(2);
  ClipDesc plain;
  plain.layer = 0;
  engine.attachScrubbing(vesk::ScrubbingMechanicDesc {}, {plain, scrubbedClip(1, 0.25f), scrubbedClip(2, 0.75f)});

  EXPECT_EQ(entitiesWith(kCmpScrubbing), (std::vector<uint64_t> {one, two}));
  EXPECT_FLOAT_EQ(world().scrubbings[one]->progress, 0.25f);
  EXPECT_FLOAT_EQ(world().scrubbings[two]->progress, 0.75f);
}

// Layers 0 and 2 have the timeline and layer 1 has none, so layer 2 wins. The scrubber gets an
// entity of its own: its mask is exactly layer and scrubbing, without the clip bit, although a
// clip sits on layer 2 as well.
TEST_F(MechanicAttachmentTest, WithoutScrubbedClipsAStandAloneScrubberTakesTheHighestClipPosLayer) {
  addClip(0);
  addClip(1);
  addClip(2);
  addClipPosTimeline(0);
  addClipPosTimeline(2);
  engine.attachScrubbing(vesk::ScrubbingMechanicDesc {}, {});

  const std::vector<uint64_t> scrubbers = entitiesWith(kCmpScrubbing);
  ASSERT_EQ(scrubbers.size(), 1u);
  const uint64_t standAlone = scrubbers[0];
  EXPECT_EQ(world().masks[standAlone], kCmpLayer | kCmpScrubbing);
  EXPECT_EQ(world().layers[standAlone], 2u);
}

// The description asks for layer 4, where no clip entity exists, and no layer has a ClipPos
// timeline to fall back on.
TEST_F(MechanicAttachmentTest, NoScrubTargetAttachesNothing) {
  addClip(0);
  engine.attachScrubbing(vesk::ScrubbingMechanicDesc {}, {scrubbedClip(4, 0.0f)});
  EXPECT_TRUE(entitiesWith(kCmpScrubbing).empty());
}

// The second attach names a layer that has both a clip and a timeline, so it would find a target
// if the scrubber on layer 1 were not there. The equal pointer shows that the old mechanic was not
// made again either.
TEST_F(MechanicAttachmentTest, ASurvivingScrubberBlocksANewAttach) {
  const uint64_t old = addClip(1);
  addClip(2);
  addClipPosTimeline(2);
  engine.attachScrubbing(vesk::ScrubbingMechanicDesc {}, {scrubbedClip(1, 0.5f)});
  ScrubbingMechanic* first = world().scrubbings[old].get();
  ASSERT_NE(first, nullptr);

  engine.attachScrubbing(vesk::ScrubbingMechanicDesc {}, {scrubbedClip(2, 0.1f)});
  EXPECT_EQ(entitiesWith(kCmpScrubbing), std::vector<uint64_t> {old});
  EXPECT_EQ(world().scrubbings[old].get(), first);
}

TEST_F(MechanicAttachmentTest, LayerScrubbingQueries) {
  const uint64_t clip = addClip(1);
  // FLT_MAX stands for "no progress" here, since 0 is a valid progress; a missing speed is simply
  // 0.
  EXPECT_EQ(engine.getLayerScrubbingProgress(1), FLT_MAX);
  EXPECT_EQ(engine.getLayerScrubbingSpeed(1), 0.0f);
  engine.attachScrubbing(vesk::ScrubbingMechanicDesc {}, {scrubbedClip(1, 0.4f)});
  world().scrubbings[clip]->velocity = 0.02f;
  EXPECT_FLOAT_EQ(engine.getLayerScrubbingProgress(1), 0.4f);
  EXPECT_FLOAT_EQ(engine.getLayerScrubbingSpeed(1), 0.02f);
  EXPECT_EQ(engine.getLayerScrubbingProgress(2), FLT_MAX);

  // A gui overlay's scrubber has a speed but no progress.
  world().masks[clip] |= kCmpGuiOverlay;
  EXPECT_EQ(engine.getLayerScrubbingProgress(1), FLT_MAX);
  EXPECT_FLOAT_EQ(engine.getLayerScrubbingSpeed(1), 0.02f);
}

// The second attach finds the depth entity of the first and takes over only settings. The object
// is already a DepthMechanicTexture, so its type has to stay the texture one even though the new
// description asks for generated depth; the bluriness of 7 does arrive.
TEST_F(MechanicAttachmentTest, DepthOfFieldKeepsTheVariantOfTheEntityItReuses) {
  vesk::DepthMechanicDesc texture;
  texture.m_type = vesk::kDepthSourceTexture;
  texture.m_depthMapFile = "data/textures/depth_maps/none";
  engine.attachDepthOfField(texture);
  const std::vector<uint64_t> depths = entitiesWith(kCmpDepthOfField);
  ASSERT_EQ(depths.size(), 1u);
  DepthMechanic* mechanic = world().depths[depths[0]].get();

  vesk::DepthMechanicDesc generated;
  generated.m_type = vesk::kDepthSourceGenerated;
  generated.m_bluriness = 7.0f;
  generated.m_depthMapFile = "data/textures/depth_maps/none";
  engine.attachDepthOfField(generated);
  EXPECT_EQ(entitiesWith(kCmpDepthOfField), depths);
  EXPECT_EQ(world().depths[depths[0]].get(), mechanic);
  EXPECT_NE(dynamic_cast<DepthMechanicTexture*>(mechanic), nullptr);
  EXPECT_EQ(mechanic->m_type, vesk::kDepthSourceTexture);
  EXPECT_FLOAT_EQ(mechanic->m_bluriness, 7.0f);
}

// Panning is attached first, so the depth set-up finds the mechanic and links it at once, before
// any update has run. The link is a plain pointer into the clip's slot and owns nothing.
TEST_F(MechanicAttachmentTest, DepthOfFieldLinksThePanningMechanicOfTheStory) {
  const uint64_t clip = addClip(0);
  PanningMechanicDesc panning;
  panning.m_layer = 0;
  engine.attachPanning(panning);
  ASSERT_TRUE(world().pannings[clip]);

  vesk::DepthMechanicDesc depth;
  depth.m_type = vesk::kDepthSourceClip;
  engine.attachDepthOfField(depth);
  const std::vector<uint64_t> depths = entitiesWith(kCmpDepthOfField);
  ASSERT_EQ(depths.size(), 1u);
  EXPECT_EQ(world().depths[depths[0]]->panningLink, world().pannings[clip].get());
}

// The clip's slot owns the panning mechanic, so destroying the clip leaves the depth mechanic's
// link pointing at freed memory until the depth update looks it up again. Both cases remove the
// clip along a different path while the depth entity survives.
TEST_F(MechanicAttachmentTest, TheDepthLinkFollowsThePanningMechanicWhenItsClipGoes) {
  struct Case {
    const char* label;
    void (*removePanningClip)(AttachingEngine& engine);
  };
  const Case cases[] = {
      {"clearLayer on the panning layer, then a sweep",
       [](AttachingEngine& engine) {
         // Clearing the layer does not yet free the entity; the sweep after it does, and with the
         // entity goes its panning mechanic.
         clearVideoLayer(engine.storyWorld(), 0);
         FrameWeave::destroyInactiveEntities(engine.storyWorld(), 0);
       }},
      {"a menu with a picture shown over the story, then closed",
       [](AttachingEngine& engine) {
         // A small menu world with one picture entity, put into the cache under id 91 so that
         // showMenu finds it there. The cache takes over ownership.
         auto menu = std::make_unique<World>();
         menu->init(4);
         menu->masks[menu->createEntity()] = kCmpFullscreenTexture;
         engine.menuCache()[91] = std::move(menu);
         engine.showMenu(91);
         engine.closeMenus();
       }},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty world; otherwise the depth entity that outlived the previous
    // case would be reused.
    world().reset();
    world().init(64);
    const uint64_t clip = addClip(0);
    PanningMechanicDesc panning;
    panning.m_layer = 0;
    engine.attachPanning(panning);
    ASSERT_TRUE(world().pannings[clip]) << c.label;
    vesk::DepthMechanicDesc depth;
    depth.m_type = vesk::kDepthSourceClip;
    engine.attachDepthOfField(depth);
    const std::vector<uint64_t> depths = entitiesWith(kCmpDepthOfField);
    ASSERT_EQ(depths.size(), 1u) << c.label;
    DepthMechanic* mechanic = world().depths[depths[0]].get();

    c.removePanningClip(engine);
    // These two checks establish the situation under test: the clip is gone, and the depth
    // mechanic is still the same object.
    ASSERT_FALSE(world().isAllocated(clip)) << c.label;
    ASSERT_EQ(world().depths[depths[0]].get(), mechanic) << c.label << ": the depth mechanic outlives the clip";
    // The frame's depth update, then what it reads through the link.
    engine.updateDepthMechanicSources();
    EXPECT_EQ(mechanic->panningLink, nullptr) << c.label;
    EXPECT_EQ(mechanic->viewBlock(false)[19], 0.0f) << c.label << ": no panning camera to look through";
    engine.menuCache().clear();
  }
}

// Two clips share layer 2 and the one created first gets the mechanic. Layer 5 has no clip, so the
// second attach adds nothing and the count stays at one.
TEST_F(MechanicAttachmentTest, SeekGoesToTheFirstClipOfItsLayer) {
  addClip(0);
  const uint64_t piano = addClip(2);
  addClip(2);
  vesk::SeekMechanicDesc desc;
  desc.layer = 2;
  engine.attachSeek(desc);
  EXPECT_EQ(entitiesWith(kCmpSeek), std::vector<uint64_t> {piano});
  EXPECT_TRUE(world().seeks[piano]);

  desc.layer = 5;
  engine.attachSeek(desc);
  EXPECT_EQ(entitiesWith(kCmpSeek).size(), 1u);
}

TEST(ScrubCursor, PictureFillsTheWindowWidthCentredVertically) {
  // (0.5, 0.25) of a 1920 x 1080 video in a 1280 x 720 window at (100, 50).
  const bm::PointerPosition point =
      scrubCursorScreenPoint({0.5f * 1920.0f, 0.25f * 1080.0f}, {1920.0f, 1080.0f}, {1280.0f, 720.0f}, {100.0f, 50.0f});
  // The width scale is 1280 / 1920 = 2/3, which makes the picture 720 high and leaves no bars. So
  // x = 0.5 * 1280 + 100 = 740 and y = 0.25 * 720 + 50 = 230.
  EXPECT_EQ(point.x, 740.0f);
  EXPECT_EQ(point.y, 230.0f);

  // A letterboxed picture: 1280 x 720 video in a 1280 x 1024 window.
  const bm::PointerPosition boxed = scrubCursorScreenPoint({640.0f, 0.0f}, {1280.0f, 720.0f}, {1280.0f, 1024.0f}, {});
  // The scale is 1, so the bars take (1024 - 720) / 2 = 152 pixels each, and the top of the video
  // lies at y = 152.
  EXPECT_EQ(boxed.x, 640.0f);
  EXPECT_EQ(boxed.y, 152.0f);
}

TEST_F(MechanicAttachmentTest, ScrubCursorTouchesTheHandleAtTheDirectionStart) {
  // A 1920 x 1080 film in the 1280 x 720 window: window pixels are not video
  // pixels. The mechanics read the mapping of the running engine.
  ASSERT_EQ(bm::getWindowWidth(), 1280u);
  ASSERT_EQ(bm::getWindowHeight(), 720u);
  // The local pointer owns this second engine, so it is deleted at the end of the test, before
  // TearDown destroys the managers. Both engines get the same video size: one places the cursor,
  // the other maps window to video.
  std::unique_ptr<FrameWeave> running(bm::createManagerInstance<FrameWeave>());
  running->setVideoSizeForTests(1920.0f, 1080.0f);
  engine.setVideoSizeForTests(1920.0f, 1080.0f);
  const uint64_t clip = addClip(1);
  engine.attachScrubbing(vesk::ScrubbingMechanicDesc {}, {scrubbedClip(1, 0.0f)});
  AnimFloats start {};
  start[0] = 0.5f;
  start[1] = 0.25f;
  AnimFloats end {};
  end[0] = 0.9f;
  end[1] = 0.25f;
  test::addTimeline(*timelines, kTimelineDirection, 1, {{0.0f, 0.0f}, {1.0f, 1.0f}}, {}, {start, end});

  // With false nothing is pressed, even though the clip already has its scrubber.
  engine.placeScrubCursor(false);
  EXPECT_FALSE(engine.scrubOnHover());
  EXPECT_FALSE(world().scrubbings[clip]->fingers[0].active);

  engine.placeScrubCursor(true);
  EXPECT_TRUE(engine.scrubOnHover());
  ScrubbingMechanic& scrubbing = *world().scrubbings[clip];
  // A reference, not a copy: the checks after handleTouch below read the slot as that call left
  // it.
  const FingerSlot& finger = scrubbing.fingers[0];
  EXPECT_TRUE(finger.active);
  EXPECT_EQ(finger.pointerId, 1);
  // The finger is down in the window where the cursor went, on the
  // Direction start (0.5, 0.25) of the video.
  EXPECT_FLOAT_EQ(finger.windowPosition.x, 640.0f);
  // In the window the start lies at 0.5 * 1280 = 640 and 0.25 * 720 = 180; in the video at 0.5 *
  // 1920 = 960 and 0.25 * 1080 = 270. Mixing up the two spaces would make the next hover move
  // jump.
  EXPECT_FLOAT_EQ(finger.windowPosition.y, 180.0f);
  EXPECT_FLOAT_EQ(finger.currentPosition.x, 960.0f);
  EXPECT_FLOAT_EQ(finger.currentPosition.y, 270.0f);

  // The hovering mouse's first move from the cursor's place is no move.
  TouchEvent hover;
  hover.type = kTouchMove;
  hover.x = 640.0f;
  hover.y = 180.0f;
  hover.pointerId = 1;
  scrubbing.handleTouch(hover, 1);
  EXPECT_FLOAT_EQ(finger.delta.x, 0.0f);
  EXPECT_FLOAT_EQ(finger.delta.y, 0.0f);
}

// Hiding clears only the active bit, so the wipers and prompts are still found by their masks. The
// clip on the wipe's own layer has to stay active.
TEST_F(MechanicAttachmentTest, HideWipeLayersDeactivatesWipersAndPrompts) {
  WipingMechanicDesc wipe;
  wipe.m_layer = 1;
  engine.attachWiping(wipe);
  const uint64_t other = addClip(1);
  engine.hideWipeLayers();
  for (uint64_t index : entitiesWith(kCmpWiping)) EXPECT_EQ(world().states[index] & kEntityActive, 0u);
  for (uint64_t index : entitiesWith(kCmpWipePrompt)) EXPECT_EQ(world().states[index] & kEntityActive, 0u);
  EXPECT_NE(world().states[other] & kEntityActive, 0u);
}

// Static storage lets the hook's lambda reach the list without capturing anything.
std::vector<int32_t>& hapticRequests() {
  static std::vector<int32_t> requests;
  return requests;
}

// The hook and the throttle live outside the engine, so they are reset on both sides of each test;
// otherwise a request or a used-up frame could leak into the next one.
class HapticTest : public MechanicAttachmentTest {
 protected:
  void SetUp() override {
    MechanicAttachmentTest::SetUp();
    resetHapticThrottle();
    hapticRequests().clear();
    setHapticHook([](int32_t kind) { hapticRequests().push_back(kind); });
  }
  void TearDown() override {
    setHapticHook(nullptr);
    resetHapticThrottle();
    MechanicAttachmentTest::TearDown();
  }
  // Moves the main-loop frame on by one.
  static void nextFrame() { bm::endFrameInput(); }
};

// The throttle holds back the request, never the state change. The first call sets 0x10 silently;
// in the next frame 0x100 brings the one strong request, and 0x200 is set without a second.
TEST_F(HapticTest, OneRequestAFrameAndNoneOnTheFirstCall) {
  const uint64_t entity = world().createEntity();
  engine.setEntityStateWithHaptic(entity, 0x10, false);
  EXPECT_TRUE(hapticRequests().empty());
  EXPECT_NE(world().states[entity] & 0x10, 0u);

  nextFrame();
  engine.setEntityStateWithHaptic(entity, 0x100, false);
  engine.setEntityStateWithHaptic(entity, 0x200, false);
  EXPECT_EQ(hapticRequests(), std::vector<int32_t> {kHapticStrong});
  EXPECT_NE(world().states[entity] & 0x200, 0u);
}

TEST_F(HapticTest, RequestKindsByBitsAndConditions) {
  const uint64_t entity = world().createEntity();
  const uint64_t quietChoice = world().createEntity();
  world().masks[quietChoice] = kCmpChoiceOwner;
  // A default choice, so its haptic flag is off; the last case relies on that.
  world().choices[quietChoice] = makeOwned<vesk::Choice>();
  engine.setEntityStateWithHaptic(entity, 0, false);  // starts the tick

  struct Case {
    const char* label;
    uint64_t entity;
    uint64_t bits;
    bool strong;
    bool panned;
    std::vector<int32_t> expected;
  };
  // The bits are what the call sets: the picked bit makes it a hover, which needs the strong
  // argument and then sends two requests at once. With bits 0 the call counts as an activation and
  // sends a strong one, unless panning moved or the entity's own choice forbids it.
  const Case cases[] = {
      {"hover without strong", entity, kEntityPicked, false, false, {}},
      {"hover with strong", entity, kEntityPicked, true, false, {kHapticLight, kHapticStrong}},
      {"activation", entity, 0, false, false, {kHapticStrong}},
      {"while panning moved", entity, 0, false, true, {}},
      {"an own choice without the haptic flag", quietChoice, 0, false, false, {}},
  };
  for (const Case& c : cases) {
    // A new frame for each case, or the throttle would swallow every request after the first.
    nextFrame();
    hapticRequests().clear();
    if (c.panned) {
      engine.setFlags(kEnginePanningMoved);
    } else {
      engine.clearFlags(kEnginePanningMoved);
    }
    engine.setEntityStateWithHaptic(c.entity, c.bits, c.strong);
    EXPECT_EQ(hapticRequests(), c.expected) << c.label;
  }
}

}  // namespace
}  // namespace fv
