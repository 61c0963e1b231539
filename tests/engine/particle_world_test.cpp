/*
 * Checks how the particle world hands out entity indexes, singly and in contiguous blocks, and how
 * freeing them changes the free runs, the high-water count and the stored components. The tests
 * rely on exact indexes, so the order of the create, free and reserve calls matters.
 */
#include "engine/particle_world.h"

#include <vector>

#include <gtest/gtest.h>

namespace fv {
namespace {

// Copies the runs into pairs that compare with ==; both ends are inclusive.
std::vector<std::pair<uint64_t, uint64_t>> ranges(ParticleWorld& world) {
  std::vector<std::pair<uint64_t, uint64_t>> list;
  for (const IndexRange& range : world.freeRanges()) list.emplace_back(range.first, range.last);
  return list;
}

TEST(ParticleWorld, FreeRangesAreTheMaximalFreeRuns) {
  ParticleWorld world;
  world.init(8);  // capacity 16, root 0
  EXPECT_EQ(world.columnCount(), 8u);
  for (int i = 0; i < 5; ++i) world.createEntity();  // 1 .. 5
  world.freeEntitySlot(3);
  EXPECT_EQ(ranges(world), (std::vector<std::pair<uint64_t, uint64_t>> {{3, 3}, {6, 15}}));
}

TEST(ParticleWorld, ReservationTakesTheFirstRunLongEnough) {
  ParticleWorld world;
  world.init(8);
  for (int i = 0; i < 8; ++i) world.createEntity();  // 1 .. 8
  world.freeEntitySlot(2);
  world.freeEntitySlot(4);
  world.freeEntitySlot(5);
  // Runs: {2}, {4, 5}, {9 .. 15}.
  struct Case {
    uint64_t size;
    std::optional<uint64_t> first;
  };
  // The cases share one world, so their order counts: 2 takes {4, 5}, 1 takes {2}, 3 takes 9 to
  // 11. That leaves 12 to 15, too short for 5 but exactly enough for 4.
  const Case cases[] = {{2, 4}, {1, 2}, {3, 9}, {5, std::nullopt}, {4, 12}};
  for (const Case& c : cases) EXPECT_EQ(world.reserveBlock(c.size), c.first) << c.size;
  EXPECT_EQ(world.state(4), uint64_t(kEntityReserved));
  // One past the highest index in use, here 15.
  EXPECT_EQ(world.highWater(), 16u);
  // Reserved indexes are never handed out: the world grows instead.
  EXPECT_EQ(world.createEntity(), 16u);
}

TEST(ParticleWorld, ReleasingABlockLowersTheHighWaterCount) {
  ParticleWorld world;
  world.init(8);
  const uint64_t low = *world.reserveBlock(3);   // 1 .. 3
  const uint64_t high = *world.reserveBlock(4);  // 4 .. 7
  EXPECT_EQ(low, 1u);
  EXPECT_EQ(high, 4u);
  world.positions[5].x = 2.0f;
  world.releaseBlock(high, 4);
  // Index 3 of the low block is now the highest in use.
  EXPECT_EQ(world.highWater(), 4u);
  EXPECT_EQ(world.state(5), 0u);
  EXPECT_EQ(world.positions[5].x, 0.0f);
  world.releaseBlock(low, 3);
  EXPECT_EQ(world.highWater(), 1u);  // the root stays
  EXPECT_EQ(world.createEntity(), 1u);
}

TEST(ParticleWorld, ClearingComponentsLeavesTheFreeListAlone) {
  ParticleWorld world;
  world.init(4);
  const uint64_t index = world.createEntity();
  world.velocities[index].y = 3.0f;
  world.clearEntityComponents(index);
  EXPECT_EQ(world.velocities[index].y, 0.0f);
  // The state reads 0, as after a release, yet the index isn't handed out again.
  EXPECT_EQ(world.state(index), 0u);
  EXPECT_EQ(world.createEntity(), index + 1);  // not back on the free list
}

}  // namespace
}  // namespace fv
