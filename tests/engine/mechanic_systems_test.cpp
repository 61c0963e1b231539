/*
 * Checks the per-frame steps of the scrubbing, wiping, panning and depth mechanics, and how
 * mechanics and their helper entities survive a second set-up or a node change. A test attaches or
 * adopts a mechanic, runs an update step or enters a node, and then reads what the step wrote:
 * sought frames, timeline progress, draw ids, shader values or view switches. Fake clip resources
 * are locals of the tests while the world holds references to them, so such a test empties the
 * world before it returns.
 */
#include "engine/mechanic_systems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/frame_weave.h"
#include "engine/mechanic_setup.h"
#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "mechanics/depth_mechanic.h"
#include "mechanics/fake_video_player.h"
#include "mechanics/panning_mechanic.h"
#include "mechanics/scrubbing_mechanic.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_properties.h"
#include "mechanics/timeline_test_support.h"
#include "mechanics/wiping_mechanic.h"
#include "story/node_desc.h"
#include "support/recording_context.h"

namespace fv {
namespace {

// Lifts the protected set-up and update steps into public reach, so a test can run a single step
// without a whole engine frame.
class MechanicSystemsEngine : public FrameWeave {
 public:
  using FrameWeave::attachPanning;
  using FrameWeave::attachWiping;
  using FrameWeave::updateDepthOfField;
  using FrameWeave::updatePanning;
  using FrameWeave::updateScrubbing;
  using FrameWeave::updateWiping;
};

// Counts the "setRTPCc" parameters posted by name.
class SoundParameterCounter : public bm::EventResponder {
 public:
  // Keeps the first argument, the parameter's name, and drops events without arguments. The event
  // id is not checked, so what gets counted depends on the subscription.
  void onEvent(bm::EventId, const bm::EventArgs& args) override {
    if (args.size() > 0) names.emplace_back(args.textAt(0));
  }
  int count(const std::string& name) const {
    int n = 0;
    for (const std::string& posted : names) n += posted == name ? 1 : 0;
    return n;
  }
  std::vector<std::string> names;
};

// The engine is a member and outlives TearDown, so the world is emptied there first, before the
// managers its mechanics may use are destroyed.
class MechanicSystemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events = bm::createEventManager();
    timelines = bm::createManagerInstance<TimelineManager>();
    ASSERT_TRUE(timelines->init());
    engine.storyWorld().init(64);
    engine.setVideoSizeForTests(1280.0f, 720.0f);
  }
  void TearDown() override {
    engine.storyWorld().reset();
    timelines->shutdown();
    bm::destroyManagerInstance<TimelineManager>();
    bm::destroyEventManager();
  }

  World& world() { return engine.storyWorld(); }

  // Without a resource the entity is a clip by its bits only. With one, the world takes a
  // reference, and the resource has to outlive that reference.
  uint64_t addClip(int32_t layer, test::FakeClipResource* resource = nullptr) {
    const uint64_t entity = world().createEntity();
    world().masks[entity] = kCmpClip | kCmpLayer | kCmpTransform;
    world().layers[entity] = static_cast<uint32_t>(layer);
    if (resource != nullptr) world().clips[entity] = resource->reference();
    return entity;
  }

  // Asks for all the bits at once and returns ascending indices, which several tests rely on to
  // pair wipers with prompts or indicators with their numbers. Deactivated entities are included.
  std::vector<uint64_t> entitiesWith(uint64_t bits) {
    std::vector<uint64_t> found;
    for (uint64_t index = 0; index < world().highWater(); ++index) {
      if ((world().masks[index] & bits) == bits) found.push_back(index);
    }
    return found;
  }

  bm::EventManager* events = nullptr;
  TimelineManager* timelines = nullptr;
  MechanicSystemsEngine engine;
};

TEST(ScrubbedFrame, ProgressAcrossTheClipRange) {
  struct Case {
    int32_t start, end, count;
    float progress;
    int32_t frame;
  };
  // Half of 100..199 gives 150. A negative start counts as 0, so -5..9 at half gives 5, and -1..-1
  // stands for the whole clip: half of 125 frames is 62.5, which becomes 63. Progress outside 0..1
  // stops at the ends, and NaN falls back to the start frame. The huge value has to be limited
  // before it becomes an integer, since converting a float that is out of range is undefined in
  // C++.
  const Case cases[] = {
      {100, 199, 500, 0.5f, 150}, {100, 199, 500, 0.0f, 100}, {-1, -1, 125, 0.5f, 63},
      {-5, 9, 500, 0.5f, 5},      {100, 199, 500, 1.0f, 199},  // never past the end frame
      {100, 199, 500, 1e30f, 199}, {100, 199, 500, -3.0f, 100}, {100, 199, 500, std::nanf(""), 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scrubbedFrame(c.start, c.end, c.count, c.progress), c.frame) << c.start << ".." << c.end << " at "
                                                                           << c.progress;
  }
}

// Three kinds of scrubber go through one update: one on a clip seeks its player, one without a
// clip moves the ClipPos timeline of its layer, and an overlay without a clip is left alone.
TEST_F(MechanicSystemsTest, ScrubbingSeeksTheClipAndDrivesAStandAloneLayer) {
  test::FakeClipResource resource;
  ClipDesc desc;
  desc.startFrame = 100;
  desc.endFrame = 199;
  resource.clip.desc = &desc;
  const uint64_t clip = addClip(1, &resource);
  // The mechanic is put in place by hand instead of through attachScrubbing, so range and starting
  // progress are exactly those of resetForClip.
  world().masks[clip] |= kCmpScrubbing;
  world().scrubbings[clip] = adoptOwned(ScrubbingMechanic::create(vesk::ScrubbingMechanicDesc {}));
  world().scrubbings[clip]->resetForClip(0.5f, 100, 199, 1);

  const uint64_t standAlone = world().createEntity();
  world().masks[standAlone] = kCmpLayer | kCmpScrubbing;
  world().layers[standAlone] = 2;
  world().scrubbings[standAlone] = adoptOwned(ScrubbingMechanic::create(vesk::ScrubbingMechanicDesc {}));
  world().scrubbings[standAlone]->resetForClip(0.3f, 0, 1, 2);
  test::addTimeline(*timelines, kTimelineClipPos, 2, {{0.0f, 0.0f}, {1.0f, 1.0f}});

  // A gui overlay without a clip is not stepped.
  const uint64_t overlay = world().createEntity();
  world().masks[overlay] = kCmpLayer | kCmpScrubbing | kCmpGuiOverlay;
  world().layers[overlay] = 3;
  world().scrubbings[overlay] = adoptOwned(ScrubbingMechanic::create(vesk::ScrubbingMechanicDesc {}));
  world().scrubbings[overlay]->resetForClip(0.6f, 0, 1, 3);

  engine.updateScrubbing(1.0f / 60.0f);
  ASSERT_FALSE(resource.player.soughtFrames.empty());
  // The expected frame is computed from the progress after the step, which may have moved a little
  // from 0.5; the next check bounds the result to one frame around 150.
  EXPECT_EQ(resource.player.soughtFrames.back(), scrubbedFrame(100, 199, 125, world().scrubbings[clip]->progress));
  EXPECT_NEAR(resource.player.soughtFrames.back(), 150, 1);
  // There is no player on this layer, so the scrubber's progress shows up as the timeline's
  // progress instead.
  EXPECT_FLOAT_EQ(timelines->getProgress(kTimelineClipPos, 2), world().scrubbings[standAlone]->progress);
  EXPECT_FLOAT_EQ(world().scrubbings[overlay]->progress, 0.6f);
  // The resource and its description are locals of this test and die before TearDown, so the world
  // has to drop its reference now.
  engine.storyWorld().reset();
}

// One wiper on layer 1 faces clips on layers 0, 1 and 2. The two at or above it switch to the
// composite shader, yet the mechanic posts its progress once, so it is stepped once a frame and
// not once a clip.
TEST_F(MechanicSystemsTest, WipingStepsOnceAFrameAndCompositesEveryClipAtOrAboveItsLayer) {
  // The event manager lives until TearDown, longer than nothing unsubscribes.
  static SoundParameterCounter counter;
  // The counter is static, so it still holds names if the test runs more than once in a process.
  counter.names.clear();
  events->subscribe(bm::hashId("setRTPCc"), &counter);
  const uint64_t below = addClip(0);
  const uint64_t at = addClip(1);
  const uint64_t above = addClip(2);
  // Both keys hold 0.25, so the zoom is the same wherever the timeline stands. Only layer 2 has
  // it.
  test::addTimeline(*timelines, kTimelineWipeMaskZoom, 2, {{0.0f, 0.25f}, {1.0f, 0.25f}});
  timelines->advanceTimelines(2, 0.5f);
  WipingMechanicDesc desc;
  desc.m_layer = 1;
  engine.attachWiping(desc);
  counter.names.clear();  // the set-up's own zeros

  engine.updateWiping(1.0f / 60.0f, 1.0f / 60.0f);
  EXPECT_EQ(counter.count("wipingProgress"), 1);
  const uint32_t composite = bm::hashId("wiping_composite");
  EXPECT_NE(world().drawIds[below], composite);
  EXPECT_EQ(world().drawIds[at], composite);
  EXPECT_EQ(world().drawIds[above], composite);
  // The shader gets one minus the zoom of the clip's own layer: 1 - 0.25 = 0.75 on layer 2, and
  // 1.0 on layer 1, which has no zoom timeline.
  EXPECT_FLOAT_EQ(world().drawCallData[at].values[16], 1.0f);
  EXPECT_FLOAT_EQ(world().drawCallData[above].values[16], 0.75f);
}

// The wipe's textures made on a device that tells live handles from
// destroyed ones.
class WipeBindingTest : public MechanicSystemsTest {
 protected:
  void SetUp() override {
    // The device comes before the base set-up and goes after the base tear-down, so textures are
    // created and released while it is there to record them.
    device = bm::gfx::installRecordingContext();
    MechanicSystemsTest::SetUp();
  }
  void TearDown() override {
    MechanicSystemsTest::TearDown();
    bm::gfx::removeRecordingContext();
  }
  bm::gfx::RecordingContext* device = nullptr;
};

// The clip's texture bindings are plain handles that do not keep the wipe's textures alive. When
// the sweep destroys the wiper, a clip that stays has to lose those handles, or its next draw
// would bind freed textures.
TEST_F(WipeBindingTest, AClipThatOutlivesItsWipeLetsGoOfTheWipesTextures) {
  // A clip on the wipe's layer, which the next node does not replace.
  const uint64_t stays = addClip(1);
  WipingMechanicDesc desc;
  desc.m_layer = 1;
  engine.attachWiping(desc);
  engine.updateWiping(1.0f / 60.0f, 1.0f / 60.0f);
  // A reference into the world, so the loop at the end reads the bindings as the node change left
  // them.
  const CmpTexture& bound = world().textureBindings[stays];
  ASSERT_NE(bound.textures[2], nullptr);
  EXPECT_TRUE(device->isLive(bound.textures[2]));

  // The wipe is switched off; the next node entry sweeps the wiper away.
  engine.hideWipeLayers();
  NodeDesc next;
  next.nodeName = "node_after_the_wipe";
  // The next node has no clips, so nothing takes the place of the one on layer 1; only the
  // deactivated wiper and its prompt are swept.
  engine.enterNode(next);
  ASSERT_TRUE(entitiesWith(kCmpWiping).empty());
  ASSERT_NE(world().states[stays] & kEntityActive, 0u);
  for (size_t slot = 0; slot < bound.textures.size(); ++slot) {
    const bm::gfx::Texture_t* texture = bound.textures[slot];
    EXPECT_TRUE(texture == nullptr || device->isLive(texture)) << "slot " << slot << " binds a destroyed texture";
  }
  // The clip draws as its own again: without flags, premultiplied.
  EXPECT_EQ(world().drawIds[stays], bm::hashId("video_mvp_premultiplied"));
}

// The layer decides whether a set-up is a duplicate: the second call for layer 1 adds neither a
// wiper nor a prompt, while layer 2 gets one of each.
TEST_F(MechanicSystemsTest, ASecondWipingSetUpForTheSameLayerIsIgnored) {
  WipingMechanicDesc desc;
  desc.m_layer = 1;
  engine.attachWiping(desc);
  engine.attachWiping(desc);
  EXPECT_EQ(entitiesWith(kCmpWiping).size(), 1u);
  desc.m_layer = 2;
  engine.attachWiping(desc);
  EXPECT_EQ(entitiesWith(kCmpWiping).size(), 2u);

  const std::vector<uint64_t> prompts = entitiesWith(kCmpWipePrompt);
  ASSERT_EQ(prompts.size(), 2u);
  const uint64_t prompt = prompts[0];
  EXPECT_EQ(world().parents[prompt], entitiesWith(kCmpWiping)[0]);
  EXPECT_EQ(world().drawIds[prompt], bm::hashId("wiping_prompt"));
  // The prompt is centred across the 1280 pixel video, at 640, and stands 128 pixels above its
  // bottom edge, at 592.
  EXPECT_FLOAT_EQ(world().positions[prompt].x, 640.0f);
  EXPECT_FLOAT_EQ(world().positions[prompt].y, 720.0f - 128.0f);
  // Without its texture the prompt is square.
  EXPECT_FLOAT_EQ(world().scales[prompt].x, 128.0f);
  EXPECT_FLOAT_EQ(world().scales[prompt].y, 128.0f);
}

// The switch acts differently on each kind. A wiper is frozen but stays visible, so what was wiped
// so far remains on screen; its prompt is hidden but not frozen; a clip on the same layer keeps
// both bits clear.
TEST_F(MechanicSystemsTest, WipeInteractionSwitchesFreezeWipersAndHidePrompts) {
  WipingMechanicDesc desc;
  engine.attachWiping(desc);
  const uint64_t wiper = entitiesWith(kCmpWiping)[0];
  const uint64_t prompt = entitiesWith(kCmpWipePrompt)[0];
  const uint64_t clip = addClip(0);

  engine.setWipeInteraction(false);
  EXPECT_NE(world().states[wiper] & kEntityFrozen, 0u);
  EXPECT_EQ(world().states[wiper] & kEntityHidden, 0u);
  EXPECT_NE(world().states[prompt] & kEntityHidden, 0u);
  EXPECT_EQ(world().states[prompt] & kEntityFrozen, 0u);
  EXPECT_EQ(world().states[clip] & (kEntityFrozen | kEntityHidden), 0u);

  engine.setWipeInteraction(true);
  EXPECT_EQ(world().states[wiper] & kEntityFrozen, 0u);
  EXPECT_EQ(world().states[prompt] & kEntityHidden, 0u);
}

TEST_F(MechanicSystemsTest, PanningSetUpMakesTheMechanicAndFourIndicators) {
  addClip(0);
  const uint64_t clip = addClip(2);
  PanningMechanicDesc desc;
  desc.m_layer = 2;
  engine.attachPanning(desc);
  EXPECT_EQ(entitiesWith(kCmpPanning), std::vector<uint64_t> {clip});
  // -1 means that no foreground clip is linked. 0 could not serve for that, since it is a valid
  // entity index.
  EXPECT_EQ(world().pannings[clip]->foregroundEntity, -1);

  const std::vector<uint64_t> hints = entitiesWith(kCmpPulsePhaseFromTime | kCmpGuiOverlay | kCmpPulse);
  ASSERT_EQ(hints.size(), 4u);
  // In the order of the indicator numbers. Each centre lies a quarter beyond the 0..1 range on one
  // axis and in the middle of the other.
  const bm::Vec2 pulseCentres[] = {{1.25f, 0.5f}, {-0.25f, 0.5f}, {0.5f, -0.25f}, {0.5f, 1.25f}};
  for (int32_t j = 0; j < 4; ++j) {
    const uint64_t hint = hints[j];
    EXPECT_EQ(world().ids[hint], j);
    EXPECT_EQ(world().drawIds[hint], bm::hashId("panning_prompt"));
    EXPECT_FLOAT_EQ(world().scales[hint].x, 128.0f);
    // The negative height turns the indicator's picture upside down; its size stays 128.
    EXPECT_FLOAT_EQ(world().scales[hint].y, -128.0f);
    ASSERT_TRUE(world().pulses[hint]);
    EXPECT_FLOAT_EQ(world().pulses[hint]->m_centre.x, pulseCentres[j].x);
    EXPECT_FLOAT_EQ(world().pulses[hint]->m_centre.y, pulseCentres[j].y);
    EXPECT_FLOAT_EQ(world().pulses[hint]->m_period, 4.0f);
  }
}

// Indicators 0 and 1 sit at x = 0 and x = width, 2 and 3 at y = 0 and y = height, each in the
// middle of the other axis. For 1920 x 1080 indicator 1 is at (1920, 540), so the position follows
// the size passed in and not a fixed one.
TEST(PanLimitPosition, FollowsTheCurrentVideoSize) {
  struct Case {
    int32_t indicator;
    bm::Vec2 video;
    bm::Vec3 expected;
  };
  const Case cases[] = {
      {0, {1280, 720}, {0, 360, 0}},   {1, {1280, 720}, {1280, 360, 0}}, {2, {1280, 720}, {640, 0, 0}},
      {3, {1280, 720}, {640, 720, 0}}, {1, {1920, 1080}, {1920, 540, 0}}, {3, {1920, 1080}, {960, 1080, 0}},
  };
  for (const Case& c : cases) {
    const bm::Vec3 position = panLimitPosition(c.indicator, c.video);
    EXPECT_FLOAT_EQ(position.x, c.expected.x) << c.indicator;
    EXPECT_FLOAT_EQ(position.y, c.expected.y) << c.indicator;
  }
}

TEST_F(MechanicSystemsTest, PanningWithoutAnActiveClipOnItsLayerIsIgnored) {
  const uint64_t clip = addClip(1);
  // Widened to 64 bits before the inversion, so that only this bit is cleared and the upper half
  // of the state word survives.
  world().states[clip] &= ~uint64_t {kEntityActive};
  PanningMechanicDesc desc;
  desc.m_layer = 1;
  engine.attachPanning(desc);
  EXPECT_TRUE(entitiesWith(kCmpPanning).empty());
  // The limit indicators must not appear either; without a mechanic nothing would steer them.
  EXPECT_TRUE(entitiesWith(kCmpPulsePhaseFromTime).empty());
}

// The new set-up moves the held mechanic from its holder to the clip instead of making another. It
// takes ranges, extents, lens and flags from the new description but leaves the camera's own
// state, so the view does not jump at the change.
TEST_F(MechanicSystemsTest, AdoptionTakesTheHeldMechanicWithoutADuplicateScrubber) {
  // The previous node's mechanic, held across the change as node entry holds it.
  PanningMechanicDesc held;
  held.m_layer = 2;
  held.m_startYaw = 150.0f;
  held.m_fov = 40.0f;
  held.m_flags = kPanningForegroundScrub;
  const uint64_t holder = world().createEntity();
  // The holder has no clip bit: it only keeps the mechanic alive on its layer until a new clip can
  // take it.
  world().masks[holder] = kCmpPanning | kCmpLayer;
  world().layers[holder] = 2;
  world().pannings[holder] = adoptOwned(PanningMechanic::create(held));
  PanningMechanic* mechanic = world().pannings[holder].get();

  const uint64_t clip = addClip(2);
  const uint64_t foreground = addClip(3);
  PanningMechanicDesc next;
  next.m_layer = 2;
  next.m_startYaw = 200.0f;
  next.m_fov = 70.0f;
  next.m_lensDistortion = 0.3f;
  next.m_latitudeRange = 120.0f;
  next.m_longitudeRange = 60.0f;
  next.m_longitudeOffset = 5.0f;
  next.m_extents.m_yawMin = 120.0f;
  next.m_extents.m_yawMax = 240.0f;
  next.m_fgParallaxExtents.m_xMax = 9.0f;
  next.m_fgScrubRange = {0.2f, 0.8f};
  next.m_flags = kPanningForegroundScrub | kPanningForegroundParallax;
  next.m_maxSpeed = 4.0f;
  engine.attachPanning(next);

  // The same object under a new owner. The holder has to lose both the pointer and the bit, or
  // later lookups would find two panning entities.
  EXPECT_EQ(world().pannings[clip].get(), mechanic);
  EXPECT_FALSE(world().pannings[holder]);
  EXPECT_EQ(world().masks[holder] & kCmpPanning, 0u);
  EXPECT_NE(world().masks[clip] & kCmpPanning, 0u);
  const PanningMechanicDesc& adopted = mechanic->desc;
  EXPECT_FLOAT_EQ(adopted.m_lensDistortion, 0.3f);
  EXPECT_FLOAT_EQ(adopted.m_latitudeRange, 120.0f);
  EXPECT_FLOAT_EQ(adopted.m_longitudeRange, 60.0f);
  EXPECT_FLOAT_EQ(adopted.m_longitudeOffset, 5.0f);
  EXPECT_FLOAT_EQ(adopted.m_extents.m_yawMin, 120.0f);
  EXPECT_FLOAT_EQ(adopted.m_fgParallaxExtents.m_xMax, 9.0f);
  EXPECT_FLOAT_EQ(adopted.m_fgScrubRange.y, 0.8f);
  EXPECT_EQ(adopted.m_flags, next.m_flags);
  // What the held camera was doing stays.
  EXPECT_FLOAT_EQ(adopted.m_startYaw, 150.0f);
  EXPECT_FLOAT_EQ(adopted.m_fov, 40.0f);
  // Neither description's doing: the held one never set a speed, so this is its default, and the
  // 4.0 of the new one is ignored.
  EXPECT_FLOAT_EQ(adopted.m_maxSpeed, 1.0f);
  // The foreground is the clip one layer above the panned one, 3 over 2, and is linked because the
  // flags ask for it.
  EXPECT_EQ(mechanic->foregroundEntity, static_cast<int64_t>(foreground));

  ASSERT_NE(world().masks[foreground] & kCmpScrubbing, 0u);
  ScrubbingMechanic* scrubber = world().scrubbings[foreground].get();
  ASSERT_NE(scrubber, nullptr);
  // The scrubber starts where the camera already looks, so the foreground does not jump on its
  // first frame.
  EXPECT_FLOAT_EQ(scrubber->progress, mechanic->getForegroundScrubPosition());

  // A second set-up over the same clips: the scrubber is not made again.
  engine.attachPanning(next);
  EXPECT_EQ(world().scrubbings[foreground].get(), scrubber);
  EXPECT_EQ(entitiesWith(kCmpScrubbing), std::vector<uint64_t> {foreground});
}

// Runs the adoption through two real node entries. Entering the second node replaces the clip, and
// the mechanic must come through on its new clip as the same object.
TEST_F(MechanicSystemsTest, APanningMechanicOutlivesTheNodeChangeThroughItsHolder) {
  auto panningNode = [](const char* name, float fov, float lens) {
    NodeDesc node;
    node.nodeName = name;
    ClipDesc clip;
    clip.name = "data/videos/pan.mp4";
    node.clips.push_back(clip);
    node.panning = std::make_unique<PanningMechanicDesc>();
    node.panning->m_fov = fov;
    node.panning->m_lensDistortion = lens;
    return node;
  };
  NodeDesc first = panningNode("node_pan_a", 50.0f, 0.1f);
  engine.enterNode(first);
  std::vector<uint64_t> panned = entitiesWith(kCmpPanning);
  ASSERT_EQ(panned.size(), 1u);
  PanningMechanic* mechanic = world().pannings[panned[0]].get();
  EXPECT_EQ(entitiesWith(kCmpPulsePhaseFromTime).size(), 4u);

  NodeDesc second = panningNode("node_pan_b", 70.0f, 0.4f);
  engine.enterNode(second);
  // Searched again, because the entity that carries the mechanic may have changed with the node.
  panned = entitiesWith(kCmpPanning);
  ASSERT_EQ(panned.size(), 1u);
  EXPECT_NE(world().masks[panned[0]] & kCmpClip, 0u);
  EXPECT_EQ(world().pannings[panned[0]].get(), mechanic);
  // The field of view stays at the first node's 50 although the second asks for 70, while the lens
  // distortion follows the second node.
  EXPECT_FLOAT_EQ(mechanic->desc.m_fov, 50.0f);
  EXPECT_FLOAT_EQ(mechanic->desc.m_lensDistortion, 0.4f);
}

// The four indicators are looked up and placed again instead of being created at each entry.
// Otherwise every panning node would add four more entities and their draw buffers.
TEST_F(MechanicSystemsTest, RepeatedPanningEntriesKeepOneSetOfLimitIndicators) {
  auto panningNode = [](const char* name) {
    NodeDesc node;
    node.nodeName = name;
    ClipDesc clip;
    clip.name = "data/videos/pan.mp4";
    node.clips.push_back(clip);
    node.panning = std::make_unique<PanningMechanicDesc>();
    return node;
  };
  NodeDesc first = panningNode("node_pan_a");
  engine.enterNode(first);
  const std::vector<uint64_t> indicators = entitiesWith(kCmpPulsePhaseFromTime);
  ASSERT_EQ(indicators.size(), 4u);
  std::vector<bm::gfx::Buffer_t*> buffers;
  // Remembered to tell reuse from replacement: an entity could keep its index and still have been
  // given a new buffer.
  for (uint64_t index : indicators) buffers.push_back(world().drawBuffers[index]);

  // Entering a panning node again, and a second set-up within it, place the
  // same four indicators again.
  for (int entry = 0; entry < 3; ++entry) {
    NodeDesc again = panningNode("node_pan_b");
    engine.enterNode(again);
    EXPECT_EQ(entitiesWith(kCmpPulsePhaseFromTime), indicators) << entry;
  }
  // A set-up without a node entry before it, so no sweep has run that could hide duplicates.
  PanningMechanicDesc desc;
  engine.attachPanning(desc);
  EXPECT_EQ(entitiesWith(kCmpPulsePhaseFromTime), indicators);
  for (size_t j = 0; j < indicators.size(); ++j) {
    EXPECT_EQ(world().ids[indicators[j]], static_cast<int32_t>(j));
    EXPECT_EQ(world().drawBuffers[indicators[j]], buffers[j]);  // no buffer made twice
  }

  // Interface hiding retires them; the next panning node makes a new set.
  engine.hideGui();
  NodeDesc after = panningNode("node_pan_c");
  engine.enterNode(after);
  EXPECT_EQ(entitiesWith(kCmpPulsePhaseFromTime).size(), 4u);
}

// A clip sits right above the panned layer, but the description sets neither foreground flag, so
// it is not linked and gets no scrubber.
TEST_F(MechanicSystemsTest, ForegroundIsLinkedOnlyWithItsFlags) {
  addClip(1);
  const uint64_t above = addClip(2);
  PanningMechanicDesc desc;
  desc.m_layer = 1;
  engine.attachPanning(desc);
  EXPECT_EQ(world().pannings[entitiesWith(kCmpPanning)[0]]->foregroundEntity, -1);
  EXPECT_EQ(world().masks[above] & kCmpScrubbing, 0u);
}

TEST_F(MechanicSystemsTest, ADragLongerThanTwentyPixelsMarksThePanningMoved) {
  const uint64_t clip = addClip(0);
  PanningMechanicDesc desc;
  engine.attachPanning(desc);
  PanningMechanic& mechanic = *world().pannings[clip];
  // The limit itself does not count: 20 pixels leave the flag clear and 21 set it.
  for (const float distance : {20.0f, 21.0f}) {
    engine.clearFlags(kEnginePanningMoved);
    mechanic.capturedPointer = 1;
    mechanic.startPosition = {100.0f, 100.0f};
    mechanic.currentPosition = {100.0f + distance, 100.0f};
    // With the previous position equal to the current one there is no movement within this frame,
    // so only the distance from the start of the drag can set the flag.
    mechanic.previousPosition = mechanic.currentPosition;
    engine.updatePanning(1.0f / 60.0f);
    EXPECT_EQ(engine.hasFlags(kEnginePanningMoved), distance > 20.0f) << distance;
  }
  EXPECT_EQ(world().drawIds[clip], bm::hashId("panning_projection"));
  // The draw data starts with the inverse view projection, and the projection's own parameters
  // follow from index 16 on.
  EXPECT_FLOAT_EQ(world().drawCallData[clip].values[16], mechanic.uniforms.latitudeScale);
  EXPECT_FLOAT_EQ(world().drawCallData[clip].values[0], mechanic.inverseViewProjection.m[0]);
  EXPECT_FLOAT_EQ(world().drawCallData[clip].values[23], 0.0f);
}

TEST(PanLimitIndicatorAlpha, FadesInOverEightDegreesFromTheLimit) {
  PanningMechanicDesc desc;
  desc.m_extents = {100.0f, 260.0f, -20.0f, 20.0f};
  PanningMechanic mechanic(desc);
  struct Case {
    int32_t indicator;
    float yaw, pitch, fade;
    float alpha;
  };
  // With yaw limits of 100 and 260, yaw 104 gives 4 / 8 = 0.5 for indicator 0, and 256 gives the
  // same for indicator 1. Yaw 270 is past the limit and gives 0. With pitch limits of -20 and 20,
  // a pitch of 18 leaves 2 / 8 = 0.25 for indicator 2. Number 4 is no limit indicator, so it gets
  // back the 0.7 passed in.
  const Case cases[] = {
      {0, 100.0f, 0.0f, 1.0f, 0.0f},  {0, 104.0f, 0.0f, 1.0f, 0.5f},  {0, 108.0f, 0.0f, 1.0f, 1.0f},
      {0, 180.0f, 0.0f, 0.5f, 0.5f},  {1, 256.0f, 0.0f, 1.0f, 0.5f},  {1, 270.0f, 0.0f, 1.0f, 0.0f},
      {2, 180.0f, 18.0f, 1.0f, 0.25f}, {3, 180.0f, -18.0f, 1.0f, 0.25f}, {4, 180.0f, 0.0f, 1.0f, 0.7f},
  };
  for (const Case& c : cases) {
    mechanic.yaw = c.yaw;
    mechanic.pitch = c.pitch;
    mechanic.indicatorFade = c.fade;
    EXPECT_FLOAT_EQ(panLimitIndicatorAlpha(mechanic, c.indicator, 0.7f), c.alpha) << c.indicator << " " << c.yaw;
  }
}

TEST_F(MechanicSystemsTest, AFailedDepthOfFieldKeepsItsViewOff) {
  engine.renderGraph().views().push_back(View {});
  View& view = engine.renderGraph().views().back();
  view.name = "depth_of_field";
  // The name's hash is set by hand, because a view is looked up by this id and not by its text.
  view.nameId = bm::hashId("depth_of_field");
  // Starts switched on, so the update has to turn it off and not merely leave it alone.
  view.enabled = true;

  test::FakeClipResource resource;
  // A failed clip can never deliver the picture the depth is taken from, so the mechanic does not
  // become ready.
  resource.resource.setFlags(bm::kResourceFailed);
  addClip(0, &resource);
  const uint64_t depth = world().createEntity();
  world().masks[depth] = kCmpDepthOfField;
  vesk::DepthMechanicDesc desc;
  desc.m_type = vesk::kDepthSourceClip;
  world().depths[depth] = adoptOwned(DepthMechanic::create(desc));
  world().depths[depth]->init(desc);

  // Several frames, since the view must not come back on a later update; it is fetched from the
  // graph anew each time.
  for (int frame = 0; frame < 3; ++frame) {
    engine.updateDepthOfField(1.0f / 60.0f);
    EXPECT_FALSE(engine.renderGraph().views().back().enabled) << frame;
  }
  engine.storyWorld().reset();
}

// The script's clearDepthOfField deactivates the depth entity: from the next
// update on its view is off, while the mechanic itself would still be ready.
TEST_F(MechanicSystemsTest, AClearedDepthOfFieldTurnsItsViewOff) {
  engine.renderGraph().views().push_back(View {});
  View& view = engine.renderGraph().views().back();
  view.name = "depth_of_field";
  view.nameId = bm::hashId("depth_of_field");
  // Starts switched off, so finding it on after the first update proves that the update enabled
  // it.
  view.enabled = false;

  // A clip with an alpha picture to take the depth from.
  test::FakeClipResource resource;
  // Only an address to pass off as a texture handle: it is not null and is never meant to be read
  // through.
  alignas(8) static char alphaPicture[8];
  resource.player.alphaTexture = reinterpret_cast<bm::gfx::Texture_t*>(alphaPicture);
  addClip(0, &resource);
  const uint64_t depth = world().createEntity();
  world().masks[depth] = kCmpDepthOfField;
  vesk::DepthMechanicDesc desc;
  desc.m_type = vesk::kDepthSourceClip;
  // Focus at a set depth: nothing is read back from the picture.
  desc.m_initialFocusType = vesk::kFocusReturnToDefault;
  desc.m_defaultFocusType = vesk::kFocusReturnToDefault;
  world().depths[depth] = adoptOwned(DepthMechanic::create(desc));
  world().depths[depth]->init(desc);

  engine.updateDepthOfField(1.0f / 60.0f);
  ASSERT_TRUE(world().depths[depth]->isReady());
  EXPECT_TRUE(engine.renderGraph().views().back().enabled);

  // From here on the clip, its picture and the mechanic are unchanged; what differs is the state
  // of the depth entity.
  engine.hideDepthOfField();
  for (int frame = 0; frame < 3; ++frame) {
    engine.updateDepthOfField(1.0f / 60.0f);
    EXPECT_FALSE(engine.renderGraph().views().back().enabled) << frame;
  }
  // Drops the world's reference while the local resource still exists.
  engine.storyWorld().reset();
}

}  // namespace
}  // namespace fv
