/*
 * Checks the entity store: which index a new entity gets, and what happens to columns and parent
 * links when slots are freed, inserted, erased or outgrown. A four-column world is filled so that
 * each entity's value equals its index, which shows where an entity has moved to. Entity 0 is the
 * root that init creates. The last tests count deletions to show when owned objects are destroyed.
 */
#include "engine/world_base.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/owned.h"

namespace fv {
namespace {

// Counts how often objects of the owning column are deleted.
struct Tracked {
  explicit Tracked(int* deletions) : deletions(deletions) {}
  ~Tracked() { ++*deletions; }
  int* deletions;
};

// The smallest world: state, parent, one plain value and one owning column.
class TestWorld : public WorldBase {
 public:
  // The columns are registered by address, so a TestWorld must stay where it was built. When
  // entities shift, the parent links are renumbered, while m_values, which is not in the last
  // list, moves along with its numbers unchanged.
  TestWorld() { registerColumns({&m_stateColumn, &m_parentColumn, &m_values, &m_objects}, &m_stateColumn, &m_parentColumn, {&m_parentColumn}); }
  ComponentArray<uint64_t> m_stateColumn;
  ComponentArray<uint64_t> m_parentColumn;
  ComponentArray<int32_t> m_values;
  ComponentArray<Owned<Tracked>> m_objects;
};

// A world holding the root and entities 1 .. count - 1, each value = index.
void fill(TestWorld& world, uint64_t highWater) {
  world.init(8);
  // init has already made the root, so filling to 10 creates entities 1 to 9. The capacity starts
  // at 16, so a fill of 20 also makes the world grow.
  while (world.highWater() < highWater) {
    const uint64_t index = world.createEntity();
    world.m_values[index] = static_cast<int32_t>(index);
  }
}

TEST(WorldBase, InitGivesTwiceTheCapacityAndTheRoot) {
  TestWorld world;
  world.init(400);
  EXPECT_EQ(world.capacity(), 800u);
  EXPECT_EQ(world.highWater(), 1u);
  EXPECT_EQ(world.state(0), kEntityAllocated | kEntityActive);
  EXPECT_EQ(world.createEntity(), 1u);
  EXPECT_EQ(world.columnCount(), 4u);
}

TEST(WorldBase, CreationHandsOutTheLowestFreeIndex) {
  struct Case {
    const char* name;
    std::vector<uint64_t> destroyed;  // in this order, after filling 0 .. 9
    std::vector<uint64_t> created;    // what the next creations return
  };
  const std::vector<Case> cases = {
      {"reuse after one destroy", {5}, {5, 10, 11}},
      {"higher freed first", {7, 5}, {5, 7, 10}},
      {"lower freed first", {2, 8}, {2, 8, 10}},
      {"destroyed twice is freed once", {4, 4}, {4, 10}},
  };
  // The order of freeing has no effect: 7 then 5 still hands out 5 first. Freeing 4 twice hands it
  // out once, followed by 10, the first index not yet used.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld world;
    fill(world, 10);
    for (uint64_t index : c.destroyed) world.freeEntitySlot(index);
    for (uint64_t expected : c.created) EXPECT_EQ(world.createEntity(), expected);
  }
}

TEST(WorldBase, FreedSlotIsEmptyAndHighWaterStays) {
  TestWorld world;
  fill(world, 10);
  world.parent(5) = 3;
  world.freeEntitySlot(5);
  EXPECT_EQ(world.state(5), 0u);
  EXPECT_EQ(world.parent(5), 0u);
  EXPECT_EQ(world.m_values[5], 0);
  EXPECT_EQ(world.highWater(), 10u);
  EXPECT_FALSE(world.isAllocated(5));
}

TEST(WorldBase, ReservedSlotIsNeverHandedOut) {
  TestWorld world;
  fill(world, 4);
  // Index 4 lies just past the used range of 0 to 3. Its state is written directly, so the free
  // list learns of it through rebuildFreeList.
  world.state(4) = kEntityReserved;
  world.rebuildFreeList();
  EXPECT_EQ(world.createEntity(), 5u);
  // Reserved behind the free list's back: the stale entry is skipped.
  world.state(6) = kEntityReserved;
  EXPECT_EQ(world.createEntity(), 7u);
  EXPECT_EQ(world.state(4), kEntityReserved);
}

TEST(WorldBase, GrowthDoublesAndKeepsValues) {
  TestWorld world;
  world.init(2);  // capacity 4
  EXPECT_EQ(world.capacity(), 4u);
  std::vector<uint64_t> created;
  for (int i = 0; i < 20; ++i) {
    // Twenty entities and the root need 21 slots, so a capacity of 4 has to double three times, to
    // 32, without losing earlier values.
    const uint64_t index = world.createEntity();
    world.m_values[index] = static_cast<int32_t>(100 + index);
    created.push_back(index);
  }
  for (uint64_t i = 0; i < created.size(); ++i) EXPECT_EQ(created[i], i + 1);
  EXPECT_GE(world.capacity(), 21u);
  for (uint64_t index : created) EXPECT_EQ(world.m_values[index], static_cast<int32_t>(100 + index));
}

TEST(WorldBase, InsertMovesEntitiesAndFollowsParents) {
  TestWorld world;
  fill(world, 10);
  world.parent(8) = 4;
  world.parent(9) = 2;
  world.parent(7) = 0;
  // Entities from 3 up move by two, and links to them follow: 8 with parent 4 becomes 10 with
  // parent 6. Links below 3 stay, and the new slots 3 and 4 are allocated but empty.
  EXPECT_EQ(world.insertEntities(3, 2), 3u);
  EXPECT_EQ(world.highWater(), 12u);
  struct Case {
    uint64_t index;
    int32_t value;
    uint64_t parent;
  };
  const Case cases[] = {
      {0, 0, 0}, {2, 2, 0}, {3, 0, 0}, {4, 0, 0}, {5, 3, 0}, {6, 4, 0}, {9, 7, 0}, {10, 8, 6}, {11, 9, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(world.m_values[c.index], c.value);
    EXPECT_EQ(world.parent(c.index), c.parent);
    EXPECT_TRUE(world.isAllocated(c.index));
  }
  EXPECT_EQ(world.createEntity(), 12u);
}

TEST(WorldBase, EraseMovesEntitiesDownAndFollowsParents) {
  TestWorld world;
  fill(world, 12);
  world.parent(8) = 6;   // after the range: follows its parent down
  world.parent(9) = 2;   // before the range: unchanged
  world.parent(10) = 4;  // inside the range, 4's parent is 1: climbs to 1
  world.parent(4) = 1;
  world.parent(11) = 3;  // inside the range, 3's parent 4 also erased: climbs to 1
  world.parent(3) = 4;
  // Removes 3 and 4, and everything above moves down by two. Entity 11 becomes 9, and its link
  // climbs from 3 through 4 to 1, the first ancestor that is kept. The two slots left over at the
  // top are cleared for reuse.
  world.eraseEntities(3, 2);
  EXPECT_EQ(world.highWater(), 10u);
  struct Case {
    uint64_t index;
    int32_t value;
    uint64_t parent;
  };
  const Case cases[] = {{2, 2, 0}, {3, 5, 0}, {6, 8, 4}, {7, 9, 2}, {8, 10, 1}, {9, 11, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(world.m_values[c.index], c.value);
    EXPECT_EQ(world.parent(c.index), c.parent);
  }
  for (uint64_t index : {10u, 11u}) {
    EXPECT_EQ(world.state(index), 0u);
    EXPECT_EQ(world.m_values[index], 0);
  }
  EXPECT_EQ(world.createEntity(), 10u);
}

TEST(WorldBase, EraseNeverLeavesAnIndexIntoTheErasedRange) {
  TestWorld world;
  fill(world, 20);
  for (uint64_t i = 2; i < 20; ++i) world.parent(i) = i - 1;  // one chain
  world.eraseEntities(5, 6);
  for (uint64_t i = 0; i < world.highWater(); ++i) EXPECT_LT(world.parent(i), world.highWater());
  EXPECT_EQ(world.parent(5), 4u);  // 11's parent 10 was erased; 4 is its nearest kept ancestor
  EXPECT_EQ(world.parent(6), 5u);
}

// The walk covers the slots after the start and ends at the first stranger: in the second case
// entity 4 is a child of 1 but lies behind entity 3, whose parent is 0. An entity that is its own
// parent is passed over without ending the walk.
TEST(WorldBase, FollowingDescendants) {
  struct Case {
    const char* name;
    std::vector<uint64_t> parents;  // parent of entity 1, 2, ...
    uint64_t start;
    std::vector<uint64_t> expected;
  };
  const std::vector<Case> cases = {
      {"children and grandchildren", {0, 1, 1, 3, 0}, 1, {2, 3, 4}},
      {"stops at a stranger", {0, 1, 0, 1}, 1, {2}},
      {"skips self parents", {0, 1, 3, 2}, 1, {2, 4}},
      {"no descendants", {0, 0}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld world;
    fill(world, c.parents.size() + 1);
    for (uint64_t i = 0; i < c.parents.size(); ++i) world.parent(i + 1) = c.parents[i];
    EXPECT_EQ(world.getFollowingDescendants(c.start), c.expected);
  }
}

TEST(WorldBase, FollowingDescendantsEndAtAnUnallocatedSlot) {
  TestWorld world;
  fill(world, 5);
  for (uint64_t i = 2; i < 5; ++i) world.parent(i) = 1;
  world.freeEntitySlot(3);
  EXPECT_EQ(world.getFollowingDescendants(1), (std::vector<uint64_t>{2}));
}

TEST(WorldBase, ResetFreesEverythingAndDeletesOwnedObjectsOnce) {
  int deletions = 0;
  {
    TestWorld world;
    fill(world, 6);
    for (uint64_t i = 1; i < 6; ++i) world.m_objects[i] = makeOwned<Tracked>(&deletions);
    world.freeEntitySlot(2);
    EXPECT_EQ(deletions, 1);
    // The inserted slots own nothing and the erase removes those same three, so the count stays at
    // 1. The reset then deletes the four objects that are left.
    world.insertEntities(1, 3);  // moves owned objects, deletes none
    world.eraseEntities(1, 3);
    EXPECT_EQ(deletions, 1);
    world.reset();
    EXPECT_EQ(deletions, 5);
    EXPECT_EQ(world.highWater(), 0u);
    EXPECT_FALSE(world.isAllocated(0));
    // The reset removed the root as well, so without another init the first new entity gets index
    // 0.
    EXPECT_EQ(world.createEntity(), 0u);
    world.m_objects[0] = makeOwned<Tracked>(&deletions);
  }
  EXPECT_EQ(deletions, 6);  // the world's own destruction deletes what is left
}

TEST(WorldBase, BorrowedHandleNeverDeletes) {
  int deletions = 0;
  Owned<Tracked> owner = makeOwned<Tracked>(&deletions);
  {
    Owned<Tracked> copy = owner.borrow();
    EXPECT_FALSE(copy.owns());
    EXPECT_EQ(copy.get(), owner.get());
  }
  EXPECT_EQ(deletions, 0);
  owner.reset();
  EXPECT_EQ(deletions, 1);
}

}  // namespace
}  // namespace fv
