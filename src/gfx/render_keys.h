#pragma once
// The 32-bit keys of the render configuration's caches: shader technique
// keys, pipeline-cache keys and render-target-set signatures, all MurmurHash2A
// (seed 0) over 32-bit integers.
#include <array>
#include <cstdint>

#include "gfx/context.h"

namespace bm::gfx {

// The formats of a set's targets; a set without a depth target carries 5.
struct RenderTargetSetSignature {
  uint32_t count = 0;  // colour targets, up to 4
  std::array<uint32_t, 4> colourFormats = {};
  uint32_t depthFormat = kTextureFormatD24S8;
};

uint32_t hashRenderTargetSetSignature(const RenderTargetSetSignature& signature);

// Over the permutation id, then the hashId of the technique name.
uint32_t techniqueKey(int32_t permutationId, uint32_t nameId);

// Over the pipeline name id, then the render-target-set id.
uint32_t pipelineCacheKey(uint32_t pipelineNameId, uint32_t renderTargetSetId);

}  // namespace bm::gfx
