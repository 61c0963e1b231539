#include "gfx/storage_layout.h"

#include <algorithm>
#include <array>

namespace bm::gfx {
namespace {

// Indexed by TextureFormat.
constexpr std::array<StorageUnit, kTextureFormatCount> kStorageUnits = {{
    {0, 0},   // 0: no storage
    {4, 1},   // 1 bgra8
    {4, 1},   // 2 rgba8
    {4, 1},   // 3 bgra8_srgb
    {4, 1},   // 4 rgba8_srgb
    {4, 1},   // 5 d24s8
    {16, 1},  // 6 rgba32f
    {8, 1},   // 7 rgba16f
    {4, 1},   // 8 r32f
    {2, 1},   // 9 r16f
    {8, 1},   // 10 rg32f
    {1, 1},   // 11 r8
    {1, 1},   // 12 alpha 8
    {2, 1},   // 13 rg8
    {8, 4},   // 14 BC1
    {16, 4},  // 15 BC2
    {16, 4},  // 16 BC3
    {8, 4},   // 17 BC4
    {16, 4},  // 18 BC5
    {16, 4},  // 19 ASTC 4x4
    {8, 4},   // 20 ETC2 RGB
}};

}  // namespace

StorageUnit getStorageUnit(uint32_t format) {
  if (format >= kStorageUnits.size()) {
    return {};
  }
  return kStorageUnits[format];
}

bool hasStorageUnit(uint32_t format) { return getStorageUnit(format).bytes != 0; }

bool isBlockFormat(uint32_t format) { return getStorageUnit(format).blockDimension > 1; }

uint64_t levelExtent(uint64_t extent, uint32_t level) {
  const uint64_t halved = level >= 64 ? 0 : extent >> level;
  return std::max<uint64_t>(halved, 1);
}

uint64_t levelUnits(uint32_t format, uint64_t extent, uint32_t level) {
  const StorageUnit unit = getStorageUnit(format);
  if (unit.bytes == 0) {
    return 0;
  }
  // Rounding up keeps the edge texels of sizes that are not a multiple of the
  // block (a 2x2 BC1 level is still one block), as the GPU expects them.
  const uint64_t texels = levelExtent(extent, level);
  return (texels + unit.blockDimension - 1) / unit.blockDimension;
}

uint64_t rowBytes(uint32_t format, uint64_t width, uint32_t level) {
  return levelUnits(format, width, level) * getStorageUnit(format).bytes;
}

uint64_t rowCount(uint32_t format, uint64_t height, uint32_t level) {
  return levelUnits(format, height, level);
}

uint64_t levelBytes(uint32_t format, uint64_t width, uint64_t height, uint64_t depth,
                    uint32_t level) {
  if (!hasStorageUnit(format)) {
    return 0;
  }
  return rowBytes(format, width, level) * rowCount(format, height, level) *
         levelExtent(depth, level);
}

uint64_t sliceBytes(const TextureDesc& desc) {
  uint64_t total = 0;
  for (uint32_t level = 0; level < desc.mipLevels; ++level) {
    total += levelBytes(desc.format, desc.width, desc.height, desc.depth, level);
  }
  return total;
}

uint64_t initialDataBytes(const TextureDesc& desc) {
  return sliceBytes(desc) * desc.arraySize;
}

uint64_t initialDataOffset(const TextureDesc& desc, uint32_t slice, uint32_t level) {
  uint64_t offset = sliceBytes(desc) * slice;
  for (uint32_t earlier = 0; earlier < level; ++earlier) {
    offset += levelBytes(desc.format, desc.width, desc.height, desc.depth, earlier);
  }
  return offset;
}

}  // namespace bm::gfx
