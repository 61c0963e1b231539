#pragma once
// Shaping: HarfBuzz turns each analysed run into glyph indices and advances
// with the font's shaping face at the layout's em size.
#include <cstdint>
#include <vector>

#include "gfx/text_analysis.h"

struct hb_face_t;

namespace bm {

// One entry per glyph, in logical order: runs in text order, and inside a
// right-to-left run the glyph of the first character first (HarfBuzz hands
// those out in visual order; they are turned round so that line breaking
// walks every run the same way).
struct ShapedGlyphs {
  std::vector<uint32_t> glyphIndices;
  std::vector<float> advances;          // pixels
  std::vector<uint32_t> textPositions;  // first character of the glyph's cluster
  std::vector<uint8_t> bidiLevels;      // the level of the glyph's run
  std::vector<uint8_t> drawsNothing;    // 1 for controls and line separators: no quad
};

// Room for the glyphs of a text before shaping knows their number.
inline constexpr size_t estimateGlyphCount(size_t length) { return length * 3 / 2 + 16; }

// Shapes every run of the analysis and fills in the runs' glyph ranges.
// Without a face nothing is shaped. Characters that draw nothing (controls
// such as the line feed, line and paragraph separators) advance the pen by 0
// and are marked so that they get no quad.
ShapedGlyphs shapeGlyphRuns(TextAnalysis& analysis, hb_face_t* face, float emSize);

// The shaping face of a font file (HarfBuzz stands in for DirectWrite here),
// made from the file's bytes, which must outlive it: face 0, only when the
// bytes hold a font with glyphs; null otherwise. The caller owns the face.
hb_face_t* createDWriteFontFace(const std::vector<unsigned char>& fileBytes);

// The break byte of each glyph, from the characters of its cluster: the
// whitespace bit of its first character, and the condition after its last
// character on the cluster's last glyph (may-not-break on the others).
std::vector<uint8_t> glyphBreakpoints(const TextAnalysis& analysis, const ShapedGlyphs& glyphs);

}  // namespace bm
