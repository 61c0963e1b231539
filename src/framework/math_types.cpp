/*
 * Reads vectors and quaternions from JSON, inverts 4x4 matrices and supplies small vector,
 * blending and rotation helpers. Each JSON reader checks for an object, then fetches its
 * components by key, so a failure partway throws with the earlier components already overwritten.
 * The by-value matrix inverse calls the two-argument one and drops its success flag, so its caller
 * cannot tell a singular input from an identity.
 */
#include "framework/math_types.h"

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

namespace bm {

namespace {

// Runs before the first key lookup so that a non-object raises type error 305; json.at alone would
// raise 304.
void requireObject(const nlohmann::json& json) {
  if (!json.is_object()) {
    throw nlohmann::json::type_error::create(
        305, std::string("cannot use operator[] with a string argument with ") + json.type_name(), &json);
  }
}

// Booleans count as numbers, while null and strings are refused. Integers beyond 2^24 in magnitude
// may be rounded by the cast.
float readComponent(const nlohmann::json& json, const char* key) {
  const nlohmann::json& component = json.at(key);
  switch (component.type()) {
    case nlohmann::json::value_t::number_integer:
      return static_cast<float>(component.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return static_cast<float>(component.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
      return static_cast<float>(component.get<double>());
    case nlohmann::json::value_t::boolean:
      return component.get<bool>() ? 1.0f : 0.0f;
    default:
      throw nlohmann::json::type_error::create(
          302, std::string("type must be number, but is ") + component.type_name(), &component);
  }
}

}  // namespace

void from_json(const nlohmann::json& json, Vec2& value) {
  requireObject(json);
  value.x = readComponent(json, "x");
  value.y = readComponent(json, "y");
}

void from_json(const nlohmann::json& json, Vec3& value) {
  requireObject(json);
  value.x = readComponent(json, "x");
  value.y = readComponent(json, "y");
  value.z = readComponent(json, "z");
}

void from_json(const nlohmann::json& json, Vec4& value) {
  requireObject(json);
  value.x = readComponent(json, "x");
  value.y = readComponent(json, "y");
  value.z = readComponent(json, "z");
  value.w = readComponent(json, "w");
}

// Stored as read, without normalising.
void from_json(const nlohmann::json& json, Quat& value) {
  requireObject(json);
  value.x = readComponent(json, "x");
  value.y = readComponent(json, "y");
  value.z = readComponent(json, "z");
  value.w = readComponent(json, "w");
}

// inverse must be a different object from matrix, because results are written while the input is
// still being read.
bool invertMat4(const Mat4& matrix, Mat4& inverse) {
  const float* a = matrix.m;

  // Two-by-two sub-determinants of the upper two and the lower two groups.
  const float s0 = a[0] * a[5] - a[4] * a[1];
  const float s1 = a[0] * a[6] - a[4] * a[2];
  const float s2 = a[0] * a[7] - a[4] * a[3];
  const float s3 = a[1] * a[6] - a[5] * a[2];
  const float s4 = a[1] * a[7] - a[5] * a[3];
  const float s5 = a[2] * a[7] - a[6] * a[3];

  // Each c takes the two positions within a group that its partner s leaves out: s0 uses 0 and 1,
  // c5 uses 2 and 3. For a diagonal of 2, 2, 2, 1, s0 is 4, c5 is 2, the determinant is 8 and b[0]
  // becomes 2 * 2 / 8 = 0.5.
  const float c5 = a[10] * a[15] - a[14] * a[11];
  const float c4 = a[9] * a[15] - a[13] * a[11];
  const float c3 = a[9] * a[14] - a[13] * a[10];
  const float c2 = a[8] * a[15] - a[12] * a[11];
  const float c1 = a[8] * a[14] - a[12] * a[10];
  const float c0 = a[8] * a[13] - a[12] * a[9];

  const float determinant = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // Testing the reciprocal also catches a nonzero determinant such as 1e-39, whose reciprocal
  // overflows a float.
  const float scale = 1.0f / determinant;
  // A zero or vanishing determinant makes the scale infinite; a NaN anywhere in
  // the input makes it NaN. Either way there is no usable inverse.
  if (!std::isfinite(scale)) {
    inverse = Mat4{};
    return false;
  }

  float* b = inverse.m;
  b[0] = (a[5] * c5 - a[6] * c4 + a[7] * c3) * scale;
  b[1] = (-a[1] * c5 + a[2] * c4 - a[3] * c3) * scale;
  b[2] = (a[13] * s5 - a[14] * s4 + a[15] * s3) * scale;
  b[3] = (-a[9] * s5 + a[10] * s4 - a[11] * s3) * scale;

  b[4] = (-a[4] * c5 + a[6] * c2 - a[7] * c1) * scale;
  b[5] = (a[0] * c5 - a[2] * c2 + a[3] * c1) * scale;
  b[6] = (-a[12] * s5 + a[14] * s2 - a[15] * s1) * scale;
  b[7] = (a[8] * s5 - a[10] * s2 + a[11] * s1) * scale;

  b[8] = (a[4] * c4 - a[5] * c2 + a[7] * c0) * scale;
  b[9] = (-a[0] * c4 + a[1] * c2 - a[3] * c0) * scale;
  b[10] = (a[12] * s4 - a[13] * s2 + a[15] * s0) * scale;
  b[11] = (-a[8] * s4 + a[9] * s2 - a[11] * s0) * scale;

  b[12] = (-a[4] * c3 + a[5] * c1 - a[6] * c0) * scale;
  b[13] = (a[0] * c3 - a[1] * c1 + a[2] * c0) * scale;
  b[14] = (-a[12] * s3 + a[13] * s1 - a[14] * s0) * scale;
  b[15] = (a[8] * s3 - a[9] * s1 + a[10] * s0) * scale;
  return true;
}

Mat4 invertMat4(const Mat4& matrix) {
  Mat4 inverse;
  invertMat4(matrix, inverse);
  return inverse;
}

Vec2 maxVec2(Vec2 a, Vec2 b) {
  return {b.x < a.x ? a.x : b.x, b.y < a.y ? a.y : b.y};
}

Vec2 minVec2(Vec2 a, Vec2 b) {
  return {b.x > a.x ? a.x : b.x, b.y > a.y ? a.y : b.y};
}

// Blends only when fallback lies farther from limit than value does; otherwise value is returned
// unchanged. range must be positive, as it divides the distance. With value 9, fallback 5, limit
// 10 and range 4, t is 0.25, the weight about 0.104 and the result about 5.41.
float softLimitBlend(float value, float fallback, float limit, float range) {
  const float distance = std::fabs(limit - value);
  if (std::fabs(limit - fallback) <= distance) {
    return value;
  }
  float t = distance / range;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  const float weight = t * t * t * (t * (6.0f * t - 15.0f) + 10.0f);  // smootherstep
  return weight * value + (1.0f - weight) * fallback;
}

Quat quatFromEuler(float a, float b, float c) {
  const float ca = std::cos(a * 0.5f), sa = std::sin(a * 0.5f);
  const float cb = std::cos(b * 0.5f), sb = std::sin(b * 0.5f);
  const float cc = std::cos(c * 0.5f), sc = std::sin(c * 0.5f);

  Quat q;
  q.w = cc * cb * ca + sc * sb * sa;
  q.x = sc * cb * ca - cc * sb * sa;
  q.y = cc * sb * ca + sc * cb * sa;
  q.z = cc * cb * sa - sc * sb * ca;

  // The product has unit length in exact arithmetic; dividing removes the rounding error.
  const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  q.x /= length;
  q.y /= length;
  q.z /= length;
  q.w /= length;
  return q;
}

}  // namespace bm
