/*
 * Evaluates a timeline at a time t. findBracket picks two neighbouring control points and a
 * fraction between them; graphValue and evaluateTimeline then blend across that pair, the latter
 * by a straight mix or through one of two Catmull-Rom helpers. The code keeps no state between
 * calls and trusts the order of the points it is given. The grip-region test stands apart: it
 * works on values already evaluated and maps a point into the region's own square.
 */
#include "mechanics/curve_evaluation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "mechanics/scrubbing_math.h"

namespace fv {
namespace {

using bm::Vec2;

Vec2 operator*(float s, Vec2 a) { return {s * a.x, s * a.y}; }
Vec2 operator/(Vec2 a, float s) { return {a.x / s, a.y / s}; }

// A zero vector stays zero rather than dividing by its length.
Vec2 unit(Vec2 a) {
  const float size = length(a);
  return size > 0.0f ? a / size : Vec2{};
}

Vec2 rotate(Vec2 a, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  return {a.x * c - a.y * s, a.x * s + a.y * c};
}

Vec2 pairOf(const ControlPointView& point) {
  return point.values != nullptr ? Vec2{(*point.values)[0], (*point.values)[1]} : Vec2{};
}

// A control point without values counts as all zeros, here and in pairOf, so the blends need no
// null check.
float valueOf(const ControlPointView& point, int index) {
  return point.values != nullptr ? (*point.values)[index] : 0.0f;
}

// Uniform Catmull-Rom: the outer points of the first segment are shaped from
// the following one when the curve is long enough to have a following one.
Vec2 uniformSegment(std::span<const ControlPointView> points, const KeyframeBracket& bracket) {
  const size_t f = bracket.lower;
  const size_t e = bracket.upper;
  const size_t last = points.size() - 1;
  const Vec2 p1 = pairOf(points[f]);
  const Vec2 p2 = pairOf(points[e]);

  // With no earlier point, p2 is mirrored through p1: p1 = (1, 0) and p2 = (3, 0) give p0 = (-1,
  // 0). This stays in force only for the first segment of a curve with fewer than four points.
  Vec2 p0 = 2.0f * p1 - p2;
  if (f > 0) {
    p0 = pairOf(points[f - 1]);
  } else if (points.size() >= 4) {
    // Here f is 0 and e is 1, so index e + 1 is 2 and exists because there are at least four
    // points.
    const Vec2 q = pairOf(points[e + 1]);
    const Vec2 mirrored = p1 - (q - p2);
    // The dot product of two unit vectors can round slightly past 1, where acos gives NaN, hence
    // the clamp.
    const float cosine = std::clamp(unit(q - p2).x * unit(p2 - p1).x + unit(q - p2).y * unit(p2 - p1).y, -1.0f, 1.0f);
    p0 = p1 + rotate(mirrored - p1, 2.0f * std::acos(cosine));
  }
  // The end of the last segment is reflected like its start.
  const Vec2 p3 = e < last ? pairOf(points[e + 1]) : 2.0f * p2 - p1;

  const float g = bracket.fraction;
  // The cubic passes through both ends: at g = 0 only a is left and gives p1, and at g = 1 the p0
  // and p3 terms cancel and leave p2.
  const Vec2 a = 2.0f * p1;
  const Vec2 b = p2 - p0;
  const Vec2 c = 2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3;
  const Vec2 d = 3.0f * p1 - p0 - 3.0f * p2 + p3;
  return 0.5f * (a + g * b + (g * g) * c + (g * g * g) * d);
}

Vec2 centripetalSegment(std::span<const ControlPointView> points, const KeyframeBracket& bracket) {
  // A single point has no segment, so its own position is the result whatever the time.
  if (points.size() == 1) return pairOf(points[0]);
  const size_t f = bracket.lower;
  const size_t e = bracket.upper;
  const Vec2 p1 = pairOf(points[f]);
  const Vec2 p2 = pairOf(points[e]);
  // A missing outer neighbour is mirrored from the segment, so its distance equals the segment's
  // length and its knot interval is empty only if p1 and p2 coincide.
  const Vec2 p0 = f > 0 ? pairOf(points[f - 1]) : 2.0f * p1 - p2;
  const Vec2 p3 = e + 1 < points.size() ? pairOf(points[e + 1]) : 2.0f * p2 - p1;
  return centripetalCatmullRom(bracket.fraction, p0, p1, p2, p3, 0.5f);
}

}  // namespace

KeyframeBracket findBracket(std::span<const ControlPointView> points, float t, int offset) {
  KeyframeBracket bracket;
  if (points.empty()) return bracket;
  const size_t last = points.size() - 1;

  size_t current = 0;
  // The scan stops at the first later time, so points must rise in time. Among equal times the
  // last wins: times 0, 1, 1, 2 at t = 1 give index 2.
  for (size_t i = 0; i < points.size() && points[i].point.x <= t; ++i) current = i;

  // The lower end stops one short of the last point so that an upper end exists. With times 0, 1,
  // 2 and t = 5, current is 2, lower becomes 1, and the fraction is (5 - 1) / (2 - 1) = 4.
  const int64_t highestLower = last > 0 ? static_cast<int64_t>(last) - 1 : 0;
  const int64_t lower = std::clamp<int64_t>(static_cast<int64_t>(current) + offset, 0, highestLower);
  bracket.lower = static_cast<size_t>(lower);
  bracket.upper = std::min(bracket.lower + 1, last);

  // Equal times would divide by zero; a fraction of 1 then selects the upper point.
  const float startTime = points[bracket.lower].point.x;
  const float endTime = points[bracket.upper].point.x;
  bracket.fraction = bracket.lower == bracket.upper || startTime == endTime ? 1.0f
                                                                            : (t - startTime) / (endTime - startTime);
  return bracket;
}

float graphValue(std::span<const ControlPointView> points, float t) {
  if (points.empty()) return 0.0f;
  const KeyframeBracket bracket = findBracket(points, t);
  const float g = bracket.fraction;
  // Values 2 and 6 at fraction 0.25 give 0.75 * 2 + 0.25 * 6 = 3.
  return (1.0f - g) * points[bracket.lower].point.y + g * points[bracket.upper].point.y;
}

void evaluateTimeline(std::span<const ControlPointView> points, int32_t mode, float t, AnimFloats& out) {
  if (points.empty()) return;
  const KeyframeBracket bracket = findBracket(points, t);
  Vec2 position;
  switch (mode) {
    case kCurveUniform:
      position = uniformSegment(points, bracket);
      break;
    case kCurveCentripetal:
      position = centripetalSegment(points, bracket);
      break;
    default: {
      const float g = bracket.fraction;
      // Any mode other than the two spline modes ends here, and this is the only branch that
      // writes out[2] to out[7].
      for (int i = 0; i < 8; ++i)
        out[i] = g * valueOf(points[bracket.upper], i) + (1.0f - g) * valueOf(points[bracket.lower], i);
      return;
    }
  }
  out[0] = position.x;
  out[1] = position.y;
}

Vec2 centripetalCatmullRom(float t, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, float alpha) {
  // Each knot lies the neighbour distance raised to alpha after the one before: distances 4, 1 and
  // 9 with alpha 0.5 give knots 0, 2, 3 and 6.
  const float t0 = 0.0f;
  const float t1 = t0 + std::pow(length(p1 - p0), alpha);
  const float t2 = t1 + std::pow(length(p2 - p1), alpha);
  const float t3 = t2 + std::pow(length(p3 - p2), alpha);
  // Coincident neighbours leave a knot interval empty; the pyramid would
  // divide by zero, so the segment stays on its start point.
  if (t1 - t0 == 0.0f || t2 - t1 == 0.0f || t3 - t2 == 0.0f) return p1;

  // t is mapped into the middle knot interval, the part of the curve between p1 and p2. The three
  // rounds of mixing below then reduce four points to one; at t = 0, u equals t1 and every step
  // that counts yields p1.
  const float u = t1 + (t2 - t1) * t;
  const Vec2 a1 = ((t1 - u) * p0 + (u - t0) * p1) / (t1 - t0);
  const Vec2 a2 = ((t2 - u) * p1 + (u - t1) * p2) / (t2 - t1);
  const Vec2 a3 = ((t3 - u) * p2 + (u - t2) * p3) / (t3 - t2);
  const Vec2 b1 = ((t2 - u) * a1 + (u - t0) * a2) / (t2 - t0);
  const Vec2 b2 = ((t3 - u) * a2 + (u - t1) * a3) / (t3 - t1);
  return ((t2 - u) * b1 + (u - t1) * b2) / (t2 - t1);
}

bool gripRegionContains(const AnimFloats& values, Vec2 videoSize, Vec2 point) {
  // In a 1000 x 500 video, values 0.5, 0.5, 0.2, 0.4 give centre (500, 250) and half extents of
  // 100 each.
  const Vec2 centre{videoSize.x * values[0], videoSize.y * values[1]};
  const float halfWidth = videoSize.x * values[2] * 0.5f;
  const float halfHeight = videoSize.y * values[3] * 0.5f;
  // Degrees to radians as single-precision degrees / 180 times a double pi.
  const float angle = static_cast<float>(static_cast<double>(values[6] / 180.0f) * std::numbers::pi);
  const float c = std::cos(angle);
  const float s = std::sin(angle);

  // T(centre) * R(angle) * S(half extents), rows of a matrix acting on columns.
  bm::Mat4 region;
  const float rows[16] = {c * halfWidth, -s * halfHeight, 0, centre.x,  //
                          s * halfWidth, c * halfHeight,  0, centre.y,  //
                          0,             0,               1, 0,         //
                          0,             0,               0, 1};
  std::copy(std::begin(rows), std::end(rows), region.m);

  // A region without area has no inverse and contains nothing.
  bm::Mat4 inverse;
  if (!bm::invertMat4(region, inverse)) return false;
  const float* m = inverse.m;
  // The inverse takes the region to the square from -1 to 1, so rotation needs no separate
  // handling. With that centre and size and no rotation, the point (550, 250) becomes (0.5, 0) and
  // is inside; points on the edge count too.
  const float qx = m[0] * point.x + m[1] * point.y + m[3];
  const float qy = m[4] * point.x + m[5] * point.y + m[7];
  return qx >= -1.0f && qx <= 1.0f && qy >= -1.0f && qy <= 1.0f;
}

}  // namespace fv
