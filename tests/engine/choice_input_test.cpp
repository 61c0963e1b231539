#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/choice_sighting.h"
#include "engine/design_matrices.h"
#include "engine/frame_weave.h"
#include "engine/mechanic_attachment.h"
#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "framework/input_state.h"
#include "menu_test_support.h"
#include "shown_choice.h"
#include "scripting/lua_manager.h"
#include "story/choice_flags.h"
#include "support/pointer_event.h"

namespace fv::testing {
namespace {

using namespace vesk;

constexpr const char* kMenuNode = "node_88f390_b5f42b";

class AnalyticsLog : public bm::EventResponder {
 public:
  void onEvent(bm::EventId id, const bm::EventArgs& args) override {
    if (id == bm::hashId("analyticsEvent")) actions.emplace_back(args.textAt(1));
    if (id == bm::hashId("noAction")) ++noActions;
  }
  std::vector<std::string> actions;
  int noActions = 0;
};

class ChoiceInputTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    events = bm::createEventManager();
    events->subscribe(bm::hashId("analyticsEvent"), &log);
    events->subscribe(bm::hashId("noAction"), &log);
    scripts = createLuaManager();
    // No pointer over the window: the tests mark which choices are hovered.
    bm::inputState().pointerX = FLT_MAX;
    bm::inputState().pointerY = FLT_MAX;
  }
  // Each case of a table starts from an empty world with no engine flags.
  void freshWorld() {
    engine.storyWorld().reset();
    engine.storyWorld().init(64);
    engine.clearFlags(~uint64_t {0});
  }
  void TearDown() override {
    bm::inputState().pointerX = 0.0f;
    bm::inputState().pointerY = 0.0f;
    setEasyReadingEnabled(false);
    destroyLuaManager();
    bm::destroyEventManager();
    MenuTest::TearDown();
  }

  // A choice owner as the choice builders make it, picked by the pointer and
  // in view in every frame (no frame is drawn here).
  uint64_t choiceEntity(int32_t id, uint64_t flags, std::string target = {}, bool picked = true) {
    const uint64_t index = choiceNotYetDrawn(id, flags, std::move(target), picked);
    showInEveryFrame(choiceOf(index));
    return index;
  }
  // The same before any frame has drawn it: only the choice animation of the
  // frames played puts it in view.
  uint64_t choiceNotYetDrawn(int32_t id, uint64_t flags, std::string target = {}, bool picked = true) {
    World& world = engine.storyWorld();
    const uint64_t index = storyEntity(kCmpChoice | kCmpText | kCmpAreaRegion | kCmpTransform);
    world.ids[index] = id;
    if (picked) world.states[index] |= kEntityPicked;
    auto choice = makeOwned<vesk::Choice>();
    choice->m_flags = flags;
    choice->m_target = std::move(target);
    world.choices[index] = std::move(choice);
    return index;
  }
  vesk::Choice& choiceOf(uint64_t index) { return *engine.storyWorld().choices[index]; }
  void tap() { engine.setFlags(kEngineTapReleased | kEngineTouchDown); }
  // A tap whose move arrives with it, at a point of the picture (video
  // pixels), and the choice input of its frame.
  void tapAt(bm::Vec2 video) {
    const bm::Vec4 window =
        transformPoint(bm::invertMat4(engine.windowToVideoMatrix()), {video.x, video.y, 0.0f, 1.0f});
    bm::inputState().pointerX = window.x;
    bm::inputState().pointerY = window.y;
    tap();
    engine.updateChoiceInput();
    engine.clearFlags(kEngineTapReleased | kEngineTouchDown);
  }
  // One update's menu fade and choice input, the frame's bits cleared after.
  void frame(float dt) {
    engine.updateMenuFade(dt);
    engine.updateChoiceInput();
    engine.clearFlags(kEngineTapReleased | kEngineTouchDown);
  }
  // One frame of a slow machine as the engine plays it: the frame's input,
  // the menu fade, the choice input and the choice animation (every frame's
  // step capped at a thirtieth of a second), then the frame shows.
  void playFrame(const std::vector<bm::InputEvent>& events = {}) {
    engine.handleInput(events);
    engine.updateMenuFade(kCappedStep);
    engine.updateChoiceInput();
    engine.updateChoices(kCappedStep);
    bm::endFrameInput();
    bm::markFrameShown();
  }
  // A click at a point of the picture (video pixels) as the window reads it
  // now, with the frame now on screen.
  std::vector<bm::InputEvent> clickAt(bm::Vec2 video) {
    const bm::Vec4 at = transformPoint(bm::invertMat4(engine.windowToVideoMatrix()), {video.x, video.y, 0.0f, 1.0f});
    std::vector<bm::InputEvent> click = {bm::test::pointerEvent(bm::kPointerMove, at.x, at.y, 0),
                                         bm::test::pointerEvent(bm::kPointerDown, at.x, at.y),
                                         bm::test::pointerEvent(bm::kPointerUp, at.x, at.y)};
    for (bm::InputEvent& event : click) event.stamp = static_cast<int32_t>(bm::inputState().framesShown);
    return click;
  }
  // The window has shown a frame before the test's own (a press is stamped
  // with the frame on screen).
  static void showFrameBeforeTheTest() {
    bm::endFrameInput();
    bm::markFrameShown();
  }
  static std::vector<bm::InputEvent> joined(std::vector<bm::InputEvent> first, const std::vector<bm::InputEvent>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
  }
  static constexpr float kCappedStep = 1.0f / 30.0f;

  float guiFade() {
    const View* gui = findView("gui");
    float value = -1.0f;
    if (gui != nullptr && gui->parameterBlock.size() >= 17 * sizeof(float))
      std::memcpy(&value, gui->parameterBlock.data() + 16 * sizeof(float), sizeof(float));
    return value;
  }

  bm::EventManager* events = nullptr;
  LuaManager* scripts = nullptr;
  AnalyticsLog log;
};

TEST_F(ChoiceInputTest, HoverAndPressReachTheScriptOnlyForSelectableUnfrozenChoices) {
  const uint64_t plain = choiceEntity(4, 0);
  static_cast<void>(plain);
  MenuEngine& input = engine;
  engine.setFlags(kEngineTouchDown);
  input.updateChoiceInput();
  EXPECT_EQ(scripts->getHoveredChoice(), 4);
  EXPECT_EQ(scripts->getPressedChoice(), -1);  // not selectable: hovered only

  const uint64_t selectable = choiceEntity(5, kChoiceSelectable);
  scripts->setHoveredChoice(9);
  input.updateChoiceInput();
  EXPECT_EQ(scripts->getPressedChoice(), 5);
  EXPECT_EQ(scripts->getHoveredChoice(), 5);

  engine.storyWorld().states[plain] |= kEntityFrozen;
  engine.storyWorld().states[selectable] |= kEntityFrozen;
  input.updateChoiceInput();
  EXPECT_EQ(scripts->getHoveredChoice(), -1);

  engine.setFlags(kEngineInBackground);
  scripts->setHoveredChoice(9);
  input.updateChoiceInput();
  EXPECT_EQ(scripts->getHoveredChoice(), 9);
}

struct ClickCase {
  const char* name;
  const char* node;
  uint64_t flags;
  const char* target;
  float fadeSeconds;  // 0: activated at the click
};

TEST_F(ChoiceInputTest, ClickFlowByNodeKindAndTarget) {
  const ClickCase cases[] = {
      {"story node", "node_story", kChoiceSelectable, "", 0.0f},
      {"menu node, direct command", kMenuNode, kChoiceSelectable | kChoiceNamedCommand, "toggle-easy-reading", 0.0f},
      {"menu node, direct monitor command", kMenuNode, kChoiceSelectable | kChoiceNamedCommand, "set-monitor", 0.0f},
      {"menu node, goto", kMenuNode, kChoiceSelectable | kChoiceGotoNode, "node_intro", 1.0f},
      {"menu node, continue-game", kMenuNode, kChoiceSelectable | kChoiceNamedCommand, "continue-game", 2.0f},
  };
  MenuEngine& input = engine;
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    engine.currentNode = c.node;
    log.actions.clear();
    scripts->setSelectedChoice(-1);
    const uint64_t index = choiceEntity(3, c.flags, c.target);

    tap();
    input.updateChoiceInput();
    engine.clearFlags(kEngineTapReleased | kEngineTouchDown);
    if (c.fadeSeconds == 0.0f) {
      EXPECT_EQ(log.actions.size(), 1u);
      EXPECT_FALSE(engine.hasFlags(kEngineMenuClickPending));
      continue;
    }
    EXPECT_TRUE(log.actions.empty());
    EXPECT_TRUE(engine.hasFlags(kEngineMenuClickPending));
    EXPECT_NE(choiceOf(index).m_flags & kChoiceActivated, 0u);

    // A second click during the fade-out is ignored.
    const uint64_t other = choiceEntity(8, kChoiceSelectable);
    tap();
    input.updateMenuFade(0.25f);
    input.updateChoiceInput();
    engine.clearFlags(kEngineTapReleased | kEngineTouchDown);
    EXPECT_EQ(choiceOf(other).m_flags & kChoiceActivated, 0u);
    EXPECT_NE(choiceOf(index).m_flags & kChoiceFadeOutArmed, 0u);
    EXPECT_FLOAT_EQ(choiceOf(index).m_fadeOutEnd, c.fadeSeconds * 0.5f);

    // The fade lasts fadeSeconds: activation follows the first update past it.
    float elapsed = 0.25f;
    int updates = 0;
    while (log.actions.empty() && updates < 40) {
      input.updateMenuFade(0.25f);
      input.updateChoiceInput();
      elapsed += 0.25f;
      ++updates;
    }
    EXPECT_FLOAT_EQ(elapsed, c.fadeSeconds + 0.25f);
    EXPECT_FALSE(engine.hasFlags(kEngineMenuClickPending));
    EXPECT_FALSE(engine.hasFlags(kEngineMenuClickConfirmed));
    EXPECT_EQ(log.actions.size(), 1u);
  }
}

TEST_F(ChoiceInputTest, StoryClickSelectsTheChoiceInTheSameFrame) {
  MenuEngine& input = engine;
  choiceEntity(0, kChoiceSelectable, "", false);
  const uint64_t second = choiceEntity(1, kChoiceSelectable);
  tap();
  input.updateChoiceInput();
  EXPECT_EQ(scripts->getSelectedChoice(), 1);
  EXPECT_EQ(choiceOf(second).m_flags & kChoiceActivated, 0u);
  EXPECT_EQ(log.actions, (std::vector<std::string> {"choice"}));
  EXPECT_EQ(engine.storyWorld().times[second], 0.0f);
}

// A tap whose move comes in the frame of its press and release (a touch
// screen's tap, or a click on a slow frame) finds the choice under it,
// though the hover step of that frame has not run yet.
TEST_F(ChoiceInputTest, ATapThatArrivesWithItsMoveSelectsTheChoiceUnderItOnly) {
  engine.setVideoSizeForTests(1280.0f, 720.0f);
  const uint64_t index = choiceEntity(3, kChoiceSelectable, "", false);
  engine.storyWorld().screenBounds[index] = {{100.0f, 100.0f}, {300.0f, 140.0f}};
  tapAt({600.0f, 500.0f});
  EXPECT_EQ(scripts->getSelectedChoice(), -1) << "a tap away from the choice";
  tapAt({200.0f, 120.0f});
  EXPECT_EQ(scripts->getSelectedChoice(), 3) << "a tap on the choice";
}

// A choice an earlier hover left picked lets go when a tap whose move comes
// with it lands away from every choice: on a story node nothing is selected,
// on a menu node no entry starts the menu's fade-out.
TEST_F(ChoiceInputTest, ATapAwayFromEveryChoiceSelectsNoneTheHoverHadPicked) {
  struct AwayCase {
    const char* name;
    const char* node;
    uint64_t flags;
    const char* target;
  };
  const AwayCase cases[] = {
      {"story node", "node_story", kChoiceSelectable, ""},
      {"menu node", kMenuNode, kChoiceSelectable | kChoiceGotoNode, "node_settings"},
  };
  for (const AwayCase& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    engine.setVideoSizeForTests(1280.0f, 720.0f);
    engine.currentNode = c.node;
    log.actions.clear();
    scripts->setSelectedChoice(-1);
    const uint64_t index = choiceEntity(2, c.flags, c.target);  // picked while the pointer rested on it
    engine.storyWorld().screenBounds[index] = {{560.0f, 260.0f}, {720.0f, 300.0f}};
    tapAt({40.0f, 690.0f});
    EXPECT_EQ(scripts->getSelectedChoice(), -1);
    EXPECT_TRUE(log.actions.empty());
    EXPECT_EQ(choiceOf(index).m_flags & kChoiceActivated, 0u);
    EXPECT_FALSE(engine.hasFlags(kEngineMenuClickPending));
    EXPECT_EQ(engine.storyWorld().states[index] & kEntityPicked, 0u);
  }
}

// A click is where its release was made: the pointer moving on in the same
// frame (a hand already on its way, a slow frame) neither takes the click
// from the choice it was made on nor gives it to another.
TEST_F(ChoiceInputTest, AClickActsWhereItWasReleasedThoughThePointerMovedOnInTheSameFrame) {
  engine.setVideoSizeForTests(1280.0f, 720.0f);
  const uint64_t index = choiceEntity(3, kChoiceSelectable, "", false);
  engine.storyWorld().screenBounds[index] = {{540.0f, 190.0f}, {740.0f, 225.0f}};
  const bm::Mat4 videoToWindow = bm::invertMat4(engine.windowToVideoMatrix());
  const auto window = [&](bm::Vec2 video) {
    const bm::Vec4 at = transformPoint(videoToWindow, {video.x, video.y, 0.0f, 1.0f});
    return bm::Vec2 {at.x, at.y};
  };
  struct MovedOnCase {
    const char* name;
    bm::Vec2 clickedAt;  // video pixels
    bm::Vec2 movedTo;
    int32_t selected;
  };
  const MovedOnCase cases[] = {
      {"made on the choice, the pointer gone on", {640.0f, 207.0f}, {640.0f, 24.0f}, 3},
      {"made away from it, the pointer come onto it", {40.0f, 690.0f}, {640.0f, 207.0f}, -1},
  };
  for (const MovedOnCase& c : cases) {
    SCOPED_TRACE(c.name);
    scripts->setSelectedChoice(-1);
    choiceOf(index).m_flags &= ~uint64_t {kChoiceActivated};
    engine.storyWorld().states[index] &= ~uint64_t {kEntityPicked};
    const bm::Vec2 click = window(c.clickedAt);
    const bm::Vec2 moved = window(c.movedTo);
    bm::inputState().pointerX = moved.x;
    bm::inputState().pointerY = moved.y;
    engine.handleInput({bm::test::pointerEvent(bm::kPointerMove, click.x, click.y, 0),
                        bm::test::pointerEvent(bm::kPointerDown, click.x, click.y),
                        bm::test::pointerEvent(bm::kPointerUp, click.x, click.y),
                        bm::test::pointerEvent(bm::kPointerMove, moved.x, moved.y, 0)});
    engine.updateChoiceInput();
    EXPECT_EQ(scripts->getSelectedChoice(), c.selected);
  }
}

// A choice is there to be tapped once a frame has drawn it readable (its
// fade-in half done): earlier the viewer has not seen it (a node's first
// frames, a picture still coming in).
TEST_F(ChoiceInputTest, ATapOnAChoiceStillComingInSelectsItOnlyOnceItIsDrawnReadable) {
  struct ComingInCase {
    const char* name;
    float fadeInStart;
    float fadeInEnd;
    float clock;  // the choice's own clock in the frame drawn before the tap
    int32_t selected;
  };
  const ComingInCase cases[] = {
      {"at its first frame", 0.0f, 1.0f, 0.0f, -1},
      {"a third of the way in", 0.0f, 1.0f, 0.33f, -1},
      {"half way in", 0.0f, 1.0f, 0.5f, 3},
      {"whole", 0.0f, 1.0f, 1.5f, 3},
      {"still waiting to begin", 2.0f, 3.0f, 1.0f, -1},
      {"just begun after its wait", 2.0f, 3.0f, 2.2f, -1},
      {"half way in after its wait", 2.0f, 3.0f, 2.6f, 3},
      {"with no fade-in", 0.0f, 0.0f, 0.0f, 3},
  };
  for (const ComingInCase& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    engine.setVideoSizeForTests(1280.0f, 720.0f);
    scripts->setSelectedChoice(-1);
    const uint64_t index = choiceNotYetDrawn(3, kChoiceSelectable, "", false);
    engine.storyWorld().screenBounds[index] = {{800.0f, 370.0f}, {990.0f, 400.0f}};
    choiceOf(index).m_fadeInStart = c.fadeInStart;
    choiceOf(index).m_fadeInEnd = c.fadeInEnd;
    choiceOf(index).m_state = c.fadeInStart > 0.0f ? 0 : 1;  // as a node's script sets it
    engine.storyWorld().times[index] = c.clock;
    // Drawn at that clock: the first pass leaves a wait that is over.
    engine.updateChoices(0.0f);
    engine.updateChoices(0.0f);
    tapAt({896.0f, 386.0f});
    EXPECT_EQ(scripts->getSelectedChoice(), c.selected);
  }
}

// The same for an area choice drawn as a polygon: its owner entity holds
// the polygon, the points that follow it name the choice.
TEST_F(ChoiceInputTest, ATapThatArrivesWithItsMoveSelectsThePolygonAreaUnderItOnly) {
  engine.setVideoSizeForTests(1280.0f, 720.0f);
  World& world = engine.storyWorld();
  const uint64_t area = storyEntity(kCmpChoice | kCmpChoiceOwner);
  world.ids[area] = 6;
  world.choices[area] = makeOwned<vesk::Choice>();
  world.choices[area]->m_flags = kChoiceSelectable;
  showInEveryFrame(*world.choices[area]);
  storyEntity(kCmpAreaRegion | kCmpSpanOwner);
  const bm::Vec2 corners[] = {{400.0f, 200.0f}, {600.0f, 200.0f}, {600.0f, 400.0f}, {400.0f, 400.0f}};
  for (size_t i = 0; i < std::size(corners); ++i) {
    const uint64_t point = storyEntity((i == 0 ? uint64_t {kCmpPolygonStart} : 0) | (i == 3 ? uint64_t {kCmpPolygonEnd} : 0));
    world.parents[point] = area;
    world.positions[point] = bm::Vec3 {corners[i].x, corners[i].y, 0.0f};
  }
  tapAt({200.0f, 500.0f});
  EXPECT_EQ(scripts->getSelectedChoice(), -1) << "a tap outside the polygon";
  tapAt({500.0f, 300.0f});
  EXPECT_EQ(scripts->getSelectedChoice(), 6) << "a tap inside the polygon";
}

std::vector<int32_t>& clickHaptics() {
  static std::vector<int32_t> requests;
  return requests;
}

TEST_F(ChoiceInputTest, AClickAsksForAStrongHapticPulse) {
  resetHapticThrottle();
  clickHaptics().clear();
  setHapticHook([](int32_t kind) { clickHaptics().push_back(kind); });
  MenuEngine& input = engine;
  const uint64_t choice = choiceEntity(2, kChoiceSelectable);
  engine.setEntityStateWithHaptic(choice, 0, false);  // the process's first call only starts the haptic clock
  bm::endFrameInput();
  tap();
  input.updateChoiceInput();
  EXPECT_EQ(clickHaptics(), (std::vector<int32_t> {kHapticStrong}));
  EXPECT_EQ(engine.storyWorld().times[choice], 0.0f);
  setHapticHook(nullptr);
  resetHapticThrottle();
}

TEST_F(ChoiceInputTest, ContinueWithoutASavedGameLeavesTheMenu) {
  MenuEngine& input = engine;
  engine.currentNode = kMenuNode;
  const uint64_t index = choiceEntity(0, kChoiceSelectable | kChoiceNamedCommand | kChoiceCloseMenus, "continue-game");
  tap();
  input.updateChoiceInput();
  for (int i = 0; i < 10 && log.actions.empty(); ++i) {
    input.updateMenuFade(0.5f);
    input.updateChoiceInput();
  }
  EXPECT_EQ(log.actions, (std::vector<std::string> {"continue-game"}));
  EXPECT_FALSE(engine.hasFlags(kEngineContinueGame));
  EXPECT_FALSE(engine.hasFlags(kEngineJumpPending));
  // Nothing holds the menu's clicks back.
  EXPECT_EQ(choiceOf(index).m_flags & kChoiceActivated, 0u);
}

TEST_F(ChoiceInputTest, TimeoutBarWithoutAClickPostsNoActionEveryFrame) {
  MenuEngine& input = engine;
  storyEntity(kCmpTimeoutBar);
  choiceEntity(0, kChoiceSelectable);
  input.updateChoiceInput();
  input.updateChoiceInput();
  EXPECT_EQ(log.noActions, 2);
  tap();
  input.updateChoiceInput();
  EXPECT_EQ(log.noActions, 2);
}

TEST_F(ChoiceInputTest, MenuFadeInBringsLabelsUpAfterTheDelayAndRestartsChoices) {
  MenuEngine& input = engine;
  const uint64_t label = storyEntity(kCmpLabel);
  const uint64_t choice = choiceEntity(0, kChoiceSelectable | kChoiceFadeOutArmed);
  choiceOf(choice).m_state = 4;
  engine.storyWorld().times[choice] = 7.0f;

  engine.renderGraph().rebuildViews({{"gui", -1, std::vector<uint8_t>(kViewParameterBlockBytes, 0)}});
  input.updateMenuFade(0.1f);  // no menu shown: nothing
  EXPECT_EQ(choiceOf(choice).m_state, 4);

  engine.setFlags(kEngineStoryHeldUnderMenus);
  input.updateMenuFade(0.06f);
  EXPECT_EQ(engine.storyWorld().drawIds[label], bm::hashId("subtitle_font"));
  EXPECT_FLOAT_EQ(guiFade(), 0.0f);
  EXPECT_EQ(choiceOf(choice).m_state, 1);
  EXPECT_EQ(choiceOf(choice).m_flags & kChoiceFadeOutArmed, 0u);
  EXPECT_EQ(engine.storyWorld().times[choice], 0.0f);

  engine.storyWorld().times[choice] = 0.3f;
  input.updateMenuFade(0.435f);  // clock 0.06 -> 0.495: restarts without a time reset
  EXPECT_EQ(engine.storyWorld().times[choice], 0.3f);  // past the first 0.05 s
  EXPECT_EQ(choiceOf(choice).m_state, 1);
  input.updateMenuFade(0.1f);
  EXPECT_NEAR(guiFade(), 0.5f, 1e-5f);
  input.updateMenuFade(1.0f);
  input.updateMenuFade(0.1f);
  EXPECT_FLOAT_EQ(guiFade(), 1.0f);
}

// A polygon area an earlier hover picked lets go when a tap whose move
// arrives with its press lands in another polygon area: the tap selects the
// area under it, not the one the pointer came from.
TEST_F(ChoiceInputTest, ATapThatArrivesWithItsMoveLeavesThePolygonAreaHoveredBefore) {
  engine.setVideoSizeForTests(1280.0f, 720.0f);
  World& world = engine.storyWorld();
  auto polygon = [&](int32_t id, float left) {
    const uint64_t area = storyEntity(kCmpChoice | kCmpChoiceOwner);
    world.ids[area] = id;
    world.choices[area] = makeOwned<vesk::Choice>();
    world.choices[area]->m_flags = kChoiceSelectable;
    showInEveryFrame(*world.choices[area]);
    storyEntity(kCmpAreaRegion | kCmpSpanOwner);
    const bm::Vec2 corners[] = {{left, 200.0f}, {left + 200.0f, 200.0f}, {left + 200.0f, 400.0f}, {left, 400.0f}};
    for (size_t i = 0; i < std::size(corners); ++i) {
      const uint64_t point = storyEntity((i == 0 ? uint64_t {kCmpPolygonStart} : 0) | (i == 3 ? uint64_t {kCmpPolygonEnd} : 0));
      world.parents[point] = area;
      world.positions[point] = bm::Vec3 {corners[i].x, corners[i].y, 0.0f};
    }
    return area;
  };
  const uint64_t b = polygon(7, 700.0f);
  polygon(6, 100.0f);
  world.states[b] |= kEntityPicked;  // an earlier hover over B
  tapAt({200.0f, 300.0f});            // the tap lands in A with its move
  EXPECT_EQ(scripts->getSelectedChoice(), 6);
}

// A setting's switch takes every click: the click sets the entry's clock
// back, yet the entry stays drawn whole, so a second click one slow frame
// later (a quick double click at five frames a second) switches it back.
TEST_F(ChoiceInputTest, ASettingsSwitchTakesAQuickSecondClick) {
  engine.currentNode = kMenuNode;
  showFrameBeforeTheTest();
  const uint64_t index = choiceNotYetDrawn(3, kChoiceSelectable | kChoiceNamedCommand, "toggle-subtitles", false);
  engine.storyWorld().screenBounds[index] = {{560.0f, 300.0f}, {720.0f, 330.0f}};
  choiceOf(index).m_fadeInEnd = 0.5f;  // as a menu's entries come in
  choiceOf(index).m_state = 2;
  engine.storyWorld().times[index] = 2.0f;
  playFrame();
  playFrame();
  playFrame(clickAt({640.0f, 315.0f}));
  EXPECT_EQ(log.actions, (std::vector<std::string> {"toggle-subtitles"}));
  playFrame(clickAt({640.0f, 315.0f}));
  EXPECT_EQ(log.actions, (std::vector<std::string> {"toggle-subtitles", "toggle-subtitles"}))
      << "the second click, one frame after the first";
  // Both clicks in one frame's input (a slower frame still) are two clicks.
  playFrame(joined(clickAt({640.0f, 315.0f}), clickAt({640.0f, 315.0f})));
  EXPECT_EQ(log.actions.size(), 4u);
}

// Each click of a frame is its own: a click on Continue followed in the same
// frame's input by one on an empty place is still taken, as is one made
// after it.
TEST_F(ChoiceInputTest, AClickIsNotUndoneByALaterClickElsewhereInTheSameFrame) {
  struct TwoClicksCase {
    const char* name;
    bool continueFirst;
  };
  const TwoClicksCase cases[] = {{"Continue, then an empty place", true}, {"an empty place, then Continue", false}};
  for (const TwoClicksCase& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    engine.currentNode = kMenuNode;
    showFrameBeforeTheTest();
    const uint64_t index =
        choiceNotYetDrawn(0, kChoiceSelectable | kChoiceNamedCommand | kChoiceCloseMenus, "continue-game", false);
    engine.storyWorld().screenBounds[index] = {{560.0f, 300.0f}, {720.0f, 330.0f}};
    choiceOf(index).m_state = 2;
    engine.storyWorld().times[index] = 2.0f;
    playFrame();
    const std::vector<bm::InputEvent> onContinue = clickAt({640.0f, 315.0f});
    const std::vector<bm::InputEvent> away = clickAt({80.0f, 650.0f});
    playFrame(c.continueFirst ? joined(onContinue, away) : joined(away, onContinue));
    EXPECT_TRUE(engine.hasFlags(kEngineMenuClickPending)) << "the menu fades out for Continue";
    EXPECT_NE(choiceOf(index).m_flags & kChoiceActivated, 0u);
  }
}

// A press is judged by the frame that was on screen when it was made: one
// made before any frame showed the choice (blind clicks through the loading
// panel, the first frame of a choice with no fade-in still being drawn) never
// picks it; one made while a frame showed it readable does, however slow the
// frames. A polygon area follows the same rule.
TEST_F(ChoiceInputTest, APressIsJudgedByTheFrameOnScreenWhenItWasMade) {
  // The frame whose choice, fading in over a second of its clock, is drawn
  // readable first, a thirtieth of a second of clock a frame.
  constexpr int kReadableFrame = static_cast<int>(kReadableChoiceAlpha / kCappedStep + 0.5f);
  struct PressCase {
    const char* name;
    bool polygonArea;
    float fadeInEnd;     // seconds of the choice's clock; 0: no fade-in
    int framesBefore;    // frames drawn with the choice before the press
    bool beforeNextFrame;  // pressed while the frame before the next one showed
    int32_t selected;
  };
  const PressCase cases[] = {
      {"no fade-in, pressed before its first frame showed", false, 0.0f, 0, true, -1},
      {"no fade-in, pressed while its first frame showed", false, 0.0f, 1, false, 3},
      {"fading in, pressed while a frame showed it faint", false, 1.0f, kReadableFrame / 3, false, -1},
      {"fading in, pressed while a frame showed it readable", false, 1.0f, kReadableFrame + 1, false, 3},
      {"fading in, readable only in the frame drawn after the press", false, 1.0f, kReadableFrame - 1, true, -1},
      {"polygon area, pressed before its first frame showed", true, 0.0f, 0, true, -1},
      {"polygon area, pressed while it was faint", true, 1.0f, kReadableFrame / 3, false, -1},
      {"polygon area, pressed while it showed", true, 1.0f, kReadableFrame + 1, false, 3},
  };
  for (const PressCase& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    engine.setVideoSizeForTests(1280.0f, 720.0f);
    scripts->setSelectedChoice(-1);
    showFrameBeforeTheTest();
    World& world = engine.storyWorld();
    uint64_t index = 0;
    if (c.polygonArea) {
      index = storyEntity(kCmpChoice | kCmpChoiceOwner);
      world.ids[index] = 3;
      world.choices[index] = makeOwned<vesk::Choice>();
      world.choices[index]->m_flags = kChoiceSelectable;
      storyEntity(kCmpAreaRegion | kCmpSpanOwner);
      const bm::Vec2 corners[] = {{800.0f, 340.0f}, {1000.0f, 340.0f}, {1000.0f, 440.0f}, {800.0f, 440.0f}};
      for (size_t i = 0; i < std::size(corners); ++i) {
        const uint64_t point =
            storyEntity((i == 0 ? uint64_t {kCmpPolygonStart} : 0) | (i == 3 ? uint64_t {kCmpPolygonEnd} : 0));
        world.parents[point] = index;
        world.positions[point] = bm::Vec3 {corners[i].x, corners[i].y, 0.0f};
      }
    } else {
      index = choiceNotYetDrawn(3, kChoiceSelectable, "", false);
      world.screenBounds[index] = {{800.0f, 370.0f}, {990.0f, 400.0f}};
    }
    choiceOf(index).m_fadeInEnd = c.fadeInEnd;
    choiceOf(index).m_state = 1;
    for (int frame = 0; frame < c.framesBefore; ++frame) playFrame();
    const std::vector<bm::InputEvent> press = clickAt({896.0f, 386.0f});
    if (c.beforeNextFrame) playFrame();
    playFrame(press);
    EXPECT_EQ(scripts->getSelectedChoice(), c.selected);
  }
}

}  // namespace
}  // namespace fv::testing
