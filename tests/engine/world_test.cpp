/*
 * Drives World, a store of entities kept as parallel columns, through creation, destruction,
 * copying, block allocation and lookups, and checks what each step leaves in the slots. Ownership
 * is measured from outside: planted handles count their own deletions, and a recording graphics
 * context counts the live buffers. The base fixture installs that context before a test body runs,
 * so worlds declared in the body end before it is removed. The textured quad fixture keeps its
 * world as a member instead, and has to empty it by hand while the context and the resource
 * manager still exist.
 */
#include "engine/world.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/hash_id.h"
#include "framework/resource_manager.h"
#include "framework/texture_loader.h"
#include "gfx/graphics_context.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/recording_context.h"
#include "support/temp_folder.h"

namespace fv {
namespace {

// Counts destructions per object without knowing the object's class, so the
// mechanic columns can be checked before their classes exist.
struct DestroyCounter {
  int destroyed = 0;
};

// The handle never points at a real T: it carries the counter's address under another type, and
// the deleter casts it back. Nothing may dereference such a handle, and the counter must outlive
// it. Since deleting only adds one, a second delete shows up as a count of 2 instead of damaging
// the heap.
template <class T>
Owned<T> countedHandle(DestroyCounter& counter) {
  return Owned<T>(reinterpret_cast<T*>(&counter), [](T* object) { ++reinterpret_cast<DestroyCounter*>(object)->destroyed; });
}

// Gives every owning column of entity index one counted object.
void giveEveryOwnedObject(World& world, uint64_t index, std::vector<DestroyCounter>& counters) {
  // Sized before the first handle is made, because the handles keep the addresses of these
  // elements and a later resize could move them. There is one counter for each column filled
  // below, so a new owning column needs a larger size and a line of its own.
  counters.resize(13);
  world.texts[index] = countedHandle<EditableText>(counters[0]);
  world.choices[index] = countedHandle<vesk::Choice>(counters[1]);
  world.wipings[index] = countedHandle<WipingMechanic>(counters[2]);
  world.swipes[index] = countedHandle<Swipe>(counters[3]);
  world.pannings[index] = countedHandle<PanningMechanic>(counters[4]);
  world.depths[index] = countedHandle<DepthMechanic>(counters[5]);
  world.zooms[index] = countedHandle<ZoomComponent>(counters[6]);
  world.particleEmitters[index] = countedHandle<ParticleEmitter>(counters[7]);
  world.scrubbings[index] = countedHandle<ScrubbingMechanic>(counters[8]);
  world.pulses[index] = countedHandle<vesk::Pulse>(counters[9]);
  world.stillClips[index] = countedHandle<ClipDesc>(counters[10]);
  world.scrubCurves[index] = countedHandle<ScrubCurve>(counters[11]);
  world.seeks[index] = countedHandle<SeekMechanic>(counters[12]);
}

// The number in the message is the counter's position in giveEveryOwnedObject, so 12 means the
// seeks column. An empty vector passes without checking anything.
void expectEachDestroyed(const std::vector<DestroyCounter>& counters, int times) {
  for (size_t i = 0; i < counters.size(); ++i) EXPECT_EQ(counters[i].destroyed, times) << "owned column " << i;
}

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override { device = bm::gfx::installRecordingContext(); }
  void TearDown() override { bm::gfx::removeRecordingContext(); }

  // Gives the entity a draw buffer, a material buffer and a renderable of its own.
  void giveBuffers(World& world, uint64_t index) {
    bm::gfx::BufferDesc desc;
    // Four buffers are made in all: two that belong to the entity itself and two that belong to
    // its renderable.
    desc.size = 128;
    world.drawBuffers[index] = device->createBuffer(desc);
    world.materials[index].buffer = device->createBuffer(desc);
    world.renderables[index].vertexBuffer = device->createBuffer(desc);
    world.renderables[index].indexBuffer = device->createBuffer(desc);
    // This bit decides whether the vertex and index buffers go with the entity. The draw and
    // material buffers go with it either way.
    world.masks[index] |= kCmpOwnsRenderable;
  }

  // Null until SetUp has run; the fixture uses it but does not delete it.
  bm::gfx::RecordingContext* device = nullptr;
};

TEST_F(WorldTest, FreshWorldHasTheRootAndTwiceTheCapacity) {
  World world;
  world.init(400);
  EXPECT_EQ(world.capacity(), 800u);
  // Slot 0 is taken for the root during init, so the high-water count starts at 1 and the first
  // entity created gets index 1.
  EXPECT_EQ(world.highWater(), 1u);
  // Ties the real number of columns to the constant, so adding a column without adjusting the
  // constant fails here.
  EXPECT_EQ(world.columnCount(), World::kDesignColumnCount + 1);
  EXPECT_EQ(world.states[0], kEntityAllocated | kEntityActive);
  const bm::Mat4 identity;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(world.worldMatrices[0].m[i], identity.m[i]);
  EXPECT_EQ(world.createEntity(), 1u);
}

TEST_F(WorldTest, DestroyDeletesEveryOwnedObjectOnceAndReleasesItsBuffers) {
  std::vector<DestroyCounter> counters;
  {
    // The world ends with this block, so the checks after it also show that its destructor deletes
    // nothing a second time.
    World world;
    world.init(8);
    const uint64_t index = world.createEntity();
    giveEveryOwnedObject(world, index, counters);
    giveBuffers(world, index);
    world.textKeys[index].assign("score");
    world.destroyEntity(index);
    expectEachDestroyed(counters, 1);
    EXPECT_EQ(device->liveCount(bm::gfx::ObjectKind::Buffer), 0u);
    EXPECT_EQ(world.states[index], 0u);
    EXPECT_EQ(world.masks[index], 0u);
    EXPECT_EQ(world.textKeys[index].view(), "");
    // The freed index is handed out again before a new one, and the slot comes back with nothing
    // left to own.
    EXPECT_EQ(world.createEntity(), index);
    world.destroyEntity(index);  // an empty slot: nothing more to delete
  }
  expectEachDestroyed(counters, 1);
  EXPECT_EQ(device->unknownDestroyCount(), 0u);
}

TEST_F(WorldTest, SharedGeometryIsNotDestroyedWithoutBit31) {
  World world;
  world.init(8);
  const uint64_t index = world.createEntity();
  giveBuffers(world, index);
  // The flag is widened before it is inverted. Inverting a 32-bit unsigned value first would also
  // clear the upper half of the 64-bit mask.
  world.masks[index] &= ~uint64_t(kCmpOwnsRenderable);
  world.destroyEntity(index);
  EXPECT_EQ(device->liveCount(bm::gfx::ObjectKind::Buffer), 2u);  // the renderable's two
}

TEST_F(WorldTest, SpanOwnerTakesItsPointsUpToTheSpanEnd) {
  World world;
  world.init(16);
  while (world.highWater() < 11) world.createEntity();
  // The span runs from 5 to 8: the owner's bit opens it and the polygon end on 8 closes it, both
  // included. Entities 6 and 7 carry no bits and go only because they lie between the two.
  world.masks[5] = kCmpSpanOwner;
  world.masks[8] = kCmpPolygonEnd;
  // A position other than zero, so the check below proves that the column was cleared and not
  // merely never written.
  world.positions[7] = bm::Vec3 {1, 2, 3};
  world.destroyEntity(5);
  for (uint64_t index : {5u, 6u, 7u, 8u}) {
    EXPECT_EQ(world.states[index], 0u) << index;
    EXPECT_EQ(world.positions[index].x, 0.0f) << index;
  }
  EXPECT_EQ(world.states[9], kEntityAllocated | kEntityActive);
  // Freed slots are reused from the lowest index upwards.
  EXPECT_EQ(world.createEntity(), 5u);
  EXPECT_EQ(world.createEntity(), 6u);
}

TEST_F(WorldTest, SpanAndEraseDeleteWhatTheirEntitiesOwnOnce) {
  std::vector<DestroyCounter> spanPoint;
  std::vector<DestroyCounter> erased;
  std::vector<DestroyCounter> moved;
  {
    World world;
    world.init(16);
    while (world.highWater() < 12) world.createEntity();
    world.masks[2] = kCmpSpanOwner;
    world.masks[4] = kCmpPolygonEnd;
    // Entity 3 lies inside the span from 2 to 4 and is never destroyed by name, so its objects can
    // only go through the owner. It has no mask bits either: the handles alone decide what is
    // deleted.
    giveEveryOwnedObject(world, 3, spanPoint);
    world.destroyEntity(2);
    expectEachDestroyed(spanPoint, 1);

    giveEveryOwnedObject(world, 7, erased);
    giveEveryOwnedObject(world, 10, moved);
    world.eraseEntities(6, 3);  // 7 goes with the range; 10 moves down to 7
    expectEachDestroyed(erased, 1);
    // Closing the gap has to hand the objects over to the new slot. A count of 1 here would mean
    // that the surviving entity lost them on the way down.
    expectEachDestroyed(moved, 0);
    EXPECT_TRUE(world.choices[7]);
    // Deletes the objects at their new index; the end of the block then must not delete them
    // again.
    world.reset();
    expectEachDestroyed(moved, 1);
  }
  expectEachDestroyed(spanPoint, 1);
  expectEachDestroyed(erased, 1);
  expectEachDestroyed(moved, 1);
}

TEST_F(WorldTest, ResetDeletesOnceAndFreesEveryIndex) {
  std::vector<DestroyCounter> first;
  std::vector<DestroyCounter> second;
  World world;
  world.init(4);
  const uint64_t a = world.createEntity();
  const uint64_t b = world.createEntity();
  giveEveryOwnedObject(world, a, first);
  giveEveryOwnedObject(world, b, second);
  giveBuffers(world, b);
  world.reset();
  expectEachDestroyed(first, 1);
  expectEachDestroyed(second, 1);
  EXPECT_EQ(device->liveCount(bm::gfx::ObjectKind::Buffer), 0u);
  // A reset frees the root as well, unlike init, so the next entity would take index 0. A world
  // that needs a root must be initialised again after a reset.
  EXPECT_EQ(world.highWater(), 0u);
  EXPECT_EQ(world.states[0], 0u);
  EXPECT_EQ(world.createEntity(), 0u);
}

TEST_F(WorldTest, MenuCopiesBorrowAndTheMenuWorldDeletesOnce) {
  std::vector<DestroyCounter> counters;
  World menu;
  menu.init(4);
  const uint64_t item = menu.createEntity();
  giveEveryOwnedObject(menu, item, counters);
  giveBuffers(menu, item);
  // A plain value, to show that ordinary columns are copied along with the borrowed handles.
  menu.ids[item] = 7;

  {
    // The story world lives in this inner block so that it ends before the menu world, whose
    // objects its copies point at.
    World story;
    story.init(4);
    // Three ways the story world lets go of a copy: destroy, reset, its own end.
    for (int round = 0; round < 3; ++round) {
      const uint64_t copy = story.createEntity();
      story.copyEntityFrom(menu, item, copy);
      EXPECT_TRUE(story.isBorrowed(copy));
      EXPECT_EQ(story.ids[copy], 7);
      // Both worlds hold the same address, so a copy is usable only as long as the menu entity
      // keeps its objects.
      EXPECT_EQ(story.choices[copy].get(), menu.choices[item].get());
      if (round == 0) story.destroyEntity(copy);
      // The comma keeps both calls under the condition. The init is needed because a reset world
      // has no root, and the next round would otherwise copy into slot 0. The third round matches
      // neither condition and leaves its copy to the destructor.
      if (round == 1) story.reset(), story.init(4);
    }
  }
  expectEachDestroyed(counters, 0);
  EXPECT_EQ(device->liveCount(bm::gfx::ObjectKind::Buffer), 4u);
  EXPECT_EQ(device->unknownDestroyCount(), 0u);

  // Borrowing took nothing away from the lender: the menu world still owns the objects and all
  // four buffers, and frees them here.
  menu.reset();
  expectEachDestroyed(counters, 1);
  EXPECT_EQ(device->liveCount(bm::gfx::ObjectKind::Buffer), 0u);
}

// A copy written over a slot in use takes the place of what the slot held:
// the old entity's own objects and buffers go, a borrowed one's lender keeps
// its own.
TEST_F(WorldTest, CopyOverASlotInUseFreesWhatTheSlotOwned) {
  std::vector<DestroyCounter> menuObjects;
  std::vector<DestroyCounter> storyObjects;
  World menu;
  menu.init(4);
  const uint64_t item = menu.createEntity();
  giveEveryOwnedObject(menu, item, menuObjects);
  World story;
  story.init(4);
  const uint64_t slot = story.createEntity();
  giveEveryOwnedObject(story, slot, storyObjects);
  giveBuffers(story, slot);
  // Only the story slot was given buffers, so this count is 4 and any drop after the copy comes
  // from that slot.
  const size_t buffersBefore = device->liveCount(bm::gfx::ObjectKind::Buffer);

  story.copyEntityFrom(menu, item, slot);
  expectEachDestroyed(storyObjects, 1);
  EXPECT_LT(device->liveCount(bm::gfx::ObjectKind::Buffer), buffersBefore);

  // Copied again over the borrowing copy: the menu's objects stay.
  story.copyEntityFrom(menu, item, slot);
  // The slot now borrows, so overwriting it has to drop the handles without running their
  // deleters, or the menu would be left pointing at deleted objects.
  expectEachDestroyed(menuObjects, 0);
  story.reset();
  menu.reset();
  expectEachDestroyed(menuObjects, 1);
  EXPECT_EQ(device->liveCount(bm::gfx::ObjectKind::Buffer), 0u);
  EXPECT_EQ(device->unknownDestroyCount(), 0u);
}

TEST_F(WorldTest, BlockGoesRightAfterTheLastEntityInUse) {
  World world;
  world.init(4);  // capacity 8
  while (world.highWater() < 6) world.createEntity();
  // With entities 1 to 5 made and 5, 4 and 2 destroyed, the last one in use is 3.
  world.destroyEntity(5);
  world.destroyEntity(4);
  world.destroyEntity(2);
  // The block must be contiguous, so it starts at 4 and passes over the hole at 2. Ten entities
  // fill 4 to 13, which puts the high-water count at 14 and forces growth beyond the capacity of
  // 8.
  const uint64_t first = world.allocateEntityBlock(10);
  EXPECT_EQ(first, 4u);
  EXPECT_EQ(world.highWater(), 14u);
  EXPECT_GE(world.capacity(), 14u);
  for (uint64_t i = first; i < first + 10; ++i) EXPECT_EQ(world.states[i], kEntityAllocated | kEntityActive);
  EXPECT_EQ(world.createEntity(), 2u);   // the hole below the block
  EXPECT_EQ(world.createEntity(), 14u);  // block slots are never handed out again
}

// ---- textured quads

void putWord(std::string& bytes, size_t offset, uint32_t value) {
  // Writes the lowest byte first whatever the order of the host, as DDS headers require: 512
  // becomes 00 02 00 00. The string must already reach four bytes past the offset.
  for (int shift = 0; shift < 4; ++shift) bytes[offset + shift] = char((value >> (8 * shift)) & 0xff);
}

// An uncompressed RGBA DDS file of that size.
std::string makeRgbaDds(uint32_t width, uint32_t height) {
  // Header fields that are not written below stay zero. The width is widened first so that the
  // product is not computed in 32 bits.
  std::string bytes(bm::kDdsDataOffset + size_t(width) * height * 4, '\0');
  putWord(bytes, 0, bm::kDdsMagic);
  putWord(bytes, 4, bm::kDdsHeaderSize);
  // Offsets count from the start of the file, the magic word included. The format puts the height
  // before the width.
  putWord(bytes, 12, height);
  putWord(bytes, 16, width);
  putWord(bytes, 20, width * 4);
  putWord(bytes, 28, 1);
  putWord(bytes, 88, 32);  // bits a texel
  // Red takes the lowest byte of a texel and alpha the highest, which gives the byte order R, G,
  // B, A in the file.
  const uint32_t masks[4] = {0xff, 0xff00, 0xff0000, 0xff000000};
  for (int channel = 0; channel < 4; ++channel) putWord(bytes, 92 + 4 * channel, masks[channel]);
  return bytes;
}

class TexturedQuadTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // The data folder is a process-wide setting, so the earlier one is kept and put back in
    // TearDown.
    m_previousDataFolder = bm::getDataFolder();
    bm::setDataFolder(folder.path());
    manager = bm::createResourceManager();
    const std::string bytes = makeRgbaDds(512, 256);
    std::filesystem::create_directories(folder / "data");
    ASSERT_TRUE(bm::writeFile(folder / "data/quad.dds", bytes.data(), bytes.size(), bm::kPathUnchanged));
    // Holds the same valid DDS bytes under another extension, so a refusal of this file can only
    // come from its name.
    ASSERT_TRUE(bm::writeFile(folder / "data/quad.png", bytes.data(), bytes.size(), bm::kPathUnchanged));
    world.init(4);
    index = world.createEntity();
  }
  void TearDown() override {
    // The world is a member and would outlive both the manager and the graphics context, so its
    // textures and buffers are let go first. The base class removes the context last.
    world.reset();
    manager->shutdown();
    bm::destroyResourceManager();
    bm::setDataFolder(m_previousDataFolder);
    WorldTest::TearDown();
  }

  bm::test::TempFolder folder;
  bm::ResourceManager* manager = nullptr;
  World world;
  uint64_t index = 0;

 private:
  std::string m_previousDataFolder;
};

TEST_F(TexturedQuadTest, PlaceholderScaleTakesHalfTheTextureSize) {
  // A scale of 640 by 360 counts as a placeholder. It is replaced by half the texture size, 512 x
  // 256 giving 256 x 128, because the quad spans -1 to 1 and is therefore two units wide. The
  // depth is reset to 1 along with it.
  world.scales[index] = bm::Vec3 {640.0f, 360.0f, 5.0f};
  world.makeTexturedQuad(index, "data/quad.dds");
  EXPECT_EQ(world.scales[index].x, 256.0f);
  EXPECT_EQ(world.scales[index].y, 128.0f);
  EXPECT_EQ(world.scales[index].z, 1.0f);
  EXPECT_EQ(world.masks[index], uint64_t(kCmpRenderMain | kCmpTransform));
  EXPECT_EQ(world.drawIds[index], bm::hashId("texture"));
  EXPECT_EQ(world.textures[index]->id, bm::hashId("data/quad.dds"));
  ASSERT_NE(world.drawBuffers[index], nullptr);
  EXPECT_EQ(device->bufferDesc(world.drawBuffers[index])->size, 128u);
  EXPECT_EQ(world.localBounds[index].min.x, -1.0f);
  EXPECT_EQ(world.localBounds[index].max.y, 1.0f);
}

TEST_F(TexturedQuadTest, OtherScalesStayAndMakingItAgainKeepsOneBuffer) {
  // Only the width matches the placeholder here, and that is not enough: both sides must match
  // before the scale is replaced.
  world.scales[index] = bm::Vec3 {640.0f, 100.0f, 1.0f};
  world.makeTexturedQuad(index, "data/quad.dds");
  world.makeTexturedQuad(index, "data/quad.dds");
  EXPECT_EQ(world.scales[index].x, 640.0f);
  EXPECT_EQ(world.scales[index].y, 100.0f);
  // Making the quad twice must not leave the first draw buffer behind.
  EXPECT_EQ(device->liveCount(bm::gfx::ObjectKind::Buffer), 1u);
}

TEST_F(TexturedQuadTest, MissingOrNonDdsImagesLeaveTheEntityUntouched) {
  // The three names share one entity, so a change made by an earlier name would still show in the
  // checks of a later one.
  for (const char* name : {"data/missing.dds", "data/quad.png", ""}) {
    world.makeTexturedQuad(index, name);
    EXPECT_EQ(world.masks[index], 0u) << name;
    EXPECT_FALSE(world.textures[index]) << name;
    EXPECT_EQ(world.drawBuffers[index], nullptr) << name;
  }
}

// ---- polygons and lookups

TEST_F(WorldTest, PolygonPointsRunToTheFirstPolygonEnd) {
  World world;
  world.init(8);
  while (world.highWater() < 7) world.createEntity();
  // Each position encodes its index, so a returned point tells which entity it came from: 4 gives
  // (4, 40).
  for (uint64_t i = 2; i < 7; ++i) world.positions[i] = bm::Vec3 {float(i), float(10 * i), 0.0f};
  world.masks[2] = kCmpPolygonStart | kCmpSpanOwner;
  world.masks[4] = kCmpPolygonEnd;
  const std::vector<bm::Vec2> points = world.collectPolygonPoints(2);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[2].x, 4.0f);
  EXPECT_EQ(points[2].y, 40.0f);
  // Entity 3 has no start bit, so it gives no points even though a polygon end follows it.
  EXPECT_TRUE(world.collectPolygonPoints(3).empty());
}

TEST_F(WorldTest, ChildrenAndDescendants) {
  World world;
  world.init(8);
  while (world.highWater() < 5) world.createEntity();
  world.parents[2] = 1;
  world.parents[3] = 1;
  world.parents[4] = 3;
  // The list starts with an unrelated entry to show that results are appended and do not replace
  // what is there.
  std::vector<uint64_t> list = {99};
  World::collectDescendants(world, 0, list);
  // Each entity comes after its own descendants: 4 precedes 3, and 1 closes the list. The root
  // that was asked about is not included.
  EXPECT_EQ(list, (std::vector<uint64_t> {99, 2, 4, 3, 1}));
  EXPECT_EQ(World::getChildren(world, 1), (std::vector<uint64_t> {2, 3}));
  EXPECT_TRUE(World::getChildren(world, 4).empty());
  World lonely;
  lonely.init(4);
  // A world with just the root: the root is not reported as its own child.
  EXPECT_TRUE(World::getChildren(lonely, 0).empty());
}

TEST_F(WorldTest, GoverningChoiceByMask) {
  World world;
  world.init(8);
  while (world.highWater() < 5) world.createEntity();
  world.choices[1] = makeOwned<vesk::Choice>();
  world.choices[2] = makeOwned<vesk::Choice>();
  world.parents[2] = 1;
  world.parents[3] = 2;
  world.parents[4] = 3;
  struct Case {
    const char* name;
    uint64_t entity;
    uint64_t mask;
    vesk::Choice* expected;
  };
  // The parents form the chain 4, 3, 2, 1, and only 1 and 2 hold a choice. The mask decides how
  // far up to look: no step for an owner, one for a string or a hover-scaled entity, two for a
  // character.
  const Case cases[] = {
      {"own choice wins over the string bit", 2, kCmpChoiceOwner | kCmpChoiceString, world.choices[2].get()},
      {"choice root", 1, kCmpChoice, world.choices[1].get()},
      {"string takes its parent's", 2, kCmpChoiceString, world.choices[1].get()},
      {"hover-scaled takes its parent's", 3, kCmpHoverScaled, world.choices[2].get()},
      {"character takes its grandparent's", 4, kCmpChoiceChar, world.choices[2].get()},
      {"character with an empty grandparent", 2, kCmpChoiceChar, nullptr},
      {"no choice bits", 2, kCmpText, nullptr},
      {"past the high-water count", 40, kCmpChoice, nullptr},
  };
  for (const Case& c : cases) {
    // Index 40 lies beyond the capacity of 16, so the test must not write its mask; the lookup
    // itself still has to answer null.
    if (c.entity < world.capacity()) world.masks[c.entity] = c.mask;
    EXPECT_EQ(World::getChoice(world, c.entity), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace fv
