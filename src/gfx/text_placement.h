#pragma once
// Placement: pen positions for the glyphs of broken lines, with the layout's
// alignment rules. Inside each line the glyphs are shown in visual order as
// the Unicode bidirectional algorithm reorders them (rules L1 and L2), so
// numbers and left-to-right words inside right-to-left text keep their own
// order.
#include <cstdint>
#include <span>
#include <vector>

#include "gfx/text_line_breaking.h"

namespace bm {

struct TextPoint {
  float x = 0.0f;
  float y = 0.0f;
};

enum HorizontalAlignment : int32_t {
  kAlignStart = 0,
  kAlignCentre = 1,
  kAlignEnd = 2,
};

// With n lines of height h the first line's pen y is 0: h, 1: -n h / 2,
// 2: -n h, 3 (and any other value): 0.
enum VerticalAlignment : int32_t {
  kAlignBelow = 0,
  kAlignMiddle = 1,
  kAlignAbove = 2,
  kAlignBaseline = 3,
};

struct PlacementParams {
  float lineHeight = 0.0f;
  int32_t horizontalAlignment = kAlignStart;
  int32_t verticalAlignment = kAlignBaseline;
  int32_t readingDirection = 0;  // ReadingDirection
};

// The glyphs of each line in the order they appear from left to right. The
// levels are those of the glyphs' runs; whitespace glyphs at a line's end
// take the paragraph level first.
std::vector<uint32_t> visualOrder(const TextLine& line, std::span<const uint8_t> bidiLevels,
                                  std::span<const uint8_t> breakpoints, int32_t readingDirection);

// One position per glyph, in glyph order. Left to right, the pen starts at 0
// and moves right after each glyph; right to left it moves left by the
// glyph's advance first and the glyph is placed there, so the line ends at 0.
// Alignment 1 then moves each line by half its width against the reading
// direction, 2 by its whole width.
std::vector<TextPoint> placeGlyphs(std::span<const TextLine> lines,
                                   std::span<const float> advances,
                                   std::span<const uint8_t> bidiLevels,
                                   std::span<const uint8_t> breakpoints,
                                   const PlacementParams& params);

}  // namespace bm
