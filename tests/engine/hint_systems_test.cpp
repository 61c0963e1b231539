// The interaction-hint systems on a headless engine: the prompt's delays and
// fade, swipe recognition, the drag targets' alphas and the timeout bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/frame_weave.h"
#include "engine/swipe.h"
#include "engine/swipe_system.h"
#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "mechanics/scrub_curve.h"
#include "mechanics/scrubbing_mechanic.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_test_support.h"
#include "support/pointer_event.h"

namespace fv::test {
namespace {

class HintEngine : public FrameWeave {
 public:
  std::string node = "node_scrub";
  std::string getLastFunction() override { return node; }
  using FrameWeave::updateDragTargets;
  using FrameWeave::updatePrompts;
  using FrameWeave::updateSwipes;
  using FrameWeave::updateTimeoutBar;
};

// The monotonic clock the engine times gestures by, as the test moves it.
uint64_t g_wallClockMs = 0;
uint64_t testWallClock() { return g_wallClockMs; }

struct ActionRecorder : bm::EventResponder {
  void onEvent(bm::EventId, const bm::EventArgs& args) override { actions.emplace_back(args.textAt(0)); }
  std::vector<std::string> actions;
};

class HintSystemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events = bm::createEventManager();
    events->subscribe(bm::hashId("progressAction"), &recorder);
    timelines = bm::createManagerInstance<TimelineManager>();
    ASSERT_TRUE(timelines->init());
    engine = std::make_unique<HintEngine>();
    engine->setVideoSizeForTests(1280.0f, 720.0f);
    // A process under way for a while.
    g_wallClockMs = 100'000;
    engine->setGestureWallClockForTests(&testWallClock);
    engine->storyWorld().init(32);
  }
  void TearDown() override {
    engine.reset();
    timelines->shutdown();
    bm::destroyManagerInstance<TimelineManager>();
    bm::destroyEventManager();
  }

  World& world() { return engine->storyWorld(); }
  bool promptShown() const { return engine->hasFlags(kEnginePromptShown); }

  uint64_t scrubbingEntity() {
    const uint64_t index = world().createEntity();
    world().masks[index] = kCmpScrubbing;
    world().scrubbings[index] = Owned<ScrubbingMechanic>(ScrubbingMechanic::create({}), &ScrubbingMechanic::destroy);
    return index;
  }
  // A swipe root whose gesture ended (state up) from start to end, in
  // window pixels, that began `ago` milliseconds before now.
  uint64_t swipeRoot(int32_t id, bm::Vec2 direction, bm::Vec2 start, bm::Vec2 end, uint64_t ago,
                     float minDistance = 0.1f, float minSpeed = 0.1f) {
    const uint64_t root = world().createEntity();
    world().masks[root] = kCmpSwipeParent | kCmpTransform;
    world().ids[root] = id;
    auto swipe = makeOwned<Swipe>();
    swipe->direction = direction;
    swipe->minDistance = minDistance;
    swipe->minSpeed = minSpeed;
    swipe->startPosition = start;
    swipe->endPosition = end;
    swipe->startTimeMs = engine->gestureClockMs() - ago;
    swipe->state = 2;
    world().swipes[root] = std::move(swipe);
    return root;
  }

  bm::EventManager* events = nullptr;
  ActionRecorder recorder;
  TimelineManager* timelines = nullptr;
  std::unique_ptr<HintEngine> engine;
};

// ---- prompts

TEST_F(HintSystemsTest, ScrubPromptShowsAfterTheIdleDelay) {
  scrubbingEntity();
  // The timers advance every second call while the prompt is off: 5 s of
  // idling at 0.1 s a frame takes a little over 100 calls.
  int calls = 0;
  while (!promptShown() && calls < 200) {
    engine->updatePrompts(0.1f);
    ++calls;
  }
  EXPECT_TRUE(promptShown());
  EXPECT_TRUE(engine->hasFlags(kEngineScrubCurvesDirty));
  EXPECT_GE(calls, 100);
  EXPECT_LE(calls, 104);
}

TEST_F(HintSystemsTest, ScrubbingPastTheFadeOutProgressSwitchesToTheSecondDelay) {
  addTimeline(*timelines, 39, 2, {{0.0f, 0.0f}, {1.0f, 1.0f}});
  const uint64_t curve = world().createEntity();
  world().masks[curve] = kCmpScrubCurve | kCmpLayer;
  world().ids[curve] = 39;
  world().layers[curve] = 2;
  scrubbingEntity();

  // The curve appears at progress 0; the first call also takes the node
  // over, which starts the remembered progress afresh.
  engine->updatePrompts(0.1f);
  engine->updatePrompts(0.1f);
  EXPECT_FALSE(engine->interactionHints().prompt.secondDelayMode);
  timelines->setProgress(39, 2, 0.6f);
  world().times[curve] = 1.0f;
  engine->updatePrompts(0.1f);
  EXPECT_TRUE(engine->interactionHints().prompt.secondDelayMode);
  EXPECT_FALSE(promptShown());

  // Back near where it appeared: the scrub-delay timer rests. The delay is
  // now m_scrubSecondDelay x 0.5 = 5 s instead of m_delay = 2 s, counted
  // twice a frame (the scrubbing entity and the curve), every second frame.
  world().nodeConstants.m_delay = 2.0f;
  timelines->setProgress(39, 2, 0.01f);
  int calls = 0;
  while (!promptShown() && calls < 200) {
    engine->updatePrompts(0.1f);
    ++calls;
  }
  EXPECT_TRUE(promptShown());
  EXPECT_GE(calls, 48);
  EXPECT_LE(calls, 56);

  // A new node starts over with the first delay.
  engine->node = "node_other";
  engine->updatePrompts(0.1f);
  EXPECT_FALSE(engine->interactionHints().prompt.secondDelayMode);
}

TEST_F(HintSystemsTest, FadeBlockGrowsWhileShownAndRampsTheFadeOutWhenOff) {
  PromptHintState& state = engine->interactionHints().prompt;
  engine->setFlags(kEnginePromptShown);
  const uint64_t bar = world().createEntity();
  world().masks[bar] = kCmpTimeoutBar;
  engine->updatePrompts(0.1f);
  EXPECT_EQ(state.fadeBlock[0], 0.0f);
  EXPECT_FLOAT_EQ(state.fadeBlock[1], 0.05f / 0.01f);
  engine->updatePrompts(0.1f);
  EXPECT_FLOAT_EQ(state.fadeBlock[0], 0.01f);
  EXPECT_FLOAT_EQ(state.fadeBlock[1], 0.05f / 0.05f);

  world().destroyEntity(bar);
  engine->clearFlags(kEnginePromptShown);
  engine->updatePrompts(0.1f);
  EXPECT_EQ(state.fadeBlock[0], 0.0f);
  EXPECT_NEAR(state.fadeBlock[1], std::log(1.2f) * 0.05f, 1e-6f);
  engine->updatePrompts(0.0f);
  EXPECT_EQ(state.fadeBlock[1], 1.0f) << "no time step: the prompt is gone at once";
}

TEST_F(HintSystemsTest, ThreeSwipesKeepThePromptForTheFadeOutTimerAfterTheyGo) {
  std::vector<uint64_t> roots;
  for (int32_t id = 0; id < 3; ++id) roots.push_back(swipeRoot(id, {1, 0}, {0, 0}, {0, 0}, 0));
  engine->updatePrompts(0.1f);
  for (uint64_t root : roots) world().destroyEntity(root);

  float elapsed = 0.0f;
  engine->updatePrompts(0.1f);
  EXPECT_TRUE(promptShown());
  while (promptShown() && elapsed < 5.0f) {
    engine->updatePrompts(0.1f);
    elapsed += 0.1f;
  }
  EXPECT_NEAR(elapsed, 1.5f, 0.11f);
}

// The wipe prompt fades at the wipe's own rates, not the transition's.
TEST_F(HintSystemsTest, AWipePromptFadesAtTheWipeRates) {
  NodeConstants& gui = world().nodeConstants;
  gui.m_wipeFadeInRate = 0.02f;
  gui.m_wipeFadeOutRate = 0.5f;  // in hundredths
  const uint64_t prompt = world().createEntity();
  world().masks[prompt] = kCmpWipePrompt | kCmpAnimatedTexture;
  world().animatedTextures[prompt] = CmpAnimatedTexture {2, 8, 0.1f};  // mid-animation: it prompts
  const PromptHintState& state = engine->interactionHints().prompt;
  int calls = 0;
  while (state.fadeBlock[0] == 0.0f && calls < 10) {
    engine->updatePrompts(0.016f);
    ++calls;
  }
  ASSERT_TRUE(promptShown());
  EXPECT_FLOAT_EQ(state.fadeBlock[0], 0.02f) << "faded in by the wipe's rate";
  EXPECT_FLOAT_EQ(state.fadeBlock[1], 0.5f * 0.01f / 0.05f);
}

TEST_F(HintSystemsTest, NoPromptOnMenuNodesOrDuringTheCodaFade) {
  engine->setFlags(kEngineCodaFade | kEnginePromptShown);
  engine->updatePrompts(0.1f);
  EXPECT_FALSE(promptShown());
  EXPECT_EQ(engine->interactionHints().prompt.fadeBlock[1], 1.0f);
}

// ---- swipes

TEST_F(HintSystemsTest, SwipeJudgementTable) {
  struct Case {
    const char* label;
    bm::Vec2 start, end;
    float seconds;
    bm::Vec2 direction;
    SwipeVerdict verdict;
  };
  const bm::Vec2 video {1280.0f, 720.0f};
  const Case cases[] = {
      {"right, far and fast", {100, 300}, {600, 300}, 0.2f, {1, 0}, SwipeVerdict::kFires},
      {"against its direction", {600, 300}, {100, 300}, 0.2f, {1, 0}, SwipeVerdict::kAgainstDirection},
      {"at 60 degrees off its direction", {100, 300}, {100 + 320, 300 + 554}, 0.2f, {1, 0},
       SwipeVerdict::kAgainstDirection},
      {"too short", {100, 300}, {150, 300}, 0.01f, {1, 0}, SwipeVerdict::kNotYet},
      {"too slow", {100, 300}, {600, 300}, 10.0f, {1, 0}, SwipeVerdict::kNotYet},
      {"no time passed: length alone", {100, 300}, {600, 300}, 0.0f, {1, 0}, SwipeVerdict::kFires},
      {"a swipe without a direction", {100, 300}, {600, 300}, 0.2f, {0, 0}, SwipeVerdict::kAgainstDirection},
      {"down a taller gesture", {640, 100}, {640, 600}, 0.3f, {0, 1}, SwipeVerdict::kFires},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judgeSwipeGesture(c.start, c.end, c.seconds, video, c.direction, 0.1f, 0.1f), c.verdict) << c.label;
  }
}

TEST_F(HintSystemsTest, AFiredSwipeIsReportedOnceAndHidesTheOthers) {
  const uint64_t right = swipeRoot(0, {1, 0}, {100, 300}, {700, 300}, 200);
  const uint64_t indicator = world().createEntity();
  world().parents[indicator] = right;
  world().masks[indicator] = kCmpSwipe | kCmpPulse;
  world().ids[indicator] = 0;
  world().layers[indicator] = static_cast<uint32_t>(-1);
  world().pulses[indicator] = makeOwned<vesk::Pulse>();
  world().pulses[indicator]->m_alpha = 1.0f;
  world().times[indicator] = 2.0f;
  const uint64_t wrong = swipeRoot(1, {-1, 0}, {100, 300}, {700, 300}, 200);
  // The wrong swipe's indicator follows it: hidden with it.
  const uint64_t wrongIndicator = world().createEntity();
  world().parents[wrongIndicator] = wrong;

  engine->updateSwipes(0.016f);
  EXPECT_EQ(recorder.actions, (std::vector<std::string> {"swipe_0"}));
  EXPECT_EQ(world().swipes[right]->state, kSwipeEvaluated);
  EXPECT_EQ(world().swipes[wrong]->state, kSwipeEvaluated) << "judged once, fired nothing";
  EXPECT_EQ(world().pulses[indicator]->m_alpha, 0.0f);
  EXPECT_EQ(world().times[indicator], 0.0f);
  EXPECT_EQ(world().states[right] & kEntityHidden, 0u);
  EXPECT_NE(world().states[wrong] & kEntityHidden, 0u);
  EXPECT_NE(world().states[wrongIndicator] & kEntityHidden, 0u);

  engine->updateSwipes(0.016f);
  EXPECT_EQ(recorder.actions.size(), 1u) << "an evaluated gesture is not judged again";
}

TEST_F(HintSystemsTest, AGestureUnderWayTooShortSoFarIsJudgedAgainNextFrame) {
  const uint64_t moving = swipeRoot(0, {1, 0}, {100, 300}, {180, 300}, 200);
  world().swipes[moving]->state = 1;
  engine->updateSwipes(0.016f);
  EXPECT_TRUE(recorder.actions.empty());
  EXPECT_EQ(world().swipes[moving]->state, 1) << "not judged for good";
  world().swipes[moving]->endPosition = {700, 300};
  engine->updateSwipes(0.016f);
  EXPECT_EQ(recorder.actions, (std::vector<std::string> {"swipe_0"})) << "fires before the release";
  EXPECT_EQ(world().swipes[moving]->state, kSwipeEvaluated);
}

// The viewer's drag as the input phase records it: the swipe fires in the
// frame the finger has gone far enough, and once only for that drag.
TEST_F(HintSystemsTest, ADragFiresItsSwipeMidwayAndOnlyOnce) {
  const uint64_t root = swipeRoot(0, {1, 0}, {}, {}, 0);
  world().swipes[root]->state = kSwipeEvaluated;  // no gesture yet
  const auto frame = [this](std::vector<bm::InputEvent> events) {
    engine->handleInput(events);
    engine->updateSwipes(0.016f);
  };
  frame({bm::test::pointerEvent(bm::kPointerDown, 100.0f, 300.0f)});
  frame({bm::test::pointerEvent(bm::kPointerMove, 150.0f, 300.0f)});
  EXPECT_TRUE(recorder.actions.empty()) << "not far enough yet";
  frame({bm::test::pointerEvent(bm::kPointerMove, 700.0f, 300.0f)});
  EXPECT_EQ(recorder.actions, (std::vector<std::string> {"swipe_0"})) << "the finger is still down";
  frame({bm::test::pointerEvent(bm::kPointerMove, 900.0f, 300.0f)});
  frame({bm::test::pointerEvent(bm::kPointerUp, 900.0f, 300.0f)});
  // The release tells the script "touch_up" on the same event.
  const auto fired = [this] { return std::count(recorder.actions.begin(), recorder.actions.end(), "swipe_0"); };
  EXPECT_EQ(fired(), 1) << "the rest of the same drag fires nothing more";

  // The next drag is a gesture of its own.
  frame({bm::test::pointerEvent(bm::kPointerDown, 100.0f, 300.0f)});
  frame({bm::test::pointerEvent(bm::kPointerMove, 700.0f, 300.0f)});
  EXPECT_EQ(fired(), 2);
}

// A flick begun while the story is held (its node still loading under the
// overlay) is timed without the hold: the wait does not make the flick too
// slow to count, whether the finger went down during the hold or before it.
TEST_F(HintSystemsTest, AFlickAcrossAHoldOfTheStoryIsJudgedByItsOwnPace) {
  const uint64_t root = swipeRoot(0, {1, 0}, {}, {}, 0, 0.1f, 1.0f);
  struct Case {
    const char* label;
    uint64_t beforeHoldMs;  // from the press to the hold
    uint64_t afterHoldMs;   // from the end of the hold to the release
  };
  const Case cases[] = {
      {"pressed during the hold", 0, 100},
      {"held midway through the flick", 50, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    recorder.actions.clear();
    world().swipes[root]->state = kSwipeEvaluated;  // no gesture yet
    if (c.beforeHoldMs == 0) engine->setPaused(true, false);
    engine->handleInput({bm::test::pointerEvent(bm::kPointerDown, 100.0f, 300.0f)});
    g_wallClockMs += c.beforeHoldMs;
    engine->setPaused(true, false);  // the overlay over a node still loading
    g_wallClockMs += 1100;
    engine->setPaused(false, false);
    g_wallClockMs += c.afterHoldMs;
    engine->handleInput({bm::test::pointerEvent(bm::kPointerMove, 700.0f, 300.0f),
                         bm::test::pointerEvent(bm::kPointerUp, 700.0f, 300.0f)});
    engine->updateSwipes(0.016f);
    EXPECT_EQ(std::count(recorder.actions.begin(), recorder.actions.end(), "swipe_0"), 1);
  }
}

// A hand moving across the picture at a steady pace, sampled once a frame as
// the window hands its events over, gets one verdict whatever the frame rate:
// the engine's frame step is capped at a thirtieth of a second, which must
// not make a slow drag on a slow machine read as a flick.
TEST_F(HintSystemsTest, TheSameHandMovementGetsTheSameVerdictAtEveryFrameRate) {
  // A swipe to the right a fifth of the picture long, at a quarter of its
  // width a second, as the village's roads ask.
  const uint64_t root = swipeRoot(0, {1, 0}, {}, {}, 0, 0.2f, 0.25f);
  for (int frame = 0; frame < 3; ++frame) engine->update(1.0f / 60.0f);  // the node ready
  ASSERT_FALSE(engine->hasFlags(kEnginePaused));

  struct HandMovement {
    const char* label;
    float seconds;  // from press to release
    bool fires;
  };
  constexpr float kStartX = 200.0f;
  constexpr float kLength = 0.4f * 1280.0f;  // twice the swipe's length
  const HandMovement movements[] = {
      {"a drag five times slower than the swipe asks", 8.0f, false},
      {"a drag a little slower than the swipe asks", 2.0f, false},
      {"a flick six times faster than it asks", 0.25f, true},
      {"a drag a little faster than it asks", 1.2f, true},
  };
  for (const HandMovement& movement : movements) {
    for (const int framesPerSecond : {5, 8, 15, 30, 60}) {
      SCOPED_TRACE(std::string(movement.label) + " at " + std::to_string(framesPerSecond) + " frames a second");
      recorder.actions.clear();
      world().swipes[root]->state = kSwipeEvaluated;  // no gesture yet
      const float step = 1.0f / static_cast<float>(framesPerSecond);
      const uint64_t pressedAtMs = g_wallClockMs;
      bool released = false;
      for (int frame = 0; !released; ++frame) {
        const float seconds = static_cast<float>(frame) * step;
        const float x = kStartX + kLength * std::min(seconds / movement.seconds, 1.0f);
        std::vector<bm::InputEvent> events;
        events.push_back(bm::test::pointerEvent(frame == 0 ? bm::kPointerDown : bm::kPointerMove, x, 300.0f));
        if (seconds >= movement.seconds) {
          events.push_back(bm::test::pointerEvent(bm::kPointerUp, x, 300.0f));
          released = true;
        }
        g_wallClockMs = pressedAtMs + static_cast<uint64_t>(std::lround(seconds * 1000.0f));
        engine->handleInput(events);
        engine->update(step);
      }
      EXPECT_EQ(std::count(recorder.actions.begin(), recorder.actions.end(), "swipe_0"), movement.fires ? 1 : 0);
      g_wallClockMs += 1000;
    }
  }
}

// A quick flick seen in two or three frames of a slow machine is the same
// flick: the press, the hand's moves a sixtieth of a second apart and the
// release, handed over in whatever frames they fall into, fire the swipe once
// at every frame rate and wherever the frames fall against the hand.
TEST_F(HintSystemsTest, AFlickSeenInTwoOrThreeFramesIsStillAFlick) {
  // The village's swipe: a fifth of the picture at a quarter of its width a second.
  const uint64_t root = swipeRoot(0, {1, 0}, {}, {}, 0, 0.2f, 0.25f);
  for (int frame = 0; frame < 3; ++frame) engine->update(1.0f / 60.0f);  // the node ready
  struct TimedEvent {
    uint64_t atMs;
    bm::InputEvent event;
  };
  // 330 pixels in 0.2 s from the disc: the press, 60 ms still, twelve moves
  // 16 ms apart, 40 ms still, the release.
  std::vector<TimedEvent> hand;
  hand.push_back({0, bm::test::pointerEvent(bm::kPointerDown, 896.0f, 468.0f)});
  for (int move = 1; move <= 12; ++move)
    hand.push_back({static_cast<uint64_t>(60 + 16 * move),
                    bm::test::pointerEvent(bm::kPointerMove, 896.0f + 330.0f * static_cast<float>(move) / 12.0f, 468.0f)});
  hand.push_back({292, bm::test::pointerEvent(bm::kPointerUp, 1226.0f, 468.0f)});

  for (const int frameMs : {16, 33, 66, 110, 125, 150}) {
    for (int phaseMs = 0; phaseMs < frameMs; phaseMs += 7) {
      SCOPED_TRACE("frames " + std::to_string(frameMs) + " ms apart, the press " + std::to_string(phaseMs) +
                   " ms before the first");
      recorder.actions.clear();
      world().swipes[root]->state = kSwipeEvaluated;  // no gesture yet
      const uint64_t pressedAtMs = g_wallClockMs;
      size_t next = 0;
      for (uint64_t frameAtMs = static_cast<uint64_t>(frameMs - phaseMs); next < hand.size() || frameAtMs < 600;
           frameAtMs += static_cast<uint64_t>(frameMs)) {
        std::vector<bm::InputEvent> events;
        for (; next < hand.size() && hand[next].atMs <= frameAtMs; ++next) events.push_back(hand[next].event);
        g_wallClockMs = pressedAtMs + frameAtMs;
        engine->handleInput(events);
        engine->update(std::min(static_cast<float>(frameMs) / 1000.0f, 1.0f / 30.0f));
      }
      EXPECT_EQ(std::count(recorder.actions.begin(), recorder.actions.end(), "swipe_0"), 1);
      g_wallClockMs += 1000;
    }
  }
}

// A drag the story saw while it was held (its next node still loading under
// the overlay) is timed by the hand: a slow drag is slow whether the story
// played on under it or not. A press held still through the hold, then
// flicked, is still a flick (see above).
TEST_F(HintSystemsTest, ASlowDragMadeWhileTheStoryIsHeldFiresNothing) {
  const uint64_t root = swipeRoot(0, {1, 0}, {}, {}, 0, 0.2f, 0.25f);
  for (int frame = 0; frame < 3; ++frame) engine->update(1.0f / 60.0f);
  struct Case {
    const char* label;
    bool heldFromThePress;  // else the hold comes midway through the drag
    float seconds;
    bool fires;
  };
  const Case cases[] = {
      {"a slow drag wholly in the hold", true, 4.0f, false},
      {"a slow drag the hold began under", false, 4.0f, false},
      {"a quick drag wholly in the hold", true, 0.3f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    recorder.actions.clear();
    world().swipes[root]->state = kSwipeEvaluated;  // no gesture yet
    if (c.heldFromThePress) engine->setPaused(true, false);  // the overlay over a node still loading
    const uint64_t pressedAtMs = g_wallClockMs;
    constexpr float kStep = 1.0f / 30.0f;
    bool released = false;
    for (int frame = 0; !released; ++frame) {
      const float seconds = static_cast<float>(frame) * kStep;
      if (!c.heldFromThePress && frame == 10) engine->setPaused(true, false);
      const float x = 200.0f + 512.0f * std::min(seconds / c.seconds, 1.0f);
      std::vector<bm::InputEvent> events;
      events.push_back(bm::test::pointerEvent(frame == 0 ? bm::kPointerDown : bm::kPointerMove, x, 300.0f));
      if (seconds >= c.seconds) {
        events.push_back(bm::test::pointerEvent(bm::kPointerUp, x, 300.0f));
        released = true;
      }
      g_wallClockMs = pressedAtMs + static_cast<uint64_t>(std::lround(seconds * 1000.0f));
      engine->handleInput(events);
      engine->updateSwipes(kStep);
    }
    engine->setPaused(false, false);
    engine->updateSwipes(kStep);
    EXPECT_EQ(std::count(recorder.actions.begin(), recorder.actions.end(), "swipe_0"), c.fires ? 1 : 0);
    g_wallClockMs += 1000;
  }
}

// Under the pause menu the story takes no pointer: a flick made on the menu
// is no gesture of the story's, neither while the menu shows nor once it has
// closed, and a flick the menu opened under is dropped with it.
TEST_F(HintSystemsTest, InputUnderThePauseMenuIsNotJudged) {
  const uint64_t root = swipeRoot(0, {1, 0}, {}, {}, 0, 0.2f, 0.25f);
  for (int frame = 0; frame < 3; ++frame) engine->update(1.0f / 60.0f);
  const auto frame = [this](std::vector<bm::InputEvent> events) {
    g_wallClockMs += 33;
    engine->handleInput(events);
    engine->updateSwipes(1.0f / 30.0f);
  };
  const auto openMenu = [this] {
    engine->setPaused(true, false);
    engine->setFlags(kEnginePauseMenuOpen);
  };
  const auto closeMenu = [this] {
    engine->clearFlags(kEnginePauseMenuOpen);
    engine->setPaused(false, false);
  };
  struct Case {
    const char* label;
    int openAfterEvents;   // the menu opens after this many of the flick's frames
    int closeAfterEvents;  // and closes after this many
  };
  const Case cases[] = {
      {"a flick made wholly on the menu", 0, 4},
      {"a flick the menu opened under", 1, 4},
      {"a press on the menu, released after it closed", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    recorder.actions.clear();
    world().swipes[root]->state = kSwipeEvaluated;  // no gesture yet
    const std::vector<std::vector<bm::InputEvent>> flick = {
        {bm::test::pointerEvent(bm::kPointerDown, 200.0f, 300.0f)},
        {bm::test::pointerEvent(bm::kPointerMove, 400.0f, 300.0f)},
        {bm::test::pointerEvent(bm::kPointerMove, 600.0f, 300.0f)},
        {bm::test::pointerEvent(bm::kPointerMove, 800.0f, 300.0f),
         bm::test::pointerEvent(bm::kPointerUp, 800.0f, 300.0f)},
    };
    for (int step = 0; step < static_cast<int>(flick.size()); ++step) {
      if (step == c.openAfterEvents) openMenu();
      if (step == c.closeAfterEvents) closeMenu();
      frame(flick[static_cast<size_t>(step)]);
    }
    if (c.closeAfterEvents >= static_cast<int>(flick.size())) closeMenu();
    frame({});
    EXPECT_EQ(std::count(recorder.actions.begin(), recorder.actions.end(), "swipe_0"), 0);
    g_wallClockMs += 1000;
  }
}

TEST_F(HintSystemsTest, AGestureOutsideTheGripRegionFiresNothing) {
  // A grip region for swipe 2 (the timeline 45 + 2): the right half of the
  // picture, tested against grip region 0.
  AnimFloats region;
  region[0] = 0.75f;
  region[1] = 0.5f;
  region[2] = 0.5f;
  region[3] = 1.0f;
  addTimeline(*timelines, 47, -1, {{0, 0}, {1, 0}}, {}, {region, region});
  addTimeline(*timelines, 45, -1, {{0, 0}, {1, 0}}, {}, {region, region});
  timelines->advanceTimelines(-1, 0.0f);
  const uint64_t outside = swipeRoot(2, {1, 0}, {100, 300}, {700, 300}, 200);
  engine->updateSwipes(0.016f);
  EXPECT_TRUE(recorder.actions.empty());
  EXPECT_EQ(world().swipes[outside]->state, kSwipeEvaluated);
  swipeRoot(2, {1, 0}, {700, 300}, {1250, 300}, 200);
  engine->updateSwipes(0.016f);
  EXPECT_EQ(recorder.actions, (std::vector<std::string> {"swipe_2"}));
}

TEST_F(HintSystemsTest, DragIndicatorsFollowTheirTimelinePath) {
  AnimFloats first, last;
  first[0] = 0.25f;
  first[1] = 0.5f;
  last[0] = 0.25f;
  last[1] = 0.1f;
  addTimeline(*timelines, 39, 1, {{0, 0}, {1, 0}}, {}, {first, last});
  const uint64_t indicator = world().createEntity();
  world().masks[indicator] = kCmpSwipe;
  world().ids[indicator] = 0;
  world().layers[indicator] = 2;  // owner layer 1
  engine->updateSwipes(0.016f);
  EXPECT_FLOAT_EQ(world().positions[indicator].x, 320.0f);
  EXPECT_FLOAT_EQ(world().positions[indicator].y, 360.0f);
  // Up the picture: atan2(-1, 0) + pi = pi / 2 about z.
  EXPECT_NEAR(world().rotations[indicator].z, std::sin(std::numbers::pi_v<float> / 4.0f), 1e-5f);
  EXPECT_NEAR(world().rotations[indicator].w, std::cos(std::numbers::pi_v<float> / 4.0f), 1e-5f);
}

// ---- drag targets

class DragTargetSystemTest : public HintSystemsTest {
 protected:
  void SetUp() override {
    HintSystemsTest::SetUp();
    addTimeline(*timelines, 39, 0, {{0, 0}, {1, 1}});
    drag = world().createEntity();
    world().masks[drag] = kCmpDrag;
    handle = child(kCmpScrubCurve | kCmpLayer);
    indicator = child(kCmpScrubIndicator);
    world().ids[indicator] = 39;
    world().layers[indicator] = 0;
    secondEnd = child(kCmpHistoryEmitter | kCmpOverlayHistory);
  }
  uint64_t child(uint64_t mask) {
    const uint64_t index = world().createEntity();
    world().masks[index] = mask;
    world().parents[index] = drag;
    return index;
  }
  float alpha(uint64_t index) { return world().drawCallData[index].values[23]; }

  uint64_t drag = 0, handle = 0, indicator = 0, secondEnd = 0;
};

TEST_F(DragTargetSystemTest, HandleTimeZeroIsInvisibleAndTheAlphasFadeIn) {
  engine->updateDragTargets(0.1f);
  EXPECT_EQ(alpha(handle), 0.0f);
  EXPECT_EQ(alpha(indicator), 0.0f);
  EXPECT_EQ(alpha(secondEnd), 0.0f);
  EXPECT_FLOAT_EQ(world().drawCallData[indicator].values[28], 0.1f);

  engine->updateDragTargets(0.1f);  // scrubGuiFadeTime 0.5
  EXPECT_FLOAT_EQ(alpha(handle), 0.2f / 0.5f);
  EXPECT_FLOAT_EQ(alpha(indicator), 0.2f / 0.5f);
  EXPECT_FLOAT_EQ(alpha(secondEnd), 0.2f / 0.5f);
}

TEST_F(DragTargetSystemTest, TheIndicatorFadesOnceDraggedPastTheFadeOutProgress) {
  scrubbingEntity();
  engine->updateDragTargets(0.3f);  // remembers progress 0
  engine->updateDragTargets(0.3f);
  timelines->setProgress(39, 0, 0.25f);
  engine->updateDragTargets(0.3f);
  EXPECT_FLOAT_EQ(alpha(handle), 1.0f);
  EXPECT_NEAR(alpha(indicator), 1.0f - (0.25f - 0.15f) * 5.0f, 1e-5f);
}

TEST_F(DragTargetSystemTest, AFadingOutTargetGoesWhenItsTimeRunsOut) {
  world().times[handle] = -0.2f;
  world().times[drag] = -0.25f;
  engine->updateDragTargets(0.1f);
  EXPECT_FLOAT_EQ(alpha(handle), 0.25f / 0.5f);
  world().times[handle] = -0.1f;
  world().times[drag] = 0.0f;
  engine->updateDragTargets(0.1f);
  EXPECT_FALSE(world().isAllocated(drag));
}

TEST_F(DragTargetSystemTest, TheHistoryRebuildRequestIsServedAndTheMapEmptiedOnANewNode) {
  engine->setFlags(kEngineHistoryOverlayDirty);
  engine->updateDragTargets(0.05f);
  EXPECT_FALSE(engine->hasFlags(kEngineHistoryOverlayDirty));
  EXPECT_EQ(engine->interactionHints().dragProgressSeen.size(), 1u);
  engine->node = "node_next";
  world().destroyEntity(drag);
  engine->updateDragTargets(0.05f);
  EXPECT_TRUE(engine->interactionHints().dragProgressSeen.empty());
}

// ---- timeout bar

TEST_F(HintSystemsTest, TimeoutBarFadesOverItsTimeAndTheClockRestartsWithoutOne) {
  const uint64_t bar = world().createEntity();
  world().masks[bar] = kCmpTimeoutBar;
  world().ids[bar] = 10;
  engine->updateTimeoutBar(0.0f);
  EXPECT_EQ(world().drawCallData[bar].values[23], 1.0f);
  EXPECT_EQ(world().drawCallData[bar].values[20], 1.0f);
  for (int step = 0; step < 100; ++step) engine->updateTimeoutBar(0.1f);
  EXPECT_NEAR(world().drawCallData[bar].values[23], 0.0f, 1e-4f);
  engine->updateTimeoutBar(1.0f);
  EXPECT_EQ(world().drawCallData[bar].values[23], 0.0f);

  world().destroyEntity(bar);
  engine->updateTimeoutBar(0.1f);
  EXPECT_EQ(engine->interactionHints().timeoutClock, 0.0f);
}

}  // namespace
}  // namespace fv::test
