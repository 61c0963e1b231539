#pragma once
// The small numeric toolkit shared by the engine, the mechanics and the
// descriptor readers. Everything here is plain data and allocation-free.
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace bm {

// Vectors are templated over the component count so that Vec2/Vec3/Vec4 keep
// exactly the members their size names, in x, y, z, w order.
template <int Count, class T>
struct Vec;

template <class T>
struct Vec<2, T> {
  T x = 0, y = 0;
};

template <class T>
struct Vec<3, T> {
  T x = 0, y = 0, z = 0;
};

template <class T>
struct Vec<4, T> {
  T x = 0, y = 0, z = 0, w = 0;
};

using Vec2 = Vec<2, float>;
using Vec3 = Vec<3, float>;
using Vec4 = Vec<4, float>;

// w is the scalar part; the default is the identity rotation.
struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
};

// Four groups of four floats; the default is the identity matrix.
struct Mat4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// JSON readers: the value must be an object holding every component key
// ("x", "y", then "z", "w" as the size needs). A non-object raises type error
// 305, a component that is neither a number nor a boolean type error 302, a
// missing key out_of_range 403.
void from_json(const nlohmann::json& json, Vec2& value);
void from_json(const nlohmann::json& json, Vec3& value);
void from_json(const nlohmann::json& json, Vec4& value);
void from_json(const nlohmann::json& json, Quat& value);

// Adjugate inverse. A singular (or non-finite) matrix has no inverse: the
// result is then the identity and the function returns false, so callers never
// see infinities or NaNs.
bool invertMat4(const Mat4& matrix, Mat4& inverse);
Mat4 invertMat4(const Mat4& matrix);

// Per component: a when b < a (max) or b > a (min), else b; ties and NaNs give b.
Vec2 maxVec2(Vec2 a, Vec2 b);
Vec2 minVec2(Vec2 a, Vec2 b);

// Pulls value toward fallback with a smootherstep weight as value comes within
// range of limit, but only when fallback is nearer the limit than value is.
float softLimitBlend(float value, float fallback, float limit, float range);

// Rotation c about X, then b about Y, then a about Z (q = qz(a) * qy(b) * qx(c)),
// angles in radians, normalised.
Quat quatFromEuler(float a, float b, float c);

}  // namespace bm
