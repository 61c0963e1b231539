/*
 * Tests of the steps that prepare text for shaping: decoding UTF-8, choosing a reading direction,
 * and analysing the decoded text for line breaks, bidi levels and runs. The analysis takes the
 * direction as an argument, so these tests pass it in rather than have it detected. Breakpoints
 * and levels hold one entry per character; runs cover stretches of equal level and script.
 */
#include "gfx/text_analysis.h"

#include <gtest/gtest.h>
#include <hb.h>

namespace bm {
namespace {

TEST(DecodeUtf8Test, DecodesAndReplacesMalformedSequences) {
  EXPECT_EQ(decodeUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), U"a\u00E9\u20AC\U0001F600");
  // The literal is split because a hex escape takes in all hex digits that follow, and 'b' is one.
  // The other malformed inputs show that a bad sequence of two or three bytes yields a single
  // U+FFFD.
  EXPECT_EQ(decodeUtf8("a\xFF" "b"), U"a\uFFFDb");
  EXPECT_EQ(decodeUtf8("\xE2\x82"), U"\uFFFD");               // cut short
  EXPECT_EQ(decodeUtf8("\xC0\xAF"), U"\uFFFD");               // overlong
  EXPECT_EQ(decodeUtf8("\xED\xA0\x80"), U"\uFFFD");           // a surrogate
}

// The share is taken over all characters, spaces and digits included, and has to exceed one half:
// 5 of 9 is enough, 2 of 4 is not.
TEST(DetectReadingDirectionTest, MoreThanHalfArabicReadsRightToLeft) {
  struct Case {
    std::u32string text;
    int32_t expected;
  };
  const Case cases[] = {
      {U"", kReadingLeftToRight},
      {U"hello", kReadingLeftToRight},
      {U"\u0645\u0631\u062D\u0628\u0627 123", kReadingRightToLeft},  // 5 of 9
      {U"\u0645\u0631ab", kReadingLeftToRight},                       // exactly half
      {U"\uFEFB\uFE8Ea", kReadingRightToLeft},                        // presentation forms
      {U"\u05E9\u05DC\u05D5\u05DD", kReadingLeftToRight},             // Hebrew is not counted
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detectReadingDirection(c.text), c.expected) << c.text.size();
  }
}

TEST(AnalyzeTextTest, EndOfTextIsABreakOpportunityNotAForcedBreak) {
  const TextAnalysis analysis = analyzeText(U"ab c", kReadingLeftToRight);
  ASSERT_EQ(analysis.breakpoints.size(), 4u);
  // Entry i describes the break after character i, so the last entry stands for the end of the
  // text.
  EXPECT_EQ(breakpoint::conditionAfter(analysis.breakpoints[3]), kBreakCan);
  EXPECT_EQ(breakpoint::conditionAfter(analysis.breakpoints[0]), kBreakMayNot);
  EXPECT_EQ(breakpoint::conditionAfter(analysis.breakpoints[2]), kBreakCan);  // after the space
  EXPECT_TRUE(breakpoint::isWhitespace(analysis.breakpoints[2]));
  EXPECT_FALSE(breakpoint::isWhitespace(analysis.breakpoints[1]));
}

TEST(AnalyzeTextTest, LineFeedForcesABreakAfterIt) {
  const TextAnalysis analysis = analyzeText(U"a\nb", kReadingLeftToRight);
  ASSERT_EQ(analysis.breakpoints.size(), 3u);
  EXPECT_EQ(breakpoint::conditionAfter(analysis.breakpoints[0]), kBreakMayNot);
  // The forced break is recorded on the line feed itself, and the entry before it forbids a break,
  // which keeps the line feed on the line it ends.
  EXPECT_EQ(breakpoint::conditionAfter(analysis.breakpoints[1]), kBreakMust);
  EXPECT_TRUE(breakpoint::isWhitespace(analysis.breakpoints[1]));
}

TEST(AnalyzeTextTest, LevelsFollowTheGivenParagraphDirection) {
  // The same neutral text takes the paragraph's level.
  EXPECT_EQ(analyzeText(U"...", kReadingLeftToRight).bidiLevels, (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(analyzeText(U"...", kReadingRightToLeft).bidiLevels, (std::vector<uint8_t>{1, 1, 1}));
}

// Script is Arabic throughout, so the split comes from the level alone. Five letters and the space
// make six characters at level 1; the digits get level 2, which is even and so left to right.
TEST(AnalyzeTextTest, DigitsInArabicTextFormALeftToRightRunOfArabicScript) {
  // Arabic "marhaba", a space, then "12".
  const TextAnalysis analysis =
      analyzeText(U"\u0645\u0631\u062D\u0628\u0627 12", kReadingRightToLeft);
  ASSERT_EQ(analysis.runs.size(), 2u);
  EXPECT_EQ(analysis.runs[0].textStart, 0u);
  EXPECT_EQ(analysis.runs[0].textLength, 6u);
  EXPECT_EQ(analysis.runs[0].bidiLevel, 1);
  EXPECT_EQ(analysis.runs[0].script, static_cast<uint32_t>(HB_SCRIPT_ARABIC));
  EXPECT_EQ(analysis.runs[1].textStart, 6u);
  EXPECT_EQ(analysis.runs[1].textLength, 2u);
  EXPECT_EQ(analysis.runs[1].bidiLevel, 2);
  EXPECT_EQ(analysis.runs[1].script, static_cast<uint32_t>(HB_SCRIPT_ARABIC));
}

TEST(AnalyzeTextTest, CommonCharactersJoinTheirNeighboursScript) {
  // Leading punctuation takes the first real script; the space and digits
  // between words take the script before them.
  const TextAnalysis analysis = analyzeText(U"\"ab 1 \u0391\u0392", kReadingLeftToRight);
  // Here the level is the same everywhere and only the script splits the text. The quote, "ab",
  // the space, "1" and the next space make the six Latin characters.
  ASSERT_EQ(analysis.runs.size(), 2u);
  EXPECT_EQ(analysis.runs[0].script, static_cast<uint32_t>(HB_SCRIPT_LATIN));
  EXPECT_EQ(analysis.runs[0].textLength, 6u);
  EXPECT_EQ(analysis.runs[1].script, static_cast<uint32_t>(HB_SCRIPT_GREEK));
}

TEST(AnalyzeTextTest, EmptyTextHasNoRuns) {
  const TextAnalysis analysis = analyzeText(U"", kReadingLeftToRight);
  EXPECT_TRUE(analysis.runs.empty());
  EXPECT_TRUE(analysis.breakpoints.empty());
}

}  // namespace
}  // namespace bm
