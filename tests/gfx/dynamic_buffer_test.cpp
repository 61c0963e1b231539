/*
 * Checks a growable buffer that keeps a CPU copy and mirrors it to a GPU buffer, against a
 * recording device whose calls and live objects can be read back. Each test calls init first, then
 * fills the CPU copy through write or append. The upload follows at once or, in deferred mode, at
 * flush, which also creates and replaces the GPU buffer and later destroys the retired ones.
 */
#include "gfx/dynamic_buffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "render_config_fixture.h"

namespace bm::gfx::testing {
namespace {

class DynamicBufferTest : public RecordingDeviceTest {
 protected:
  // The buffer is a member and outlives TearDown, so its GPU objects are given back before the
  // base fixture is torn down. A test may have released it already, so release has to bear a
  // second call.
  void TearDown() override {
    m_buffer.release();
    RecordingDeviceTest::TearDown();
  }
  // Counts up from first, wrapping after 255. Starting at 1 keeps short runs free of zeros, so
  // written bytes differ from the zeroed tail.
  static std::vector<uint8_t> bytes(size_t count, uint8_t first = 1) {
    std::vector<uint8_t> data(count);
    std::iota(data.begin(), data.end(), first);
    return data;
  }
  DynamicBuffer m_buffer;
};

// The write ends at byte 100, past the capacity of 1, so both copies grow to 2 * 100 = 200 bytes.
TEST_F(DynamicBufferTest, AFirstWritePastTheCapacityGrowsToTwiceTheEndAndUploads) {
  m_buffer.init(1, kBufferVertex, kCpuAccessWrite, 0);
  const std::vector<uint8_t> data = bytes(100);
  m_buffer.write(data.data(), data.size(), 0);
  EXPECT_EQ(m_buffer.cpuCapacity(), 200u);
  EXPECT_EQ(m_buffer.cpuCopy[100], 0);
  EXPECT_EQ(m_buffer.cpuCopy[199], 0);
  ASSERT_NE(m_buffer.gpuBuffer, nullptr);
  EXPECT_EQ(m_buffer.gpuCapacity, 200u);
  const BufferDesc* desc = device().bufferDesc(m_buffer.gpuBuffer);
  EXPECT_EQ(desc->size, 200u);
  EXPECT_EQ(desc->flags, kBufferVertex);
  const std::vector<uint8_t>* contents = device().bufferContents(m_buffer.gpuBuffer);
  EXPECT_EQ(std::vector<uint8_t>(contents->begin(), contents->begin() + 100), data);
  EXPECT_EQ(m_buffer.highWaterMark, 100u);
  EXPECT_EQ(m_buffer.writeCursor, 0u);  // the upload reset it
}

TEST_F(DynamicBufferTest, ConstantBuffersAlignTheirCapacityAndCursor) {
  m_buffer.init(256, kBufferConstant, kCpuAccessWrite, kDynamicBufferDeferred);
  const std::vector<uint8_t> data = bytes(300);
  m_buffer.write(data.data(), 300, 0);
  // Twice the end is 600, rounded up to the next multiple of 256: 768.
  EXPECT_EQ(m_buffer.cpuCapacity(), 768u);
  // Nothing has been uploaded in deferred mode to reset the cursor, so it is set to 0 to give the
  // appends a known start.
  m_buffer.writeCursor = 0;
  EXPECT_EQ(m_buffer.append(data.data(), 20), 0u);
  EXPECT_EQ(m_buffer.writeCursor, 256u);
  EXPECT_EQ(m_buffer.append(data.data(), 20), 256u);
  EXPECT_EQ(m_buffer.writeCursor, 512u);
}

TEST_F(DynamicBufferTest, DeferredWritesWaitForTheFlushWhichDoesNotDiscard) {
  m_buffer.init(64, kBufferVertex, kCpuAccessWrite, kDynamicBufferDeferred);
  m_buffer.flush();  // creates the GPU buffer
  ASSERT_NE(m_buffer.gpuBuffer, nullptr);
  device().clearCalls();
  const std::vector<uint8_t> data = bytes(16);
  m_buffer.write(data.data(), 16, 8);
  EXPECT_EQ(device().countCalls("updateBuffer"), 0u);
  m_buffer.flush();
  const RecordedCall* update = device().lastCall("updateBuffer");
  ASSERT_NE(update, nullptr);
  // The upload runs from the buffer's start to the end of the write, 8 + 16 = 24, not just over
  // the 16 new bytes.
  EXPECT_EQ(update->values, (std::vector<uint64_t>{0, 24, 0}));  // offset, size, no discard
}

TEST_F(DynamicBufferTest, ImmediateUploadDevicesGetEveryWriteWithDiscard) {
  m_buffer.init(64, kBufferVertex, kCpuAccessWrite, 0);
  m_buffer.flush();
  device().clearCalls();
  const std::vector<uint8_t> data = bytes(16);
  EXPECT_EQ(m_buffer.append(data.data(), 16), 0u);
  const RecordedCall* update = device().lastCall("updateBuffer");
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->values, (std::vector<uint64_t>{0, 16, 1}));
  EXPECT_EQ(m_buffer.append(data.data(), 16), 0u);  // the cursor went back with the upload

  // With compute as the only capability, appends no longer upload at once, so the cursor keeps
  // moving and the second one lands at 16.
  device().capabilityMask = kCapabilityCompute;
  device().clearCalls();
  EXPECT_EQ(m_buffer.append(data.data(), 16), 0u);
  EXPECT_EQ(m_buffer.append(data.data(), 16), 16u);
  EXPECT_EQ(device().countCalls("updateBuffer"), 0u);
}

TEST_F(DynamicBufferTest, AReplacedBufferIsDestroyedMoreThanThreeFramesLater) {
  m_buffer.init(16, kBufferVertex, kCpuAccessWrite, kDynamicBufferDeferred);
  m_buffer.flush();
  Buffer_t* original = m_buffer.gpuBuffer;
  inputState().frameNumber = 10;
  const std::vector<uint8_t> data = bytes(32);
  // 32 bytes do not fit in 16, so the next flush makes a larger buffer and retires the old one,
  // stamped with frame 10.
  m_buffer.write(data.data(), 32, 0);
  m_buffer.flush();
  ASSERT_EQ(m_buffer.retired.size(), 1u);
  EXPECT_EQ(m_buffer.retired[0].frameNumber, 10u);
  EXPECT_NE(m_buffer.gpuBuffer, original);
  // Frames 11 to 13 are at most three past the stamp, so the old buffer must live on; at 14 the
  // difference is 4 and flush destroys it.
  for (uint64_t frame : {11u, 12u, 13u}) {
    inputState().frameNumber = frame;
    m_buffer.flush();
    EXPECT_TRUE(device().isLive(original)) << "frame " << frame;
  }
  inputState().frameNumber = 14;
  m_buffer.flush();
  EXPECT_FALSE(device().isLive(original));
  EXPECT_TRUE(m_buffer.retired.empty());
}

TEST_F(DynamicBufferTest, ARefusedBufferLeavesItEmptyAndTheNextFlushRetries) {
  m_buffer.init(32, kBufferVertex, kCpuAccessWrite, kDynamicBufferDeferred);
  device().setCreationFails(ObjectKind::Buffer, true);
  m_buffer.flush();
  EXPECT_EQ(m_buffer.gpuBuffer, nullptr);
  // The capacity must stay 0 after a refusal, matching the null buffer.
  EXPECT_EQ(m_buffer.gpuCapacity, 0u);
  EXPECT_EQ(device().countCalls("updateBuffer"), 0u);
  device().setCreationFails(ObjectKind::Buffer, false);
  m_buffer.flush();
  EXPECT_NE(m_buffer.gpuBuffer, nullptr);
  EXPECT_EQ(m_buffer.gpuCapacity, 32u);
}

TEST_F(DynamicBufferTest, ReleaseDestroysEveryBufferAndStopsFlushes) {
  m_buffer.init(16, kBufferVertex, kCpuAccessWrite, kDynamicBufferDeferred);
  m_buffer.flush();
  const std::vector<uint8_t> data = bytes(64);
  m_buffer.write(data.data(), 64, 0);
  m_buffer.flush();
  // The frame number has not moved, so the retired 16-byte buffer is still alive beside its
  // replacement. Release must destroy both without waiting for later frames.
  EXPECT_EQ(device().liveCount(ObjectKind::Buffer), 2u);
  m_buffer.release();
  EXPECT_EQ(device().liveCount(ObjectKind::Buffer), 0u);
  EXPECT_EQ(m_buffer.cpuCapacity(), 0u);
  device().clearCalls();
  m_buffer.flush();
  EXPECT_TRUE(device().calls().empty());
}

}  // namespace
}  // namespace bm::gfx::testing
