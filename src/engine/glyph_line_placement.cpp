/*
 * Turns layout quads into the centres, steps and draw values a glyph entity needs; each function
 * stands alone and keeps no state.
 */
#include "engine/glyph_line_placement.h"

#include <algorithm>

namespace fv {
namespace {

constexpr float kStackedGlyphSpread = 1.2f;

}  // namespace

std::vector<float> glyphCentresAlongLine(std::span<const bm::GlyphQuad> quads) {
  std::vector<float> centres;
  centres.reserve(quads.size());
  for (const bm::GlyphQuad& quad : quads) {
    bm::TextPoint first, opposite;
    quad.getRect(first, opposite);
    // A quad from x 10 to 30 gives 20.
    centres.push_back(0.5f * (first.x + opposite.x));
  }
  return centres;
}

bool isSpaceGlyph(std::string_view characters) { return characters == " "; }

// A 20 by 30 glyph steps 1.2 * 30 = 36.
float stackedGlyphStep(float width, float height) { return kStackedGlyphSpread * std::max(width, height); }

void setGlyphDrawData(CmpDrawCallData& data, bm::TextPoint first, float width, float height,
                      const bm::GlyphQuad& atlasQuad, const float (&tint)[4]) {
  data.values[16] = first.x;
  data.values[17] = first.y;
  data.values[18] = width;
  // A glyph of zero width gets ratio 0 instead of a division by zero.
  data.values[19] = width != 0.0f ? height / width : 0.0f;
  bm::TextPoint uvFirst, uvOpposite;
  atlasQuad.getUvRect(uvFirst, uvOpposite);
  data.values[20] = uvFirst.x;
  data.values[21] = uvFirst.y;
  data.values[22] = uvOpposite.x - uvFirst.x;
  for (int c = 0; c < 4; ++c) data.values[24 + c] = tint[c];
}

}  // namespace fv
