// The story's engine queries and setters through the script, and the whole
// table called with arguments of every wrong kind.
#include "engine/script_engine_queries.h"

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "engine/component_mask.h"
#include "engine/engine_state_flags.h"
#include "engine/script_engine_operations.h"
#include "framework/clip_resource.h"
#include "framework/save_game_state.h"
#include "mechanics/panning_mechanic.h"
#include "media/video_player.h"
#include "support/inert_video_player.h"
#include "script_functions_fixture.h"

namespace fv::testing {
namespace {

// A ready player that records the rate it is given and shows frame 5.
class RatePlayer final : public bm::testing::InertVideoPlayer {
 public:
  std::vector<float> rates;
  bool isReady() override { return true; }
  bool isPlaying() override { return true; }
  bool isStarted() override { return true; }
  float getWidth() override { return 8.0f; }
  float getHeight() override { return 8.0f; }
  float getPlaybackRate() override { return rates.empty() ? 1.0f : rates.back(); }
  float getDuration() override { return 1.0f; }
  int32_t getEndFrame() override { return 23; }
  int32_t getCurrentFrame() override { return 5; }
  int32_t getFrameCount() override { return 24; }
  void setPlaybackRate(float rate) override { rates.push_back(rate); }
};

struct LooseResource : bm::TypedResource<Clip_t*> {
  bool create() override { return true; }
  void poll() override {}
};

// A ready clip resource outside any cache, with its player.
struct LooseClip {
  RatePlayer player;
  ClipDesc desc;
  Clip_t clip;
  LooseResource resource;
  LooseClip() {
    desc.name = "data/videos/a.mp4";
    clip.player = &player;
    clip.desc = &desc;
    resource.payload = &clip;
    resource.name = desc.name;
    resource.setFlags(bm::kResourceReady);
    resource.refCount = 1;
  }
  bm::ResourceRef<Clip_t*> ref() {
    ++resource.refCount;
    return bm::ResourceRef<Clip_t*>(&resource);
  }
};

class ScriptEngineQueriesTest : public ScriptFunctionsTest {
 protected:
  // A ready clip entity on the layer; the clip outlives the engine's world.
  LooseClip& addClip(uint32_t layer) {
    LooseClip& clip = m_clips.emplace_back();
    World& world = engine->storyWorld();
    const uint64_t index = world.createEntity();
    world.states[index] |= kEntityActive;
    world.masks[index] = kCmpClip | kCmpLayer;
    world.layers[index] = layer;
    world.clips[index] = clip.ref();
    return clip;
  }

 private:
  std::deque<LooseClip> m_clips;
};

TEST_F(ScriptEngineQueriesTest, VideoSpeedIsCappedAtOneAndAHalf) {
  LooseClip& clip = addClip(1);
  run("setVideoSpeed(1, 3); setVideoSpeed(1.9, 0.5); setVideoSpeed(1, 1.5); setVideoSpeed(2, 1); setVideoSpeed(1, 0/0)");
  EXPECT_EQ(clip.player.rates, (std::vector<float> {1.5f, 0.5f, 1.5f}));
}

TEST_F(ScriptEngineQueriesTest, FrameNumberTruncatesTheLayerAndWaitsForTheNode) {
  addClip(1);
  EXPECT_EQ(number("getLayerFrameNumber(1)"), 0.0);  // the node's clips are not ready
  engine->setFlags(kEngineNodeReady);
  EXPECT_EQ(number("getLayerFrameNumber(1.7)"), 5.0);
  EXPECT_EQ(number("getLayerFrameNumber(2)"), 0.0);
}

TEST_F(ScriptEngineQueriesTest, QueriesWithNothingToFindGiveTheirDefaults) {
  EXPECT_EQ(number("getAreaSelected()"), -1.0);
  EXPECT_EQ(number("getLayerScrubbingSpeed(0)"), 0.0);
  EXPECT_EQ(number("getWipeProgress()"), 0.0);
  EXPECT_EQ(number("getLayerScrubbingProgress(0)"), static_cast<double>(kNoScrubbingProgress));
}

// Under a panning view the selected area is the one the centre of the screen
// looks at on the panorama; a picked choice there counts only when it asks to
// be treated as a plain choice.
TEST_F(ScriptEngineQueriesTest, UnderAPanningViewTheAreaAtTheCentreOfTheViewIsSelected) {
  World& world = engine->storyWorld();
  const uint64_t clip = world.createEntity();
  world.states[clip] |= kEntityActive;
  world.masks[clip] = kCmpClip | kCmpLayer | kCmpPanning;
  PanningMechanicDesc desc;
  desc.m_startYaw = 150.0f;
  desc.m_fov = 60.0f;
  desc.m_latitudeRange = 360.0f;
  desc.m_longitudeRange = 180.0f;
  world.pannings[clip] = adoptOwned(PanningMechanic::create(desc));
  PanningMechanic& panning = *world.pannings[clip];
  panning.setupProjection({1280.0f, 720.0f});
  const bm::Vec2 looked = panning.screenToVideo({640.0f, 360.0f}, {1280.0f, 720.0f});
  ASSERT_GT(std::abs(looked.x - 640.0f) + std::abs(looked.y - 360.0f), 100.0f);

  // An area choice (id 7) and the owner of its polygon round a point.
  auto addArea = [&](int32_t id, bm::Vec2 centre) {
    const uint64_t area = world.createEntity();
    world.masks[area] = kCmpChoice | kCmpChoiceOwner;
    world.ids[area] = id;
    const uint64_t owner = world.createEntity();
    world.masks[owner] = kCmpAreaRegion | kCmpSpanOwner;
    const bm::Vec2 corners[] = {{-40, -40}, {40, -40}, {40, 40}, {-40, 40}};
    for (size_t i = 0; i < 4; ++i) {
      const uint64_t point = world.createEntity();
      world.masks[point] = (i == 0 ? uint64_t {kCmpPolygonStart} : 0) | (i == 3 ? uint64_t {kCmpPolygonEnd} : 0);
      world.parents[point] = area;
      world.positions[point] = bm::Vec3 {centre.x + corners[i].x, centre.y + corners[i].y, 0.0f};
    }
    return area;
  };
  // Round the plain centre of the video: not looked at, and picked by the
  // pointer, which under the view does not select.
  const uint64_t plain = addArea(3, {640.0f, 360.0f});
  world.states[plain] |= kEntityPicked;
  EXPECT_EQ(number("getAreaSelected()"), -1.0);

  addArea(7, looked);
  EXPECT_EQ(number("getAreaSelected()"), 7.0);

  // A choice flagged to stay a plain choice is selected by its pick, in order.
  world.states[plain] |= kEntityAreaAsPlainChoice;
  EXPECT_EQ(number("getAreaSelected()"), 3.0);
}

TEST(ScrubbingProgressMemo, KeepsTheLastRealProgress) {
  forgetScrubbingProgressForTesting();
  struct Step {
    float engine;
    float script;
  };
  const Step steps[] = {
      {kNoScrubbingProgress, kNoScrubbingProgress},  // never read: the largest float
      {0.25f, 0.25f},
      {kNoScrubbingProgress, 0.25f},  // the mechanic went away
      {0.0f, 0.0f},
      {kNoScrubbingProgress, 0.0f},
      {1.0f, 1.0f},
  };
  for (const Step& step : steps) EXPECT_FLOAT_EQ(rememberScrubbingProgress(step.engine), step.script);
  forgetScrubbingProgressForTesting();
}

TEST_F(ScriptEngineQueriesTest, SavingStateSetsTheNegatedDisabledBit) {
  run("setSavingState(false)");
  EXPECT_NE(engine->saveGame().flags & bm::kSavingDisabledFlag, 0u);
  run("setSavingState(true)");
  EXPECT_EQ(engine->saveGame().flags & bm::kSavingDisabledFlag, 0u);
  run("setSavingState()");
  EXPECT_NE(engine->saveGame().flags & bm::kSavingDisabledFlag, 0u);
}

TEST_F(ScriptEngineQueriesTest, SwitchLayerExchangesTheLayers) {
  LooseClip& first = addClip(0);
  addClip(3);
  run("switchLayer(0, 3.2)");
  World& world = engine->storyWorld();
  // The sort may swap the entities themselves: the clips follow their layers.
  int seen = 0;
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    if (!world.clips[index]) continue;
    ++seen;
    EXPECT_EQ(world.layers[index], world.clips[index].payload() == &first.clip ? 3u : 0u);
  }
  EXPECT_EQ(seen, 2);
}

TEST_F(ScriptEngineQueriesTest, EveryFunctionCalledWithWrongKindsLeavesTheStoryRunning) {
  writeDataFile("data/maple_script/leaves/x.json", "{}");
  const char* const argumentLists[] = {
      "",
      "nil, nil, nil, nil",
      "'x', 'y', 'z', 'w'",
      "{}, {}, {}, {}",
      "true, false, true, false",
      "1e300, -1e300, 0/0, 1/0",
      "function() end, coroutine.create(function() end), io.stdout, 'x'",
      "{1, 2, {3}}, {x1 = 'a', text = {}, choiceIndex = 'q'}, 5, {animName = {}, layer = 'z', panning = 1}",
      "setmetatable({}, {__index = function() error('no') end}), 2, 3, setmetatable({}, {__index = error})",
  };
  int errors = 0;
  for (const char* name : scriptFunctionNames()) {
    for (const char* arguments : argumentLists) {
      if (!runProtected(std::string(name) + "(" + arguments + ")")) ++errors;
    }
  }
  // Numbers at the ends of their range inside the tables.
  for (const char* call : {"cameraEvent({layer = 1e300, eventType = 1, duration = 1e300, zoom = -1e300})",
                           "cameraEvent({layer = -1e300, eventType = 0})", "setExitPrompt({active = 1e300, "
                           "timeOut = 2, timeOutDuration = 1e300})", "addSwipe({dirX = 1e300, speed = 0/0})",
                           "playClip('a.mp4', 1e300, 0, {startFrame = 1e300, shakeEnabled = true, "
                           "shakeMovementStrength = 1e300})", "inheritGui({{layer = -1e300}})"}) {
    EXPECT_TRUE(runProtected(call)) << call;
  }
  EXPECT_GT(errors, 0);  // wrong kinds are script errors, caught
  // The state is still whole and the story can go on.
  run("debugmessage(\"Entered 'after'\"); ok = 1 + 1");
  EXPECT_EQ(number("ok"), 2.0);
  EXPECT_EQ(manager->getCurrentNode(), "after");
  EXPECT_EQ(lua_gettop(getLuaState()), 0);
}

}  // namespace
}  // namespace fv::testing
