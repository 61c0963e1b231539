/*
 * Stateless helpers that test a point against polygon edges, turn a quaternion into angles and cut
 * a file name out of a path.
 */
#include "story/geometry_helpers.h"

#include <cmath>
#include <numbers>

namespace fv {

bool pointInConvexPolygon(bm::Vec2 point, const std::vector<bm::Vec2>& polygon) {
  const size_t count = polygon.size();
  for (size_t i = 0; i < count; ++i) {
    const bm::Vec2& a = polygon[i];
    const bm::Vec2& b = polygon[(i + 1) % count];
    // Positive when the point lies right of a to b with y up: for (0,0) to (1,0), the point (0,-1)
    // gives 1, so it is outside.
    const float side = (b.y - a.y) * (point.x - a.x) - (point.y - a.y) * (b.x - a.x);
    if (side > 0.0f) return false;
  }
  return true;
}

bm::Vec3 quatToEuler(const bm::Quat& q) {
  bm::Vec3 angles;
  angles.x = std::atan2(2.0f * (q.x * q.w + q.y * q.z), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
  const float t = 2.0f * (q.w * q.y - q.x * q.z);
  // Rounding can push t just past 1, where asin would give NaN.
  angles.y = std::fabs(t) >= 1.0f ? std::copysign(std::numbers::pi_v<float> / 2.0f, t) : std::asin(t);
  angles.z = std::atan2(2.0f * (q.x * q.y + q.z * q.w), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
  return angles;
}

std::string fileStem(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (slash == std::string::npos || dot == std::string::npos) return path;
  if (dot > slash) return path.substr(slash + 1, dot - slash - 1);
  // The last dot belongs to a folder here: "a.b/c" gives "c".
  return path.substr(slash + 1);
}

}  // namespace fv
