/*
 * Checks the way from raw input events to the engine's reactions. The first tests call the free
 * functions alone: turning one event into a touch, collapsing a frame's events to the touches that
 * matter, finding the pause corner, recording a swipe and shifting the parallax. The
 * TouchInputTest cases then pass whole frames to handleInput and look at three results: the events
 * posted to the log, the engine's flags and the last touch. One call of handleInput stands for one
 * frame, so whether a press and its release share a call matters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/frame_weave.h"
#include "engine/swipe.h"
#include "engine/touch_input.h"
#include "engine/zoom_component.h"
#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "mechanics/mechanics_test_support.h"
#include "support/pointer_event.h"

namespace fv {
namespace {

using bm::test::pointerEvent;

// The pointer's id travels in reserved0, from where touchFromInputEvent reads it back as
// pointerId.
bm::InputEvent touchEvent(int32_t phase, float x, float y, int32_t pointer, int32_t stamp) {
  bm::InputEvent event;
  event.kind = bm::kInputTouch;
  event.phase = phase;
  event.x = x;
  event.y = y;
  event.reserved0 = pointer;
  event.stamp = stamp;
  return event;
}

bm::InputEvent keyEvent(int32_t key) {
  bm::InputEvent event;
  event.kind = bm::kInputKey;
  event.phase = bm::kKeyDown;
  event.key = key;
  return event;
}

// What counts is that the left button is among those held: left and right together still make a
// touch, the right one alone does not. pointerEvent holds the left button unless told otherwise,
// which is why the hovering move passes 0. The wheel makes no touch even with the button held.
TEST(TouchConversion, PointerEventsWithTheLeftButtonBecomeTouchesOfPointerZero) {
  struct Case {
    const char* name;
    bm::InputEvent event;
    std::optional<int32_t> type;
  };
  const Case cases[] = {
      {"move with left", pointerEvent(bm::kPointerMove, 10, 20), kTouchMove},
      {"down with left", pointerEvent(bm::kPointerDown, 10, 20), kTouchDown},
      {"up with left", pointerEvent(bm::kPointerUp, 10, 20), kTouchUp},
      {"double click stands for a press", pointerEvent(bm::kPointerDoubleClick, 10, 20), kTouchDown},
      {"wheel with left held", pointerEvent(bm::kPointerWheel, 10, 20), std::nullopt},
      {"move without buttons", pointerEvent(bm::kPointerMove, 10, 20, 0), std::nullopt},
      {"right button down", pointerEvent(bm::kPointerDown, 10, 20, bm::kButtonRight), std::nullopt},
      {"left and right down", pointerEvent(bm::kPointerDown, 10, 20, bm::kButtonLeft | bm::kButtonRight), kTouchDown},
      {"key", keyEvent(70), std::nullopt},
      {"touch kept as it is", touchEvent(kTouchUp, 10, 20, 3, 9), kTouchUp},
  };
  for (const Case& c : cases) {
    const std::optional<TouchEvent> touch = touchFromInputEvent(c.event);
    // An assertion, since the checks below read c.type whenever a touch came back.
    ASSERT_EQ(touch.has_value(), c.type.has_value()) << c.name;
    if (!touch) continue;
    EXPECT_EQ(touch->type, *c.type) << c.name;
    EXPECT_EQ(touch->x, 10.0f) << c.name;
    EXPECT_EQ(touch->y, 20.0f) << c.name;
  }
  const std::optional<TouchEvent> touch = touchFromInputEvent(touchEvent(kTouchMove, 1, 2, 3, 9));
  EXPECT_EQ(touch->pointerId, 3);
  EXPECT_EQ(touch->stamp, 9u);
  // Pointer events come out with pointer 0 and stamp 0, unlike touches, which keep the id and
  // stamp they arrived with.
  EXPECT_EQ(touchFromInputEvent(pointerEvent(bm::kPointerDown, 1, 2))->pointerId, 0);
  EXPECT_EQ(touchFromInputEvent(pointerEvent(bm::kPointerDown, 1, 2))->stamp, 0u);
}

// A pointer leaves at most a press and its latest move, or its release alone. A later event with a
// smaller stamp is dropped, unless it is a release: a move stamped 5 after one stamped 10 is lost,
// an up stamped 5 replaces it. The output is grouped by pointer, so the interleaved events of 7
// and 3 become 7 down, 7 move, 3 down, 3 move, with x telling which event survived: 1, 5, 2 and 4.
TEST(TouchCollapse, OneTouchPerPointerInOrderOfFirstAppearance) {
  struct Case {
    const char* name;
    std::vector<bm::InputEvent> events;
    std::vector<std::pair<int32_t, int32_t>> expected;  // pointer, type
    std::vector<float> xs;
  };
  const Case cases[] = {
      {"click in one frame keeps the up",
       {pointerEvent(bm::kPointerDown, 1, 1), pointerEvent(bm::kPointerUp, 2, 2)},
       {{0, kTouchUp}},
       {2}},
      {"an earlier stamp is dropped",
       {touchEvent(kTouchMove, 1, 0, 4, 10), touchEvent(kTouchMove, 2, 0, 4, 5)},
       {{4, kTouchMove}},
       {1}},
      {"an earlier stamp that is an up replaces",
       {touchEvent(kTouchMove, 1, 0, 4, 10), touchEvent(kTouchUp, 2, 0, 4, 5)},
       {{4, kTouchUp}},
       {2}},
      {"pointers keep the order they first appeared in, a press its move",
       {touchEvent(kTouchDown, 1, 0, 7, 1), touchEvent(kTouchDown, 2, 0, 3, 1), touchEvent(kTouchMove, 3, 0, 7, 2),
        touchEvent(kTouchMove, 4, 0, 3, 2), touchEvent(kTouchMove, 5, 0, 7, 3)},
       {{7, kTouchDown}, {7, kTouchMove}, {3, kTouchDown}, {3, kTouchMove}},
       {1, 5, 2, 4}},
      {"moves without buttons make no touch", {pointerEvent(bm::kPointerMove, 1, 1, 0)}, {}, {}},
      {"a press keeps its place before the frame's latest move after it",
       {pointerEvent(bm::kPointerDown, 1, 1), pointerEvent(bm::kPointerMove, 5, 1), pointerEvent(bm::kPointerMove, 9, 1)},
       {{0, kTouchDown}, {0, kTouchMove}},
       {1, 9}},
      {"a release after a press and moves leaves the release alone",
       {pointerEvent(bm::kPointerDown, 1, 1), pointerEvent(bm::kPointerMove, 5, 1), pointerEvent(bm::kPointerUp, 6, 1)},
       {{0, kTouchUp}},
       {6}},
  };
  for (const Case& c : cases) {
    const std::vector<TouchEvent> touches = collapseTouches(c.events);
    ASSERT_EQ(touches.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < touches.size(); ++i) {
      EXPECT_EQ(touches[i].pointerId, c.expected[i].first) << c.name;
      EXPECT_EQ(touches[i].type, c.expected[i].second) << c.name;
      EXPECT_EQ(touches[i].x, c.xs[i]) << c.name;
    }
  }
}

// The video is scaled to fit the window and centred. In 1024 x 768 the scale is 0.8, the picture
// 576 high, and the bar above it (768 - 576) / 2 = 96. In 2560 x 720 the scale is 1 and 640 stay
// free on each side, so the right edge is at 1920.
TEST(PauseCorner, TopRightOfTheFittedVideoInNarrowAndWideWindows) {
  const bm::Vec2 video {1280.0f, 720.0f};
  // Same aspect: the window's own corner.
  bm::Vec2 corner = pauseCornerPoint(1280.0f, 720.0f, video);
  EXPECT_FLOAT_EQ(corner.x, 1280.0f);
  EXPECT_FLOAT_EQ(corner.y, 0.0f);
  // Narrow (4:3): the video is letterboxed, its top at 96 of 768.
  corner = pauseCornerPoint(1024.0f, 768.0f, video);
  EXPECT_FLOAT_EQ(corner.x, 1024.0f);
  EXPECT_FLOAT_EQ(corner.y, 96.0f);
  // Wide (twice 16:9): pillarboxed, its right edge at three quarters.
  corner = pauseCornerPoint(2560.0f, 720.0f, video);
  EXPECT_FLOAT_EQ(corner.x, 1920.0f);
  EXPECT_FLOAT_EQ(corner.y, 0.0f);

  // Within a fifth of the window height (144 of 720).
  EXPECT_TRUE(isNearPauseCorner({1280.0f - 100.0f, 100.0f}, 1280.0f, 720.0f, video));
  EXPECT_FALSE(isNearPauseCorner({1280.0f - 110.0f, 110.0f}, 1280.0f, 720.0f, video));
  EXPECT_TRUE(isNearPauseCorner({1900.0f, 20.0f}, 2560.0f, 720.0f, video));
  // Near the window's own corner, but 620 to the right of the picture's, which is the one that
  // counts.
  EXPECT_FALSE(isNearPauseCorner({2540.0f, 20.0f}, 2560.0f, 720.0f, video));
}

// A press sets both ends of the track and its start time. Later moves of the same pointer change
// only the end and the state, so the start time stays 500 although the second call passes 600.
TEST(SwipeTrack, DownStartsTheTrackAndMovesOfThatPointerEndIt) {
  Swipe swipe;
  recordSwipeTouches(swipe, std::vector {pointerEvent(bm::kPointerDown, 10, 20)}, 500);
  EXPECT_EQ(swipe.trackedPointer, 0);
  EXPECT_EQ(swipe.startTimeMs, 500u);
  EXPECT_EQ(swipe.startPosition.x, 10.0f);
  EXPECT_EQ(swipe.endPosition.y, 20.0f);
  EXPECT_EQ(swipe.state, kTouchDown);
  recordSwipeTouches(swipe, std::vector {touchEvent(kTouchMove, 90, 90, 5, 1), pointerEvent(bm::kPointerMove, 60, 25)},
                     600);
  EXPECT_EQ(swipe.endPosition.x, 60.0f);  // pointer 5 is not tracked
  EXPECT_EQ(swipe.startTimeMs, 500u);
  EXPECT_EQ(swipe.state, kTouchMove);
}

TEST(PointerParallax, MovesWithOrWithoutButtonsShiftTheOffsetWithinItsLimits) {
  ZoomComponent zoom;
  bm::Vec2 last {0.5f, 0.5f};
  // 704 of 1280 is 0.55, a step of 0.05 from the last position, and the offset grows by twice
  // that, 0.1. The height stays at 0.5 and adds nothing. The new position is stored in last for
  // the next move to start from.
  handlePointerParallax(zoom, std::vector {pointerEvent(bm::kPointerMove, 704.0f, 360.0f, 0)}, 1280.0f, 720.0f, last);
  EXPECT_NEAR(zoom.parallaxInput.x, 0.1f, 1e-5f);
  EXPECT_NEAR(zoom.parallaxInput.y, 0.0f, 1e-5f);
  EXPECT_NEAR(last.x, 0.55f, 1e-6f);
  // A key or a press adds nothing.
  handlePointerParallax(zoom, std::vector {keyEvent(70), pointerEvent(bm::kPointerDown, 0, 0)}, 1280.0f, 720.0f, last);
  EXPECT_NEAR(last.x, 0.55f, 1e-6f);
  // A long throw stays inside -1..1.
  for (int i = 0; i < 20; ++i) {
    // Going back to the corner makes each pass another throw across the whole window; without a
    // limit the twenty would add up far beyond 1.
    last = {0.0f, 0.0f};
    handlePointerParallax(zoom, std::vector {pointerEvent(bm::kPointerMove, 1280.0f, 720.0f, 0)}, 1280.0f, 720.0f, last);
    EXPECT_LE(zoom.parallaxInput.x, 1.0f);
    EXPECT_LE(zoom.parallaxInput.y, 1.0f);
  }
}

// --- The engine's input phase ---

class TouchEngine : public FrameWeave {
 public:
  // Stands in for the script's current node, so a test can put the engine on a menu node by
  // changing the string.
  std::string currentNode = "node_story";
  std::string getLastFunction() override { return currentNode; }
};

// Keeps the posted events in the order they arrive, with the text of progressAction behind its
// name, so one comparison checks names, order and argument.
class TouchEventLog : public bm::EventResponder {
 public:
  void onEvent(bm::EventId id, const bm::EventArgs& args) override {
    if (id == bm::hashId("touchDown")) names.push_back("touchDown");
    if (id == bm::hashId("touchUp")) names.push_back("touchUp");
    if (id == bm::hashId("progressAction")) names.push_back(std::string("progressAction:") + args.textAt(0));
  }
  std::vector<std::string> names;
};

class TouchInputTest : public test::MechanicsFixture {
 protected:
  void SetUp() override {
    MechanicsFixture::SetUp();
    for (const char* name : {"touchDown", "touchUp", "progressAction"}) events->subscribe(bm::hashId(name), &log);
    // The story world needs its slots before a test creates entities in it; TearDown gives them
    // back before the base fixture goes down.
    engine.storyWorld().init(16);
    engine.setVideoSizeForTests(1280.0f, 720.0f);
  }
  void TearDown() override {
    engine.storyWorld().reset();
    MechanicsFixture::TearDown();
  }
  // Press and release go in as one frame. Collapsing leaves only the release of such a pair, yet
  // the engine still posts both events and sets both frame bits.
  void click(float x, float y) {
    engine.handleInput({pointerEvent(bm::kPointerDown, x, y), pointerEvent(bm::kPointerUp, x, y)});
  }

  TouchEventLog log;
  TouchEngine engine;
};

// The two bits last for one frame: input without events clears what the frame before had set.
// After the click the pointer is still tracked, although its release has already been handled.
TEST_F(TouchInputTest, ClickPostsTouchEventsSetsBothFrameBitsAndLeavesTheUpAsLastTouch) {
  engine.setFlags(kEngineTapReleased | kEngineTouchDown);
  engine.handleInput({});
  EXPECT_FALSE(engine.hasFlags(kEngineTapReleased));
  EXPECT_FALSE(engine.hasFlags(kEngineTouchDown));

  click(300.0f, 300.0f);
  EXPECT_EQ(log.names, (std::vector<std::string> {"touchDown", "touchUp", "progressAction:touch_up"}));
  EXPECT_TRUE(engine.hasFlags(kEngineTapReleased | kEngineTouchDown));
  EXPECT_EQ(engine.getLastInputEvent().type, kTouchUp);
  EXPECT_EQ(engine.trackedTouches().count(0), 1u);
}

TEST_F(TouchInputTest, MoveWithoutButtonsIsNoTouch) {
  engine.handleInput({pointerEvent(bm::kPointerMove, 300.0f, 300.0f, 0)});
  EXPECT_TRUE(log.names.empty());
  EXPECT_FALSE(engine.hasFlags(kEngineTouchDown));
}

// The release of a drag uses up the panning flag instead of setting the tap bit, so the next click
// is a tap again.
TEST_F(TouchInputTest, ReleaseEndingAPanningDragIsNoTap) {
  engine.setFlags(kEnginePanningMoved);
  click(300.0f, 300.0f);
  EXPECT_FALSE(engine.hasFlags(kEngineTapReleased));
  EXPECT_FALSE(engine.hasFlags(kEnginePanningMoved));
  click(300.0f, 300.0f);
  EXPECT_TRUE(engine.hasFlags(kEngineTapReleased));
}

// Without a press before it the release sets no tap bit, but the script still hears of it.
TEST_F(TouchInputTest, UpOfAnUntrackedPointerIsNoTap) {
  engine.handleInput({pointerEvent(bm::kPointerUp, 300.0f, 300.0f)});
  EXPECT_FALSE(engine.hasFlags(kEngineTapReleased));
  EXPECT_EQ(log.names, (std::vector<std::string> {"touchUp", "progressAction:touch_up"}));
}

TEST_F(TouchInputTest, GripRegionBlocksOnlyTheTouchDownEvent) {
  // Grip region 0 of the node: centre (0.5, 0.5), 0.1 x 0.1 of the video.
  AnimFloats row;
  row[0] = row[1] = 0.5f;
  row[2] = row[3] = row[4] = row[5] = 0.1f;
  // Both keys carry the same row, so the region stands still whatever the time; the update that
  // follows brings it into effect.
  test::addTimeline(*timelines, 45, -1, {{0.0f, 0.5f}, {1.0f, 0.5f}}, {}, {row, row});
  timelines->update(0.1f);

  // The region spans 576 to 704 by 324 to 396 in the 1280 x 720 video. This press lies outside it,
  // so the touchDown event is held back while the frame bit and the last touch are set as usual.
  // The press at the centre, further down, is inside and gets its event.
  engine.handleInput({pointerEvent(bm::kPointerDown, 100.0f, 100.0f)});
  EXPECT_TRUE(log.names.empty());
  EXPECT_TRUE(engine.hasFlags(kEngineTouchDown));
  EXPECT_EQ(engine.getLastInputEvent().type, kTouchDown);

  engine.handleInput({pointerEvent(bm::kPointerDown, 640.0f, 360.0f)});
  EXPECT_EQ(log.names, (std::vector<std::string> {"touchDown"}));
}

// A click on the pause menu is not the story's: no touch event reaches the
// script (the click on its Resume would otherwise skip the intro once it
// plays on). The menu itself still gets the click. A click on the frozen
// picture of a wait is the story's: the script gets it once it plays on.
TEST_F(TouchInputTest, AClickOnThePauseMenuPostsNoTouchEventsOnTheFrozenPictureOfAWaitItDoes) {
  const std::vector<std::string> clickEvents {"touchDown", "touchUp", "progressAction:touch_up"};
  struct Case {
    const char* label;
    uint64_t flags;
    uint64_t firstActiveEntity;
    std::vector<std::string> posted;
  };
  // The open pause menu alone decides. The first and last rows are both paused with the same first
  // active entity, yet only the first is silent; the second is silent without the pause.
  const Case cases[] = {
      {"pause menu open", kEnginePauseMenuOpen | kEnginePaused, 5, {}},
      {"pause menu open on a menu node", kEnginePauseMenuOpen, 0, {}},
      {"the frozen picture of a jump", kEngineMenuOverlay | kEnginePaused, 5, clickEvents},
  };
  for (const Case& c : cases) {
    log.names.clear();
    engine.setFlags(c.flags);
    engine.setFirstActiveEntity(c.firstActiveEntity);
    click(300.0f, 300.0f);
    EXPECT_EQ(log.names, c.posted) << c.label;
    // The frame bits are set in each case, since the menu itself has to see the click.
    EXPECT_TRUE(engine.hasFlags(kEngineTapReleased | kEngineTouchDown)) << c.label;
    // Undone after each case, or the open pause menu of one row would silence the next.
    engine.clearFlags(c.flags);
    engine.setFirstActiveEntity(0);
  }
}

// The taps at (1270, 10) are about 14 from the corner at (1280, 0), well within the limit of 144.
// Pausing also destroys the entities marked kCmpPauseRemoved and sets the icon's opacity to zero
// at once; the clip entity stays.
TEST_F(TouchInputTest, CornerTapShowsTheIconThenATapOnTheShownIconPauses) {
  const uint64_t removed = engine.storyWorld().createEntity();
  engine.storyWorld().masks[removed] = kCmpPauseRemoved;
  const uint64_t kept = engine.storyWorld().createEntity();
  engine.storyWorld().masks[kept] = kCmpClip;

  // The icon is still faint (0.3): the first tap only asks it to show.
  engine.pauseIconOpacity().snapTo(0.3f);
  click(1270.0f, 10.0f);
  EXPECT_EQ(engine.pauseIconOpacity().target, 1.0f);
  EXPECT_TRUE(engine.storyWorld().isAllocated(removed));
  EXPECT_FALSE(engine.hasFlags(kEnginePaused));

  // Shown: down, then up, in the corner pauses.
  engine.pauseIconOpacity().current = 0.5f;
  engine.handleInput({pointerEvent(bm::kPointerDown, 1270.0f, 10.0f)});
  EXPECT_FALSE(engine.hasFlags(kEnginePaused));
  engine.handleInput({pointerEvent(bm::kPointerUp, 1270.0f, 10.0f)});
  EXPECT_TRUE(engine.hasFlags(kEnginePaused));
  EXPECT_FALSE(engine.storyWorld().isAllocated(removed));
  EXPECT_TRUE(engine.storyWorld().isAllocated(kept));
  EXPECT_EQ(engine.pauseIconOpacity().current, 0.0f);
}

// Each row has just one reason to refuse the corner: the first active entity, the node's name or
// the fade flag. The same point is accepted at the end with all three out of the way, so the
// refusals are not due to its position.
TEST_F(TouchInputTest, CornerNeverCountsOverMenusMenuNodesOrTheCodaFade) {
  struct Case {
    const char* name;
    uint64_t firstActive;
    const char* node;
    uint64_t flags;
  };
  const Case cases[] = {
      {"menu appended to the story", 1, "node_story", 0},
      {"menu node", 0, "node_88f390_b5f42b", 0},
      {"coda fade", 0, "node_story", kEngineCodaFade},
  };
  for (const Case& c : cases) {
    engine.setFirstActiveEntity(c.firstActive);
    engine.currentNode = c.node;
    // Clears every flag, so nothing from the row before takes part in the answer.
    engine.clearFlags(~uint64_t {0});
    engine.setFlags(c.flags);
    EXPECT_FALSE(engine.isPauseCorner({1270.0f, 10.0f})) << c.name;
  }
  engine.setFirstActiveEntity(0);
  engine.currentNode = "node_story";
  engine.clearFlags(~uint64_t {0});
  EXPECT_TRUE(engine.isPauseCorner({1270.0f, 10.0f}));
}

}  // namespace
}  // namespace fv
