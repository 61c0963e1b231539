/*
 * Checks how animation curves are evaluated between control points, from the choice of segment up
 * to the full set of eight values. findBracket picks two neighbouring points and a fraction,
 * graphValue gives the graph's y at a time, and evaluateTimeline fills the values in linear,
 * uniform or centripetal mode. The curve helper builds the control points that most tests share,
 * while centripetalCatmullRom and gripRegionContains are tested on plain points and values.
 */
#include "mechanics/curve_evaluation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace fv {
namespace {

using bm::Vec2;

// Control points whose values start with (v0, v1); the other six are 10 + slot.
struct Curve {
  // The x of a graph point is its time and the y its graph value; values holds the eight outputs
  // at the same index.
  std::vector<Vec2> graph;
  std::vector<AnimFloats> values;
  // The views point into values, so the curve has to outlive them and must not grow while they are
  // in use.
  std::vector<ControlPointView> points() const {
    std::vector<ControlPointView> views;
    for (size_t i = 0; i < graph.size(); ++i) views.push_back({graph[i], &values[i]});
    return views;
  }
};

Curve curve(std::vector<Vec2> graph, std::vector<Vec2> pairs = {}) {
  Curve result{std::move(graph), {}};
  for (size_t i = 0; i < result.graph.size(); ++i) {
    AnimFloats row;
    // A point without a given pair gets (i, 2i), so tests that look only at the graph can leave
    // the pairs out.
    const Vec2 pair = i < pairs.size() ? pairs[i] : Vec2{static_cast<float>(i), static_cast<float>(i) * 2.0f};
    row[0] = pair.x;
    row[1] = pair.y;
    // The filler depends on the point as well as the slot: slot 7 is 17 at the first point and 27
    // at the second, so a blend of the two shows in the result.
    for (int slot = 2; slot < 8; ++slot) row[slot] = static_cast<float>(10 * (i + 1) + slot);
    result.values.push_back(row);
  }
  return result;
}

TEST(CurveEvaluation, GraphValueInterpolatesAndExtrapolatesTheEndSegments) {
  const Curve peak = curve({{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}});
  const Curve ramp = curve({{0.2f, 0.0f}, {0.8f, 3.0f}});
  struct Case {
    const Curve* curve;
    float t;
    float value;
  };
  // On the ramp, t = 0 lies (0 - 0.2) / 0.6 = -1/3 of the way along the segment, which gives -1/3
  // x 3 = -1; nothing is clamped to the end values.
  const Case cases[] = {
      {&peak, 0.25f, 0.5f}, {&peak, 0.5f, 1.0f},  {&peak, 1.0f, 0.0f},  {&peak, 0.75f, 0.5f},
      {&ramp, 0.5f, 1.5f},  {&ramp, 0.0f, -1.0f}, {&ramp, 1.0f, 4.0f},  // g = -1/3 and 4/3
  };
  for (const Case& testCase : cases)
    EXPECT_NEAR(graphValue(testCase.curve->points(), testCase.t), testCase.value, 1e-5f) << testCase.t;
}

TEST(CurveEvaluation, BracketClampsToTheSegmentsAndAppliesTheOffset) {
  const Curve four = curve({{0.0f, 0.0f}, {0.25f, 0.0f}, {0.5f, 0.0f}, {1.0f, 0.0f}});
  struct Case {
    float t;
    int offset;
    size_t lower, upper;
    float fraction;
  };
  // The offset moves the segment, and the fraction is then measured against the new one: 0.3 is
  // 0.2 into the segment from 0.25 to 0.5, but 0.3 / 0.25 = 1.2 into the first and (0.3 - 0.5) /
  // 0.5 = -0.4 into the last. Offsets of 5 and -5 stop at the last and first segment.
  const Case cases[] = {
      {-0.5f, 0, 0, 1, -2.0f},  // before the first point: the first segment, extrapolated
      {0.0f, 0, 0, 1, 0.0f},   {0.3f, 0, 1, 2, 0.2f}, {0.75f, 0, 2, 3, 0.5f},
      {1.0f, 0, 2, 3, 1.0f},   {2.0f, 0, 2, 3, 3.0f},  // past the last: the last segment
      {0.3f, -1, 0, 1, 1.2f},  {0.3f, 1, 2, 3, -0.4f}, {0.3f, 5, 2, 3, -0.4f}, {0.3f, -5, 0, 1, 1.2f},
  };
  for (const Case& testCase : cases) {
    const KeyframeBracket bracket = findBracket(four.points(), testCase.t, testCase.offset);
    EXPECT_EQ(bracket.lower, testCase.lower) << testCase.t << " " << testCase.offset;
    EXPECT_EQ(bracket.upper, testCase.upper) << testCase.t << " " << testCase.offset;
    EXPECT_NEAR(bracket.fraction, testCase.fraction, 1e-5f) << testCase.t << " " << testCase.offset;
  }
}

TEST(CurveEvaluation, SinglePointAnswersItselfInEveryMode) {
  const Curve single = curve({{0.4f, 7.0f}}, {{0.25f, 0.75f}});
  const KeyframeBracket bracket = findBracket(single.points(), 0.9f, 1);
  EXPECT_EQ(bracket.lower, 0u);
  EXPECT_EQ(bracket.upper, 0u);
  // Both ends are the same point, so there is no time span to divide by; the fraction is fixed at
  // 1 whatever the time and offset.
  EXPECT_EQ(bracket.fraction, 1.0f);
  for (float t : {-1.0f, 0.4f, 3.0f}) {
    EXPECT_EQ(graphValue(single.points(), t), 7.0f);
    for (int32_t mode : {kCurveLinear, kCurveUniform, kCurveCentripetal}) {
      AnimFloats out;
      evaluateTimeline(single.points(), mode, t, out);
      EXPECT_FLOAT_EQ(out[0], 0.25f) << "mode " << mode;
      EXPECT_FLOAT_EQ(out[1], 0.75f) << "mode " << mode;
    }
  }
}

TEST(CurveEvaluation, LinearModeBlendsAllEightValuesAndEqualTimesTakeTheLaterPoint) {
  const Curve ramp = curve({{0.2f, 0.0f}, {0.8f, 0.0f}}, {{0.0f, 0.0f}, {3.0f, 6.0f}});
  AnimFloats out;
  evaluateTimeline(ramp.points(), kCurveLinear, 0.0f, out);
  EXPECT_NEAR(out[0], -1.0f, 1e-5f);  // g = -1/3
  // Slot 7 runs from 17 to 27, so a fraction of -1/3 extrapolates it to about 13.67.
  EXPECT_NEAR(out[7], 17.0f - (27.0f - 17.0f) / 3.0f, 1e-4f);
  evaluateTimeline(ramp.points(), kCurveLinear, 1.0f, out);
  EXPECT_NEAR(out[1], 8.0f, 1e-5f);  // g = 4/3

  // Two points at the same time leave a span of zero. The later point is taken as it is, for times
  // before the pair too.
  const Curve stacked = curve({{0.5f, 1.0f}, {0.5f, 2.0f}}, {{1.0f, 1.0f}, {2.0f, 2.0f}});
  evaluateTimeline(stacked.points(), kCurveLinear, 0.5f, out);
  EXPECT_EQ(out[0], 2.0f);
  EXPECT_EQ(graphValue(stacked.points(), 0.1f), 2.0f);
}

TEST(CurveEvaluation, CentripetalModeReflectsTheNeighboursAndKeepsTheOtherOutputs) {
  const Curve two = curve({{0.0f, 0.0f}, {1.0f, 0.0f}}, {{0.1f, 0.2f}, {0.9f, 0.4f}});
  struct Case {
    float t;
    Vec2 expected;
  };
  // With reflected neighbours on a straight line the curve stays on it.
  const Case cases[] = {{0.0f, {0.1f, 0.2f}}, {1.0f, {0.9f, 0.4f}}, {0.5f, {0.5f, 0.3f}}};
  for (const Case& testCase : cases) {
    AnimFloats out;
    // The marker shows whether the mode writes past the first two outputs; a caller's other six
    // values have to survive.
    for (int slot = 2; slot < 8; ++slot) out[slot] = -5.0f;
    evaluateTimeline(two.points(), kCurveCentripetal, testCase.t, out);
    EXPECT_NEAR(out[0], testCase.expected.x, 1e-5f) << testCase.t;
    EXPECT_NEAR(out[1], testCase.expected.y, 1e-5f) << testCase.t;
    for (int slot = 2; slot < 8; ++slot) EXPECT_EQ(out[slot], -5.0f);
  }
}

TEST(CurveEvaluation, UniformModeHitsTheControlPointsAndKeepsTheOtherOutputs) {
  const Curve bend = curve({{0.0f, 0.0f}, {0.3f, 0.0f}, {0.6f, 0.0f}, {1.0f, 0.0f}},
                           {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 1.0f}});
  for (size_t i = 0; i < bend.graph.size(); ++i) {
    AnimFloats out;
    out[5] = 42.0f;
    // An inner point's time is both the end of one segment and the start of the next, and either
    // choice has to give the point itself.
    evaluateTimeline(bend.points(), kCurveUniform, bend.graph[i].x, out);
    EXPECT_NEAR(out[0], bend.values[i][0], 1e-5f) << i;
    EXPECT_NEAR(out[1], bend.values[i][1], 1e-5f) << i;
    EXPECT_EQ(out[5], 42.0f);
    EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]));
  }
}

TEST(CurveEvaluation, CentripetalPointRoutineEndsOnTheInnerPointsAndNeverGivesNaN) {
  const Vec2 p0{0.0f, 0.0f}, p1{1.0f, 0.0f}, p2{2.0f, 1.0f}, p3{3.0f, 1.0f};
  // The curve runs from p1 to p2 with p0 and p3 only shaping it, so the ends must not depend on
  // alpha.
  for (float alpha : {0.5f, 1.0f}) {
    const Vec2 start = centripetalCatmullRom(0.0f, p0, p1, p2, p3, alpha);
    const Vec2 end = centripetalCatmullRom(1.0f, p0, p1, p2, p3, alpha);
    EXPECT_NEAR(start.x, 1.0f, 1e-5f);
    EXPECT_NEAR(start.y, 0.0f, 1e-5f);
    EXPECT_NEAR(end.x, 2.0f, 1e-5f);
    EXPECT_NEAR(end.y, 1.0f, 1e-5f);
  }
  // Coincident neighbours leave a knot interval empty: the start point.
  struct Case {
    Vec2 a, b, c, d;
  };
  // The first three cases make the first, middle and last knot interval empty in turn, and the
  // fourth makes all of them empty. An empty interval would mean a division by zero.
  const Case degenerate[] = {{p1, p1, p2, p3}, {p0, p1, p1, p3}, {p0, p1, p2, p2}, {p1, p1, p1, p1}};
  for (const Case& points : degenerate) {
    const Vec2 result = centripetalCatmullRom(0.5f, points.a, points.b, points.c, points.d, 0.5f);
    EXPECT_EQ(result.x, points.b.x);
    EXPECT_EQ(result.y, points.b.y);
  }
  // Mode 2 through a curve whose neighbours coincide stays finite.
  const Curve repeated = curve({{0.0f, 0.0f}, {0.5f, 0.0f}, {1.0f, 0.0f}}, {{0.2f, 0.2f}, {0.2f, 0.2f}, {0.8f, 0.8f}});
  AnimFloats out;
  // 0.75 lies between the second and third points, and the first, which serves as the outer
  // neighbour, coincides with the second.
  evaluateTimeline(repeated.points(), kCurveCentripetal, 0.75f, out);
  EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]));
}

TEST(CurveEvaluation, GripRegionContainsPointsOfTheRotatedRectangle) {
  const Vec2 video{1920.0f, 1080.0f};
  // Slots 0 and 1 are the centre and 2 and 3 the size, as fractions of the video; slot 6 is the
  // rotation in degrees.
  auto region = [](float rotation, float width = 0.2f, float height = 0.1f) {
    AnimFloats values;
    values[0] = 0.5f;
    values[1] = 0.5f;
    values[2] = width;
    values[3] = height;
    values[6] = rotation;
    return values;
  };
  struct Case {
    AnimFloats values;
    Vec2 point;
    bool inside;
  };
  // The centre is (960, 540) and the half sizes are 0.2 x 1920 / 2 = 192 and 0.1 x 1080 / 2 = 54.
  // The point (960, 640) is 100 below the centre: outside 54 when upright, but inside 192 once a
  // quarter turn puts the width upright.
  const Case cases[] = {
      {region(0.0f), {1050.0f, 560.0f}, true},
      {region(0.0f), {1200.0f, 540.0f}, false},
      {region(0.0f), {1151.0f, 593.0f}, true},  // just inside the corner
      {region(0.0f), {960.0f, 640.0f}, false},
      {region(90.0f), {960.0f, 640.0f}, true},
      {region(90.0f), {1050.0f, 560.0f}, false},
      {region(0.0f, 0.0f, 0.1f), {960.0f, 540.0f}, false},  // no width: nothing is inside
      {region(0.0f, 0.2f, 0.0f), {960.0f, 540.0f}, false},
  };
  for (const Case& testCase : cases)
    EXPECT_EQ(gripRegionContains(testCase.values, video, testCase.point), testCase.inside)
        << testCase.point.x << ", " << testCase.point.y << " rotation " << testCase.values[6];
  // A video of no size shrinks the region to nothing, so even the point at its centre is outside.
  EXPECT_FALSE(gripRegionContains(region(0.0f), {0.0f, 0.0f}, {0.0f, 0.0f}));
}

}  // namespace
}  // namespace fv
