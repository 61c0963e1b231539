/*
 * Checks where placeGlyphs puts each glyph and in which order visualOrder lays out a line. The
 * lines are written by hand instead of coming from breakLines, so a failure here points at
 * placement alone. Advances, embedding levels and break bytes are parallel arrays indexed by
 * logical glyph, and the positions come back in that same logical order. The horizontal tests
 * compare x, the vertical one compares y, and the last two call visualOrder directly.
 */
#include "gfx/text_placement.h"

#include <gtest/gtest.h>

#include "gfx/text_analysis.h"

namespace bm {
namespace {

constexpr uint8_t kLetter = breakpoint::make(kBreakMayNot, kBreakMayNot, false, false);
// Differs from kLetter in the whitespace bit, which is what lets a trailing space be told from a
// letter when a line is reordered.
constexpr uint8_t kSpace = breakpoint::make(kBreakMayNot, kBreakCan, true, false);

std::vector<float> xs(const std::vector<TextPoint>& positions) {
  std::vector<float> result;
  for (const TextPoint& position : positions) {
    result.push_back(position.x);
  }
  return result;
}

TEST(PlaceGlyphsTest, HorizontalAlignmentPerLineAndDirection) {
  // One line of three glyphs 10, 20, 30 wide: width 60.
  const std::vector<float> advances = {10, 20, 30};
  const std::vector<uint8_t> breaks(3, kLetter);
  // The fields are width, glyph count, first glyph and end glyph, with the end exclusive.
  const std::vector<TextLine> lines = {{60, 3, 0, 3}};

  struct Case {
    const char* name;
    int32_t direction;
    int32_t alignment;
    std::vector<float> expected;
  };
  // Left to right, the alignment moves the line's left edge to 0, -30 or -60. Right to left, it
  // moves the right edge to 0, 30 or 60 and the pen runs leftwards: from 30 the glyphs 10, 20 and
  // 30 wide start at 20, 0 and -30.
  const Case cases[] = {
      {"left to right, start", kReadingLeftToRight, kAlignStart, {0, 10, 30}},
      {"left to right, centre", kReadingLeftToRight, kAlignCentre, {-30, -20, 0}},
      {"left to right, end", kReadingLeftToRight, kAlignEnd, {-60, -50, -30}},
      {"right to left, start", kReadingRightToLeft, kAlignStart, {-10, -30, -60}},
      {"right to left, centre", kReadingRightToLeft, kAlignCentre, {20, 0, -30}},
      // The line's left end at the origin.
      {"right to left, end", kReadingRightToLeft, kAlignEnd, {50, 30, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An odd level marks right-to-left glyphs, so the levels have to agree with the paragraph
    // direction of the case.
    std::vector<uint8_t> levels(3, c.direction == kReadingRightToLeft ? 1 : 0);
    PlacementParams params;
    params.lineHeight = 20.0f;
    params.horizontalAlignment = c.alignment;
    params.readingDirection = c.direction;
    const std::vector<TextPoint> positions = placeGlyphs(lines, advances, levels, breaks, params);
    EXPECT_EQ(xs(positions), c.expected);
  }
}

TEST(PlaceGlyphsTest, VerticalAlignmentOfThreeLines) {
  const std::vector<float> advances = {10, 10, 10};
  const std::vector<uint8_t> breaks(3, kLetter);
  const std::vector<uint8_t> levels(3, 0);
  const std::vector<TextLine> lines = {{10, 1, 0, 1}, {10, 1, 1, 2}, {10, 1, 2, 3}};

  struct Case {
    int32_t alignment;
    std::vector<float> expected;
  };
  // Three lines of height 20 make a block of 60. Middle starts at -60 / 2 = -30, above at -60, and
  // below one line height down at 20. The unknown value 17 gives the same result as the baseline.
  const Case cases[] = {
      {kAlignBelow, {20, 40, 60}},
      {kAlignMiddle, {-30, -10, 10}},
      {kAlignAbove, {-60, -40, -20}},
      {kAlignBaseline, {0, 20, 40}},
      {17, {0, 20, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alignment);
    PlacementParams params;
    params.lineHeight = 20.0f;
    params.verticalAlignment = c.alignment;
    const std::vector<TextPoint> positions = placeGlyphs(lines, advances, levels, breaks, params);
    ASSERT_EQ(positions.size(), 3u);
    for (size_t glyph = 0; glyph < 3; ++glyph) {
      EXPECT_FLOAT_EQ(positions[glyph].y, c.expected[glyph]);
      EXPECT_FLOAT_EQ(positions[glyph].x, 0.0f);  // each line's pen starts at 0
    }
  }
}

TEST(PlaceGlyphsTest, NumberInsideRightToLeftTextKeepsItsOrder) {
  // Logical: R1 R2 space 1 2 3 (levels 1 1 1 2 2 2), all 10 wide.
  const std::vector<float> advances(6, 10.0f);
  const std::vector<uint8_t> levels = {1, 1, 1, 2, 2, 2};
  const std::vector<uint8_t> breaks = {kLetter, kLetter, kSpace, kLetter, kLetter, kLetter};
  const std::vector<TextLine> lines = {{60, 6, 0, 6}};
  PlacementParams params;
  params.lineHeight = 20.0f;
  params.readingDirection = kReadingRightToLeft;
  // Reversing the level 2 run first gives 0 1 2 5 4 3; reversing everything from level 1 up then
  // gives 3 4 5 2 1 0. The digits are turned twice and so read forwards again.
  const std::vector<TextPoint> positions = placeGlyphs(lines, advances, levels, breaks, params);
  // Visually, left to right: 1 2 3 space R2 R1, ending at 0.
  EXPECT_EQ(xs(positions), (std::vector<float>{-10, -20, -30, -60, -50, -40}));
}

TEST(PlaceGlyphsTest, RightToLeftWordInsideLeftToRightTextIsReversed) {
  // Logical: a space R1 R2 R3 space b (levels 0 0 1 1 1 0 0).
  const std::vector<float> advances(7, 10.0f);
  const std::vector<uint8_t> levels = {0, 0, 1, 1, 1, 0, 0};
  const std::vector<uint8_t> breaks = {kLetter, kSpace, kLetter, kLetter, kLetter, kSpace, kLetter};
  const std::vector<TextLine> lines = {{70, 7, 0, 7}};
  PlacementParams params;
  params.lineHeight = 20.0f;
  const std::vector<TextPoint> positions = placeGlyphs(lines, advances, levels, breaks, params);
  // Only glyphs 2 to 4 swap places, within the 20 to 50 they fill together; both spaces are at
  // level 0 and stay put.
  EXPECT_EQ(xs(positions), (std::vector<float>{0, 10, 40, 30, 20, 50, 60}));
}

TEST(VisualOrderTest, TrailingWhitespaceTakesTheParagraphLevel) {
  // Logical: a R1 R2 space, the space resolved inside the right-to-left run.
  const std::vector<uint8_t> levels = {0, 1, 1, 1};
  const std::vector<uint8_t> breaks = {kLetter, kLetter, kLetter, kSpace};
  const TextLine line{40, 4, 0, 4};
  // Had the space kept its level 1, it would be reversed with the run and the order would be 0 3 2
  // 1, with the space in the middle of the line.
  EXPECT_EQ(visualOrder(line, levels, breaks, kReadingLeftToRight),
            (std::vector<uint32_t>{0, 2, 1, 3}));
}

TEST(VisualOrderTest, RunsAreReorderedPerLine) {
  // Two lines of one right-to-left paragraph; each line reverses on its own.
  const std::vector<uint8_t> levels = {1, 1, 1, 1};
  const std::vector<uint8_t> breaks(4, kLetter);
  // The indices refer to the whole text, not to the line. Reversing before the split would put
  // glyphs 3 and 2 on the first line.
  EXPECT_EQ(visualOrder(TextLine{20, 2, 0, 2}, levels, breaks, kReadingRightToLeft),
            (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(visualOrder(TextLine{20, 2, 2, 4}, levels, breaks, kReadingRightToLeft),
            (std::vector<uint32_t>{3, 2}));
}

}  // namespace
}  // namespace bm
