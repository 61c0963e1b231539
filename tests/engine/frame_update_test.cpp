/*
 * Runs whole engine updates, one frame at a time, and checks which steps ran, in what order and
 * with what time step. EngineSpy is the usual subject: an update leaves the names of its steps in
 * calls and the timelines' step in timelineSteps, and a test clears calls to look at the next
 * update alone. Flags, requests and the held Escape key are set before the update that should
 * react to them, since some effects show at once and others one update later. The input state, the
 * event manager and the achievements manager are shared outside the engine, so the tests that use
 * them put them back or destroy them at the end.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine_spy.h"
#include "framework/event_manager.h"
#include "framework/input_state.h"
#include "services/game_center_manager.h"

namespace fv {
namespace {

using test::EngineSpy;

// Index into the input state's keys, where 1 is down and 0 is up.
constexpr int kEscapeKey = 70;

// Matches the whole recorded name, argument included, so "setPauseMenu(open)" and
// "setPauseMenu(close)" are counted apart. A step that did not run gives 0.
size_t countOf(const std::vector<std::string>& calls, const std::string& name) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), name));
}

TEST(FrameUpdate, RunsItsStepsAndSystemsInTheFixedOrder) {
  EngineSpy engine;
  // Puts rebuildWorld in the expected list; without the flag that step is skipped.
  engine.setFlags(kEngineWorldDirty);
  engine.update(1.0f / 60.0f);
  // The whole list is compared, so a step that is added, dropped or moved fails the test. A new
  // system needs its name here at the place where it runs.
  const std::vector<std::string> expected = {
      "processPendingRequests", "updateNodeReadiness", "updateMenuFade", "updateChoiceInput",
      "updateCoda", "pollSaveLoad", "applySavedSettings", "stepSmoothedValues", "updateTimelineClock",
      "rebuildWorld", "rebuildSwipesForTextLanguage", "applySavedScene", "notifyGameCenterMenuState",
      // the systems
      "updateMonitorLabel", "updatePauseIcon", "updateVideoLayers", "stepLayerTimelines", "updateScrubbing",
      "updateWiping", "updateSwipes", "updatePanning", "updatePrompts", "updateDragTargets", "updateTimeoutBar",
      "updateChoices", "updateSeekMechanics", "updateDepthOfField", "updateSubtitles", "updateParticles",
      "updateTexts", "updateCursor"};
  EXPECT_EQ(engine.calls, expected);

  // The world rebuild runs only while the world is dirty.
  engine.calls.clear();
  // The test does not clear the dirty flag itself, so a count of 0 also shows that the first
  // update used it up.
  engine.update(1.0f / 60.0f);
  EXPECT_EQ(countOf(engine.calls, "rebuildWorld"), 0u);
}

TEST(FrameUpdate, TellsTheAchievementsManagerEveryFrameWhetherMenusHoldTheStory) {
  bm::GameCenterManagerSteam* achievements = bm::createGameCenterManager();
  FrameWeave engine;
  engine.storyWorld().init(8);
  // Going from true to false and back makes the manager follow the flag in both directions; a
  // value that stuck after the first frame would fail.
  for (const bool held : {true, false, true}) {
    if (held) {
      engine.setFlags(kEngineStoryHeldUnderMenus);
    } else {
      engine.clearFlags(kEngineStoryHeldUnderMenus);
    }
    engine.update(0.01f);
    EXPECT_EQ(achievements->menusShown(), held);
  }
  bm::deleteGameCenterManager();
}

TEST(FrameUpdate, CapsTheFrameStepAtOneThirtiethOfASecond) {
  EngineSpy engine;
  engine.update(0.5f);
  // The expected value is the float 1/30 widened to double, because the step is a float. The
  // double 1.0 / 30.0 differs from it by more than this comparison allows.
  EXPECT_DOUBLE_EQ(engine.getTime(), static_cast<double>(1.0f / 30.0f));
  ASSERT_EQ(engine.timelineSteps.size(), 1u);
  EXPECT_FLOAT_EQ(engine.timelineSteps[0], 1.0f / 30.0f);
  engine.update(0.01f);
  // The second step is under the cap and counts in full: 0.0333 + 0.01 = 0.0433 s.
  EXPECT_NEAR(engine.getTime(), 1.0 / 30.0 + 0.01, 1e-6);
}

// The countdown of a timed choice shows the time left of the script's wait,
// which runs on the whole frame time and stands still while the story is
// paused: after a few frames its bar has drained the share of its time those
// frames took, at any frame rate, though the cap that keeps a stall from
// jumping the story on holds the timelines back.
TEST(FrameUpdate, TheCountdownRunsOnTheWholeFrameTimeAndStandsStillWhileTheStoryIsPaused) {
  constexpr float kDecisionSeconds = 4.0f;
  constexpr int kFrames = 6;
  // The first two frame times are longer than the 1/30 s cap, the last two are not. Even the
  // longest wait, 6 / 8 = 0.75 s, stays well short of the 4 s, so the bar does not run out.
  for (const float frameTime : {1.0f / 8.0f, 1.0f / 15.0f, 1.0f / 30.0f, 1.0f / 60.0f}) {
    for (const bool paused : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "frame time " << frameTime << (paused ? ", paused" : ", playing"));
      EngineSpy engine;
      World& world = engine.storyWorld();
      world.init(8);
      const uint64_t bar = world.createEntity();
      world.masks[bar] = kCmpTimeoutBar;
      // For a timeout bar, ids carries the full time in whole seconds, so kDecisionSeconds has to
      // be a whole number to survive the cast.
      world.ids[bar] = static_cast<int32_t>(kDecisionSeconds);
      if (paused) engine.setFlags(kEnginePaused);
      for (int frame = 0; frame < kFrames; ++frame) engine.update(frameTime);
      const float waited = paused ? 0.0f : kFrames * frameTime;
      // At 1/8 s a frame the bar shows (4 - 0.75) / 4 = 0.8125. Draining by the capped step would
      // take only 6 / 30 = 0.2 s and leave 0.95.
      EXPECT_NEAR(world.drawCallData[bar].values[23], (kDecisionSeconds - waited) / kDecisionSeconds, 1e-5f)
          << "the share of the decision time the bar still shows";
      EXPECT_FLOAT_EQ(engine.timelineSteps[0], paused ? 0.0f : std::min(frameTime, 1.0f / 30.0f));
    }
  }
}

TEST(FrameUpdate, GameTimeAndTimelinesStandStillWhileTheStoryIsStopped) {
  struct Case {
    const char* label;
    uint64_t flags;
    bool gameTimeRuns;
    bool timelinesRun;
  };
  // Pausing stops both clocks; the loading menu and the overlay stop the timelines but let game
  // time run on.
  const Case cases[] = {
      {"playing", 0, true, true},
      {"paused", kEnginePaused, false, false},
      {"loading menu", kEngineLoadingMenuShown, true, false},
      {"menu overlay", kEngineMenuOverlay, true, false},
  };
  for (const Case& c : cases) {
    EngineSpy engine;
    engine.setFlags(c.flags);
    // Below the 1/30 s cap, so a running clock moves by exactly this step.
    engine.update(0.02f);
    EXPECT_NEAR(engine.getTime(), c.gameTimeRuns ? 0.02 : 0.0, 1e-6) << c.label;
    // A stopped timeline still gets its step, with the value 0, so one entry is expected in each
    // case.
    ASSERT_EQ(engine.timelineSteps.size(), 1u) << c.label;
    EXPECT_FLOAT_EQ(engine.timelineSteps[0], c.timelinesRun ? 0.02f : 0.0f) << c.label;
    // The menu overlay spares the processor after the systems ran.
    EXPECT_EQ(engine.calls.back() == "idleUnderOverlay", c.flags == kEngineMenuOverlay) << c.label;
  }
}

TEST(FrameUpdate, AnOpenRequestWinsAndACloseRequestWaitsForTheNextUpdate) {
  EngineSpy engine;
  // The two requests are held side by side: the later one does not replace the earlier, which is
  // served one update on.
  engine.pauseGame(false);  // close request
  engine.pauseGame(true);   // open request in the same frame
  engine.update(0.01f);
  EXPECT_EQ(countOf(engine.calls, "setPauseMenu(open)"), 1u);
  EXPECT_EQ(countOf(engine.calls, "setPauseMenu(close)"), 0u);

  engine.calls.clear();
  engine.update(0.01f);
  EXPECT_EQ(countOf(engine.calls, "setPauseMenu(open)"), 0u);
  EXPECT_EQ(countOf(engine.calls, "setPauseMenu(close)"), 1u);

  // A third update shows that both requests were used up and are not served again.
  engine.calls.clear();
  engine.update(0.01f);
  EXPECT_EQ(countOf(engine.calls, "setPauseMenu(open)") + countOf(engine.calls, "setPauseMenu(close)"), 0u);
}

TEST(FrameUpdate, TheRequestIsServedBeforeTheSystemsRun) {
  EngineSpy engine;
  engine.pauseGame(true);
  engine.update(0.01f);
  // updateNodeReadiness comes right after processPendingRequests in the fixed order, so a menu
  // opened before it was opened at the start of the update.
  const auto request = std::find(engine.calls.begin(), engine.calls.end(), "setPauseMenu(open)");
  const auto readiness = std::find(engine.calls.begin(), engine.calls.end(), "updateNodeReadiness");
  ASSERT_NE(request, engine.calls.end());
  EXPECT_LT(request, readiness);
  EXPECT_TRUE(engine.hasFlags(kEnginePaused));
}

// Holds Escape down from before the engine's first update. The key state outlives the test, so it
// is released afterwards whatever the test body left in it.
class EscapeGateTest : public ::testing::Test {
 protected:
  void SetUp() override { bm::inputState().keys[kEscapeKey] = 1; }
  void TearDown() override { bm::inputState().keys[kEscapeKey] = 0; }
};

TEST_F(EscapeGateTest, PausesOnlyDuringPlayAndClosesAnOpenPauseMenu) {
  struct Case {
    const char* label;
    uint64_t flags;
    // Nonzero stands for a menu lying over the story, which keeps Escape from pausing.
    uint64_t firstActiveEntity;
    const char* node;
    bool pauses;        // the story pauses and the menu opens next frame
    bool closesMenu;    // the open pause menu closes at once
    const char* leavesFor = "";  // the node a goto is asked for
  };
  const Case cases[] = {
      {"during play", 0, 0, "node_intro", true, false},
      {"menu over the story", 0, 12, "node_intro", false, false},
      {"on a menu node", 0, 0, "node_88f390", false, false},
      {"on the coda node", 0, 0, "node_a24c3e", false, false},
      {"during the coda fade", kEngineCodaFade, 0, "node_intro", false, false},
      {"pause menu open", kEnginePauseMenuOpen | kEnginePaused, 12, "node_intro", false, true},
      {"pause menu open on a menu node", kEnginePauseMenuOpen, 0, "node_88f390", false, true},
      // The main menu's settings page is a menu node like the others: its
      // Back entry leaves it, Escape neither pauses nor leaves.
      {"on the settings page", 0, 0, "node_88f390_b5f42b_ae2947", false, false},
      {"language menu over the settings page", 0, 12, "node_88f390_b5f42b_ae2947", false, false},
  };
  for (const Case& c : cases) {
    EngineSpy engine;
    engine.setFlags(c.flags);
    engine.setFirstActiveEntity(c.firstActiveEntity);
    engine.currentNode = c.node;
    // A value away from 0 tells an icon hidden by the pause from one left alone.
    engine.pauseIconOpacity().snapTo(0.8f);
    engine.update(0.01f);

    EXPECT_EQ(countOf(engine.calls, "setPauseMenu(close)"), c.closesMenu ? 1u : 0u) << c.label;
    EXPECT_EQ(countOf(engine.calls, "setClipsPaused(true)"), c.pauses ? 1u : 0u) << c.label;
    EXPECT_EQ(engine.pendingGotoNode(), c.leavesFor) << c.label;
    if (c.pauses) {
      EXPECT_TRUE(engine.hasFlags(kEnginePaused)) << c.label;
      // Checking the target as well shows the icon is hidden at once and is not on its way back.
      EXPECT_EQ(engine.pauseIconOpacity().current, 0.0f) << c.label;
      EXPECT_EQ(engine.pauseIconOpacity().target, 0.0f) << c.label;
    } else {
      EXPECT_EQ(engine.pauseIconOpacity().current, 0.8f) << c.label;
    }
    // The open request raised by Escape is served in the next update.
    EXPECT_EQ(countOf(engine.calls, "setPauseMenu(open)"), 0u) << c.label;
    // With the key up, the second update can only serve the request still waiting, not react to
    // Escape again.
    bm::inputState().keys[kEscapeKey] = 0;
    engine.calls.clear();
    engine.update(0.01f);
    EXPECT_EQ(countOf(engine.calls, "setPauseMenu(open)"), c.pauses ? 1u : 0u) << c.label;
    // SetUp runs once for the whole table, so the key is pressed again for the next case.
    bm::inputState().keys[kEscapeKey] = 1;
  }
}

// Records the analytics events the engine posts.
struct AnalyticsRecorder : bm::EventResponder {
  // Text and data are copied, so they can be checked after the event is over. An event without
  // JSON data adds no payload, which is why the test checks the number of payloads separately.
  void onEvent(bm::EventId, const bm::EventArgs& args) override {
    categories.emplace_back(args.textAt(0));
    names.emplace_back(args.textAt(1));
    if (const nlohmann::json* data = args.jsonAt(2)) payloads.push_back(*data);
  }
  std::vector<std::string> categories, names;
  std::vector<nlohmann::json> payloads;
};

// The clock is handed over as a plain function without arguments, so its time, in microseconds,
// lives outside it.
uint64_t g_fakeNowUs = 0;
uint64_t fakeClock() { return g_fakeNowUs; }

TEST(FrameUpdate, PostsTheFrameTimeStatusOnThe2048thUpdate) {
  bm::EventManager* events = bm::createEventManager();
  AnalyticsRecorder recorder;
  events->subscribe(bm::hashId("analyticsEvent"), &recorder);

  EngineSpy engine;
  engine.setStatusClock(&fakeClock);
  g_fakeNowUs = 1'000'000;
  // The clock moves after each update, so the 50 ms set after update 7 is measured by update 8.
  // The 2048 samples are one of 0 ms, one of 50 ms and 2046 of 20 ms, about 20.005 ms on average.
  for (int update = 1; update < 2048; ++update) {
    engine.update(0.01f);
    g_fakeNowUs += update == 7 ? 50'000 : 20'000;  // one 50 ms frame, the rest 20 ms
  }
  EXPECT_TRUE(recorder.categories.empty());
  engine.update(0.01f);

  ASSERT_EQ(recorder.categories.size(), 1u);
  EXPECT_EQ(recorder.categories[0], "fv-status");
  EXPECT_EQ(recorder.names[0], "time");
  ASSERT_EQ(recorder.payloads.size(), 1u);
  const nlohmann::json& data = recorder.payloads[0];
  EXPECT_FLOAT_EQ(data.at("min-frame-time").get<float>(), 0.0f);  // the first sample
  EXPECT_FLOAT_EQ(data.at("max-frame-time").get<float>(), 50.0f);
  EXPECT_NEAR(data.at("avg-frame-time").get<float>(), (20.0f * 2046 + 50.0f) / 2048, 1e-3f);
  // Game time adds up the update steps, not the fake clock, and includes the posting update's own:
  // 2048 * 0.01 = 20.48 s.
  EXPECT_NEAR(data.at("game-time").get<double>(), 2048 * static_cast<double>(0.01f), 1e-6);
  bm::destroyEventManager();
}

}  // namespace
}  // namespace fv

namespace fv {
namespace {

// The fixture already holds Escape down, so this single update pauses the story. The corner goes
// in that same update, before the pause menu opens in the next one.
TEST_F(EscapeGateTest, EscapeDuringPlayRemovesThePauseCornerEntities) {
  test::EngineSpy engine;
  World& story = engine.storyWorld();
  story.init(8);
  const uint64_t corner = story.createEntity();
  story.masks[corner] = kCmpPauseRemoved;
  // A second entity without the pause mark shows that the pause removes by mask and does not empty
  // the world.
  const uint64_t clip = story.createEntity();
  story.masks[clip] = kCmpClip;
  engine.update(0.01f);
  EXPECT_FALSE(story.isAllocated(corner));
  EXPECT_TRUE(story.isAllocated(clip));
}

}  // namespace
}  // namespace fv
