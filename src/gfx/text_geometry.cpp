/*
 * Turns a laid-out text into something drawable in two stages. On the processor side the layout
 * fills a batch of quads, each quad gets six indices, and the bounds are measured over the
 * finished quads. The upload then copies nothing itself: it hands the batch's arrays to the device
 * as a vertex and an index buffer and returns the handles with the measurements. Either both
 * buffers come back or neither does.
 */
#include "gfx/text_geometry.h"

#include <algorithm>

#include "gfx/font.h"

namespace bm {

// Seeding from the first quad rather than from zero keeps a text far from the origin from having
// its bounds stretched back to it. The minimum looks only at first corners and the maximum only at
// opposite ones, so the result relies on quads with no negative width or height.
void computeQuadBounds(const std::vector<GlyphQuad>& quads, TextPoint fallback,
                       TextPoint& boundsMin, TextPoint& boundsMax) {
  if (quads.empty()) {
    boundsMin = boundsMax = fallback;
    return;
  }
  quads.front().getRect(boundsMin, boundsMax);
  for (const GlyphQuad& quad : quads) {
    TextPoint first, opposite;
    quad.getRect(first, opposite);
    boundsMin.x = std::min(boundsMin.x, first.x);
    boundsMin.y = std::min(boundsMin.y, first.y);
    boundsMax.x = std::max(boundsMax.x, opposite.x);
    boundsMax.y = std::max(boundsMax.y, opposite.y);
  }
}

GlyphQuadBatch buildGlyphQuadBatch(const TextLayout& layout, std::string_view text) {
  GlyphQuadBatch batch;
  layoutGlyphs(layout, text, batch.quads);
  batch.indices.reserve(batch.quads.size() * 6);
  for (size_t quad = 0; quad < batch.quads.size(); ++quad) {
    // Each quad owns four vertices, so quad 2 starts at vertex 8 and its triangles are 8, 9, 10
    // and 10, 11, 8.
    const auto base = static_cast<uint32_t>(quad * 4);
    batch.indices.insert(batch.indices.end(), {base, base + 1, base + 2, base + 2, base + 3, base});
  }
  computeQuadBounds(batch.quads, TextPoint{layout.originX, layout.originY}, batch.boundsMin, batch.boundsMax);
  return batch;
}

TextGeometry buildTextGeometry(gfx::Context& device, const TextLayout& layout,
                               std::string_view text) {
  const GlyphQuadBatch batch = buildGlyphQuadBatch(layout, text);
  const std::vector<GlyphQuad>& quads = batch.quads;
  const std::vector<uint32_t>& indices = batch.indices;

  TextGeometry geometry;
  if (!quads.empty()) {
    gfx::BufferDesc vertexDesc;
    // The descriptions point into the local batch, which lives until the function returns. Three
    // quads make 288 bytes of vertices and 18 indices in 72 bytes.
    vertexDesc.data = quads.data();
    vertexDesc.size = quads.size() * sizeof(GlyphQuad);
    vertexDesc.flags = gfx::kBufferVertex;
    geometry.vertexBuffer = device.createBuffer(vertexDesc);
    gfx::BufferDesc indexDesc;
    indexDesc.data = indices.data();
    indexDesc.size = indices.size() * sizeof(uint32_t);
    indexDesc.flags = gfx::kBufferIndex;
    geometry.indexBuffer = device.createBuffer(indexDesc);
  }
  geometry.firstIndex = 0;
  geometry.indexCount = static_cast<uint32_t>(indices.size());
  // Half a geometry cannot be drawn: without both buffers there is nothing.
  if (geometry.vertexBuffer == nullptr || geometry.indexBuffer == nullptr) {
    if (geometry.vertexBuffer != nullptr) {
      device.destroyBuffer(geometry.vertexBuffer);
    }
    if (geometry.indexBuffer != nullptr) {
      device.destroyBuffer(geometry.indexBuffer);
    }
    // Cleared handles and a zero count keep the caller from drawing with, or destroying again, a
    // buffer released here.
    geometry.vertexBuffer = geometry.indexBuffer = nullptr;
    geometry.indexCount = 0;
  }
  geometry.boundsMin = batch.boundsMin;
  geometry.boundsMax = batch.boundsMax;
  // Without a font the layout yields no quads either, so the bounds and the box all collapse to
  // the origin point.
  const float referenceExtent = layout.font != nullptr ? layout.font->getReferenceExtent() : 0.0f;
  geometry.boxMin = TextPoint{geometry.boundsMin.x, layout.originY - referenceExtent};
  geometry.boxMax = TextPoint{geometry.boundsMax.x, layout.originY};
  return geometry;
}

}  // namespace bm
