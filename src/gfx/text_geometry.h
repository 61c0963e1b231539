#pragma once
// Text geometry: the quads of a laid-out text packed into a vertex and an
// index buffer of the render device, with the text's bounds.
#include <cstdint>
#include <string_view>
#include <vector>

#include "gfx/context.h"
#include "gfx/text_layout.h"

namespace bm {

struct TextGeometry {
  gfx::Buffer_t* vertexBuffer = nullptr;  // GlyphVertex records, four per quad
  gfx::Buffer_t* indexBuffer = nullptr;   // six per quad
  uint32_t firstIndex = 0;
  uint32_t indexCount = 0;
  // Indices are 32-bit, so a text of any length is addressed whole.
  uint32_t indexFormat = gfx::kIndex32;
  TextPoint boundsMin;  // of the glyph quads; the origin when there is none
  TextPoint boundsMax;
  TextPoint boxMin;  // bounds' x range, from the origin up by the font's reference extent
  TextPoint boxMax;
};

// The minimum of the quads' first corners and the maximum of their opposite
// corners; both the fallback when there are no quads.
void computeQuadBounds(const std::vector<GlyphQuad>& quads, TextPoint fallback,
                       TextPoint& boundsMin, TextPoint& boundsMax);

// The quads of a laid-out text with their indices (six per quad: b, b+1,
// b+2, b+2, b+3, b for the quad's first vertex b) and their bounds.
struct GlyphQuadBatch {
  std::vector<GlyphQuad> quads;
  std::vector<uint32_t> indices;
  TextPoint boundsMin;
  TextPoint boundsMax;
};
GlyphQuadBatch buildGlyphQuadBatch(const TextLayout& layout, std::string_view text);

// Lays the text out and uploads the quads. The caller owns the two buffers
// and destroys them through the device; a text without quads gets none.
TextGeometry buildTextGeometry(gfx::Context& device, const TextLayout& layout,
                               std::string_view text);

}  // namespace bm
