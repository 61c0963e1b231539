#include "gfx/font_atlas.h"

#include <stb/stb_rect_pack.h>
#include <stb/stb_truetype.h>

#include <algorithm>
#include <vector>

namespace bm {

// stb_truetype's own limit; larger values would be ignored by the packer.
constexpr int32_t kMaximumOversample = 8;
// Glyphs rendered between two looks at the cancel: a cancelled bake stops
// within this many glyphs, a small part of a font's list.
constexpr int kGlyphsBetweenCancelLooks = 16;

struct AtlasFont::PackedGlyphs {
  std::vector<int> codepoints;  // the packer's private copy of the list
  std::vector<stbtt_packedchar> glyphs;
};

AtlasFont::AtlasFont()
    : m_packed(std::make_unique<PackedGlyphs>()) {}

AtlasFont::~AtlasFont() {
  // release waits for the bake thread first: it writes into the members below.
  release();
}

void AtlasFont::release() {
  joinBakeThread();
  m_packed->codepoints.clear();
  m_packed->glyphs.clear();
  releaseShared();
}

bool AtlasFont::bake(const std::string& filePath, float size, int32_t atlasSize) {
  m_atlasSide = atlasSize;
  m_size = size;
  m_codepointTable.clear();
  m_glyphTable.clear();
  // Cancelled before it began: the file is not even read.
  if (bakeCancelled()) {
    endCancelledBake();
    return false;
  }
  if (!openFontFile(filePath) || m_codepoints.empty() || atlasSize <= 0) {
    // Baked empty: no glyphs, so nothing is drawn with it.
    setBaked();
    return false;
  }

  stbtt_pack_context packContext;
  // Packed first, rendered after: the bitmap is made only as tall as the
  // packed glyphs reach.
  stbtt_PackBegin(&packContext, nullptr, atlasSize, atlasSize, atlasSize, 1, nullptr);
  const int oversample = std::clamp(m_oversample, 1, kMaximumOversample);
  stbtt_PackSetOversampling(&packContext, static_cast<unsigned>(oversample),
                            static_cast<unsigned>(oversample));
  stbtt_PackSetSkipMissingCodepoints(&packContext, 1);

  m_packed->codepoints.assign(m_codepoints.begin(), m_codepoints.end());
  m_packed->glyphs.assign(m_codepoints.size(), stbtt_packedchar{});
  stbtt_pack_range range{};
  range.font_size = size;
  range.first_unicode_codepoint_in_range = 0;
  range.array_of_unicode_codepoints = m_packed->codepoints.data();
  range.num_chars = static_cast<int>(m_packed->codepoints.size());
  range.chardata_for_range = m_packed->glyphs.data();
  std::vector<stbrp_rect> rectangles(m_codepoints.size());
  const int rectangleCount = stbtt_PackFontRangesGatherRects(&packContext, m_fontInfo.get(), &range, 1, rectangles.data());
  stbtt_PackFontRangesPackRects(&packContext, rectangles.data(), rectangleCount);
  makeAtlasBitmap(rectangles, atlasSize);
  packContext.pixels = m_atlasBitmap.data();
  // Rendered a few glyphs at a time, looking at the cancel in between. The
  // packer gave each code point of the list its rectangle in list order (an
  // empty one for a code point the font lacks), so a part of the list
  // renders into its own run of rectangles exactly as the whole list would.
  bool cancelled = false;
  for (int first = 0; first < range.num_chars; first += kGlyphsBetweenCancelLooks) {
    cancelled = bakeCancelled();
    if (cancelled) break;
    stbtt_pack_range part = range;
    part.array_of_unicode_codepoints = range.array_of_unicode_codepoints + first;
    part.chardata_for_range = range.chardata_for_range + first;
    part.num_chars = std::min(kGlyphsBetweenCancelLooks, range.num_chars - first);
    stbtt_PackFontRangesRenderIntoRects(&packContext, m_fontInfo.get(), &part, 1, rectangles.data() + first);
  }
  stbtt_PackEnd(&packContext);
  if (cancelled) {
    m_packed->codepoints.clear();
    m_packed->glyphs.clear();
    endCancelledBake();
    return false;
  }

  const uint32_t largest = *std::max_element(m_codepoints.begin(), m_codepoints.end());
  m_codepointTable.assign(static_cast<size_t>(largest) + 1, -1);
  for (size_t entry = 0; entry < m_codepoints.size(); ++entry) {
    const uint32_t codepoint = m_codepoints[entry];
    m_codepointTable[codepoint] = static_cast<int32_t>(entry);
    // A code point the font lacks maps to glyph 0, which then finds the
    // (empty) entry too.
    const size_t glyph =
        static_cast<size_t>(stbtt_FindGlyphIndex(m_fontInfo.get(), static_cast<int>(codepoint)));
    if (glyph >= m_glyphTable.size()) {
      m_glyphTable.resize(glyph + 1, -1);
    }
    m_glyphTable[glyph] = static_cast<int32_t>(entry);
  }
  setBaked();
  return true;
}

bool AtlasFont::glyphForEntry(int32_t entry, FontGlyph& glyph) const {
  if (entry < 0 || static_cast<size_t>(entry) >= m_packed->glyphs.size()) {
    return false;
  }
  float penX = 0.0f, penY = 0.0f;
  stbtt_aligned_quad quad;
  stbtt_GetPackedQuad(m_packed->glyphs.data(), m_atlasSide, m_atlasRows, entry, &penX, &penY,
                      &quad, 0);
  glyph = FontGlyph{m_texture,          quad.x0, quad.y0, quad.x1 - quad.x0, quad.y1 - quad.y0,
                    quad.s0,            quad.t0, quad.s1 - quad.s0, quad.t1 - quad.t0, penX};
  return true;
}

}  // namespace bm
