/*
 * Tests of turning laid-out text into drawable geometry, either as a batch in memory or as vertex
 * and index buffers on a device. Both forms are compared with the quads that layoutGlyphs gives
 * for the same layout, so the tests check the packing and not the glyph positions. Two rectangles
 * come back with the buffers: bounds around the glyph quads, and a box whose height comes from the
 * font. The recording device supplies buffer contents and live counts.
 */
#include "gfx/text_geometry.h"

#include <gtest/gtest.h>

#include <cstring>

#include "text_layout_fixture.h"

namespace bm {
namespace {

using TextGeometryTest = test::TextLayoutFixture;

// Reads an index buffer back as 32-bit numbers, so it suits only buffers of that index width. The
// buffer must be one the device knows, since the contents pointer is used unchecked.
std::vector<uint32_t> indicesOf(const gfx::RecordingContext& device, const gfx::Buffer_t* buffer) {
  const std::vector<uint8_t>* contents = device.bufferContents(buffer);
  std::vector<uint32_t> indices(contents->size() / sizeof(uint32_t));
  std::memcpy(indices.data(), contents->data(), indices.size() * sizeof(uint32_t));
  return indices;
}

TEST_F(TextGeometryTest, EmptyTextGivesNoIndicesAndBoundsAtTheOrigin) {
  gfx::RecordingContext device;
  TextLayout layout = layoutWith(s_fullFont.get());
  layout.originX = 7.0f;
  layout.originY = 9.0f;
  const TextGeometry geometry = buildTextGeometry(device, layout, "");
  EXPECT_EQ(geometry.indexCount, 0u);
  EXPECT_EQ(geometry.vertexBuffer, nullptr);
  EXPECT_EQ(geometry.indexBuffer, nullptr);
  // Empty text must not reach the device at all, so there is nothing for the caller to release.
  EXPECT_EQ(device.countCalls("createBuffer"), 0u);
  EXPECT_FLOAT_EQ(geometry.boundsMin.x, 7.0f);
  EXPECT_FLOAT_EQ(geometry.boundsMin.y, 9.0f);
  EXPECT_FLOAT_EQ(geometry.boundsMax.x, 7.0f);
  EXPECT_FLOAT_EQ(geometry.boundsMax.y, 9.0f);
  EXPECT_FLOAT_EQ(geometry.boxMin.x, 7.0f);
  // The box keeps the font's height even without glyphs. It reaches from the origin upwards, which
  // is towards smaller y, while its width is zero.
  EXPECT_FLOAT_EQ(geometry.boxMin.y, 9.0f - s_fullFont->getReferenceExtent());
  EXPECT_FLOAT_EQ(geometry.boxMax.x, 7.0f);
  EXPECT_FLOAT_EQ(geometry.boxMax.y, 9.0f);
}

TEST_F(TextGeometryTest, GlyphQuadBatchHoldsTheQuadsTheirIndicesAndBounds) {
  TextLayout layout = layoutWith(s_fullFont.get());
  layout.originX = 3.0f;
  const GlyphQuadBatch batch = buildGlyphQuadBatch(layout, "ab");
  std::vector<GlyphQuad> quads;
  layoutGlyphs(layout, "ab", quads);
  ASSERT_EQ(batch.quads.size(), 2u);
  EXPECT_EQ(std::memcmp(batch.quads.data(), quads.data(), sizeof(GlyphQuad) * 2), 0);
  // Each quad has four vertices and two triangles sharing a diagonal. Quad n uses 4n plus 0, 1, 2,
  // 2, 3, 0, so the second one starts at 4.
  EXPECT_EQ(batch.indices, (std::vector<uint32_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
  TextPoint boundsMin, boundsMax;
  computeQuadBounds(quads, {}, boundsMin, boundsMax);
  EXPECT_FLOAT_EQ(batch.boundsMin.x, boundsMin.x);
  EXPECT_FLOAT_EQ(batch.boundsMax.y, boundsMax.y);

  const GlyphQuadBatch empty = buildGlyphQuadBatch(layout, "");
  EXPECT_TRUE(empty.quads.empty());
  EXPECT_TRUE(empty.indices.empty());
  // With no quads to measure, the bounds fall back to the layout's origin, here x = 3.
  EXPECT_FLOAT_EQ(empty.boundsMin.x, 3.0f);
}

TEST_F(TextGeometryTest, QuadsBecomeVerticesAndSixIndicesEach) {
  gfx::RecordingContext device;
  const TextLayout layout = layoutWith(s_fullFont.get());
  const TextGeometry geometry = buildTextGeometry(device, layout, "ab");
  std::vector<GlyphQuad> quads;
  layoutGlyphs(layout, "ab", quads);
  ASSERT_EQ(quads.size(), 2u);

  ASSERT_NE(geometry.vertexBuffer, nullptr);
  ASSERT_NE(geometry.indexBuffer, nullptr);
  EXPECT_EQ(geometry.firstIndex, 0u);
  EXPECT_EQ(geometry.indexCount, 12u);
  EXPECT_EQ(geometry.indexFormat, static_cast<uint32_t>(gfx::kIndex32));
  EXPECT_EQ(device.bufferDesc(geometry.vertexBuffer)->flags,
            static_cast<uint32_t>(gfx::kBufferVertex));
  EXPECT_EQ(device.bufferDesc(geometry.indexBuffer)->flags,
            static_cast<uint32_t>(gfx::kBufferIndex));

  const std::vector<uint8_t>* vertices = device.bufferContents(geometry.vertexBuffer);
  ASSERT_EQ(vertices->size(), 2 * sizeof(GlyphQuad));
  // The vertex buffer is a byte-for-byte copy of the quads, so a change to the layout of GlyphQuad
  // also changes what the vertex stage reads.
  EXPECT_EQ(std::memcmp(vertices->data(), quads.data(), vertices->size()), 0);
  EXPECT_EQ(indicesOf(device, geometry.indexBuffer),
            (std::vector<uint32_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));

  // The left bound comes from the first quad and the right one from the last. The box shares both,
  // but vertically it runs from the reference extent above the baseline down to the origin at 0.
  TextPoint first, opposite;
  quads[0].getRect(first, opposite);
  EXPECT_FLOAT_EQ(geometry.boundsMin.x, first.x);
  quads[1].getRect(first, opposite);
  EXPECT_FLOAT_EQ(geometry.boundsMax.x, opposite.x);
  EXPECT_FLOAT_EQ(geometry.boxMin.x, geometry.boundsMin.x);
  EXPECT_FLOAT_EQ(geometry.boxMax.x, geometry.boundsMax.x);
  EXPECT_FLOAT_EQ(geometry.boxMax.y, 0.0f);
  EXPECT_FLOAT_EQ(geometry.boxMin.y, -s_fullFont->getReferenceExtent());

  // The caller owns both buffers. Once these two are destroyed none is left, so the build keeps no
  // further buffer alive.
  device.destroyBuffer(geometry.vertexBuffer);
  device.destroyBuffer(geometry.indexBuffer);
  EXPECT_EQ(device.liveCount(gfx::ObjectKind::Buffer), 0u);
}

// 16-bit indices stop at 65535, so a narrower format would wrap round and draw the wrong vertices.
// 20000 quads give 120000 indices, and the last quad starts at 4 * 19999 = 79996.
TEST_F(TextGeometryTest, TextBeyondSixteenBitIndicesIsAddressedWhole) {
  gfx::RecordingContext device;
  // 20000 quads need vertex numbers up to 79999.
  const std::string text(20000, 'a');
  const TextGeometry geometry = buildTextGeometry(device, layoutWith(s_fullFont.get()), text);
  ASSERT_EQ(geometry.indexCount, 120000u);
  EXPECT_EQ(geometry.indexFormat, static_cast<uint32_t>(gfx::kIndex32));
  const std::vector<uint32_t> indices = indicesOf(device, geometry.indexBuffer);
  ASSERT_EQ(indices.size(), 120000u);
  const std::vector<uint32_t> last(indices.end() - 6, indices.end());
  EXPECT_EQ(last, (std::vector<uint32_t>{79996, 79997, 79998, 79998, 79999, 79996}));
  EXPECT_EQ(device.bufferContents(geometry.vertexBuffer)->size(), 20000 * sizeof(GlyphQuad));
}

// When the device refuses buffers, the result looks like that of empty text: an index count of 0
// and null handles. A caller can therefore test the count alone before drawing.
TEST_F(TextGeometryTest, FailedBufferCreationGivesNothingToDraw) {
  gfx::RecordingContext device;
  device.setCreationFails(gfx::ObjectKind::Buffer, true);
  const TextGeometry geometry = buildTextGeometry(device, layoutWith(s_fullFont.get()), "ab");
  EXPECT_EQ(geometry.indexCount, 0u);
  EXPECT_EQ(geometry.vertexBuffer, nullptr);
  EXPECT_EQ(geometry.indexBuffer, nullptr);
  EXPECT_EQ(device.liveCount(gfx::ObjectKind::Buffer), 0u);
}

}  // namespace
}  // namespace bm
