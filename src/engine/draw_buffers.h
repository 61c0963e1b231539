#pragma once
// The GPU buffers every drawable entity gets at creation: one 128-byte
// constant record, or one 128-byte record per instance of an instanced quad.
#include <cstdint>

#include "gfx/context.h"

namespace fv {

// Null without a render device.
bm::gfx::Buffer_t* createDrawConstantBuffer(bm::gfx::Context* device);
bm::gfx::Buffer_t* createInstanceBuffer(bm::gfx::Context* device, uint32_t count);

}  // namespace fv
