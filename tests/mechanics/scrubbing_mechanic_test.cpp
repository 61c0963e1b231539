#include "mechanics/scrubbing_mechanic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "mechanics/mechanics_test_support.h"
#include "mechanics/timeline_properties.h"

namespace fv {
namespace {

constexpr int32_t kScrubLayer = 2;

std::unique_ptr<ScrubbingMechanic> makeScrubbing(int32_t type, vesk::ScrubbingMechanicDesc desc = {}) {
  desc.m_scrubType = type;
  return std::unique_ptr<ScrubbingMechanic>(ScrubbingMechanic::create(desc));
}

TouchEvent scrubTouch(int32_t type, float x, float y, int32_t pointer = 0) {
  TouchEvent event;
  event.type = type;
  event.x = x;
  event.y = y;
  event.pointerId = pointer;
  return event;
}

class ScrubbingTest : public test::MechanicsFixture {
 protected:
  // A straight Direction path from (0.1, 0.5) to (0.9, 0.5) over the whole clip.
  void addHorizontalDirection() {
    addLayerTimeline(kTimelineDirection, kScrubLayer, {0.0f, 1.0f},
                     {row({0.1f, 0.5f, 1.0f, 1.0f}), row({0.9f, 0.5f, 1.0f, 1.0f})});
  }
  void step(ScrubbingMechanic& scrub) {
    timelines->advanceTimelines(kScrubLayer, scrub.progress);
    scrub.update(kScrubLayer, test::kDt);
  }
};

TEST_F(ScrubbingTest, CreateMakesTheVariantOfTheScrubType) {
  struct Case {
    int32_t type;
    const std::type_info& variant;
  };
  const Case cases[] = {{0, typeid(PinchScrubbing)},    {1, typeid(AbsoluteScrubbing)},
                        {2, typeid(RelativeScrubbing)}, {3, typeid(CircularScrubbing)},
                        {4, typeid(LerpScrubbing)},     {5, typeid(RelativeScrubbing)},
                        {99, typeid(RelativeScrubbing)}};
  for (const Case& c : cases) {
    auto scrub = makeScrubbing(c.type);
    const ScrubbingMechanic& made = *scrub;
    EXPECT_EQ(typeid(made), c.variant) << "type " << c.type;
    EXPECT_EQ(scrub->m_scrubType, c.type);
    EXPECT_EQ(scrub->circularPreviousAngle, -1.0f);
    EXPECT_TRUE(scrub->inStartLoop);
  }
}

// The physics step on its own: no finger, the progress and its previous
// value set by hand, timelines supplying inertia, speed limits and bounces.
TEST_F(ScrubbingTest, PhysicsTable) {
  struct Case {
    const char* name;
    bool loopAround;
    float inertia;   // < 0: no Inertia timeline (default 0.9)
    float maxSpeed;  // < 0: no Max Speed timeline (default 1)
    bool bounce;     // bounce point at 0.5 that stops arrivals up to speed q3
    float bounceQ3;
    float progress, previous;
    float expectProgress, expectVelocity, expectPrevious;
  };
  const Case cases[] = {
      // No timelines: 90 % of the last frame's motion carries on.
      {"coasts with ninety percent", false, -1, -1, false, 0, 0.5f, 0.4f, 0.59f, 0.09f, 0.5f},
      {"coasts backwards", false, -1, -1, false, 0, 0.4f, 0.5f, 0.31f, -0.09f, 0.4f},
      {"at rest stays", false, -1, -1, false, 0, 0.3f, 0.3f, 0.3f, 0.0f, 0.3f},
      {"max speed caps the motion", false, -1, 0.05f, false, 0, 0.5f, 0.3f, 0.55f, 0.05f, 0.5f},
      {"clamped at the end without loop-around", false, 1.0f, -1, false, 0, 0.98f, 0.93f, 1.0f, 0.05f, 0.98f},
      {"loop-around: 0.98 + 0.05 gives 0.03", true, 1.0f, -1, false, 0, 0.98f, 0.93f, 0.03f, 0.05f, -0.02f},
      {"loop-around backwards through 0", true, 1.0f, -1, false, 0, 0.02f, 0.07f, 0.97f, -0.05f, 1.02f},
      {"bounce point stops a slow arrival on its time", false, 1.0f, -1, true, 1.0f, 0.45f, 0.35f, 0.5f, 0.0f, 0.45f},
      // q1 0.4 scales the reversed speed; the point acts from its side.
      {"bounce point throws a fast arrival back", false, 1.0f, -1, true, 0.0f, 0.45f, 0.35f, 0.46f, -0.04f, 0.5f},
  };
  for (const Case& c : cases) {
    timelines->clearTimelines({});
    if (c.inertia >= 0) addConstant(kTimelineInertia, kScrubLayer, c.inertia);
    if (c.maxSpeed >= 0) addConstant(kTimelineMaxSpeed, kScrubLayer, c.maxSpeed);
    if (c.bounce)
      addLayerTimeline(kTimelineBouncePoints, kScrubLayer, {0.0f, 0.5f, 1.0f},
                       {row({1, 0.4f, 0, c.bounceQ3}), row({1, 0.4f, 0, c.bounceQ3}), row({1, 0.4f, 0, c.bounceQ3})});
    vesk::ScrubbingMechanicDesc desc;
    desc.m_loopAround = c.loopAround;
    auto scrub = makeScrubbing(vesk::kScrubAbsolute, desc);
    scrub->inStartLoop = false;
    scrub->progress = c.progress;
    scrub->previousProgress = c.previous;
    step(*scrub);
    EXPECT_NEAR(scrub->progress, c.expectProgress, 1e-5f) << c.name;
    EXPECT_NEAR(scrub->velocity, c.expectVelocity, 1e-5f) << c.name;
    EXPECT_NEAR(scrub->previousProgress, c.expectPrevious, 1e-5f) << c.name;
  }
}

TEST_F(ScrubbingTest, CoastComesToRestWithoutForce) {
  auto scrub = makeScrubbing(vesk::kScrubAbsolute);
  scrub->inStartLoop = false;
  scrub->progress = 0.5f;
  scrub->previousProgress = 0.45f;
  for (int frame = 0; frame < 400; ++frame) step(*scrub);
  // 0.05 * (0.9 + 0.81 + ...) = 0.45 in all.
  EXPECT_NEAR(scrub->progress, 0.95f, 1e-4f);
  EXPECT_NEAR(scrub->velocity, 0.0f, 1e-6f);
}

TEST_F(ScrubbingTest, AbsoluteScrubFollowsTheFingerAlongTheDirectionPath) {
  addHorizontalDirection();
  auto scrub = makeScrubbing(vesk::kScrubAbsolute);
  TouchEvent down = scrubTouch(kTouchDown, 640, 360);
  scrub->handleTouch(down, kScrubLayer);
  step(*scrub);
  EXPECT_EQ(scrub->grip, 1.0f);
  EXPECT_FALSE(scrub->inStartLoop);

  // 0.8 of the video width is the whole path: 64 pixels are a tenth of it.
  const float before = scrub->progress;
  TouchEvent move = scrubTouch(kTouchMove, 704, 360);
  scrub->handleTouch(move, kScrubLayer);
  step(*scrub);
  EXPECT_NEAR(scrub->progress - before, 0.0625f, 1e-4f);
  EXPECT_TRUE(scrub->isGripping());

  // Without a Direction timeline the finger does not drag.
  timelines->clearTimelines({});
  auto unguided = makeScrubbing(vesk::kScrubAbsolute);
  unguided->inStartLoop = false;
  TouchEvent down2 = scrubTouch(kTouchDown, 640, 360);
  unguided->handleTouch(down2, kScrubLayer);
  TouchEvent move2 = scrubTouch(kTouchMove, 900, 360);
  unguided->handleTouch(move2, kScrubLayer);
  step(*unguided);
  EXPECT_EQ(unguided->progress, 0.0f);
  EXPECT_EQ(unguided->grip, 1.0f);
}

TEST_F(ScrubbingTest, TouchSequences) {
  auto scrub = makeScrubbing(vesk::kScrubRelative);

  // A move from an unknown pointer with no finger down becomes a down.
  TouchEvent first = scrubTouch(kTouchMove, 100, 200, 7);
  scrub->handleTouch(first, kScrubLayer);
  EXPECT_EQ(first.type, kTouchDown);
  EXPECT_TRUE(scrub->fingers[0].active);
  EXPECT_EQ(scrub->fingers[0].pointerId, 7);
  EXPECT_EQ(scrub->fingers[0].currentPosition.x, 100.0f);
  EXPECT_EQ(scrub->fingers[0].previousPosition.y, 200.0f);
  EXPECT_EQ(scrub->circularPreviousAngle, kNoCircularAngle);

  // Once a finger is down, a move of another pointer stays a move and is ignored.
  TouchEvent stray = scrubTouch(kTouchMove, 10, 10, 9);
  scrub->handleTouch(stray, kScrubLayer);
  EXPECT_EQ(stray.type, kTouchMove);
  EXPECT_FALSE(scrub->fingers[1].active);

  TouchEvent second = scrubTouch(kTouchDown, 300, 300, 8);
  scrub->handleTouch(second, kScrubLayer);
  EXPECT_EQ(scrub->fingers[1].pointerId, 8);

  // A third finger is ignored.
  TouchEvent third = scrubTouch(kTouchDown, 500, 500, 9);
  scrub->handleTouch(third, kScrubLayer);
  EXPECT_EQ(scrub->fingers[0].pointerId, 7);
  EXPECT_EQ(scrub->fingers[1].pointerId, 8);

  TouchEvent move = scrubTouch(kTouchMove, 110, 190, 7);
  scrub->handleTouch(move, kScrubLayer);
  EXPECT_EQ(scrub->fingers[0].delta.x, 10.0f);
  EXPECT_EQ(scrub->fingers[0].delta.y, -10.0f);
  EXPECT_EQ(scrub->fingers[0].windowPosition.x, 110.0f);

  // Releasing one finger keeps the grip only while the other is in a grip region.
  scrub->grip = 1.0f;
  scrub->fingers[1].inGripRegion = true;
  TouchEvent upFirst = scrubTouch(kTouchUp, 0, 0, 7);
  scrub->handleTouch(upFirst, kScrubLayer);
  EXPECT_FALSE(scrub->fingers[0].active);
  EXPECT_EQ(scrub->fingers[0].pointerId, -1);
  EXPECT_EQ(scrub->fingers[0].previousPosition.x, -1.0f);
  EXPECT_EQ(scrub->grip, 1.0f);
  EXPECT_FALSE(scrub->isTouchingOutsideGrip());

  scrub->fingers[1].inGripRegion = false;
  TouchEvent down = scrubTouch(kTouchDown, 50, 50, 11);
  scrub->handleTouch(down, kScrubLayer);
  EXPECT_EQ(scrub->fingers[0].pointerId, 11);  // the first free slot
  TouchEvent cancel = scrubTouch(kTouchCancel, 0, 0, 11);
  scrub->handleTouch(cancel, kScrubLayer);
  EXPECT_EQ(scrub->grip, 0.0f);
  EXPECT_TRUE(scrub->isTouchingOutsideGrip());

  scrub->clearTouches();
  EXPECT_FALSE(scrub->fingers[0].active || scrub->fingers[1].active);
  EXPECT_FALSE(scrub->isTouchingOutsideGrip());
}

TEST_F(ScrubbingTest, GripRegionHoldsFromTheLargerSizeAndGripsOnRelease) {
  addHorizontalDirection();
  // Region 0: centre (0.5, 0.5), 0.1 x 0.1 to enter, 0.5 x 0.5 once held.
  addLayerTimeline(kTimelineGripRegion, kScrubLayer, {0.0f, 1.0f},
                   {row({0.5f, 0.5f, 0.1f, 0.1f, 0.5f, 0.5f}), row({0.5f, 0.5f, 0.1f, 0.1f, 0.5f, 0.5f})});
  auto scrub = makeScrubbing(vesk::kScrubAbsolute);

  TouchEvent outside = scrubTouch(kTouchDown, 200, 360);
  scrub->handleTouch(outside, kScrubLayer);
  step(*scrub);
  EXPECT_EQ(scrub->grip, 0.0f);
  EXPECT_TRUE(scrub->isTouchingOutsideGrip());
  TouchEvent up = scrubTouch(kTouchUp, 200, 360);
  scrub->handleTouch(up, kScrubLayer);

  TouchEvent inside = scrubTouch(kTouchDown, 640, 360);
  scrub->handleTouch(inside, kScrubLayer);
  step(*scrub);
  EXPECT_EQ(scrub->grip, 1.0f);
  EXPECT_EQ(scrub->fingers[0].gripRegionIndex, 0);

  // 200 pixels right is outside the entry size but inside the held one.
  TouchEvent drift = scrubTouch(kTouchMove, 840, 360);
  scrub->handleTouch(drift, kScrubLayer);
  step(*scrub);
  EXPECT_EQ(scrub->grip, 1.0f);

  TouchEvent release = scrubTouch(kTouchUp, 840, 360);
  scrub->handleTouch(release, kScrubLayer);
  EXPECT_EQ(scrub->grip, 0.0f);
  EXPECT_FALSE(scrub->isGripping());
}

TEST_F(ScrubbingTest, CircularScrubKeepsTheShortWayAcrossTheSeam) {
  addLayerTimeline(kTimelineGripRegion, kScrubLayer, {0.0f, 1.0f}, {row({0.5f, 0.5f}), row({0.5f, 0.5f})});
  vesk::ScrubbingMechanicDesc desc;
  desc.m_circularRadius = 0.1f;  // 128 pixels
  auto scrub = makeScrubbing(vesk::kScrubCircular, desc);
  scrub->inStartLoop = false;
  addConstant(kTimelineInertia, kScrubLayer, 0.0f);

  // The angle fraction is (atan2 + pi) / 2 pi: just above the -x axis is
  // 0.95-ish, just below it 0.05-ish.
  const float radius = 60.0f;
  auto at = [&](float fraction) {
    const float angle = fraction * 2.0f * 3.14159265f - 3.14159265f;
    return scrubTouch(kTouchMove, 640 + radius * std::cos(angle), 360 + radius * std::sin(angle));
  };
  TouchEvent start = at(0.95f);
  start.type = kTouchDown;
  scrub->handleTouch(start, kScrubLayer);
  step(*scrub);
  EXPECT_EQ(scrub->progress, 0.0f);  // the first sample after a down gives nothing
  EXPECT_EQ(scrub->grip, 1.0f);

  TouchEvent across = at(0.05f);
  scrub->handleTouch(across, kScrubLayer);
  step(*scrub);
  EXPECT_NEAR(scrub->progress, 0.1f, 1e-3f);
  EXPECT_NEAR(scrub->circularPreviousAngle, 0.05f, 1e-4f);

  TouchEvent back = at(0.95f);
  scrub->handleTouch(back, kScrubLayer);
  step(*scrub);
  EXPECT_NEAR(scrub->progress, 0.0f, 1e-3f);

  // Outside the radius there is no grip and no change.
  TouchEvent far = scrubTouch(kTouchMove, 640 + 300, 360);
  scrub->handleTouch(far, kScrubLayer);
  step(*scrub);
  EXPECT_EQ(scrub->grip, 0.0f);
}

TEST_F(ScrubbingTest, CircularScrubWithoutGripRegionPointsChangesNothing) {
  auto scrub = makeScrubbing(vesk::kScrubCircular);
  scrub->inStartLoop = false;
  scrub->progress = scrub->previousProgress = 0.4f;
  TouchEvent down = scrubTouch(kTouchDown, 640, 360);
  scrub->handleTouch(down, kScrubLayer);
  scrub->grip = 0.5f;
  step(*scrub);
  EXPECT_EQ(scrub->grip, 0.5f);  // kept
}

TEST_F(ScrubbingTest, PinchWithTwoAssignedFingersHasNoMotionAndNoGrip) {
  addLayerTimeline(kTimelineGripRegionDirection, kScrubLayer, {0.0f, 1.0f}, {row({0.1f, 0.2f}), row({0.4f, 0.2f})});
  addLayerTimeline(kTimelineGripRegionDirection + 1, kScrubLayer, {0.0f, 1.0f}, {row({0.6f, 0.8f}), row({0.9f, 0.8f})});
  auto scrub = makeScrubbing(vesk::kScrubPinch);
  scrub->inStartLoop = false;

  TouchEvent one = scrubTouch(kTouchDown, 0.2f * 1280, 0.25f * 720, 1);
  scrub->handleTouch(one, kScrubLayer);
  step(*scrub);
  EXPECT_EQ(scrub->fingers[0].gripRegionIndex, 0);  // nearest path box
  EXPECT_EQ(scrub->grip, 1.0f);

  TouchEvent drag = scrubTouch(kTouchMove, 0.2f * 1280 + 96, 0.25f * 720, 1);
  scrub->handleTouch(drag, kScrubLayer);
  step(*scrub);
  EXPECT_GT(scrub->progress, 0.0f);

  TouchEvent two = scrubTouch(kTouchDown, 0.8f * 1280, 0.7f * 720, 2);
  scrub->handleTouch(two, kScrubLayer);
  const float held = scrub->progress;
  addConstant(kTimelineInertia, kScrubLayer, 0.0f);
  TouchEvent drag2 = scrubTouch(kTouchMove, 0.8f * 1280 + 50, 0.7f * 720, 2);
  scrub->handleTouch(drag2, kScrubLayer);
  step(*scrub);
  EXPECT_EQ(scrub->fingers[1].gripRegionIndex, 1);
  EXPECT_EQ(scrub->grip, 0.0f);
  EXPECT_EQ(scrub->gripDelta.x, 0.0f);
  EXPECT_NEAR(scrub->progress, held, 1e-6f);
}

// A pixel counts for a thirtieth of a second, whatever the frame's step.
TEST_F(ScrubbingTest, RelativeDeltaIsFingerMotionAlongTheSegmentOverTheFrameStep) {
  addHorizontalDirection();
  addConstant(kTimelineInertia, kScrubLayer, 0.0f);
  auto scrub = makeScrubbing(vesk::kScrubRelative);
  TouchEvent down = scrubTouch(kTouchDown, 640, 360);
  scrub->handleTouch(down, kScrubLayer);
  step(*scrub);  // picks up the direction
  ASSERT_NEAR(scrub->direction.x, 1.0f, 1e-6f);
  TouchEvent move = scrubTouch(kTouchMove, 650, 360);
  scrub->handleTouch(move, kScrubLayer);
  const float before = scrub->progress;
  step(*scrub);
  // 10 pixels * 0.8 / 0.8 / 5 = 2 a second, for a thirtieth of a second:
  // the drive is that over the frame's sixtieth, 4 a second, and one frame
  // moves drive * dt.
  EXPECT_NEAR(scrub->drive, 4.0f, 1e-5f);
  EXPECT_NEAR(scrub->progress - before, 2.0f / 30.0f, 1e-5f);
}

// A hand drawn along the path at a steady pace, its position read once a
// frame, moves the scrub the same share of its path whatever the frame rate:
// the engine caps the step it hands the mechanics at a thirtieth of a second,
// and the share of a pixel must not follow the frame rate either.
TEST_F(ScrubbingTest, TheSameHandMovementScrubsTheSameShareAtEveryFrameRate) {
  addHorizontalDirection();
  struct Movement {
    const char* label;
    float pixelsPerSecond;  // for a second
  };
  const Movement movements[] = {
      {"a slow hand", 60.0f},
      {"a hand twice as quick", 120.0f},
      {"a hand going back", -120.0f},
  };
  for (const Movement& movement : movements) {
    std::vector<float> reached;
    for (const int framesPerSecond : {8, 15, 30, 60}) {
      SCOPED_TRACE(std::string(movement.label) + " at " + std::to_string(framesPerSecond) + " frames a second");
      auto scrub = makeScrubbing(vesk::kScrubRelative);
      scrub->setProgress(0.5f);
      scrub->inStartLoop = false;
      TouchEvent down = scrubTouch(kTouchDown, 640, 360);
      scrub->handleTouch(down, kScrubLayer);
      // The engine's step: the frame time, at most a thirtieth of a second.
      const float frameTime = 1.0f / static_cast<float>(framesPerSecond);
      const float engineStep = std::min(frameTime, 1.0f / 30.0f);
      timelines->advanceTimelines(kScrubLayer, scrub->progress);
      scrub->update(kScrubLayer, engineStep);
      for (int frame = 1; frame <= framesPerSecond; ++frame) {
        const float x = 640.0f + movement.pixelsPerSecond * frameTime * static_cast<float>(frame);
        TouchEvent move = scrubTouch(kTouchMove, x, 360);
        scrub->handleTouch(move, kScrubLayer);
        timelines->advanceTimelines(kScrubLayer, scrub->progress);
        scrub->update(kScrubLayer, engineStep);
      }
      reached.push_back(scrub->progress);
      EXPECT_NEAR(scrub->progress, reached.front(), 0.01f);
    }
    EXPECT_NE(reached.front(), 0.5f) << movement.label << " moved nothing";
  }
}

TEST_F(ScrubbingTest, DirectionFactorsRefuseBackwardMotion) {
  addLayerTimeline(kTimelineDirection, kScrubLayer, {0.0f, 1.0f},
                   {row({0.1f, 0.5f, 1.0f, 0.0f}), row({0.9f, 0.5f, 1.0f, 0.0f})});
  addConstant(kTimelineInertia, kScrubLayer, 0.0f);
  auto scrub = makeScrubbing(vesk::kScrubAbsolute);
  scrub->setProgress(0.5f);
  TouchEvent down = scrubTouch(kTouchDown, 640, 360);
  scrub->handleTouch(down, kScrubLayer);
  step(*scrub);
  TouchEvent back = scrubTouch(kTouchMove, 540, 360);
  scrub->handleTouch(back, kScrubLayer);
  step(*scrub);
  EXPECT_EQ(scrub->backwardFactor, 0.0f);
  EXPECT_NEAR(scrub->progress, 0.5f, 1e-6f);
}

TEST_F(ScrubbingTest, LerpRunsTowardItsTargetOnceGripped) {
  vesk::ScrubbingMechanicDesc desc;
  desc.m_lerpSpeed = 0.1f;
  desc.m_lerpTarget = 0.5f;
  addConstant(kTimelineInertia, kScrubLayer, 0.0f);
  auto scrub = makeScrubbing(vesk::kScrubLerp, desc);
  scrub->inStartLoop = false;
  step(*scrub);
  EXPECT_EQ(scrub->progress, 0.0f);
  TouchEvent down = scrubTouch(kTouchDown, 640, 360);
  scrub->handleTouch(down, kScrubLayer);
  step(*scrub);
  // drive = 0.1 / dt, times dt.
  EXPECT_NEAR(scrub->progress, 0.1f, 1e-5f);
}

TEST_F(ScrubbingTest, StartLoopSwingsInsideItsWindowUntilGripped) {
  vesk::ScrubbingMechanicDesc desc;
  desc.m_startLoopPeriod = 2.0f;
  desc.m_startLoopSharpness = 1.0f;  // linear in the phase
  desc.m_startLoopStartFrame = 20.0f;
  desc.m_startLoopEndFrame = 40.0f;
  auto scrub = makeScrubbing(vesk::kScrubAbsolute, desc);
  scrub->resetForClip(0.0f, 0, 100, kScrubLayer);
  // The start progress is pulled into the window [0.2, 0.4].
  EXPECT_NEAR(scrub->progress, 0.2f, 1e-6f);
  EXPECT_TRUE(scrub->inStartLoop);

  step(*scrub);
  EXPECT_EQ(scrub->startLoopPhase.target, 1.0f);
  scrub->startLoopPhase.step(0.5f);  // half of the way up at 1 per second
  step(*scrub);
  EXPECT_NEAR(scrub->progress, 0.3f, 1e-5f);

  TouchEvent down = scrubTouch(kTouchDown, 640, 360);
  scrub->handleTouch(down, kScrubLayer);
  step(*scrub);
  EXPECT_FALSE(scrub->inStartLoop);
}

TEST_F(ScrubbingTest, ResetClaimsAFingerStillDownAndSetProgressKeepsVelocity) {
  auto scrub = makeScrubbing(vesk::kScrubAbsolute);
  scrub->velocity = 0.25f;
  scrub->grip = 1.0f;
  const TouchEvent held = scrubTouch(kTouchDown, 300, 300, 4);
  scrub->resetForClip(0.5f, 0, 0, kScrubLayer, &held);
  EXPECT_TRUE(scrub->fingers[0].active);
  EXPECT_EQ(scrub->fingers[0].pointerId, 4);
  EXPECT_EQ(scrub->grip, 0.0f);
  EXPECT_EQ(scrub->progress, 0.5f);
  EXPECT_FALSE(scrub->inStartLoop);  // the empty window (0, 0) excludes 0.5

  scrub->setProgress(0.7f);
  EXPECT_EQ(scrub->progress, 0.7f);
  EXPECT_EQ(scrub->previousProgress, 0.7f);
  EXPECT_EQ(scrub->velocity, 0.25f);
}

}  // namespace
}  // namespace fv
