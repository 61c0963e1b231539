// The mouse's hover through the engine's update, with no button held: the
// focus of depth of field follows it, a scrub-on-hover node scrubs with it,
// and under a panning view the areas it points at are found on the panorama.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <vector>

#include "engine/shown_choice.h"
#include "engine/design_matrices.h"
#include "engine/frame_weave.h"
#include "framework/event_manager.h"
#include "framework/input_state.h"
#include "mechanics/depth_mechanic.h"
#include "mechanics/engine_access.h"
#include "mechanics/panning_mechanic.h"
#include "mechanics/scrubbing_mechanic.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_properties.h"
#include "mechanics/timeline_test_support.h"

namespace fv {
namespace {

class HoverEngine : public FrameWeave {
 public:
  using FrameWeave::attachScrubbing;
  using FrameWeave::placeScrubCursor;
  using FrameWeave::updateTexts;
  using FrameWeave::pickChoicesUnderPointer;
};

class PointerHoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events = bm::createEventManager();
    timelines = bm::createManagerInstance<TimelineManager>();
    ASSERT_TRUE(timelines->init());
    engine.storyWorld().init(64);
    engine.setVideoSizeForTests(1280.0f, 720.0f);
    pointerGone();
  }
  void TearDown() override {
    engine.storyWorld().reset();
    timelines->shutdown();
    bm::destroyManagerInstance<TimelineManager>();
    bm::destroyEventManager();
    bm::inputState().pointerX = 0.0f;
    bm::inputState().pointerY = 0.0f;
  }

  World& world() { return engine.storyWorld(); }
  // The mouse, no button held, over the window point that shows the video point.
  void hoverAt(bm::Vec2 video) {
    const bm::Vec4 window = transformPoint(bm::invertMat4(engine.windowToVideoMatrix()), {video.x, video.y, 0.0f, 1.0f});
    bm::inputState().pointerX = window.x;
    bm::inputState().pointerY = window.y;
  }
  void pointerGone() {
    bm::inputState().pointerX = FLT_MAX;
    bm::inputState().pointerY = FLT_MAX;
  }
  // Where a mechanic puts the hovering mouse (its own window-to-video mapping).
  static bm::Vec2 mechanicPoint() { return windowToVideo(bm::inputState().pointerX, bm::inputState().pointerY); }
  void frame() { engine.update(1.0f / 60.0f); }

  // A scrub-on-the-path clip on a layer, its path across the middle of the
  // picture; directionCurve is the path timeline's last graph point.
  ScrubbingMechanic* attachPathScrub(int32_t layer, bm::Vec2 directionCurve) {
    const uint64_t clip = world().createEntity();
    world().masks[clip] = kCmpClip | kCmpLayer | kCmpTransform;
    world().layers[clip] = static_cast<uint32_t>(layer);
    ClipDesc scrubbed;
    scrubbed.layer = layer;
    scrubbed.loopMode = 3;
    scrubbed.scrubStartFrame = 0.0f;
    vesk::ScrubbingMechanicDesc desc;
    desc.m_scrubType = 2;
    engine.attachScrubbing(desc, {scrubbed});
    // The beam's path: a quarter of its factors keeps it from running to its end within a short hover.
    const AnimFloats start {0.25f, 0.5f, 0.25f, 0.25f};
    const AnimFloats end {0.75f, 0.5f, 0.25f, 0.25f};
    test::addTimeline(*timelines, kTimelineDirection, layer, {{0.0f, 0.0f}, directionCurve}, {}, {start, end});
    return world().scrubbings[clip].get();
  }

  bm::EventManager* events = nullptr;
  TimelineManager* timelines = nullptr;
  HoverEngine engine;
};

TEST_F(PointerHoverTest, DepthOfFieldFocusFollowsTheHoveringMouse) {
  const uint64_t entity = world().createEntity();
  world().masks[entity] = kCmpDepthOfField;
  vesk::DepthMechanicDesc desc;
  // A generated depth source, already set up: the node does not wait for it.
  desc.m_type = vesk::kDepthSourceGenerated;
  world().depths[entity] = adoptOwned(DepthMechanic::create(desc));
  DepthMechanic& depth = *world().depths[entity];
  depth.dirty = 0;

  hoverAt({320.0f, 180.0f});
  frame();
  EXPECT_EQ(depth.capturedPointer, 1);
  const bm::Vec2 first = mechanicPoint();
  EXPECT_FLOAT_EQ(depth.touchPosition.x, std::clamp(first.x, 0.0f, 1280.0f));
  EXPECT_FLOAT_EQ(depth.touchPosition.y, std::clamp(first.y, 0.0f, 720.0f));

  hoverAt({960.0f, 540.0f});
  frame();
  const bm::Vec2 second = mechanicPoint();
  EXPECT_FLOAT_EQ(depth.touchPosition.x, std::clamp(second.x, 0.0f, 1280.0f));
  EXPECT_FLOAT_EQ(depth.touchPosition.y, std::clamp(second.y, 0.0f, 720.0f));
  EXPECT_NE(depth.touchPosition.x, std::clamp(first.x, 0.0f, 1280.0f));

  // A mouse that leaves the window gives the focus back to the node's rule.
  pointerGone();
  frame();
  EXPECT_EQ(depth.capturedPointer, -1);

  // A pressed finger that holds the focus keeps it under the hovering mouse.
  depth.capturedPointer = 0;
  depth.touchPosition = {10.0f, 10.0f};
  hoverAt({640.0f, 360.0f});
  frame();
  EXPECT_EQ(depth.capturedPointer, 0);
  EXPECT_FLOAT_EQ(depth.touchPosition.x, 10.0f);
}

// A depth of field the script cleared takes the focus from nobody: neither
// the hovering mouse nor a press captures it.
TEST_F(PointerHoverTest, AClearedDepthOfFieldTakesNoFocus) {
  const uint64_t entity = world().createEntity();
  world().masks[entity] = kCmpDepthOfField;
  vesk::DepthMechanicDesc desc;
  desc.m_type = vesk::kDepthSourceGenerated;
  world().depths[entity] = adoptOwned(DepthMechanic::create(desc));
  DepthMechanic& depth = *world().depths[entity];
  depth.dirty = 0;
  engine.hideDepthOfField();

  hoverAt({320.0f, 180.0f});
  frame();
  EXPECT_EQ(depth.capturedPointer, -1) << "the hovering mouse took the focus";

  bm::InputEvent press;
  press.kind = bm::kInputPointer;
  press.phase = bm::kPointerDown;
  press.x = 320.0f;
  press.y = 180.0f;
  press.buttons = bm::kButtonLeft;
  engine.handleInput({press});
  EXPECT_EQ(depth.capturedPointer, -1) << "a press took the focus";
}

TEST_F(PointerHoverTest, ScrubOnHoverMovesAndReleasesTheTouchPlacedOnTheHandle) {
  // The path across the middle, forwards and backwards moves both taken whole.
  ScrubbingMechanic* attached = attachPathScrub(1, {1.0f, 1.0f});
  ASSERT_NE(attached, nullptr);
  ScrubbingMechanic& scrubbing = *attached;

  struct Case {
    const char* name;
    bool onHover;
  };
  for (const Case& c : {Case {"a plain scrub node", false}, Case {"a scrub-on-hover node", true}}) {
    scrubbing.clearTouches();
    engine.placeScrubCursor(c.onHover);
    const FingerSlot& finger = scrubbing.fingers[0];
    const bool placed = finger.active;
    EXPECT_EQ(placed, c.onHover) << c.name;
    scrubbing.setProgress(0.0f);
    float previous = scrubbing.progress;
    for (const float x : {400.0f, 560.0f, 720.0f}) {
      hoverAt({x, 360.0f});
      frame();
      // The scrub takes up this frame's move at the latest in the next frame.
      frame();
      if (c.onHover) {
        EXPECT_TRUE(finger.active) << c.name << " at " << x;
        EXPECT_EQ(finger.pointerId, 1) << c.name;
        EXPECT_FLOAT_EQ(finger.currentPosition.x, mechanicPoint().x) << c.name << " at " << x;
        EXPECT_TRUE(scrubbing.isGripping()) << c.name << " at " << x;
        // Moving along the path turns the scrub forwards, move by move.
        EXPECT_GT(scrubbing.progress, previous) << c.name << " at " << x;
      } else {
        EXPECT_FALSE(finger.active) << c.name << ": the hovering mouse touches nothing";
        EXPECT_EQ(scrubbing.progress, previous) << c.name << ": the hovering mouse scrubs nothing";
      }
      previous = scrubbing.progress;
    }
    // The mouse leaving the window lets go of the scrub; coming back takes it again.
    pointerGone();
    frame();
    EXPECT_FALSE(finger.active) << c.name;
    hoverAt({500.0f, 360.0f});
    frame();
    EXPECT_EQ(finger.active, c.onHover) << c.name;
  }
}

// A mouse left still after the node put the cursor on the scrub's start
// moves nothing: a hover scrub with the beam's inertia and speed limit stays
// at its start, and a panning view taken by no button keeps its angles, so
// neither node ends without the viewer's gesture.
TEST_F(PointerHoverTest, AMouseLeftStillMovesNeitherAHoverScrubNorAPanningView) {
  const ScrubbingMechanic* attached = attachPathScrub(0, {1.0f, 0.0f});
  ASSERT_NE(attached, nullptr);
  const ScrubbingMechanic& scrubbing = *attached;
  test::addTimeline(*timelines, kTimelineInertia, 0, {{0.0f, 0.9f}});
  test::addTimeline(*timelines, kTimelineMaxSpeed, 0, {{0.0f, 0.15f}});

  const uint64_t view = world().createEntity();
  world().masks[view] = kCmpClip | kCmpLayer | kCmpTransform | kCmpPanning;
  world().states[view] |= kEntityActive;
  world().layers[view] = 1;
  PanningMechanicDesc panDesc;
  panDesc.m_layer = 1;
  panDesc.m_startYaw = 180.0f;
  panDesc.m_fov = 60.0f;
  panDesc.m_latitudeRange = 360.0f;
  panDesc.m_longitudeRange = 180.0f;
  panDesc.m_sensitivity = {1.0f, 1.0f};
  panDesc.m_extents = {120.0f, 240.0f, -25.0f, 25.0f};
  world().pannings[view] = adoptOwned(PanningMechanic::create(panDesc));
  const PanningMechanic& panning = *world().pannings[view];

  // Frames of a mouse left still: the scrub keeps the given progress and
  // the view its opening angles, the scrub held all the while.
  auto restFor = [&](const char* where, float progress) {
    for (int frame = 0; frame < 150; ++frame) {
      engine.update(1.0f / 30.0f);
      ASSERT_EQ(scrubbing.progress, progress) << where << ", frame " << frame;
      ASSERT_EQ(panning.yaw, 180.0f) << where << ", frame " << frame;
      ASSERT_EQ(panning.pitch, 0.0f) << where << ", frame " << frame;
    }
    EXPECT_TRUE(scrubbing.isGripping()) << where;
    EXPECT_EQ(panning.capturedPointer, -1) << where;
  };

  // The cursor goes onto the scrub's start and the mouse stays there.
  engine.placeScrubCursor(true);
  ASSERT_TRUE(scrubbing.fingers[0].active);
  restFor("on the scrub's start", 0.0f);

  // Moved along the path the mouse scrubs forwards; left still again, the
  // scrub stays where the move took it.
  hoverAt({400.0f, 360.0f});
  engine.update(1.0f / 30.0f);
  engine.update(1.0f / 30.0f);
  const float moved = scrubbing.progress;
  EXPECT_GT(moved, 0.0f);
  restFor("after a move along the path", moved);
}

TEST_F(PointerHoverTest, UnderAPanningViewAreasAreHoveredWhereThePointerLooksOnThePanorama) {
  const uint64_t clip = world().createEntity();
  world().masks[clip] = kCmpClip | kCmpLayer | kCmpTransform | kCmpPanning;
  PanningMechanicDesc desc;
  desc.m_startYaw = 150.0f;
  desc.m_fov = 60.0f;
  desc.m_latitudeRange = 360.0f;
  desc.m_longitudeRange = 180.0f;
  world().pannings[clip] = adoptOwned(PanningMechanic::create(desc));
  PanningMechanic& panning = *world().pannings[clip];
  panning.setupProjection({1280.0f, 720.0f});

  // Two areas: one round the panorama point under the pointer, one round the
  // pointer's own video point.
  const bm::Vec2 pointer {900.0f, 300.0f};
  const bm::Vec2 looked = panning.screenToVideo(pointer, {1280.0f, 720.0f});
  ASSERT_GT(std::abs(looked.x - pointer.x) + std::abs(looked.y - pointer.y), 100.0f);
  std::vector<uint64_t> areas;
  for (const bm::Vec2 centre : {looked, pointer}) {
    const uint64_t area = world().createEntity();
    world().masks[area] = kCmpChoice | kCmpChoiceOwner;
    const uint64_t owner = world().createEntity();
    world().masks[owner] = kCmpAreaRegion | kCmpSpanOwner;
    const bm::Vec2 corners[] = {{-40, -40}, {40, -40}, {40, 40}, {-40, 40}};
    for (size_t i = 0; i < 4; ++i) {
      const uint64_t point = world().createEntity();
      world().masks[point] = (i == 0 ? uint64_t {kCmpPolygonStart} : 0) | (i == 3 ? uint64_t {kCmpPolygonEnd} : 0);
      world().parents[point] = area;
      world().positions[point] = bm::Vec3 {centre.x + corners[i].x, centre.y + corners[i].y, 0.0f};
    }
    areas.push_back(area);
  }

  hoverAt(pointer);
  engine.updateTexts(0.0f);
  EXPECT_NE(world().states[areas[0]] & kEntityPicked, 0u) << "the area looked at";
  EXPECT_EQ(world().states[areas[1]] & kEntityPicked, 0u) << "the area behind the plain pointer";
}


// Two menu entries a little closer than a hovered entry's reach: the pointer
// between them hovers only the one it is nearer, which grows alone, and a
// tap there picks that one.
TEST_F(PointerHoverTest, BetweenTwoCloseEntriesOnlyTheNearerIsHovered) {
  std::vector<uint64_t> entries;
  for (float top : {250.0f, 312.0f}) {
    const uint64_t entry = world().createEntity();
    world().masks[entry] = kCmpChoice | kCmpAreaRegion;
    world().choices[entry] = makeOwned<vesk::Choice>();
    testing::showInEveryFrame(*world().choices[entry]);
    world().choices[entry]->m_hitboxExpand = 0.05f;  // as every choice owner has it
    world().screenBounds[entry] = CmpAABB {{600.0f, top}, {680.0f, top + 30.0f}};
    entries.push_back(entry);
  }
  auto picked = [&](size_t k) { return (world().states[entries[k]] & kEntityPicked) != 0; };

  // On the first entry, then into the gap: 20 pixels below the first and 12
  // above the second, within the first's reach and the second's start.
  hoverAt({640.0f, 265.0f});
  for (int frame = 0; frame < 10; ++frame) engine.updateTexts(1.0f / 60.0f);
  EXPECT_TRUE(picked(0));
  hoverAt({640.0f, 300.0f});
  for (int frame = 0; frame < 30; ++frame) engine.updateTexts(1.0f / 60.0f);
  EXPECT_FALSE(picked(0));
  EXPECT_TRUE(picked(1));
  EXPECT_LT(world().choices[entries[0]]->m_tightenAmount, 0.01f);
  EXPECT_GT(world().choices[entries[1]]->m_tightenAmount, 0.99f);

  // A tap there, with its move in the same frame, picks the nearer alone.
  world().states[entries[0]] |= kEntityPicked;
  engine.pickChoicesUnderPointer(nullptr);
  EXPECT_FALSE(picked(0));
  EXPECT_TRUE(picked(1));
}

}  // namespace
}  // namespace fv
