#include "gfx/text_layout.h"

#include <algorithm>
#include <string>

#include "gfx/font.h"
#include "gfx/text_analysis.h"
#include "gfx/text_shaping.h"

namespace bm {

void TextLayout::constructDefaults(TextLayout* layouts, size_t count) {
  for (size_t index = 0; index < count; ++index) {
    layouts[index] = TextLayout{};
  }
}

GlyphQuad GlyphQuad::make(float x, float y, float width, float height, float u, float v, float du,
                          float dv) {
  GlyphQuad quad;
  quad.vertices[0] = GlyphVertex{x, y, 0.0f, 1.0f, u, v};
  quad.vertices[1] = GlyphVertex{x, y + height, 0.0f, 1.0f, u, v + dv};
  quad.vertices[2] = GlyphVertex{x + width, y + height, 0.0f, 1.0f, u + du, v + dv};
  quad.vertices[3] = GlyphVertex{x + width, y, 0.0f, 1.0f, u + du, v};
  return quad;
}

void GlyphQuad::getRect(TextPoint& first, TextPoint& opposite) const {
  first = TextPoint{vertices[0].x, vertices[0].y};
  opposite = TextPoint{vertices[2].x, vertices[2].y};
}

void GlyphQuad::getUvRect(TextPoint& first, TextPoint& opposite) const {
  first = TextPoint{vertices[0].u, vertices[0].v};
  opposite = TextPoint{vertices[2].u, vertices[2].v};
}

// The em the glyphs are baked at. An em guessed from the width of 'M' would
// space out every face whose 'M' is wider than usual (a bold face by a fifth)
// against the letters its atlas draws.
float shapingEmSize(const Font& font) { return font.getEmSize(); }

namespace {

// The characters of each glyph's cluster, as the bytes of text: from the
// cluster's first character to the next cluster's.
std::vector<std::string> clusterTexts(std::string_view text, const ShapedGlyphs& glyphs) {
  const std::vector<uint32_t> characterStarts = utf8CharacterStarts(text);
  std::vector<uint32_t> clusterStarts = glyphs.textPositions;
  std::sort(clusterStarts.begin(), clusterStarts.end());
  clusterStarts.erase(std::unique(clusterStarts.begin(), clusterStarts.end()), clusterStarts.end());
  const auto byteOf = [&](uint32_t character) {
    return character < characterStarts.size() ? characterStarts[character] : text.size();
  };
  std::vector<std::string> texts;
  texts.reserve(glyphs.textPositions.size());
  for (const uint32_t start : glyphs.textPositions) {
    const auto next = std::upper_bound(clusterStarts.begin(), clusterStarts.end(), start);
    const size_t first = byteOf(start);
    const size_t end = next != clusterStarts.end() ? byteOf(*next) : text.size();
    texts.emplace_back(first < end ? text.substr(first, end - first) : std::string_view());
  }
  return texts;
}

void layOut(const TextLayout& layout, std::string_view text, std::vector<GlyphQuad>& quads,
            std::vector<std::string>* quadTexts) {
  quads.clear();
  if (quadTexts != nullptr) quadTexts->clear();
  if (text.empty() || layout.font == nullptr || layout.font->getShapingFace() == nullptr) {
    return;
  }
  const Font& font = *layout.font;
  // Every line feed goes before layout: lines come only from the maximum
  // width, so "a\nb" lays out as "ab" on one line.
  std::string withoutLineFeeds(text);
  std::erase(withoutLineFeeds, '\n');
  std::u32string characters = decodeUtf8(withoutLineFeeds);
  const int32_t readingDirection = detectReadingDirection(characters);
  TextAnalysis analysis = analyzeText(std::move(characters), readingDirection);
  const ShapedGlyphs glyphs = shapeGlyphRuns(analysis, font.getShapingFace(), shapingEmSize(font));
  std::vector<std::string> glyphTexts;
  if (quadTexts != nullptr) glyphTexts = clusterTexts(withoutLineFeeds, glyphs);
  const std::vector<uint8_t> breakpoints = glyphBreakpoints(analysis, glyphs);
  const std::vector<TextLine> lines = breakLines(glyphs.advances, breakpoints, layout.maximumWidth);

  PlacementParams params;
  // Unscaled like every other pen distance: the scale is applied once below.
  params.lineHeight = font.getSize() * layout.lineSpacing;
  params.horizontalAlignment = layout.horizontalAlignment;
  params.verticalAlignment = layout.verticalAlignment;
  params.readingDirection = readingDirection;
  const std::vector<TextPoint> positions =
      placeGlyphs(lines, glyphs.advances, glyphs.bidiLevels, breakpoints, params);

  const float scale = layout.scale;
  quads.reserve(glyphs.glyphIndices.size());
  for (size_t glyph = 0; glyph < glyphs.glyphIndices.size(); ++glyph) {
    FontGlyph fontGlyph;
    if (glyphs.drawsNothing[glyph] != 0 || !font.getGlyphForIndex(glyphs.glyphIndices[glyph], fontGlyph)) {
      continue;
    }
    const TextPoint& pen = positions[glyph];
    quads.push_back(GlyphQuad::make((pen.x + layout.originX) * scale + fontGlyph.offsetX * scale,
                                    (pen.y + layout.originY) * scale + fontGlyph.offsetY * scale,
                                    fontGlyph.width * scale, fontGlyph.height * scale, fontGlyph.u,
                                    fontGlyph.v, fontGlyph.du, fontGlyph.dv));
    if (quadTexts != nullptr) quadTexts->push_back(std::move(glyphTexts[glyph]));
  }
}

}  // namespace

void layoutGlyphs(const TextLayout& layout, std::string_view text, std::vector<GlyphQuad>& quads) {
  layOut(layout, text, quads, nullptr);
}

void layoutGlyphs(const TextLayout& layout, std::string_view text, std::vector<GlyphQuad>& quads,
                  std::vector<std::string>& quadTexts) {
  layOut(layout, text, quads, &quadTexts);
}

}  // namespace bm
