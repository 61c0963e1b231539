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
    centres.push_back(0.5f * (first.x + opposite.x));
  }
  return centres;
}

float stackedGlyphStep(float width, float height) { return kStackedGlyphSpread * std::max(width, height); }

}  // namespace fv
