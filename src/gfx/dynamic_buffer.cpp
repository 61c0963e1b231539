/*
 * Collects writes in a CPU-side byte vector and brings the GPU buffer up to date from it in flush.
 * A flush creates a new GPU buffer when the copy has outgrown the current one and otherwise
 * updates it in place. Replaced buffers wait in a list stamped with the frame number, which later
 * flushes work through.
 */
#include "gfx/dynamic_buffer.h"

#include <algorithm>
#include <cstring>

#include "framework/input_state.h"
#include "gfx/graphics_context.h"

namespace bm::gfx {
namespace {

uint64_t roundUp(uint64_t value, uint64_t alignment) {
  // 300 with alignment 256 gives 555 / 256 * 256 = 512; alignment 0 leaves the value alone.
  return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

uint64_t constantAlignment(const DynamicBuffer& buffer) {
  const Context* device = getGraphicsContext();
  if ((buffer.bindFlags & kBufferConstant) == 0 || device == nullptr) return 0;
  return device->getConstantBufferAlignment();
}

}  // namespace

void DynamicBuffer::init(uint64_t capacity, uint32_t bindFlags_, uint32_t usage_, uint32_t options_) {
  options = options_;
  cpuCopy.assign(capacity, 0);
  // Capacity 0 makes the next flush create a buffer, retiring any GPU buffer still held.
  gpuCapacity = 0;
  writeCursor = 0;
  bindFlags = bindFlags_;
  usage = usage_;
}

void DynamicBuffer::write(const void* source, uint64_t length, uint64_t offset) {
  const uint64_t end = offset + length;
  highWaterMark = std::max(highWaterMark, end);
  bool grew = false;
  // Growing to twice the end leaves room for later writes: an end of 300 with alignment 256 gives
  // 600, rounded up to 768.
  if (end > cpuCapacity()) {
    // resize zero-fills the bytes past the old capacity.
    cpuCopy.resize(roundUp(2 * end, constantAlignment(*this)), 0);
    grew = true;
  }
  if (length > 0) std::memcpy(cpuCopy.data() + offset, source, length);
  writeCursor = end;
  uploadSize = end;

  if ((options & kDynamicBufferDeferred) != 0) return;
  const Context* device = getGraphicsContext();
  const bool immediate = device != nullptr && device->hasCapability(kCapabilityImmediateBufferUpload);
  if ((options & kDynamicBufferUploadEveryWrite) != 0 || grew || immediate) flush();
}

uint64_t DynamicBuffer::append(const void* source, uint64_t length) {
  // Taken before the write, which moves the cursor and may flush, setting it back to 0.
  const uint64_t offset = writeCursor;
  write(source, length, offset);
  if (const uint64_t alignment = constantAlignment(*this); alignment != 0)
    writeCursor = roundUp(writeCursor, alignment);
  return offset;
}

void DynamicBuffer::flush() {
  if (cpuCapacity() == 0) return;
  Context* device = getGraphicsContext();
  if (device == nullptr) return;
  const uint64_t frame = getFrameNumber();

  if (gpuCapacity < cpuCapacity()) {
    if (gpuBuffer != nullptr) retired.push_back({frame, gpuBuffer});
    BufferDesc desc;
    // The whole copy goes in as initial data, so a new buffer needs no update in this flush.
    desc.data = cpuCopy.data();
    desc.size = cpuCapacity();
    desc.cpuAccess = usage;
    desc.flags = bindFlags;
    desc.unorderedAccess = false;
    gpuBuffer = device->createBuffer(desc);
    // A buffer the device refused holds nothing: the next flush tries again
    // instead of updating a buffer that does not exist.
    gpuCapacity = gpuBuffer != nullptr ? cpuCapacity() : 0;
  } else {
    const bool deferred = (options & kDynamicBufferDeferred) != 0;
    device->updateBuffer(gpuBuffer, BufferData{cpuCopy.data(), uploadSize}, 0, !deferred);
  }

  // Runs backwards so that erasing an entry does not shift those still to be visited. A buffer
  // retired in frame 10 survives flushes up to frame 13 and goes in the first one from frame 14
  // on.
  for (size_t index = retired.size(); index-- > 0;) {
    if (frame > retired[index].frameNumber + kRetiredBufferFrames) {
      device->destroyBuffer(retired[index].buffer);
      retired.erase(retired.begin() + static_cast<std::ptrdiff_t>(index));
    }
  }
  writeCursor = 0;
}

void DynamicBuffer::release() {
  if (Context* device = getGraphicsContext()) {
    if (gpuBuffer != nullptr) device->destroyBuffer(gpuBuffer);
    for (const RetiredBuffer& entry : retired) device->destroyBuffer(entry.buffer);
  }
  gpuBuffer = nullptr;
  gpuCapacity = 0;
  retired.clear();
  cpuCopy.clear();
  cpuCopy.shrink_to_fit();
}

}  // namespace bm::gfx
