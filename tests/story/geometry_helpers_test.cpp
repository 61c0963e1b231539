/*
 * Checks three helpers against fixed inputs: a point test for convex polygons, the conversion from
 * quaternion to Euler angles, and the stem of a file path. The tests share no state and can run in
 * any order. Several rows hold results a reader might not expect, and a change to a helper has to
 * keep them.
 */
#include "story/geometry_helpers.h"

#include <numbers>

#include <gtest/gtest.h>

namespace fv {
namespace {

TEST(PointInConvexPolygon, SquareInBothOrders) {
  const std::vector<bm::Vec2> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<bm::Vec2> reversed = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  struct Case {
    bm::Vec2 point;
    bool inSquare;
  };
  const Case cases[] = {
      {{0.5f, 0.5f}, true}, {{0.0f, 0.5f}, true}, {{1.0f, 1.0f}, true}, {{1.5f, 0.5f}, false}, {{0.5f, -0.1f}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pointInConvexPolygon(c.point, square), c.inSquare) << c.point.x << "," << c.point.y;
    // Listed the other way round, the square contains no point at all (its
    // corners and edges count as inside for one orientation only).
    if (c.point.x > 0.0f && c.point.x < 1.0f && c.point.y > 0.0f && c.point.y < 1.0f) {
      EXPECT_FALSE(pointInConvexPolygon(c.point, reversed));
    }
  }
  EXPECT_FALSE(pointInConvexPolygon({1.5f, 0.5f}, reversed));
  // A polygon without corners counts as containing the point, so a caller for whom empty means no
  // area has to test for that first.
  EXPECT_TRUE(pointInConvexPolygon({42.0f, -7.0f}, {}));
}

TEST(QuatToEuler, IdentityAndThePole) {
  const bm::Vec3 identity = quatToEuler(bm::Quat {0, 0, 0, 1});
  EXPECT_EQ(identity.x, 0.0f);
  EXPECT_EQ(identity.y, 0.0f);
  EXPECT_EQ(identity.z, 0.0f);
  // A quaternion stores the sine and cosine of half the angle, so 0.7071068 in y and w is a
  // quarter turn about y.
  EXPECT_FLOAT_EQ(quatToEuler(bm::Quat {0, 0.7071068f, 0, 0.7071068f}).y, std::numbers::pi_v<float> / 2.0f);
  EXPECT_FLOAT_EQ(quatToEuler(bm::Quat {0, -0.7071068f, 0, 0.7071068f}).y, -std::numbers::pi_v<float> / 2.0f);
  EXPECT_NEAR(quatToEuler(bm::Quat {0, 0, 0.7071068f, 0.7071068f}).z, std::numbers::pi_v<float> / 2.0f, 1e-6f);
  // The third argument of quatFromEuler, 0.1, is the one that comes back as x.
  EXPECT_NEAR(quatToEuler(bm::quatFromEuler(0.3f, 0.2f, 0.1f)).x, 0.1f, 1e-5f);
}

TEST(FileStem, Cases) {
  struct Case {
    const char* path;
    const char* stem;
  };
  // A path lacking either a slash or a dot comes back whole. Otherwise the stem runs from the last
  // slash to a dot after it, and may be empty.
  const Case cases[] = {
      {"data/videos/s01/clip.mp4", "clip"},
      {"clip.mp4", "clip.mp4"},
      {"data/set.2/clip", "clip"},
      {"data/clip", "data/clip"},
      {"data/.hidden", ""},
      {"data/v.1/", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fileStem(c.path), c.stem) << c.path;
}

}  // namespace
}  // namespace fv
