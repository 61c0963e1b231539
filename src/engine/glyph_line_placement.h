#pragma once
// Where the glyphs of a one-line text stand when each is drawn as an entity
// of its own (the scrub-curve labels and the swipe captions): along the line
// where the text layout set them, or stacked when they stand upright on a
// slanted line.
#include <span>
#include <string_view>
#include <vector>

#include "engine/components.h"
#include "gfx/text_layout.h"

namespace fv {

// The centre of each glyph quad along its line as the layout placed it: every
// glyph advanced by its own advance and the font's kerning, so a narrow letter
// sits as close to its neighbours as in any other text.
std::vector<float> glyphCentresAlongLine(std::span<const bm::GlyphQuad> quads);

// Whether a glyph quad's characters (as the text layout gives them) are a
// space, which has no shape of its own.
bool isSpaceGlyph(std::string_view characters);

// The step from an upright glyph to the next on a slanted line, where the
// layout's advances do not apply: the glyph's larger side and a fifth more,
// room for the letters to drift without touching.
float stackedGlyphStep(float width, float height);

// What a glyph entity draws with ("swipe_char"): the glyph's rectangle (its
// corner, width and height over width), the atlas rectangle of atlasQuad and
// the tint.
void setGlyphDrawData(CmpDrawCallData& data, bm::TextPoint first, float width, float height,
                      const bm::GlyphQuad& atlasQuad, const float (&tint)[4]);

}  // namespace fv
