/*
 * Checks a panorama camera described by a yaw and a pitch in degrees: how it follows a drag, how
 * its limits hold it, and how it maps between the screen, the clip and the panorama. Each test
 * builds its own mechanic from a descriptor, mostly steps it with update at 60 frames a second
 * over a 1280 x 720 picture, and reads its public state. A drag is made either with real pointer
 * events or by setting capturedPointer and target by hand. Mapping tests need no update, because
 * the start angles already place the camera.
 */
#include "mechanics/panning_mechanic.h"
#include "support/pointer_event.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "mechanics/mechanics_test_support.h"
#include "mechanics/timeline_properties.h"

namespace fv {
namespace {

// A full 360 by 180 degree panorama with limits so wide that the cameras used here stay clear of
// them. The start angles are left at their defaults, yaw 180 and pitch 0, which face the middle of
// the panorama.
PanningMechanicDesc wideDesc() {
  PanningMechanicDesc desc;
  desc.m_latitudeRange = 360.0f;
  desc.m_longitudeRange = 180.0f;
  desc.m_fov = 60.0f;
  desc.m_extents = {0.0f, 360.0f, -60.0f, 60.0f};
  return desc;
}

bm::InputEvent pointer(int32_t phase, float x, float y, int32_t buttons = bm::kButtonLeft) {
  return bm::test::pointerEvent(phase, x, y, buttons);
}

class PanningTest : public test::MechanicsFixture {};

TEST_F(PanningTest, DragKeepsThePanoramaPointUnderTheFinger) {
  struct Case {
    const char* name;
    bm::Vec2 from, to;
    float tolerance;  // degrees
  };
  // The first two drags stay on the middle row, so only the yaw has to change. The third moves yaw
  // and pitch together and is given a looser tolerance.
  const Case cases[] = {
      {"to the right", {640, 360}, {900, 360}, 0.01f},
      {"to the left", {400, 360}, {200, 360}, 0.01f},
      {"up and across", {640, 360}, {760, 300}, 0.3f},
  };
  for (const Case& c : cases) {
    std::unique_ptr<PanningMechanic> panning(PanningMechanic::create(wideDesc()));
    panning->update(test::kDt, test::kVideo);
    // Taken before the drag begins, because the same screen position names another point once the
    // camera turns.
    const bm::Vec2 grabbed = panning->panoramaAngles(c.from);
    const bm::InputEvent down = pointer(bm::kPointerDown, c.from.x, c.from.y);
    const bm::InputEvent move = pointer(bm::kPointerMove, c.to.x, c.to.y);
    panning->handleTouches(std::span(&down, 1));
    panning->handleTouches(std::span(&move, 1));
    EXPECT_GT(panning->getDragDistance(), 20.0f) << c.name;
    // The pointer is still held, so the camera keeps closing on its target. After 600 updates, or
    // 10 seconds, 0.01^10 of the gap is left, which is far below the tolerances.
    for (int frame = 0; frame < 600; ++frame) panning->update(test::kDt, test::kVideo);
    const bm::Vec2 under = panning->panoramaAngles(c.to);
    EXPECT_NEAR(under.x, grabbed.x, c.tolerance) << c.name;
    EXPECT_NEAR(under.y, grabbed.y, c.tolerance) << c.name;

    // Released, the camera stands still.
    const bm::InputEvent up = pointer(bm::kPointerUp, c.to.x, c.to.y);
    panning->handleTouches(std::span(&up, 1));
    EXPECT_EQ(panning->getDragDistance(), 0.0f);
    const float yaw = panning->yaw;
    panning->update(test::kDt, test::kVideo);
    EXPECT_EQ(panning->yaw, yaw) << c.name;
  }
}

TEST_F(PanningTest, CameraClosesItsShareOfTheGapEachUpdate) {
  std::unique_ptr<PanningMechanic> panning(PanningMechanic::create(wideDesc()));
  // Stands in for a pointer press: update moves the camera toward target only while a pointer is
  // captured.
  panning->capturedPointer = 0;
  panning->target = {200.0f, 0.0f};
  panning->update(test::kDt, test::kVideo);
  // Sensitivity 1: f = 1 - 0.01^dt, about 0.074 at 60 updates a second.
  const float share = 1.0f - std::pow(0.01f, test::kDt);
  // The velocity is in degrees per update, not per second: the gap is 200 - 180 = 20 degrees, and
  // 20 * 0.074 is about 1.48, so the yaw becomes about 181.48.
  EXPECT_NEAR(panning->velocity.x, 20.0f * share, 1e-4f);
  EXPECT_NEAR(panning->yaw, 180.0f + 20.0f * share, 1e-4f);
}

// Picking on the clip (screen to video) names the point the drawing shows
// there (screen to panorama, the technique's mapping), also on a panorama
// shifted by a longitude offset, and placing (video to screen) undoes it.
TEST_F(PanningTest, ScreenAndVideoPositionsRoundTripThroughTheDrawnPoint) {
  // The fourth camera has lens distortion, and its way back to the screen may miss by 2 pixels.
  // The way from screen to clip is held to 0.05 pixels for every camera.
  const struct {
    float yaw, pitch, lens, offset;
    float tolerance;
  } cameras[] = {{180, 0, 0, 0, 0.05f},    {120, 15, 0, 0, 0.05f},      {250, -25, 0, 0, 0.05f},
                 {180, 5, 0.05f, 0, 2.0f}, {180, 10, 0, 12.0f, 0.05f}, {200, -5, 0, -20.0f, 0.05f}};
  const bm::Vec2 screens[] = {{640, 360}, {100, 80}, {1200, 650}, {900, 200}};
  for (const auto& camera : cameras) {
    SCOPED_TRACE(::testing::Message() << "yaw " << camera.yaw << ", pitch " << camera.pitch << ", offset "
                                      << camera.offset);
    PanningMechanicDesc desc = wideDesc();
    desc.m_startYaw = camera.yaw;
    desc.m_startPitch = camera.pitch;
    desc.m_lensDistortion = camera.lens;
    desc.m_longitudeOffset = camera.offset;
    std::unique_ptr<PanningMechanic> panning(PanningMechanic::create(desc));
    for (const bm::Vec2& screen : screens) {
      const bm::Vec2 video = panning->screenToVideo(screen, test::kVideo);
      // screenToPanorama works in fractions of the screen and the panorama, while screenToVideo
      // works in pixels, so the position is divided by the picture size here and the result
      // multiplied by it below.
      const bm::Vec2 drawn = panning->screenToPanorama({screen.x / test::kVideo.x, screen.y / test::kVideo.y});
      EXPECT_NEAR(video.x, drawn.x * test::kVideo.x, 0.05f) << "at " << screen.x << "," << screen.y;
      EXPECT_NEAR(video.y, drawn.y * test::kVideo.y, 0.05f) << "at " << screen.x << "," << screen.y;
      const bm::Vec2 back = panning->videoToScreen(video, test::kVideo);
      EXPECT_NEAR(back.x, screen.x, camera.tolerance) << "at " << screen.x;
      EXPECT_NEAR(back.y, screen.y, camera.tolerance) << "at " << screen.y;
    }
  }
}

TEST_F(PanningTest, ScreenCentreLooksAtTheCameraAngles) {
  PanningMechanicDesc desc = wideDesc();
  desc.m_startYaw = 90.0f;
  std::unique_ptr<PanningMechanic> panning(PanningMechanic::create(desc));
  const bm::Vec2 panorama = panning->screenToPanorama({0.5f, 0.5f});
  // Yaw 90 of a 360-degree panorama is a quarter of its width from the centre.
  EXPECT_NEAR(std::fabs(panorama.x - 0.5f), 0.25f, 1e-4f);
  EXPECT_NEAR(panorama.y, 0.5f, 1e-4f);
}

// Facing the middle of the panorama, level, each side of the screen looks at
// the same side of the clip: the top at the sky of its top half, the left at
// its left half; and the clip's points map back to the same side of the screen.
TEST_F(PanningTest, EachSideOfTheScreenLooksAtTheSameSideOfTheClip) {
  std::unique_ptr<PanningMechanic> panning(PanningMechanic::create(wideDesc()));
  const struct {
    const char* side;
    bm::Vec2 screen;
    bool top, bottom, left, right;
  } cases[] = {{"top centre", {640, 10}, true, false, false, false},
               {"bottom centre", {640, 710}, false, true, false, false},
               {"left middle", {10, 360}, false, false, true, false},
               {"right middle", {1270, 360}, false, false, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    const bm::Vec2 video = panning->screenToVideo(c.screen, test::kVideo);
    const bm::Vec2 panorama = panning->screenToPanorama({c.screen.x / test::kVideo.x, c.screen.y / test::kVideo.y});
    if (c.top || c.bottom) {
      // One comparison serves both rows: the top row expects true, and the bottom row expects
      // false, the lower half.
      EXPECT_EQ(video.y < test::kVideo.y / 2.0f, c.top) << video.y;
      EXPECT_EQ(panorama.y < 0.5f, c.top) << panorama.y;
      // Looking straight up or down from the middle must not drift sideways.
      EXPECT_NEAR(video.x, test::kVideo.x / 2.0f, 1.0f);
    } else {
      EXPECT_EQ(video.x < test::kVideo.x / 2.0f, c.left) << video.x;
      EXPECT_EQ(panorama.x < 0.5f, c.left) << panorama.x;
      EXPECT_NEAR(video.y, test::kVideo.y / 2.0f, 1.0f);
    }
    // Halfway between the clip's centre and the point found, so the way back is tried with a new
    // point and not the one just computed. A clip row of 200, for example, becomes 360 + (200 -
    // 360) / 2 = 280.
    const bm::Vec2 nearer {test::kVideo.x / 2.0f + (video.x - test::kVideo.x / 2.0f) / 2.0f,
                           test::kVideo.y / 2.0f + (video.y - test::kVideo.y / 2.0f) / 2.0f};
    const bm::Vec2 back = panning->videoToScreen(nearer, test::kVideo);
    if (c.top || c.bottom) {
      EXPECT_EQ(back.y < test::kVideo.y / 2.0f, c.top) << back.y;
    } else {
      EXPECT_EQ(back.x < test::kVideo.x / 2.0f, c.left) << back.x;
    }
  }
}

// Pitch tilts the view about its own horizontal axis at every yaw: the
// screen's centre looks up by the pitch and its left and right edges stay on
// one latitude (a level horizon), also turned far from the panorama's middle.
TEST_F(PanningTest, PitchTiltsTheViewWithoutRollingItAtEveryYaw) {
  const struct {
    float yaw, pitch;
  } cameras[] = {{180, 20}, {180, -20}, {120, 20}, {240, -20}, {100, 25}, {260, 15}};
  for (const auto& camera : cameras) {
    SCOPED_TRACE(::testing::Message() << "yaw " << camera.yaw << ", pitch " << camera.pitch);
    PanningMechanicDesc desc = wideDesc();
    desc.m_startYaw = camera.yaw;
    desc.m_startPitch = camera.pitch;
    std::unique_ptr<PanningMechanic> panning(PanningMechanic::create(desc));
    const bm::Vec2 centre = panning->screenToPanorama({0.5f, 0.5f});
    // Yaw 180 is the middle, and a larger yaw looks further right: yaw 120 gives 0.5 - 60 / 360,
    // about 0.333.
    EXPECT_NEAR(centre.x, 0.5f + (camera.yaw - 180.0f) / 360.0f, 1e-3f);
    // Rows count downward, so looking up lowers the value: pitch 20 gives 0.5 - 20 / 180, about
    // 0.389.
    EXPECT_NEAR(centre.y, 0.5f - camera.pitch / 180.0f, 1e-3f);
    const bm::Vec2 left = panning->screenToPanorama({0.1f, 0.5f});
    const bm::Vec2 right = panning->screenToPanorama({0.9f, 0.5f});
    // The two points lie equally far from the centre, so a rolled view would raise one and lower
    // the other.
    EXPECT_NEAR(left.y, right.y, 1e-3f);
    // Plain comparisons work because these yaws, 100 to 260, keep the view away from the seam
    // where the panorama wraps round.
    EXPECT_LT(left.x, centre.x);
    EXPECT_GT(right.x, centre.x);
  }
}

// Yaw limits 100 to 260 (the descriptor's defaults); one full eased step
// (sensitivity 0) from `old` toward `target`.
TEST_F(PanningTest, SoftLimitTable) {
  struct Case {
    const char* name;
    float old, target, expected;
  };
  // The slowing depends on how far the target is from the limit. From 105 toward 102 the target is
  // 2 degrees from 100, so t = 2 / 5 = 0.4. The step of -3 shrinks to -0.95232, a factor of
  // 0.31744, which equals 6t^5 - 15t^4 + 10t^3. A target on or past the limit gives 0, so 101
  // stays 101. The maximum mirrors this.
  const Case cases[] = {
      {"far from the limits the step is whole", 180, 170, 170},
      {"within 5 degrees of the minimum it slows", 105, 102, 104.04768f},
      {"moving away from the limit is not slowed", 102, 104, 104},
      {"the limit itself is never passed", 101, 95, 101},
      {"standing on the limit stays there", 100, 90, 100},
      {"within 5 degrees of the maximum it slows", 255, 258, 255.95232f},
  };
  for (const Case& c : cases) {
    PanningMechanicDesc desc;
    desc.m_startYaw = c.old;
    desc.m_sensitivity = {0.0f, 1.0f};
    // The default pitch limits are inverted and would pull the pitch to 20, so a proper range
    // around the target pitch of 0 replaces them.
    desc.m_extents.m_pitchMin = -20.0f;
    desc.m_extents.m_pitchMax = 20.0f;
    std::unique_ptr<PanningMechanic> panning(PanningMechanic::create(desc));
    panning->capturedPointer = 0;
    panning->target = {c.target, 0.0f};
    panning->update(test::kDt, test::kVideo);
    EXPECT_NEAR(panning->yaw, c.expected, 1e-3f) << c.name;
  }
}

TEST_F(PanningTest, InvertedDefaultPitchLimitsHoldThePitchAtTheMinimum) {
  std::unique_ptr<PanningMechanic> panning(PanningMechanic::create(PanningMechanicDesc{}));
  panning->update(test::kDt, test::kVideo);
  // With the minimum above the maximum no pitch fits both, and the minimum wins. No pointer is
  // captured, so the limits act on a resting camera too.
  EXPECT_EQ(panning->pitch, 20.0f);
}

TEST_F(PanningTest, TimelinesOverrideLimitsAndFieldOfView) {
  addConstant(kTimelinePanningYawMin, 0, 185.0f);
  addConstant(kTimelinePanningFov, 0, 45.0f);
  // The timelines must be advanced before the update that reads their values.
  timelines->advanceTimelines(0, 0.5f);
  std::unique_ptr<PanningMechanic> panning(PanningMechanic::create(wideDesc()));
  panning->update(test::kDt, test::kVideo);
  // The update writes the timeline values into the mechanic's own descriptor, replacing what it
  // was created with.
  EXPECT_EQ(panning->desc.m_extents.m_yawMin, 185.0f);
  EXPECT_EQ(panning->desc.m_fov, 45.0f);
  // The start yaw of 180 lies below the new minimum, and it jumps to 185 in a single update
  // without easing.
  EXPECT_EQ(panning->yaw, 185.0f);  // clamped into the new range
}

TEST_F(PanningTest, PointerEventsCountOnlyWithTheLeftButtonAndAnyUpEndsTheDrag) {
  std::unique_ptr<PanningMechanic> panning(PanningMechanic::create(wideDesc()));
  const bm::InputEvent right = pointer(bm::kPointerDown, 10, 10, bm::kButtonRight);
  panning->handleTouches(std::span(&right, 1));
  // -1 means that no pointer is captured.
  EXPECT_EQ(panning->capturedPointer, -1);

  // Both presses arrive in one batch, so the first must take the capture before the second is
  // looked at.
  bm::InputEvent events[] = {pointer(bm::kPointerDown, 100, 100), pointer(bm::kPointerDown, 500, 500)};
  panning->handleTouches(events);
  EXPECT_EQ(panning->capturedPointer, 0);
  EXPECT_EQ(panning->startPosition.x, 100.0f);  // the second down is ignored

  bm::InputEvent touchUp;
  touchUp.kind = bm::kInputTouch;
  touchUp.phase = 2;  // up
  touchUp.reserved0 = 5;  // another pointer
  panning->handleTouches(std::span(&touchUp, 1));
  // The captured pointer was 0 and the release names 5, yet the drag ends: the release is not
  // matched against the capture.
  EXPECT_EQ(panning->capturedPointer, -1);
}

TEST_F(PanningTest, ParallaxAndForegroundScrubFollowTheYaw) {
  PanningMechanicDesc desc;
  desc.m_flags = kPanningForegroundZoom;
  desc.m_startYaw = 140.0f;  // a quarter of 100..260
  desc.m_fgScrubRange = {0.2f, 0.6f};
  desc.m_fgParallaxExtents = {-40.0f, 40.0f, 10.0f, 10.0f};
  std::unique_ptr<PanningMechanic> panning(PanningMechanic::create(desc));
  // The yaw is (140 - 100) / 160 = 0.25 of the way through its range, so the scrub is 0.2 + 0.25 *
  // 0.4 = 0.3 and the horizontal offset is -40 + 0.25 * 80 = -20. The vertical extents are equal,
  // so that offset is 10 at any pitch.
  EXPECT_NEAR(panning->getForegroundScrubPosition(), 0.3f, 1e-6f);
  EXPECT_NEAR(panning->getParallaxOffset().x, -20.0f, 1e-5f);
  EXPECT_NEAR(panning->getParallaxOffset().y, 10.0f, 1e-5f);
  // The scale is the width of the horizontal extents, 40 - (-40) = 80, over the picture's width.
  EXPECT_NEAR(panning->getParallaxScale(test::kVideo), 80.0f / 1280.0f, 1e-6f);

  // The getters read the descriptor as it stands, so the change counts without an update. The
  // range now has no width to divide by, and the position in it is taken as 0.
  panning->desc.m_extents.m_yawMax = panning->desc.m_extents.m_yawMin;
  EXPECT_EQ(panning->getForegroundScrubPosition(), 0.2f);
  EXPECT_EQ(panning->getParallaxOffset().x, -40.0f);  // an empty range gives the minimum
}

TEST_F(PanningTest, IndicatorFadesWhileTheCameraMoves) {
  std::unique_ptr<PanningMechanic> panning(PanningMechanic::create(wideDesc()));
  panning->capturedPointer = 0;
  panning->target = {270.0f, 0.0f};
  // Half a second leaves 0.01^0.5, a tenth, of the 90 degree gap, so the camera is still moving at
  // the last of the 30 updates.
  for (int frame = 0; frame < 30; ++frame) panning->update(test::kDt, test::kVideo);
  EXPECT_NEAR(panning->indicatorFade, 0.75f, 1e-4f);
}

}  // namespace
}  // namespace fv
