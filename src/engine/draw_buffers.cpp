/*
 * Creates the CPU-writable GPU buffers for draw constants and instance records, both through one
 * helper that returns null without a device.
 */
#include "engine/draw_buffers.h"

namespace fv {
namespace {

constexpr uint64_t kRecordBytes = 128;

bm::gfx::Buffer_t* createWritableBuffer(bm::gfx::Context* device, uint64_t size, uint32_t bindFlags) {
  if (device == nullptr) return nullptr;
  bm::gfx::BufferDesc desc;
  desc.size = size;
  desc.cpuAccess = bm::gfx::kCpuAccessWrite;
  desc.flags = bindFlags;
  return device->createBuffer(desc);
}

}  // namespace

bm::gfx::Buffer_t* createDrawConstantBuffer(bm::gfx::Context* device) {
  return createWritableBuffer(device, kRecordBytes, bm::gfx::kBufferConstant);
}

bm::gfx::Buffer_t* createInstanceBuffer(bm::gfx::Context* device, uint32_t count) {
  // Ten instances take 1280 bytes, bound as vertex data rather than as constants.
  return createWritableBuffer(device, kRecordBytes * count, bm::gfx::kBufferVertex);
}

}  // namespace fv
