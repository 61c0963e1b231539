#pragma once
// Small 2D vector helpers of the scrubbing and panning mechanics and the
// scrub curve. A zero vector normalises to zero, never to not-a-number.
#include <cmath>

#include "framework/math_types.h"
#include "mechanics/timeline_props.h"

namespace fv {

inline bm::Vec2 operator+(bm::Vec2 a, bm::Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline bm::Vec2 operator-(bm::Vec2 a, bm::Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline bm::Vec2 operator*(bm::Vec2 a, float s) { return {a.x * s, a.y * s}; }
inline float dot(bm::Vec2 a, bm::Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float length(bm::Vec2 a) { return std::sqrt(dot(a, a)); }
inline bool isZero(bm::Vec2 a) { return a.x == 0.0f && a.y == 0.0f; }
inline bm::Vec2 normalizedOrZero(bm::Vec2 a) {
  const float size = length(a);
  return size > 0.0f ? bm::Vec2{a.x / size, a.y / size} : bm::Vec2{};
}
// (f0, f1) of a control point or sample: a position in video fractions.
inline bm::Vec2 pathPoint(const AnimFloats& values) { return {values[0], values[1]}; }

}  // namespace fv
