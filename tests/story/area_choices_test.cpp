/*
 * Checks the corner order that wrapConvexHull gives, the mean that centroidOf takes, and the run
 * of entities that buildAreaChoice lays out in a World. The hull tests compare plain point lists.
 * The entity tests read highWater() before the build, because that index becomes the owner and the
 * other entities are found by their offset from it.
 */
#include "story/area_choices.h"

#include <vector>

#include <gtest/gtest.h>

#include "engine/world.h"
#include "framework/hash_id.h"
#include "story/node_desc.h"

namespace fv {
namespace {

using Points = std::vector<bm::Vec2>;

// The order of the corners counts, not just the set: the same hull begun at another corner fails.
// The sizes are compared first because ASSERT_EQ returns from this helper on a mismatch, which
// keeps the loop from reading past the end of actual. The caller still goes on to its next case.
void expectPoints(const Points& actual, const Points& expected, const char* label) {
  ASSERT_EQ(actual.size(), expected.size()) << label;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_FLOAT_EQ(actual[i].x, expected[i].x) << label << " #" << i;
    EXPECT_FLOAT_EQ(actual[i].y, expected[i].y) << label << " #" << i;
  }
}

TEST(AreaHull, WalkTable) {
  struct Case {
    const char* label;
    Points input;
    Points hull;
  };
  const Case cases[] = {
      {"square: starts at (1, 1)", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{1, 1}, {0, 1}, {0, 0}, {1, 0}}},
      {"an interior point is left out",
       {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 1}},
       {{4, 4}, {0, 4}, {0, 0}, {4, 0}}},
      {"three collinear points: all three, then the end", {{0, 0}, {1, 1}, {2, 2}}, {{2, 2}, {0, 0}, {1, 1}}},
      {"all points equal: one corner", {{3, 3}, {3, 3}, {3, 3}}, {{3, 3}}},
      {"one point", {{5, 6}}, {{5, 6}}},
      {"no point", {}, {}},
  };
  for (const Case& c : cases) expectPoints(wrapConvexHull(c.input), c.hull, c.label);
}

TEST(AreaHull, AnInteriorUpAndRightStartStillEnds) {
  // (1, 1) is up and right of (0, 0), the first start, but lies inside the
  // triangle: the walk restarts from the rightmost corner and ends.
  const Points input = {{0, 0}, {10, 0}, {0, 10}, {1, 1}};
  const Points hull = wrapConvexHull(input);
  ASSERT_EQ(hull.size(), 3u);
  EXPECT_FLOAT_EQ(hull[0].x, 10.0f);
  EXPECT_FLOAT_EQ(hull[0].y, 0.0f);
  for (const bm::Vec2& p : hull) EXPECT_FALSE(p.x == 1.0f && p.y == 1.0f);
}

TEST(AreaHull, CentroidIsTheMeanOfTheCorners) {
  // The means are (0 + 4 + 4 + 0) / 4 = 2 and (0 + 0 + 2 + 2) / 4 = 1.
  const bm::Vec2 centre = centroidOf({{0, 0}, {4, 0}, {4, 2}, {0, 2}});
  EXPECT_FLOAT_EQ(centre.x, 2.0f);
  EXPECT_FLOAT_EQ(centre.y, 1.0f);
}

TEST(AreaChoice, SpanWithHintHasOwnerCornersAndHintAtTheCentroid) {
  World world;
  world.init(32);
  AreaChoiceDesc desc;
  desc.choiceIndex = 3;
  desc.points = {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.75f, 0.75f}, {0.25f, 0.75f}};
  desc.flags = 0x80 | 0x8;
  const uint64_t owner = world.highWater();
  buildAreaChoice(world, desc, {1000.0f, 500.0f}, nullptr);
  // One owner, four corners and one hint make six: the corners are owner + 1 to owner + 4, the
  // hint is owner + 5.
  EXPECT_EQ(world.highWater(), owner + 6);
  EXPECT_EQ(world.masks[owner], uint64_t {0x101c0 | kCmpTransform});
  EXPECT_EQ(world.ids[owner], 3);
  ASSERT_TRUE(world.choices[owner]);
  EXPECT_EQ(world.choices[owner]->m_flags, 0x88u);
  EXPECT_NE(world.masks[owner + 1] & kCmpPolygonStart, 0u);
  EXPECT_NE(world.masks[owner + 4] & kCmpPolygonEnd, 0u);
  EXPECT_NE(world.states[owner + 2] & kEntityRegionHintPoint, 0u);
  EXPECT_EQ(world.parents[owner + 3], owner);
  const std::vector<bm::Vec2> polygon = world.collectPolygonPoints(owner + 1);
  EXPECT_EQ(polygon.size(), 4u);
  const uint64_t hint = owner + 5;
  EXPECT_EQ(world.drawIds[hint], bm::hashId("region_hint"));
  // The points are fractions of the 1000 by 500 size passed in, so their mean (0.5, 0.5) lands at
  // (500, 250).
  EXPECT_FLOAT_EQ(world.positions[hint].x, 500.0f);
  EXPECT_FLOAT_EQ(world.positions[hint].y, 250.0f);
  EXPECT_FLOAT_EQ(world.scales[hint].x, 80.0f);
  EXPECT_EQ(world.parents[hint], owner);
}

TEST(AreaChoice, InteriorPointLeavesAnEmptyActiveEntityInTheSpan) {
  World world;
  world.init(32);
  AreaChoiceDesc desc;
  // The fifth point lies inside the square and is no hull corner, yet the span is sized by the
  // points given: 1 owner + 5 points = 6 entities, of which the last is left over.
  desc.points = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5f, 0.5f}};
  const uint64_t owner = world.highWater();
  buildAreaChoice(world, desc, {100.0f, 100.0f}, nullptr);
  EXPECT_EQ(world.highWater(), owner + 6);
  const uint64_t spare = owner + 5;
  EXPECT_EQ(world.masks[spare], 0u);
  // The spare entity has no component, but it still holds its place as allocated and active.
  EXPECT_EQ(world.states[spare] & (kEntityAllocated | kEntityActive), uint64_t {kEntityAllocated | kEntityActive});
  // Destroying the owner clears the span up to the polygon end.
  world.destroyEntity(owner);
  EXPECT_FALSE(world.isAllocated(owner + 1));
}

}  // namespace
}  // namespace fv
