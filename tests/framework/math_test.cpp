/*
 * Checks the matrix, quaternion, blending and vector helpers against values worked out by hand or
 * by small independent formulas in this file. Matrix results are verified by multiplying back to
 * the identity, and Euler angles by composing three axis rotations. The last group reads vectors
 * and quaternions from JSON and pins down which exception each kind of bad input raises.
 */
#include "framework/math_types.h"

#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace bm {
namespace {

// Element (row, column) sits at m[row * 4 + column], so row 1 is m[4] to m[7]. Each product
// element is a row of left times a column of right, which makes the order of the arguments matter.
Mat4 multiply(const Mat4& left, const Mat4& right) {
  Mat4 product;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) {
        sum += left.m[row * 4 + k] * right.m[k * 4 + column];
      }
      product.m[row * 4 + column] = sum;
    }
  }
  return product;
}

void expectIdentity(const Mat4& matrix, float tolerance) {
  // The diagonal of a 4x4 matrix lies at 0, 5, 10 and 15, the indices divisible by 5. A tolerance
  // of 0 demands exact ones and zeros.
  for (int index = 0; index < 16; ++index) {
    EXPECT_NEAR(matrix.m[index], index % 5 == 0 ? 1.0f : 0.0f, tolerance) << "element " << index;
  }
}

TEST(InvertMat4, KnownMatrixGivesItsInverse) {
  // A scale-and-translate matrix whose inverse is easy to write down.
  const Mat4 matrix{{2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 6, 8, 16, 1}};
  // The scales invert to 1/2, 1/4 and 1/8. The translation sits in the last row and is negated and
  // scaled by them: -6 * 0.5 = -3, -8 * 0.25 = -2 and -16 * 0.125 = -2.
  const Mat4 expected{{0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -3, -2, -2, 1}};
  Mat4 inverse;
  ASSERT_TRUE(invertMat4(matrix, inverse));
  for (int index = 0; index < 16; ++index) {
    EXPECT_NEAR(inverse.m[index], expected.m[index], 1e-6f) << "element " << index;
  }
}

TEST(InvertMat4, GeneralMatrixTimesInverseIsIdentityOnBothSides) {
  // Its determinant is 67, so an inverse exists, and the lack of symmetry would expose swapped
  // rows and columns.
  const Mat4 matrix{{1, 2, 0, 1, 0, 1, 3, 2, 4, 0, 1, 0, 2, 1, 0, 3}};
  Mat4 inverse;
  ASSERT_TRUE(invertMat4(matrix, inverse));
  expectIdentity(multiply(matrix, inverse), 1e-5f);
  expectIdentity(multiply(inverse, matrix), 1e-5f);
  // The by-value form gives the same inverse.
  const Mat4 byValue = invertMat4(matrix);
  for (int index = 0; index < 16; ++index) {
    EXPECT_FLOAT_EQ(byValue.m[index], inverse.m[index]);
  }
}

TEST(InvertMat4, SingularMatrixGivesIdentityAndReportsFailure) {
  // The NaN case needs its own handling: a NaN determinant compares unequal to zero, so a plain
  // test for zero would take the matrix as invertible.
  const Mat4 cases[] = {
      Mat4{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      Mat4{{1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 0, 2, 1}},  // second row twice the first
      Mat4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},  // flattens one axis
      Mat4{{NAN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
  };
  for (const Mat4& matrix : cases) {
    // Filled with nines so that an identity found afterwards must have been written by the failing
    // call. The by-value form has no way to report failure; its caller just gets the identity.
    Mat4 inverse{{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}};
    EXPECT_FALSE(invertMat4(matrix, inverse));
    expectIdentity(inverse, 0.0f);
    expectIdentity(invertMat4(matrix), 0.0f);
  }
}

// Compares component by component, so q and -q count as different although they describe the same
// rotation. The sign that quatFromEuler returns is thus part of what is tested.
void expectQuatNear(const Quat& actual, const Quat& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-6f);
  EXPECT_NEAR(actual.y, expected.y, 1e-6f);
  EXPECT_NEAR(actual.z, expected.z, 1e-6f);
  EXPECT_NEAR(actual.w, expected.w, 1e-6f);
}

// The Hamilton product. Used as a rotation, the result applies q first and then p, so swapping the
// arguments changes the outcome.
Quat multiply(const Quat& p, const Quat& q) {
  return {p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
          p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

// The axis must have unit length, or the quaternion will not. The half angle enters both parts: a
// half turn about Z gives sin(pi/2) = 1 for z and cos(pi/2), nearly 0, for w.
Quat axisAngle(float x, float y, float z, float angle) {
  const float s = std::sin(angle / 2);
  return {x * s, y * s, z * s, std::cos(angle / 2)};
}

TEST(QuatFromEuler, KnownAngles) {
  constexpr float pi = std::numbers::pi_v<float>;
  // A quarter turn has a half angle of pi/4, whose sine and cosine are both sqrt(0.5), about
  // 0.7071.
  const float half = std::sqrt(0.5f);
  struct Case {
    float a, b, c;
    Quat expected;
  } cases[] = {
      {0, 0, 0, {0, 0, 0, 1}},
      {pi, 0, 0, {0, 0, 1, 0}},          // half turn about Z
      {0, pi, 0, {0, 1, 0, 0}},          // half turn about Y
      {0, 0, pi, {1, 0, 0, 0}},          // half turn about X
      {pi / 2, 0, 0, {0, 0, half, half}},
      {0, 0, pi / 2, {half, 0, 0, half}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.a << ", " << test.b << ", " << test.c);
    expectQuatNear(quatFromEuler(test.a, test.b, test.c), test.expected);
  }
}

TEST(QuatFromEuler, ComposesXThenYThenZAndIsUnitLength) {
  const float angles[][3] = {{0.3f, -1.1f, 2.0f}, {-2.5f, 0.7f, 0.1f}, {1.0f, 1.0f, 1.0f}};
  for (const auto& angle : angles) {
    // The first angle turns about Z, the second about Y and the third about X. The rightmost
    // factor acts first, which gives the order X, Y, Z.
    const Quat expected = multiply(multiply(axisAngle(0, 0, 1, angle[0]), axisAngle(0, 1, 0, angle[1])),
                                   axisAngle(1, 0, 0, angle[2]));
    const Quat actual = quatFromEuler(angle[0], angle[1], angle[2]);
    expectQuatNear(actual, expected);
    EXPECT_NEAR(actual.x * actual.x + actual.y * actual.y + actual.z * actual.z + actual.w * actual.w, 1.0f, 1e-6f);
  }
}

// Here t is the distance from value to limit divided by range, clamped to 1. For 0.9 with limit 1
// and range 0.5, t = 0.2, and s = 6t^5 - 15t^4 + 10t^3 = 0.05792. The result is 0.5 + (0.9 - 0.5)
// * 0.05792 = 0.523168. The case with negative numbers mirrors it.
TEST(SoftLimitBlend, BlendsOnlyWhenValueIsNearerTheLimitThanTheFallback) {
  struct Case {
    float value, fallback, limit, range, expected;
  } cases[] = {
      {0.8f, 0.9f, 1.0f, 0.5f, 0.8f},       // fallback nearer the limit: unchanged
      {0.2f, 0.1f, 1.0f, 0.5f, 0.2f},       // at least range away: t clamps to 1
      {0.9f, 0.5f, 1.0f, 0.5f, 0.523168f},  // t = 0.2, s = 0.05792
      {1.0f, 0.5f, 1.0f, 0.5f, 0.5f},       // at the limit: all fallback
      {-0.9f, -0.5f, -1.0f, 0.5f, -0.523168f},
      {0.5f, 0.5f, 1.0f, 0.5f, 0.5f},       // equal distances: unchanged
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << "value " << test.value << " fallback " << test.fallback);
    EXPECT_NEAR(softLimitBlend(test.value, test.fallback, test.limit, test.range), test.expected, 1e-6f);
  }
}

TEST(Vec2Extremes, PerComponentWithTiesAndNaNsGivingTheSecondArgument) {
  const Vec2 larger = maxVec2({1, 5}, {3, 2});
  EXPECT_EQ(larger.x, 3);
  EXPECT_EQ(larger.y, 5);
  const Vec2 smaller = minVec2({1, 5}, {3, 2});
  EXPECT_EQ(smaller.x, 1);
  EXPECT_EQ(smaller.y, 2);

  // Comparisons with NaN are false, so a choice such as a > b ? a : b falls through to b. A NaN in
  // the second argument is therefore kept, while one in the first is dropped.
  EXPECT_TRUE(std::isnan(maxVec2({1, 1}, {NAN, 0}).x));
  EXPECT_TRUE(std::isnan(minVec2({1, 1}, {NAN, 0}).x));
  EXPECT_EQ(maxVec2({NAN, 1}, {2, 0}).x, 2);
  EXPECT_EQ(minVec2({NAN, 1}, {2, 0}).x, 2);
}

TEST(VecFromJson, ReadsNumbersAndBooleans) {
  EXPECT_EQ(nlohmann::json::parse(R"({"x": 1, "y": true})").get<Vec2>().x, 1.0f);
  EXPECT_EQ(nlohmann::json::parse(R"({"x": 1, "y": true})").get<Vec2>().y, 1.0f);

  const Vec3 vec3 = nlohmann::json::parse(R"({"z": -2, "x": 0.5, "y": false, "extra": "ignored"})").get<Vec3>();
  EXPECT_EQ(vec3.x, 0.5f);
  EXPECT_EQ(vec3.y, 0.0f);
  EXPECT_EQ(vec3.z, -2.0f);

  // The value of w is 2^64 - 1, too large for a signed 64-bit integer, so it covers numbers the
  // parser stores as unsigned. As a float it rounds to 2^64.
  const Vec4 vec4 = nlohmann::json::parse(R"({"x": 1, "y": 2, "z": 3, "w": 18446744073709551615})").get<Vec4>();
  EXPECT_EQ(vec4.z, 3.0f);
  EXPECT_EQ(vec4.w, 18446744073709551615.0f);

  const Quat quat = nlohmann::json::parse(R"({"x": 0, "y": 0, "z": 1, "w": 0})").get<Quat>();
  EXPECT_EQ(quat.z, 1.0f);
  EXPECT_EQ(quat.w, 0.0f);
}

// Returns 0 when the conversion succeeds and leaves message untouched. Exceptions other than
// type_error pass through, so a missing key would not be mistaken for a wrong type.
template <class T>
int typeErrorId(const nlohmann::json& json, std::string& message) {
  try {
    json.get<T>();
  } catch (const nlohmann::json::type_error& error) {
    message = error.what();
    return error.id;
  }
  return 0;
}

TEST(VecFromJson, NonNumberComponentRaisesTypeError302) {
  // A string holding digits is not converted, and null does not count as zero.
  const char* cases[] = {R"({"x": "1", "y": 0})", R"({"x": 0, "y": null})", R"({"x": 0, "y": [1]})"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    std::string message;
    EXPECT_EQ(typeErrorId<Vec2>(nlohmann::json::parse(text), message), 302);
    EXPECT_NE(message.find("type must be number, but is "), std::string::npos) << message;
  }
  std::string message;
  EXPECT_EQ(typeErrorId<Quat>(nlohmann::json::parse(R"({"x": 0, "y": 0, "z": 0, "w": {}})"), message), 302);
  EXPECT_NE(message.find("type must be number, but is object"), std::string::npos) << message;
}

TEST(VecFromJson, NonObjectRaisesTypeError305NamingTheType) {
  struct Case {
    const char* text;
    const char* typeName;
  } cases[] = {{"[1, 2]", "array"}, {"3", "number"}, {"\"x\"", "string"}, {"null", "null"}, {"true", "boolean"}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    std::string message;
    EXPECT_EQ(typeErrorId<Vec3>(nlohmann::json::parse(test.text), message), 305);
    EXPECT_NE(message.find(std::string("cannot use operator[] with a string argument with ") + test.typeName),
              std::string::npos)
        << message;
  }
}

// The const operator[] of nlohmann::json does not throw for a missing key, so this case needs a
// checked lookup even though non-objects report the operator[] message.
TEST(VecFromJson, MissingKeyRaisesOutOfRange) {
  EXPECT_THROW(nlohmann::json::parse(R"({"x": 1})").get<Vec2>(), nlohmann::json::out_of_range);
  EXPECT_THROW(nlohmann::json::parse(R"({"x": 1, "y": 2, "z": 3})").get<Vec4>(), nlohmann::json::out_of_range);
}

}  // namespace
}  // namespace bm
