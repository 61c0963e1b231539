/*
 * Tests of the arithmetic that gives the size and position of texture data in memory. Everything
 * is built from a storage unit, which is one texel or one 4x4 block: extents are halved per level,
 * turned into units, then multiplied into rows, levels, slices and the whole texture. Formats with
 * no unit give zero sizes and offsets throughout. The expected values are written out by hand, so
 * a change in rounding or order shows up as a wrong number.
 */
#include "gfx/storage_layout.h"

#include <gtest/gtest.h>

namespace bm::gfx {
namespace {

// Expected unit of one format: its bytes and its edge in texels, 1 for plain formats and 4 for
// block-compressed ones. Zero in both means the format has no storage.
struct UnitCase {
  uint32_t format;
  uint32_t bytes;
  uint32_t blockDimension;
};

TEST(StorageLayout, EveryFormatHasItsUnitSizeAndBlockDimension) {
  const UnitCase cases[] = {
      {0, 0, 0},   {1, 4, 1},   {2, 4, 1},   {3, 4, 1},   {4, 4, 1},   {5, 4, 1},
      {6, 16, 1},  {7, 8, 1},   {8, 4, 1},   {9, 2, 1},   {10, 8, 1},  {11, 1, 1},
      {12, 1, 1},  {13, 2, 1},  {14, 8, 4},  {15, 16, 4}, {16, 16, 4}, {17, 8, 4},
      {18, 16, 4}, {19, 16, 4}, {20, 8, 4},
  };
  // Ties the table to the format count: a newly added format stops the build until it has a row
  // here.
  static_assert(std::size(cases) == kTextureFormatCount);
  for (const UnitCase& unitCase : cases) {
    SCOPED_TRACE(unitCase.format);
    const StorageUnit unit = getStorageUnit(unitCase.format);
    EXPECT_EQ(unit.bytes, unitCase.bytes);
    EXPECT_EQ(unit.blockDimension, unitCase.blockDimension);
    EXPECT_EQ(hasStorageUnit(unitCase.format), unitCase.bytes != 0);
    EXPECT_EQ(isBlockFormat(unitCase.format), unitCase.blockDimension == 4);
  }
}

TEST(StorageLayout, FormatsWithoutStorageLayOutNothing) {
  // 0 is a listed format without storage, 21 the first value past the table, and the last two
  // check that far larger values are also turned down.
  for (uint32_t format : {0u, 21u, 999u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(format);
    EXPECT_FALSE(hasStorageUnit(format));
    EXPECT_EQ(levelUnits(format, 64, 0), 0u);
    EXPECT_EQ(rowBytes(format, 64), 0u);
    EXPECT_EQ(levelBytes(format, 64, 64, 1), 0u);
    TextureDesc desc;
    desc.format = format;
    desc.width = 64;
    desc.height = 64;
    desc.mipLevels = 3;
    EXPECT_EQ(initialDataBytes(desc), 0u);
    EXPECT_EQ(initialDataOffset(desc, 0, 2), 0u);
  }
}

// Halving rounds down, so 5 becomes 2, and the result is held at 1 once the shift would reach
// zero.
TEST(StorageLayout, LevelExtentHalvesAndNeverFallsBelowOne) {
  EXPECT_EQ(levelExtent(720, 0), 720u);
  EXPECT_EQ(levelExtent(720, 3), 90u);
  EXPECT_EQ(levelExtent(1280, 10), 1u);
  EXPECT_EQ(levelExtent(1280, 20), 1u);
  EXPECT_EQ(levelExtent(1, 5), 1u);
  EXPECT_EQ(levelExtent(0, 0), 1u);
  EXPECT_EQ(levelExtent(5, 1), 2u);
  // Shifting a 64-bit or narrower integer by 64 is undefined in C++, so a level this large cannot
  // simply be used as the shift count.
  EXPECT_EQ(levelExtent(1u << 20, 64), 1u);
}

struct TextureCase {
  const char* name;
  uint32_t format;
  uint64_t width, height;
  uint32_t mipLevels;
  uint32_t arraySize;
  uint64_t expectedBytes;
};

TEST(StorageLayout, InitialDataSizeCoversEverySliceAndLevel) {
  // Texel extents round down while block counts round up. BC1 4x4 has levels of 4, 2 and 1 texels,
  // and each still needs one whole 8-byte block, hence 24 bytes.
  const TextureCase cases[] = {
      {"rg8 4x4, two levels: 32 + 8", kTextureFormatRg8, 4, 4, 2, 1, 40},
      {"BC1 8x8, two levels: 32 + 8", kTextureFormatBc1, 8, 8, 2, 1, 40},
      {"rgba8 4x4, two levels, three slices", kTextureFormatRgba8, 4, 4, 2, 3, 3 * (64 + 16)},
      {"BC1 2x2 is still one block", kTextureFormatBc1, 2, 2, 1, 1, 8},
      {"BC3 1x1 is still one block", kTextureFormatBc3, 1, 1, 1, 1, 16},
      {"BC1 4x4, three levels, one block each", kTextureFormatBc1, 4, 4, 3, 1, 24},
      {"BC5 6x6 rounds up to 2x2 blocks then one", kTextureFormatBc5, 6, 6, 2, 1, 64 + 16},
      {"ASTC 16x8: 4x2 blocks", kTextureFormatAstc4x4, 16, 8, 1, 1, 128},
      {"ETC2 8x4, two levels: 2 blocks then 1", kTextureFormatEtc2Rgb, 8, 4, 2, 1, 16 + 8},
      {"rgba8 5x3, three levels: 5x3, 2x1, 1x1", kTextureFormatRgba8, 5, 3, 3, 1, 60 + 8 + 4},
      {"r8 7x1, three levels: 7, 3, 1", kTextureFormatR8, 7, 1, 3, 1, 7 + 3 + 1},
      {"rgba32f 2x2, one level", kTextureFormatRgba32f, 2, 2, 1, 1, 64},
      {"r16f 3x5, two levels: 15 texels, then 1x2", kTextureFormatR16f, 3, 5, 2, 1, 30 + 4},
      {"no levels, no data", kTextureFormatRgba8, 4, 4, 0, 1, 0},
  };
  for (const TextureCase& textureCase : cases) {
    SCOPED_TRACE(textureCase.name);
    TextureDesc desc;
    desc.format = textureCase.format;
    desc.width = textureCase.width;
    desc.height = textureCase.height;
    desc.mipLevels = textureCase.mipLevels;
    desc.arraySize = textureCase.arraySize;
    desc.dimension = textureCase.arraySize > 1 ? kTextureDimension2DArray : kTextureDimension2D;
    EXPECT_EQ(initialDataBytes(desc), textureCase.expectedBytes);
  }
}

// An offset is the slices before it plus the earlier levels of its own slice: slice 2, level 1
// starts at 2 * 80 + 64 = 224.
TEST(StorageLayout, OffsetsRunSliceBySliceThenLevelByLevel) {
  TextureDesc desc;
  desc.format = kTextureFormatRgba8;
  desc.width = 4;
  desc.height = 4;
  desc.mipLevels = 2;
  desc.arraySize = 3;
  desc.dimension = kTextureDimension2DArray;
  // Each slice: level 0 of 64 bytes, then level 1 of 16.
  EXPECT_EQ(sliceBytes(desc), 80u);
  EXPECT_EQ(initialDataOffset(desc, 0, 0), 0u);
  EXPECT_EQ(initialDataOffset(desc, 0, 1), 64u);
  EXPECT_EQ(initialDataOffset(desc, 1, 0), 80u);
  EXPECT_EQ(initialDataOffset(desc, 1, 1), 144u);
  EXPECT_EQ(initialDataOffset(desc, 2, 0), 160u);
  EXPECT_EQ(initialDataOffset(desc, 2, 1), 224u);
  // The last level ends exactly at the total, 224 + 16 = 240, so there is no padding between or
  // after the parts.
  EXPECT_EQ(initialDataOffset(desc, 2, 1) + levelBytes(desc.format, 4, 4, 1, 1),
            initialDataBytes(desc));
}

// Two routes to the same 32: rg8 has 16 texels of 2 bytes, BC1 8x8 has 4 blocks of 8 bytes.
TEST(StorageLayout, SecondLevelOfTheDocumentedTexturesStartsAt32) {
  TextureDesc rg8;
  rg8.format = kTextureFormatRg8;
  rg8.width = rg8.height = 4;
  rg8.mipLevels = 2;
  EXPECT_EQ(initialDataOffset(rg8, 0, 1), 32u);

  TextureDesc bc1 = rg8;
  bc1.format = kTextureFormatBc1;
  bc1.width = bc1.height = 8;
  EXPECT_EQ(initialDataOffset(bc1, 0, 1), 32u);
}

// The optional last argument is the level. BC1 of width 8 has 4 texels at level 1 and 2 at level
// 2, both one block, so the row stays at 8 bytes.
TEST(StorageLayout, RowsCountUnitsNotTexels) {
  EXPECT_EQ(rowBytes(kTextureFormatRgba32f, 3), 48u);
  EXPECT_EQ(rowBytes(kTextureFormatBc2, 8), 32u);
  EXPECT_EQ(rowCount(kTextureFormatBc2, 8), 2u);
  EXPECT_EQ(rowBytes(kTextureFormatBc1, 8, 1), 8u);
  EXPECT_EQ(rowBytes(kTextureFormatBc1, 8, 2), 8u);
  EXPECT_EQ(rowBytes(kTextureFormatRg8, 1280, 1), 1280u);
  EXPECT_EQ(rowCount(kTextureFormatR8, 720, 1), 360u);
  EXPECT_EQ(levelUnits(kTextureFormatBc4, 13, 0), 4u);
}

// Depth halves with the level as width and height do: 4x4x4, 2x2x2, then 1x1x1. Depth is not
// divided into blocks, so two planes of BC1 8x8 take 2 * 32 bytes.
TEST(StorageLayout, VolumeLevelsHoldOnePlanePerDepthSlice) {
  EXPECT_EQ(levelBytes(kTextureFormatR8, 4, 4, 4, 0), 64u);
  EXPECT_EQ(levelBytes(kTextureFormatR8, 4, 4, 4, 1), 8u);
  EXPECT_EQ(levelBytes(kTextureFormatR8, 4, 4, 4, 2), 1u);
  // Blocks are flat: a block-compressed level one texel deep still has data.
  EXPECT_EQ(levelBytes(kTextureFormatBc1, 8, 8, 1, 0), 32u);
  EXPECT_EQ(levelBytes(kTextureFormatBc1, 8, 8, 2, 0), 64u);
}

}  // namespace
}  // namespace bm::gfx
