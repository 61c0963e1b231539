/*
 * Walks the glyphs once from front to back, measuring one piece at a time and deciding whether the
 * line gathered so far must be closed before that piece is added. Nothing is revisited, so a
 * finished line never changes.
 */
#include "gfx/text_line_breaking.h"

#include <cmath>

#include "gfx/text_analysis.h"

namespace bm {

std::vector<TextLine> breakLines(std::span<const float> advances,
                                 std::span<const uint8_t> breakpoints, float maximumWidth) {
  std::vector<TextLine> lines;
  // The shorter span sets the limit, so neither is read past its end.
  const size_t count = std::min(advances.size(), breakpoints.size());
  TextLine line;
  size_t position = 0;
  while (position < count) {
    const bool whitespace = breakpoint::isWhitespace(breakpoints[position]);
    size_t pieceEnd = position + 1;
    float pieceWidth = advances[position];
    if (!whitespace) {
      float sum = advances[position];
      while (pieceEnd < count && !breakpoint::isWhitespace(breakpoints[pieceEnd])) {
        sum += advances[pieceEnd];
        ++pieceEnd;
      }
      pieceWidth = std::fabs(sum);
    }
    const bool mustBreak = breakpoint::conditionAfter(breakpoints[position]) == kBreakMust;
    // With a maximum of 100 and a line at 60, a word of 50 closes the line, while one of 40
    // reaches exactly 100 and stays.
    const bool overflows = line.width != 0.0f && std::fabs(line.width) + pieceWidth > maximumWidth;
    if (overflows || mustBreak) {
      line.endGlyph = static_cast<uint32_t>(position);
      lines.push_back(line);
      line = TextLine{};
      line.firstGlyph = static_cast<uint32_t>(position);
      if (whitespace) {
        pieceWidth = 0.0f;
      }
    }
    line.width += pieceWidth;
    line.glyphCount += static_cast<uint32_t>(pieceEnd - position);
    position = pieceEnd;
  }
  line.endGlyph = static_cast<uint32_t>(count);
  // The last line is added even for empty input, which gives one line with no glyphs.
  lines.push_back(line);
  return lines;
}

}  // namespace bm
