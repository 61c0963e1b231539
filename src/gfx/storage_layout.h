#pragma once
// How texel data is laid out in memory for every texture format: initial
// texture data, texture updates and read-backs all use these rules, and so do
// the texture loaders that produce the data. One place, so that a loader and
// a back-end can never disagree about where a level starts.
//
// A format stores its texels in units: one texel for uncompressed formats, a
// 4x4 block for the block-compressed ones (14 to 20). A row of a level holds
// the units across its width, a level holds the rows down its height, and a
// volume level holds one such plane per depth slice (blocks are flat, so depth
// is never divided into blocks). Initial data is one contiguous run: for each
// array slice in order, for each mip level in order, the level's rows packed
// without padding.
#include <cstdint>

#include "gfx/context.h"

namespace bm::gfx {

struct StorageUnit {
  uint32_t bytes = 0;           // 0: the format has no storage (format 0, unknown values)
  uint32_t blockDimension = 0;  // texels along each side of a unit: 1 or 4
};

StorageUnit getStorageUnit(uint32_t format);
bool hasStorageUnit(uint32_t format);
bool isBlockFormat(uint32_t format);

// Texels along one axis of a mip level: halves per level, never below 1.
uint64_t levelExtent(uint64_t extent, uint32_t level);

// Units along the width or height of a mip level: the level's texels rounded
// up to whole blocks, at least one. 0 for a format without storage.
uint64_t levelUnits(uint32_t format, uint64_t extent, uint32_t level);

// Bytes of one row of units of a level (also the row pitch of updates and
// read-backs, whose region is taken as level 0 of its own size).
uint64_t rowBytes(uint32_t format, uint64_t width, uint32_t level = 0);
// Rows of units down a level.
uint64_t rowCount(uint32_t format, uint64_t height, uint32_t level = 0);
// Bytes of one whole level: row bytes x rows x depth slices.
uint64_t levelBytes(uint32_t format, uint64_t width, uint64_t height, uint64_t depth,
                    uint32_t level = 0);

// Bytes of all mip levels of one array slice of the description.
uint64_t sliceBytes(const TextureDesc& desc);
// Bytes of the whole initial data of the description (slices x levels).
uint64_t initialDataBytes(const TextureDesc& desc);
// Where (slice, level) starts in the initial data.
uint64_t initialDataOffset(const TextureDesc& desc, uint32_t slice, uint32_t level);

}  // namespace bm::gfx
