#pragma once
// Greedy line breaking over shaped glyphs.
#include <cstdint>
#include <span>
#include <vector>

namespace bm {

struct TextLine {
  float width = 0.0f;
  uint32_t glyphCount = 0;
  uint32_t firstGlyph = 0;
  uint32_t endGlyph = 0;  // one past the last
};

// Pieces are single whitespace glyphs or words (the glyphs up to the next
// whitespace). A line is closed before a piece when it already has width
// and the piece would take it past maximumWidth, or when the piece's first
// glyph must be followed by a break; a whitespace piece that opens a line
// counts no width. A line never breaks while its width is 0, so a word wider
// than the line keeps a line of its own. There is always at least one line.
// breakpoints holds one break byte per glyph (see text_analysis.h).
std::vector<TextLine> breakLines(std::span<const float> advances,
                                 std::span<const uint8_t> breakpoints, float maximumWidth);

}  // namespace bm
