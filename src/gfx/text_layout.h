#pragma once
// Text layout: a UTF-8 string and a TextLayout become one positioned quad per
// glyph that the font's atlas holds. Analysis, shaping, line breaking and
// placement each live in their own file; this one strings them together.
#include <cfloat>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/text_placement.h"

namespace bm {

class Font;

struct TextLayout {
  Font* font = nullptr;  // must be ready (baked, uploaded, with a shaping face)
  float originX = 0.0f;  // added to every pen position before scaling
  float originY = 0.0f;
  int32_t horizontalAlignment = kAlignStart;    // HorizontalAlignment, per line
  int32_t verticalAlignment = kAlignBaseline;   // VerticalAlignment
  uint8_t flags[4] = {1, 0, 0, 0};              // for the callers; the layout ignores them
  float maximumWidth = FLT_MAX;                 // line-breaking width, unscaled pixels
  float scale = 1.0f;                           // scales pen positions, origin and glyph sizes
  float lineSpacing = 1.0f;                     // factor of the line height (the font size)

  static void constructDefaults(TextLayout* layouts, size_t count);
};

struct GlyphVertex {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
  float u = 0.0f, v = 0.0f;
};

// Top-left, bottom-left, bottom-right, top-right: 96 bytes, laid out as the
// vertex buffers of text geometry hold them.
struct GlyphQuad {
  GlyphVertex vertices[4];

  static GlyphQuad make(float x, float y, float width, float height, float u, float v, float du,
                        float dv);
  // The first vertex's position and the third's.
  void getRect(TextPoint& first, TextPoint& opposite) const;
  // The same for the texture coordinates.
  void getUvRect(TextPoint& first, TextPoint& opposite) const;
};
static_assert(sizeof(GlyphQuad) == 96, "a glyph quad is four vertices of six floats");

// Clears quads and lays the text out into it. An empty text, a missing font
// or a font without a shaping face gives no quads; a glyph the font's atlas
// does not hold leaves a gap of its advance.
void layoutGlyphs(const TextLayout& layout, std::string_view text, std::vector<GlyphQuad>& quads);
// The same, and for each quad the characters it draws, as UTF-8: the whole
// cluster it was shaped from (a letter with its marks, the letters of a
// ligature), which every glyph of that cluster carries. A quad matches its
// characters this way whatever their byte lengths and whichever glyphs the
// atlas lacks.
void layoutGlyphs(const TextLayout& layout, std::string_view text, std::vector<GlyphQuad>& quads,
                  std::vector<std::string>& quadTexts);

// The em size the font's text is shaped at.
float shapingEmSize(const Font& font);

}  // namespace bm
