/*
 * Checks the one-dimensional noise against known values and bounds, and the camera component's
 * matrix edits and its start state.
 */
#include "engine/zoom_component.h"

#include <gtest/gtest.h>

namespace fv {
namespace {

TEST(SimplexNoise1D, IsZeroAtEveryInteger) {
  // Exact comparison works because these integers are exact in a float. The range includes
  // negatives and passes 256.
  for (int x = -300; x <= 300; ++x) EXPECT_EQ(simplexNoise1D(static_cast<float>(x)), 0.0f) << x;
}

TEST(SimplexNoise1D, MatchesReferenceValues) {
  struct Case {
    float x;
    float expected;
  };
  // Worked by hand from the permutation (151, 160, ..., 180) and the
  // gradient rule: 0.25 x the two corner contributions.
  const Case cases[] = {
      {0.5f, 0.27685546875f},
      {-0.5f, -0.11865234375f},
      {0.25f, 0.37936878f},
  };
  for (const Case& c : cases) EXPECT_NEAR(simplexNoise1D(c.x), c.expected, 1e-5f) << c.x;
}

TEST(SimplexNoise1D, StaysWithinItsRange) {
  for (int i = -2000; i <= 2000; ++i) {
    // The uneven step keeps most samples off the integers, where the noise is zero and the bounds
    // would prove nothing.
    const float value = simplexNoise1D(static_cast<float>(i) * 0.0371f);
    EXPECT_LE(value, 0.64f);
    EXPECT_GE(value, -0.64f);
  }
}

TEST(ZoomComponent, TranslateAndScaleAboutAPointMoveRowMajorPositions) {
  ZoomComponent camera;
  camera.translate({10.0f, 20.0f, 0.0f});
  EXPECT_FLOAT_EQ(camera.view.m[3], 10.0f);
  EXPECT_FLOAT_EQ(camera.view.m[7], 20.0f);

  ZoomComponent zoomed;
  // Doubling about the right-hand middle of a 100 x 50 picture keeps that
  // point (offset 50, 0 from the centre) in place.
  zoomed.scaleAboutPoint(1.0f, {1.0f, 0.5f}, {100.0f, 50.0f});
  // A strength of 1 gives a factor of 2, so the offset is 50 - 2 x 50 = -50: the point at 50 stays
  // and the centre moves to -50.
  const float* m = zoomed.view.m;
  EXPECT_FLOAT_EQ(m[0] * 50.0f + m[3], 50.0f);
  EXPECT_FLOAT_EQ(m[0] * 0.0f + m[3], -50.0f);
  EXPECT_FLOAT_EQ(m[10], 0.0f);
  EXPECT_FLOAT_EQ(m[15], 1.0f);
}

TEST(ZoomComponent, ParallaxEasesInOverTheClipsFadeInTime) {
  CameraSettings parallax;
  parallax.flags = kZoomParallax;
  parallax.parallaxFadeIn = 2.0f;
  ZoomComponent easing(parallax);
  // With a fade-in time the parallax starts at 0 and heads for 1; without one it starts at full
  // strength.
  EXPECT_FLOAT_EQ(easing.parallaxFade.current, 0.0f);
  EXPECT_FLOAT_EQ(easing.parallaxFade.target, 1.0f);

  ZoomComponent plain;
  EXPECT_FLOAT_EQ(plain.parallaxFade.current, 1.0f);
  EXPECT_FLOAT_EQ(plain.anchor.x, 0.5f);
  EXPECT_FALSE(plain.holdsAcrossNodes());
  EXPECT_TRUE(easing.holdsAcrossNodes());
}

}  // namespace
}  // namespace fv
