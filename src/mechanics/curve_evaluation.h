#pragma once
// Reading a timeline at a time t: the keyframe bracket that holds t, the
// piecewise-linear graph value, the eight current values in three curve
// modes, the centripetal Catmull-Rom point routine shared with the scrub
// curves, and the grip-region test.
//
// These work on the control points of one timeline, in file order (times are
// expected to rise; nothing sorts them). A timeline always has at least one
// control point: the world refuses to make one without.
#include <cstddef>
#include <span>

#include "framework/math_types.h"
#include "mechanics/timeline_props.h"

namespace fv {

// One control point as the evaluation reads it.
struct ControlPointView {
  bm::Vec2 point;  // {time, graph value}
  const AnimFloats* values = nullptr;
};

enum CurveMode : int32_t {
  kCurveLinear = 0,       // all eight values
  kCurveUniform = 1,      // uniform Catmull-Rom of (v[0], v[1])
  kCurveCentripetal = 2,  // centripetal Catmull-Rom of (v[0], v[1])
};

// Positions of the two bracket ends in the control point list and the
// fraction g of t between their times (not clamped: outside the first and
// the last time the end segments are extrapolated).
struct KeyframeBracket {
  size_t lower = 0;
  size_t upper = 0;
  float fraction = 1.0f;
};

// The position of the last control point whose time is not greater than t
// (0 when even the first one's is), moved by offset and clamped so that a
// following control point exists; with one control point both ends are it.
// The list must not be empty.
KeyframeBracket findBracket(std::span<const ControlPointView> points, float t, int offset = 0);

// (1 - g) * y_lower + g * y_upper; 0 for an empty list.
float graphValue(std::span<const ControlPointView> points, float t);

// Writes the current values at t into out. Modes 1 and 2 write out[0] and
// out[1] only. An empty list leaves out as it is.
void evaluateTimeline(std::span<const ControlPointView> points, int32_t mode, float t, AnimFloats& out);

// The point at t (0 gives p1, 1 gives p2) of the Catmull-Rom segment from p1
// to p2 with knot exponent alpha. A zero knot interval (coincident
// neighbours) gives p1.
bm::Vec2 centripetalCatmullRom(float t, bm::Vec2 p0, bm::Vec2 p1, bm::Vec2 p2, bm::Vec2 p3, float alpha);

// Whether a point in video pixels lies in the grip region described by a
// GripRegion timeline's current values: v[0], v[1] the centre and v[2], v[3]
// the full size, as fractions of the video size; v[6] the rotation in
// degrees. A region of zero size contains nothing.
bool gripRegionContains(const AnimFloats& values, bm::Vec2 videoSize, bm::Vec2 point);

}  // namespace fv
