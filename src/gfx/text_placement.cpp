/*
 * Gives each glyph of the broken lines a pen position. Every line is first put into visual order
 * from its glyphs' bidi levels, and a pen then walks that order adding up advances. The results
 * are stored by glyph number, so callers can keep reading them in logical order. Alignment shifts
 * a line as a whole and leaves the order alone.
 */
#include "gfx/text_placement.h"

#include <algorithm>

#include "gfx/text_analysis.h"

namespace bm {

std::vector<uint32_t> visualOrder(const TextLine& line, std::span<const uint8_t> bidiLevels,
                                  std::span<const uint8_t> breakpoints, int32_t readingDirection) {
  std::vector<uint32_t> order;
  std::vector<uint8_t> levels;
  for (uint32_t glyph = line.firstGlyph; glyph < line.endGlyph; ++glyph) {
    order.push_back(glyph);
    // A glyph without a level counts as level 0, left to right.
    levels.push_back(glyph < bidiLevels.size() ? bidiLevels[glyph] : 0);
  }
  // L1: trailing whitespace belongs to the paragraph, not to the run before it.
  const auto paragraphLevel = static_cast<uint8_t>(readingDirection == kReadingRightToLeft ? 1 : 0);
  // Walks back from the line's end and stops at the first glyph that is not whitespace, so spaces
  // between words keep their run's level.
  for (size_t index = order.size(); index > 0; --index) {
    const uint32_t glyph = order[index - 1];
    if (glyph >= breakpoints.size() || !breakpoint::isWhitespace(breakpoints[glyph])) {
      break;
    }
    levels[index - 1] = paragraphLevel;
  }
  if (levels.empty()) {
    return order;
  }
  // L2: from the highest level down to the lowest odd one, reverse every
  // stretch at that level or above.
  const uint8_t highest = *std::max_element(levels.begin(), levels.end());
  const uint8_t lowest = *std::min_element(levels.begin(), levels.end());
  const uint8_t lowestOdd = static_cast<uint8_t>((lowest & 1) != 0 ? lowest : lowest + 1);
  // With levels 1 1 2 2 1, the pass at level 2 turns glyphs 0 1 2 3 4 into 0 1 3 2 4, and the pass
  // at level 1 into 4 2 3 1 0: the level 2 pair is reversed twice and reads left to right again. A
  // line wholly at level 0 gets no pass.
  for (int level = highest; level >= lowestOdd; --level) {
    size_t start = 0;
    while (start < levels.size()) {
      if (levels[start] < level) {
        ++start;
        continue;
      }
      size_t end = start;
      while (end < levels.size() && levels[end] >= level) {
        ++end;
      }
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(start),
                   order.begin() + static_cast<std::ptrdiff_t>(end));
      // The levels move with their glyphs so both arrays still match in the next lower pass.
      std::reverse(levels.begin() + static_cast<std::ptrdiff_t>(start),
                   levels.begin() + static_cast<std::ptrdiff_t>(end));
      start = end;
    }
  }
  return order;
}

std::vector<TextPoint> placeGlyphs(std::span<const TextLine> lines,
                                   std::span<const float> advances,
                                   std::span<const uint8_t> bidiLevels,
                                   std::span<const uint8_t> breakpoints,
                                   const PlacementParams& params) {
  std::vector<TextPoint> positions(advances.size());
  const float lineHeight = params.lineHeight;
  const float blockHeight = static_cast<float>(lines.size()) * lineHeight;
  float firstLineY = 0.0f;
  // Three lines of height 20 start at 20 for below, -30 for middle, -60 for above and 0 otherwise.
  switch (params.verticalAlignment) {
    case kAlignBelow: firstLineY = lineHeight; break;
    case kAlignMiddle: firstLineY = -blockHeight / 2.0f; break;
    case kAlignAbove: firstLineY = -blockHeight; break;
    default: firstLineY = 0.0f; break;
  }
  const bool rightToLeft = params.readingDirection == kReadingRightToLeft;
  const float direction = rightToLeft ? -1.0f : 1.0f;

  for (size_t lineIndex = 0; lineIndex < lines.size(); ++lineIndex) {
    const TextLine& line = lines[lineIndex];
    const float y = firstLineY + static_cast<float>(lineIndex) * lineHeight;
    float alignmentShift = 0.0f;
    if (params.horizontalAlignment == kAlignCentre) {
      alignmentShift = line.width / 2.0f * direction;
    } else if (params.horizontalAlignment == kAlignEnd) {
      alignmentShift = line.width * direction;
    }
    std::vector<uint32_t> order =
        visualOrder(line, bidiLevels, breakpoints, params.readingDirection);
    // Right to left the pen walks from the line's right end leftwards.
    if (rightToLeft) {
      std::reverse(order.begin(), order.end());
    }
    float pen = 0.0f;
    for (uint32_t glyph : order) {
      if (glyph >= advances.size()) {
        continue;
      }
      if (rightToLeft) {
        // A position is the glyph's left edge, so the advance comes off before placing: a first
        // glyph 10 wide lands at -10. Left to right the same rule needs the advance added
        // afterwards.
        pen -= advances[glyph];
        positions[glyph] = TextPoint{pen - alignmentShift, y};
      } else {
        positions[glyph] = TextPoint{pen - alignmentShift, y};
        pen += advances[glyph];
      }
    }
  }
  return positions;
}

}  // namespace bm
