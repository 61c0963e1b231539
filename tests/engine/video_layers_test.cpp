/*
 * Checks how clip entities are started, scrubbed and given playback rates, along with the
 * calculations behind special effects, clip retries and scene banks. Scripted clips live on the
 * test's stack; addClip places them in the engine's world, updateVideoLayers acts on their
 * players, and the tests read back what the players recorded. Because the fixture's engine
 * outlives those clips, the world has to drop its references before a test body ends. Other tests
 * call plain functions directly, several from tables of inputs and results.
 */
#include "engine/video_layers.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/clip_layers.h"
#include "engine/frame_weave.h"
#include "engine/node_readiness.h"
#include "engine/zoom_component.h"
#include "framework/clip_resource.h"
#include "mechanics/scrubbing_mechanic.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_test_support.h"
#include "media/video_player.h"
#include "support/pointer_event.h"

namespace fv {
namespace {

// A player whose state the test sets.
class ScriptedPlayer : public bm::VideoPlayer {
 public:
  bool started = false;
  int32_t loopMode = 0;
  int32_t stepped = 0;
  int32_t startFrame = -2;
  float currentTime = 0.0f;
  float rate = -1.0f;  // the last rate set; -1: none
  bm::gfx::Texture_t* alpha = nullptr;
  bool open(const char*, uint32_t) override { return true; }
  void update() override {}
  void close() override {}
  bool stepFrame() override { return ++stepped, true; }
  void stop() override {}
  bool isPaused() override { return false; }
  bool isReady() override { return true; }
  bool isPlaying() override { return started; }
  bool isStarted() override { return started; }
  float getWidth() override { return 8.0f; }
  float getHeight() override { return 8.0f; }
  float getProgress() override { return 0.0f; }
  float getCurrentTime() override { return currentTime; }
  float getPlaybackRate() override { return 1.0f; }
  float getDuration() override { return 1.0f; }
  int32_t getStartFrame() override { return 0; }
  int32_t getEndFrame() override { return 23; }
  int32_t getCurrentFrame() override { return 0; }
  int32_t getFrameCount() override { return 24; }
  int32_t getLoopMode() override { return loopMode; }
  void setPaused(bool) override {}
  void seekNormalised(float) override {}
  void setLoopMode(int32_t) override {}
  void setPlaybackRate(float value) override { rate = value; }
  void seekToFrame(int32_t) override {}
  void setStartPosition(float) override {}
  void setStartFrame(int32_t frame) override { startFrame = frame; }
  bm::gfx::Texture_t* getAlphaTexture() override { return alpha; }
  void setEndFrame(int32_t) override {}
  void setLoopRange(int32_t, int32_t) override {}
};

struct LooseResource : bm::TypedResource<Clip_t*> {
  bool create() override { return true; }
  void poll() override {}
};

// A ready clip resource outside any cache, with its player.
struct LooseClip {
  // The members point at each other: the resource's payload is the clip, which points to the
  // player and the description. A copied LooseClip would still point into its source, so share one
  // through ref().
  ScriptedPlayer player;
  ClipDesc desc;
  Clip_t clip;
  LooseResource resource;
  explicit LooseClip(const std::string& name) {
    desc.name = name;
    clip.player = &player;
    clip.desc = &desc;
    resource.payload = &clip;
    resource.name = name;
    resource.setFlags(bm::kResourceReady);
    resource.refCount = 1;
  }
  bm::ResourceRef<Clip_t*> ref() {
    // The count is raised by hand before the handle is built, on top of the LooseClip's own count
    // of 1.
    ++resource.refCount;
    return bm::ResourceRef<Clip_t*>(&resource);
  }
};

class VideoLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.storyWorld().init(16);
    engine.setVideoSizeForTests(1280.0f, 720.0f);
  }
  uint64_t addClip(LooseClip& clip, uint32_t layer) {
    World& world = engine.storyWorld();
    const uint64_t index = world.createEntity();
    // Added with |= to keep the flags createEntity set; this one makes updateVideoLayers treat the
    // clip as waiting to start.
    world.states[index] |= kEntityClipStartPending;
    world.masks[index] = kCmpClip | kCmpLayer | kCmpZoom | kCmpTransform;
    world.layers[index] = layer;
    world.clips[index] = clip.ref();
    world.zooms[index] = makeOwned<ZoomComponent>();
    return index;
  }

  class Engine : public FrameWeave {
   public:
    using FrameWeave::updateVideoLayers;
  } engine;
};

// Starts two clips one at a time. The first update steps the first clip, but neither player
// reports started, so the views stay off. One started player is not enough either; the views go on
// in the update that finds both. Later updates must not step a clip again.
TEST_F(VideoLayerTest, ClipViewsStayOffUntilEveryLayerHasStarted) {
  LooseClip first("data/videos/a.mp4");
  LooseClip second("data/videos/b.mp4");
  addClip(first, 0);
  addClip(second, 1);
  engine.updateVideoLayers(1.0f / 60.0f);
  EXPECT_FALSE(engine.clipViewsOn());
  EXPECT_EQ(first.player.stepped, 1);  // started once, announced
  first.player.started = true;
  engine.updateVideoLayers(1.0f / 60.0f);
  EXPECT_FALSE(engine.clipViewsOn());
  second.player.started = true;
  engine.updateVideoLayers(1.0f / 60.0f);
  EXPECT_TRUE(engine.clipViewsOn());
  EXPECT_EQ(first.player.stepped, 1);
  engine.storyWorld().reset();  // before the clips go
}

// Mode 3 clears the pending flag without starting the player: no step is counted, and the start
// frame keeps the -2 that means setStartFrame was not called.
TEST_F(VideoLayerTest, LoopModeThreeIsAnnouncedButNotStarted) {
  LooseClip clip("data/videos/loop.mp4");
  clip.player.loopMode = 3;
  const uint64_t index = addClip(clip, 0);
  engine.updateVideoLayers(1.0f / 60.0f);
  EXPECT_EQ(clip.player.stepped, 0);
  EXPECT_EQ(clip.player.startFrame, -2);
  EXPECT_EQ(engine.storyWorld().states[index] & kEntityClipStartPending, 0u);
  engine.storyWorld().reset();  // before the clip goes
}

TEST_F(VideoLayerTest, AScrubbedClipRestartsItsMechanicAtTheScrubStartOnceItStarts) {
  LooseClip clip("data/videos/scrub.mp4");
  // The restart position is a fraction of this range: (120 - 100) / (200 - 100) = 0.2. The
  // progress of 0.9 set below has to be replaced by it.
  clip.desc.startFrame = 100;
  clip.desc.endFrame = 200;
  clip.desc.scrubStartFrame = 120.0f;
  const uint64_t index = addClip(clip, 1);
  World& world = engine.storyWorld();
  world.masks[index] |= kCmpScrubbing;
  world.scrubbings[index] = adoptOwned(ScrubbingMechanic::create(vesk::ScrubbingMechanicDesc {}));
  world.scrubbings[index]->setProgress(0.9f);

  engine.updateVideoLayers(1.0f / 60.0f);  // starts the clip
  engine.updateVideoLayers(1.0f / 60.0f);  // the start lands
  EXPECT_NEAR(world.scrubbings[index]->progress, 0.2f, 1e-6f);
  world.reset();  // before the clip goes
}

TEST_F(VideoLayerTest, AScrubbedClipThatStartsClaimsTheFingerAlreadyDown) {
  LooseClip clip("data/videos/scrub.mp4");
  const uint64_t index = addClip(clip, 1);
  World& world = engine.storyWorld();
  world.masks[index] |= kCmpScrubbing;
  world.scrubbings[index] = adoptOwned(ScrubbingMechanic::create(vesk::ScrubbingMechanicDesc {}));
  // The viewer's finger goes down before the clip has started; the start
  // re-initialises the scrub and must take that finger back at once.
  engine.handleInput({bm::test::pointerEvent(bm::kPointerDown, 300.0f, 200.0f)});
  engine.updateVideoLayers(1.0f / 60.0f);  // starts the clip
  engine.updateVideoLayers(1.0f / 60.0f);  // the start lands
  const FingerSlot& finger = world.scrubbings[index]->fingers[0];
  EXPECT_TRUE(finger.active);
  EXPECT_FLOAT_EQ(finger.windowPosition.x, 300.0f);
  world.reset();  // before the clip goes
}

// A scrub start can be a frame number or a fraction. Frame 120 in 100 to 200 gives 20 / 100 = 0.2,
// while 0.5 passes through. Frame 500 would give 4 and is held at 1. With both range ends at -1,
// the range starts at 0 and uses the frame count, the last argument: 12 / 24 = 0.5.
TEST(VideoLayers, ScrubStartTable) {
  struct Case {
    const char* label;
    float scrubStart;
    int32_t startFrame;
    int32_t endFrame;
    float expected;
  };
  const Case cases[] = {
      {"frame 120 in 100..200", 120.0f, 100, 200, 0.2f},
      {"a fraction is used unchanged", 0.5f, 100, 200, 0.5f},
      {"negative starts at the start frame", -1.0f, 100, 200, 0.0f},
      {"past the end clamps", 500.0f, 100, 200, 1.0f},
      {"no end frame: the frame count", 12.0f, -1, -1, 0.5f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(scrubStartFraction(c.scrubStart, c.startFrame, c.endFrame, 24), c.expected, 1e-6f) << c.label;
  }
}

// Fitting keeps the proportions: 2560 by 360 is scaled by a quarter to 640 by 90, half the video's
// 1280 across. The still of 320 is narrower than the video and keeps its width.
TEST(VideoLayers, StillsWiderThanTheVideoAreFittedToItsWidth) {
  const bm::Vec3 fitted = fitStillToVideo({2560.0f, 360.0f, 1.0f}, {1280.0f, 720.0f});
  EXPECT_FLOAT_EQ(fitted.x, 640.0f);
  EXPECT_FLOAT_EQ(fitted.y, 90.0f);
  const bm::Vec3 kept = fitStillToVideo({320.0f, 180.0f, 1.0f}, {1280.0f, 720.0f});
  EXPECT_FLOAT_EQ(kept.x, 320.0f);
  EXPECT_STREQ(layerDoneString(2), "layer_2_done");
}

TEST(AudioRoute, ReducedRateFollowsTheLatestSubtitleStart) {
  // The pairs sit on both sides of each edge, so a step begins exactly at its lower bound: 999
  // still gives 0.5, 1000 gives 0.777 and 5000 gives 0.85. A negative start gets 0.85, not the 0.5
  // of a start at 0.
  const std::pair<int64_t, float> cases[] = {{-1, 0.85f}, {0, 0.5f}, {999, 0.5f}, {1000, 0.777f}, {4999, 0.777f},
                                             {5000, 0.85f}, {60000, 0.85f}};
  for (const auto& [start, rate] : cases) EXPECT_FLOAT_EQ(audioRouteReducedRate(start), rate) << start;
}

// The limit is the clock less the window, 2 - 0.65 = 1.35. A clip at 1.5 is past it and is slowed
// to 0.5; one exactly at 1.35 already gets the full rate. For the looping clip and the one with an
// alpha texture no rate is set, so the recorded rate stays -1.
TEST_F(VideoLayerTest, AudioRouteSlowsOnlyPlainClipsAheadOfTheRouteClock) {
  struct Case {
    const char* label;
    float currentTime;
    int32_t loopMode;
    bool separateAlpha;
    float expectedRate;  // -1: left alone
  };
  // Route clock 2 s, window 0.65 s, reduced rate 0.5.
  const Case cases[] = {
      {"ahead of the clock: reduced", 1.5f, 0, false, 0.5f},
      {"trailing by the window: full rate", 1.35f, 0, false, 1.0f},
      {"trailing further: full rate", 0.2f, 0, false, 1.0f},
      {"a looping clip is left alone", 1.5f, 1, false, -1.0f},
      {"a clip with a separate alpha video is left alone", 1.5f, 0, true, -1.0f},
  };
  // Only whether the pointer is null matters here; it names no real texture and must not be
  // dereferenced.
  bm::gfx::Texture_t* someTexture = reinterpret_cast<bm::gfx::Texture_t*>(uintptr_t {0x10});
  for (const Case& c : cases) {
    LooseClip clip("data/videos/route.mp4");
    clip.player.currentTime = c.currentTime;
    clip.player.loopMode = c.loopMode;
    if (c.separateAlpha) clip.player.alpha = someTexture;
    addClip(clip, 0);
    applyAudioRouteClipRates(engine.storyWorld(), 0, 2.0f, 0.65f, 0.5f);
    EXPECT_FLOAT_EQ(clip.player.rate, c.expectedRate) << c.label;
    engine.storyWorld().reset();  // before the clip goes
  }
}

TEST_F(VideoLayerTest, AudioRouteClipRatesDoNothingWithoutACompensatedRoute) {
  LooseClip clip("data/videos/route.mp4");
  clip.player.currentTime = 5.0f;
  addClip(clip, 0);
  ASSERT_FALSE(engine.audioRouteActive());  // this platform never reports the compensated route
  engine.updateAudioRouteClipRates(1.0f / 60.0f);
  EXPECT_FLOAT_EQ(clip.player.rate, -1.0f);
  engine.storyWorld().reset();
}

// Timelines of the four special-effect properties on chosen owners.
class SpecialEffectTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(timelines.init()); }
  void TearDown() override { timelines.shutdown(); }
  // A timeline whose value is the same all along.
  void addConstant(int64_t property, int32_t owner, float value) {
    // Equal keys at 0 and 1 make the value independent of position, so advancing by 0.5 does not
    // change what is read.
    test::addTimeline(timelines, property, owner, {{0.0f, value}, {1.0f, value}});
    if (owner >= 0) timelines.advanceTimelines(owner, 0.5f);
  }
  TimelineManager timelines;
};

// The lowest owner wins, whatever the order of insertion: property 31 is added for layer 2 first,
// yet layer 0's 0.375 is used. Property 29 has a timeline only on layer 6, which is not looked at,
// so it falls back to 1.
TEST_F(SpecialEffectTest, BlockHoldsTargetTimeTermsAndTheFirstOwnersValues) {
  addConstant(28, 3, 0.25f);   // intensity: only layer 3 has it
  addConstant(29, 6, 0.75f);   // param 1: layer 6 is past the owners looked at
  addConstant(30, -1, 0.5f);   // param 2: the node's own timeline
  addConstant(31, 2, 0.125f);  // param 3: layer 0 comes before layer 2
  addConstant(31, 0, 0.375f);
  timelines.update(0.0f);
  const SpecialEffectBlock block = makeSpecialEffectBlock(640.0f, 360.0f, 2.0f, &timelines);
  // Reading the block as twelve consecutive floats also pins the order of its fields; moving a
  // field fails the test even when its value is right.
  const float* floats = reinterpret_cast<const float*>(&block);
  const float expected[12] = {640.0f, 360.0f, 1.0f / 640.0f, 1.0f / 360.0f, std::sin(2.0f), std::cos(2.0f), 2.0f,
                              simplexNoise1D(2.0f) * 0.5f + 0.5f, 0.25f, 1.0f, 0.5f, 0.375f};
  for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(floats[i], expected[i]) << "float " << i;
}

// A null manager and one without timelines must give the same defaults. A width of 0 must yield an
// inverse of 0, not the result of dividing by it.
TEST_F(SpecialEffectTest, ParametersWithoutAnyTimelineAreOne) {
  const TimelineManager* managers[] = {nullptr, &timelines};
  for (const TimelineManager* manager : managers) {
    const SpecialEffectBlock block = makeSpecialEffectBlock(0.0f, 0.0f, 0.0f, manager);
    EXPECT_EQ(block.intensity, 1.0f);
    for (float param : block.params) EXPECT_EQ(param, 1.0f);
    EXPECT_EQ(block.inverseWidth, 0.0f);  // an unknown target
    EXPECT_FLOAT_EQ(block.noise, 0.5f);   // the noise is 0 at whole numbers
  }
}

// The first failing frame raises the count to 1 at 0.5 s. Each further step takes 21 frames of
// half a second, so the count reaches 5 at 0.5 + 4 * 10.5 = 42.5 s. The error follows one frame
// later, and no loads are requested from then on.
TEST(NodeReadiness, RetryScheduleWithAFakeClock) {
  ClipRetrySchedule schedule;
  std::vector<float> requests;
  float firstError = -1.0f;
  float countFiveAt = -1.0f;
  // Frames of half a second while a clip keeps failing.
  for (int frame = 1; frame <= 100; ++frame) {
    const float t = frame * 0.5f;
    const ClipRetrySchedule::Decision decision = schedule.onFrame(0.5f, true);
    if (decision.requestLoads) requests.push_back(t);
    if (decision.error && firstError < 0.0f) firstError = t;
    if (schedule.count() == 5 && countFiveAt < 0.0f) countFiveAt = t;
  }
  ASSERT_FALSE(requests.empty());
  EXPECT_FLOAT_EQ(requests.front(), 0.5f);  // the first failing frame asks again at once
  for (size_t i = 1; i < requests.size(); ++i) EXPECT_GE(requests[i] - requests[i - 1], 1.0f);
  // The count grows in the first failing frame, then once every 10 s.
  EXPECT_FLOAT_EQ(countFiveAt, 42.5f);
  EXPECT_FLOAT_EQ(firstError, 43.0f);
  EXPECT_LE(requests.back(), 42.5f);

  // A ready frame starts over: the next increment comes 10 s after a failure.
  schedule.reset();
  EXPECT_EQ(schedule.count(), 0);
  int frames = 0;
  // Unlike a new schedule, a reset one does not count its first failure at once. The limit of 100
  // frames keeps the test from hanging if the count never grows.
  while (schedule.count() == 0 && frames < 100) {
    schedule.onFrame(0.5f, true);
    ++frames;
  }
  EXPECT_EQ(frames, 21);
  // Frames without a failure request nothing.
  EXPECT_FALSE(ClipRetrySchedule().onFrame(0.5f, false).requestLoads);
}

// Scene 83 brings scene 0 with it, while 21 and 5 do not. The suffix is the letter after the scene
// number, so s021b gives b and s083 an empty one. Scene 6 comes from the extra callback alone,
// with no clip to take a suffix from.
TEST(NodeReadiness, SceneBanks) {
  struct Case {
    const char* label;
    std::set<int> scenes;
    std::vector<std::string> clips;
    std::set<int> expected;
    int suffixScene;
    const char* suffix;
  };
  const Case cases[] = {
      {"scene 83 waits for scene 0", {83}, {"e01/s083_0001.mp4"}, {0, 83}, 83, ""},
      {"a bank suffix from the clip prefix", {21}, {"e01/s021b_0355_a.mp4"}, {21}, 21, "b"},
      {"extra audio scenes join with no suffix", {5}, {"s005_x.mp4"}, {5, 6}, 6, ""},
      {"no scene", {}, {}, {}, -1, ""},
  };
  const ExtraScenes extra = [](int scene) { return scene == 5 ? std::vector<int32_t> {6} : std::vector<int32_t> {}; };
  for (const Case& c : cases) {
    const SceneBanks banks = collectSceneBanks(c.scenes, c.clips, true, extra);
    EXPECT_EQ(banks.scenes, c.expected) << c.label;
    if (c.suffixScene >= 0) {
      EXPECT_EQ(banks.suffixes.at(c.suffixScene), c.suffix) << c.label;
    }
    for (int scene : banks.scenes) EXPECT_EQ(banks.suffixes.count(scene), 1u) << c.label;
  }
}

}  // namespace
}  // namespace fv
