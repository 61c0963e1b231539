/*
 * Each key comes from feeding its integers one at a time to a fresh MurmurHash2A, so the order of
 * the addInt calls is part of the key.
 */
#include "gfx/render_keys.h"

#include <algorithm>

#include "framework/murmur_hash.h"

namespace bm::gfx {

uint32_t hashRenderTargetSetSignature(const RenderTargetSetSignature& signature) {
  MurmurHash2A hash;
  // Keeps the loop inside the four colourFormats slots; a count of 2 hashes two colours, then
  // depth.
  const uint32_t count = std::min<uint32_t>(signature.count, 4);
  for (uint32_t index = 0; index < count; ++index)
    hash.addInt(static_cast<int32_t>(signature.colourFormats[index]));
  hash.addInt(static_cast<int32_t>(signature.depthFormat));
  return hash.end();
}

uint32_t techniqueKey(int32_t permutationId, uint32_t nameId) {
  MurmurHash2A hash;
  hash.addInt(permutationId);
  hash.addInt(static_cast<int32_t>(nameId));
  return hash.end();
}

uint32_t pipelineCacheKey(uint32_t pipelineNameId, uint32_t renderTargetSetId) {
  MurmurHash2A hash;
  hash.addInt(static_cast<int32_t>(pipelineNameId));
  hash.addInt(static_cast<int32_t>(renderTargetSetId));
  return hash.end();
}

}  // namespace bm::gfx
