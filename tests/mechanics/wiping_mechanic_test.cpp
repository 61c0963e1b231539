// Wiping on the recording device: the reduction size, stamp counts, finger
// batching and what one update draws.
#include "mechanics/wiping_mechanic.h"
#include "support/pointer_event.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "framework/input_state.h"
#include "gfx/render_config_fixture.h"

namespace fv {
namespace {

// The finger's id travels in reserved0. In the tests below, phase 0 puts a finger down, phase 1
// moves it and phase 3 ends it.
bm::InputEvent touchEvent(int32_t phase, int32_t pointer, float x, float y) {
  bm::InputEvent event;
  event.kind = bm::kInputTouch;
  event.phase = phase;
  event.reserved0 = pointer;
  event.x = x;
  event.y = y;
  return event;
}

bm::InputEvent mouseEvent(int32_t phase, float x, float y, int32_t buttons = bm::kButtonLeft) {
  return bm::test::pointerEvent(phase, x, y, buttons);
}

// The side is half the shorter edge, rounded down to a power of two and capped by the device's
// largest side, and the mips run down to one texel. For 1280 x 720, half of 720 is 360, which
// gives 256 and 9 mips. For 3 x 3, 1.5 gives 1 and 1 mip, while a width of 1.9 halves to less than
// one texel and gives no reduction at all.
TEST(WipingSizes, ReductionSideMipsAndStampCounts) {
  struct SideCase {
    float width, height;
    uint32_t side, mips;
    // Rows with four values use this default. The fifth value sets a smaller device limit, which
    // need not be a power of two: 5000 gives a side of 4096.
    uint64_t maxTextureSide = 16384;
  };
  const float huge = 1e30f;
  const float infinite = std::numeric_limits<float>::infinity();
  const float notANumber = std::numeric_limits<float>::quiet_NaN();
  const SideCase sides[] = {
      {1280, 720, 256, 9}, {720, 1280, 256, 9}, {4, 4, 2, 2}, {3, 3, 1, 1},
      {2, 100, 1, 1},      {1.9f, 50, 0, 0},    {1, 1, 0, 0}, {0, 0, 0, 0}, {64, 64, 32, 6},
      // A script's rectangle far past the video: the device's largest side at most.
      {65536, 65536, 16384, 15}, {4.3e9f, 4.3e9f, 16384, 15}, {huge, huge, 16384, 15},
      {infinite, infinite, 16384, 15}, {huge, huge, 8192, 14, 8192}, {huge, huge, 4096, 13, 5000},
      {1280, 720, 128, 8, 128}, {1280, 720, 256, 9, 256}, {huge, huge, 0, 0, 0},
      // Not a size at all: none.
      {notANumber, 720, 0, 0}, {-5e9f, 720, 0, 0}, {-infinite, -infinite, 0, 0},
  };
  for (const SideCase& c : sides) {
    const ReductionSize size = reductionSizeFor(c.width, c.height, c.maxTextureSide);
    EXPECT_EQ(size.side, c.side) << c.width << " x " << c.height << " within " << c.maxTextureSide;
    EXPECT_EQ(size.mips, c.mips) << c.width << " x " << c.height << " within " << c.maxTextureSide;
  }
  struct StampCase {
    float length, distance;
    uint32_t stamps;
  };
  // The count is the whole number of brush distances in the length plus one, up to 1024. A length
  // of 25 with distance 10 gives 2 + 1 = 3, 10230 reaches the limit exactly with 1023 + 1, and a
  // million stays at it.
  const StampCase stamps[] = {{0, 10, 1}, {9.9f, 10, 1}, {25, 10, 3}, {10229, 10, 1023},
                              {10230, 10, 1024}, {1e6f, 1, 1024}};
  for (const StampCase& c : stamps) EXPECT_EQ(stampCountFor(c.length, c.distance), c.stamps) << c.length;
}

class WipingMechanicTest : public bm::gfx::testing::RecordingDeviceTest {
 protected:
  // The rectangle is given as fractions of a 1280 x 720 video, so it covers x from 320 to 960 and
  // y from 180 to 540. The touch positions in the tests are chosen against these edges.
  void SetUp() override {
    RecordingDeviceTest::SetUp();
    bm::gfx::createBuiltinStates();
    WipingMechanicDesc desc;
    desc.m_x = 0.25f;
    desc.m_y = 0.25f;
    desc.m_w = 0.5f;
    desc.m_h = 0.5f;
    desc.m_brushDistance = 10.0f;
    desc.m_size = 1.0f;
    desc.m_opacity = 0.5f;
    mechanic = std::make_unique<WipingMechanic>();
    mechanic->init(desc);
  }
  void TearDown() override {
    // The GPU objects are released before the base class takes its own setup down.
    mechanic->releaseGpuResources();
    mechanic.reset();
    RecordingDeviceTest::TearDown();
  }
  // An update runs once per frame number, so a test must call this before each update that is
  // meant to do work.
  void nextFrame() { ++bm::inputState().frameNumber; }

  std::unique_ptr<WipingMechanic> mechanic;
};

TEST_F(WipingMechanicTest, InitScalesTheRectangleAndMakesTheTargets) {
  EXPECT_EQ(mechanic->m_x, 320.0f);
  EXPECT_EQ(mechanic->m_w, 640.0f);
  EXPECT_EQ(mechanic->m_y, 180.0f);
  EXPECT_EQ(mechanic->m_h, 360.0f);
  // The brush size scales with the video height: 0.051 * 720 is 36.72 pixels for a size of 1.
  EXPECT_FLOAT_EQ(mechanic->m_size, 0.051f * 720.0f);
  // Half of the 360 pixel height is 180, which rounds down to 128, and 128 down to 1 makes 8 mips.
  // The coverage textures keep the size of the whole video, not of the rectangle.
  EXPECT_EQ(mechanic->reductionSize.side, 128u);
  ASSERT_NE(mechanic->reduction, nullptr);
  EXPECT_EQ(device().getTextureDesc(mechanic->reduction)->mipLevels, 8u);
  EXPECT_EQ(device().getTextureDesc(mechanic->coverage[0])->width, 1280u);
  EXPECT_EQ(device().getTextureDesc(mechanic->coverage[1])->height, 720u);
}

// A script may ask for any rectangle: one far past the video makes no
// reduction texture larger than the device can make.
TEST_F(WipingMechanicTest, AHugeRectangleMakesNoReductionLargerThanTheDeviceMakes) {
  // The limit has to be lowered before init, which picks the reduction size and creates the
  // texture.
  device().maxTextureSize = 1024;
  for (const float side : {1e4f, 1e7f, 1e30f, std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(side);
    WipingMechanicDesc desc;
    // These are fractions of the video, so even the smallest case, 1e4, asks for 7.2 million
    // pixels of height.
    desc.m_w = side;
    desc.m_h = side;
    desc.m_brushDistance = 10.0f;
    WipingMechanic huge;
    huge.init(desc);
    EXPECT_EQ(huge.reductionSize.side, 1024u);
    ASSERT_NE(huge.reduction, nullptr);
    EXPECT_EQ(device().getTextureDesc(huge.reduction)->width, 1024u);
    EXPECT_EQ(device().getTextureDesc(huge.reduction)->mipLevels, 11u);
    // This mechanic is local to the loop and TearDown knows only the fixture's one, so each pass
    // releases its own GPU objects.
    huge.releaseGpuResources();
  }
}

TEST_F(WipingMechanicTest, TouchesAreBatchedPerFinger) {
  const std::vector<bm::InputEvent> first = {touchEvent(0, 1, 400, 300), touchEvent(1, 1, 410, 300),
                                             touchEvent(1, 1, 420, 305), touchEvent(1, 2, 500, 300)};
  mechanic->handleTouches(first);
  ASSERT_EQ(mechanic->fingers.size(), 1u);  // a move without a down is ignored
  // This is a copy, so it has to be read again from the map after each batch. The two moves add up
  // within the batch: 400 to 410 to 420 gives a delta of 20.
  WipeFinger finger = mechanic->fingers.at(1);
  EXPECT_EQ(finger.frameStart.x, 400.0f);
  EXPECT_EQ(finger.delta.x, 20.0f);
  EXPECT_EQ(finger.delta.y, 5.0f);
  EXPECT_EQ(finger.lastPosition.x, 420.0f);

  // A new batch starts the frame from the last position.
  mechanic->handleTouches(std::vector<bm::InputEvent> {touchEvent(1, 1, 430, 305)});
  // No update ran in between, yet the delta is 10 and not 30, because each batch starts the sum
  // afresh.
  finger = mechanic->fingers.at(1);
  EXPECT_EQ(finger.frameStart.x, 420.0f);
  EXPECT_EQ(finger.delta.x, 10.0f);

  // Motion outside the rectangle is dropped; the position still moves on.
  mechanic->handleTouches(std::vector<bm::InputEvent> {touchEvent(1, 1, 100, 305)});
  finger = mechanic->fingers.at(1);
  EXPECT_EQ(finger.delta.x, 0.0f);
  EXPECT_EQ(finger.lastPosition.x, 100.0f);

  // The mouse is pointer 0 while its left button is held.
  mechanic->handleTouches(std::vector<bm::InputEvent> {mouseEvent(bm::kPointerDown, 640, 360, 0),
                                                       mouseEvent(bm::kPointerDown, 640, 360)});
  EXPECT_EQ(mechanic->fingers.count(0), 1u);
  // The touch ends at 0, 0, outside the rectangle. Ending a finger does not depend on its
  // position.
  mechanic->handleTouches(std::vector<bm::InputEvent> {mouseEvent(bm::kPointerUp, 640, 360), touchEvent(3, 1, 0, 0)});
  EXPECT_TRUE(mechanic->fingers.empty());
}

TEST_F(WipingMechanicTest, TouchOutsideKeepsTheDelta) {
  mechanic->m_touchOutside = true;
  // Both points lie left of 320, so without the flag this motion would be dropped.
  mechanic->handleTouches(std::vector<bm::InputEvent> {touchEvent(0, 1, 10, 10), touchEvent(1, 1, 30, 10)});
  EXPECT_EQ(mechanic->fingers.at(1).delta.x, 20.0f);
}

TEST_F(WipingMechanicTest, UpdateDrawsOneStampPerBrushDistanceThenFadesAndReduces) {
  mechanic->handleTouches(std::vector<bm::InputEvent> {touchEvent(0, 1, 400, 300), touchEvent(1, 1, 455, 300)});
  nextFrame();
  // Dropping the calls recorded so far, init's included, makes the counts below those of the
  // update alone.
  device().clearCalls();
  mechanic->update(0.1f, 0.1f);
  // floor(55 / 10) + 1 stamps, one fade quad, one transfer quad.
  EXPECT_EQ(device().countCalls("drawIndexed"), 6u + 2u);
  EXPECT_EQ(device().countCalls("generateMips"), 1u);
  EXPECT_EQ(device().countCalls("readTexture"), 1u);
  // The update gives its read-back memory back before it returns.
  EXPECT_EQ(device().outstandingReadbacks(), 0u);
  // The speed is the distance over the time step: 55 pixels in 0.1 seconds.
  EXPECT_FLOAT_EQ(mechanic->averageSpeed, 550.0f);
  EXPECT_EQ(mechanic->current, 1u);
  const WipeFinger& finger = mechanic->fingers.at(1);
  // The finger stays in the map, but its motion is used up. Were the delta kept, the still finger
  // further down would stamp the same stretch again.
  EXPECT_EQ(finger.delta.x, 0.0f);
  EXPECT_FLOAT_EQ(finger.previousSpeed, 550.0f);
  EXPECT_EQ(finger.newFinger, 0.0f);

  // The same frame again (a second clip over the wipe): nothing more.
  device().clearCalls();
  mechanic->update(0.1f, 0.1f);
  EXPECT_EQ(device().calls().size(), 0u);

  // A still finger draws nothing but the fade and reduction go on.
  nextFrame();
  device().clearCalls();
  mechanic->update(0.1f, 0.1f);
  EXPECT_EQ(device().countCalls("drawIndexed"), 2u);
}

TEST_F(WipingMechanicTest, ProgressIsTheBlueOfTheLastMip) {
  // Red and green are zero and blue is full, so a progress taken from red or green would read 0
  // here. The fill is set before the update because the read happens inside it.
  device().readbackFill = {0, 0, 255, 255};
  nextFrame();
  mechanic->update(0.1f, 0.1f);
  EXPECT_FLOAT_EQ(mechanic->getProgress(), 100.0f);
  const bm::gfx::RecordedCall* read = device().lastCall("readTexture");
  ASSERT_NE(read, nullptr);
  // The 128 texel reduction has 8 mips, so level 7 is the single texel that averages the whole
  // rectangle.
  EXPECT_EQ(read->values[4], 7u);  // mip m - 1
}

TEST_F(WipingMechanicTest, ReleaseDestroysEveryGpuObject) {
  // The handles are copied out before the release so that they can still be looked up afterwards.
  // They serve only as keys and are not dereferenced.
  const std::vector<const void*> made = {mechanic->coverage[0],        mechanic->coverage[1],
                                         mechanic->coverageTargets[0], mechanic->coverageTargets[1],
                                         mechanic->reduction,          mechanic->reductionTargets,
                                         mechanic->stampConstants,     mechanic->projectionConstants,
                                         mechanic->streakConstants,    mechanic->fadeConstants};
  // TearDown releases the same mechanic once more, so a second release must be accepted.
  mechanic->releaseGpuResources();
  for (const void* handle : made) {
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(device().isLive(handle));
  }
  EXPECT_EQ(device().unknownDestroyCount(), 0u);
}

}  // namespace
}  // namespace fv
