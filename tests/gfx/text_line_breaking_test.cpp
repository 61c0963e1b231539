/*
 * Checks how breakLines splits a glyph run into lines, given one advance and one break byte per
 * glyph and a maximum width. Each test builds the two arrays with GlyphSequence, passes them to
 * breakLines and hands the result to expectLines together with the lines it wants. The widths are
 * small whole numbers, so each sum can be followed by hand against a limit of 100, or of FLT_MAX
 * where nothing may overflow.
 */
#include "gfx/text_line_breaking.h"

#include <gtest/gtest.h>

#include "gfx/text_analysis.h"

namespace bm {
namespace {

// Builds glyph runs from pieces: a word is letters of the given widths, a
// space one whitespace glyph.
struct GlyphSequence {
  // Runs parallel to breakpoints: each builder call appends to both, so entry i of either
  // describes glyph i.
  std::vector<float> advances;
  std::vector<uint8_t> breakpoints;

  // Only the last letter allows a break after it, so a word is one unbreakable piece: word({30,
  // 30}) adds two glyphs and a single opportunity, after the second.
  GlyphSequence& word(std::vector<float> widths) {
    for (size_t letter = 0; letter < widths.size(); ++letter) {
      const bool last = letter + 1 == widths.size();
      advances.push_back(widths[letter]);
      breakpoints.push_back(
          breakpoint::make(kBreakMayNot, last ? kBreakCan : kBreakMayNot, false, false));
    }
    return *this;
  }
  GlyphSequence& space(float width) {
    advances.push_back(width);
    breakpoints.push_back(breakpoint::make(kBreakMayNot, kBreakCan, true, false));
    return *this;
  }
  GlyphSequence& lineFeed() {
    advances.push_back(0.0f);
    breakpoints.push_back(breakpoint::make(kBreakMayNot, kBreakMust, true, false));
    return *this;
  }
};

struct ExpectedLine {
  float width;
  uint32_t firstGlyph;
  uint32_t endGlyph;
};

// A wrong count leaves this helper at once, so the loop cannot index past the shorter list; the
// calling test itself goes on.
void expectLines(const std::vector<TextLine>& lines, const std::vector<ExpectedLine>& expected) {
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t index = 0; index < lines.size(); ++index) {
    SCOPED_TRACE("line " + std::to_string(index));
    EXPECT_FLOAT_EQ(lines[index].width, expected[index].width);
    EXPECT_EQ(lines[index].firstGlyph, expected[index].firstGlyph);
    EXPECT_EQ(lines[index].endGlyph, expected[index].endGlyph);
    EXPECT_EQ(lines[index].glyphCount, expected[index].endGlyph - expected[index].firstGlyph);
  }
}

TEST(BreakLinesTest, WordAndTrailingSpaceStayTogether) {
  // 60 + 10 fits in 100; the next word of 60 does not.
  GlyphSequence text;
  text.word({30, 30}).space(10).word({20, 40});
  expectLines(breakLines(text.advances, text.breakpoints, 100.0f), {{70, 0, 3}, {60, 3, 5}});
}

TEST(BreakLinesTest, SpaceThatOverflowsOpensTheNextLineAtWidthZero) {
  GlyphSequence text;
  text.word({95}).space(10).word({60});
  // 95 + 10 = 105 passes 100, so the space falls in the second line's range but not in its width,
  // which is 60 and not 70.
  expectLines(breakLines(text.advances, text.breakpoints, 100.0f), {{95, 0, 1}, {60, 1, 3}});
}

TEST(BreakLinesTest, WordWiderThanTheLineKeepsALineOfItsOwn) {
  GlyphSequence alone;
  alone.word({80, 80});
  expectLines(breakLines(alone.advances, alone.breakpoints, 100.0f), {{160, 0, 2}});

  GlyphSequence between;
  between.word({10}).space(5).word({80, 80}).space(5).word({10});
  // 15 + 160 passes 100, so the long word starts a line. 160 + 5 does too, so the space at index 4
  // opens the third line without adding to its 10.
  expectLines(breakLines(between.advances, between.breakpoints, 100.0f),
              {{15, 0, 2}, {160, 2, 4}, {10, 4, 6}});
}

TEST(BreakLinesTest, EverythingFitsOnOneLineWithoutAMaximum) {
  GlyphSequence text;
  text.word({30, 30}).space(10).word({20, 40}).space(10).word({500});
  expectLines(breakLines(text.advances, text.breakpoints, FLT_MAX), {{640, 0, 7}});
}

TEST(BreakLinesTest, NoGlyphsGiveOneEmptyLine) {
  expectLines(breakLines({}, {}, 100.0f), {{0, 0, 0}});
}

TEST(BreakLinesTest, MustBreakEndsTheLineBeforeThePiece) {
  // "a\nb": the line feed opens the second line and counts no width.
  GlyphSequence text;
  text.word({10}).lineFeed().word({12});
  expectLines(breakLines(text.advances, text.breakpoints, FLT_MAX), {{10, 0, 1}, {12, 1, 3}});

  GlyphSequence empty;
  empty.word({10}).lineFeed().lineFeed().word({12});
  expectLines(breakLines(empty.advances, empty.breakpoints, FLT_MAX),
              {{10, 0, 1}, {0, 1, 2}, {12, 2, 4}});
}

TEST(BreakLinesTest, OneLetterLastWordStaysOnItsLine) {
  // What the analysis hands over for the end of the text: a break
  // opportunity, not a forced break.
  GlyphSequence text;
  text.word({20, 20}).space(10).word({20});
  expectLines(breakLines(text.advances, text.breakpoints, 100.0f), {{70, 0, 4}});

  GlyphSequence single;
  single.word({20});
  expectLines(breakLines(single.advances, single.breakpoints, 100.0f), {{20, 0, 1}});
}

TEST(BreakLinesTest, WordWidthIsTheMagnitudeOfItsAdvances) {
  GlyphSequence text;
  text.word({-30, -30}).space(10).word({-50});
  // The sums -60 and -50 count as 60 and 50: 60 + 10 = 70 fits, 70 + 50 = 120 does not. Added with
  // their signs they would stay under the limit and give one line.
  expectLines(breakLines(text.advances, text.breakpoints, 100.0f), {{70, 0, 3}, {50, 3, 4}});
}

}  // namespace
}  // namespace bm
