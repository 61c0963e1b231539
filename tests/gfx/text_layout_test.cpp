#include "gfx/text_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "text_layout_fixture.h"

namespace bm {
namespace {

using TextLayoutTest = test::TextLayoutFixture;

TEST_F(TextLayoutTest, GlyphQuad_CornersAndTextureCoordinates) {
  const GlyphQuad quad = GlyphQuad::make(1, 2, 10, 20, 0.25f, 0.5f, 0.125f, 0.0625f);
  TextPoint first, opposite;
  quad.getRect(first, opposite);
  EXPECT_FLOAT_EQ(first.x, 1);
  EXPECT_FLOAT_EQ(first.y, 2);
  EXPECT_FLOAT_EQ(opposite.x, 11);
  EXPECT_FLOAT_EQ(opposite.y, 22);
  quad.getUvRect(first, opposite);
  EXPECT_FLOAT_EQ(first.x, 0.25f);
  EXPECT_FLOAT_EQ(opposite.y, 0.5625f);
  // Top-left, bottom-left, bottom-right, top-right, z 0 and w 1.
  EXPECT_FLOAT_EQ(quad.vertices[1].x, 1);
  EXPECT_FLOAT_EQ(quad.vertices[1].y, 22);
  EXPECT_FLOAT_EQ(quad.vertices[3].x, 11);
  EXPECT_FLOAT_EQ(quad.vertices[3].y, 2);
  EXPECT_FLOAT_EQ(quad.vertices[2].z, 0);
  EXPECT_FLOAT_EQ(quad.vertices[2].w, 1);
}

TEST_F(TextLayoutTest, ConstructDefaults_ResetsEveryField) {
  TextLayout layouts[2];
  layouts[1].scale = 3.0f;
  layouts[1].verticalAlignment = 0;
  TextLayout::constructDefaults(layouts, 2);
  for (const TextLayout& layout : layouts) {
    EXPECT_EQ(layout.font, nullptr);
    EXPECT_EQ(layout.horizontalAlignment, 0);
    EXPECT_EQ(layout.verticalAlignment, 3);
    EXPECT_EQ(layout.flags[0], 1);
    EXPECT_EQ(layout.maximumWidth, FLT_MAX);
    EXPECT_EQ(layout.scale, 1.0f);
    EXPECT_EQ(layout.lineSpacing, 1.0f);
  }
}

TEST_F(TextLayoutTest, EmptyTextGivesNoQuads) {
  EXPECT_TRUE(lay(layoutWith(s_fullFont.get()), "").empty());
}

TEST_F(TextLayoutTest, NoFontGivesNoQuads) {
  EXPECT_TRUE(lay(layoutWith(nullptr), "abc").empty());
}

TEST_F(TextLayoutTest, OneQuadPerGlyphAtItsPenPosition) {
  const std::vector<GlyphQuad> quads = lay(layoutWith(s_fullFont.get()), "ab");
  ASSERT_EQ(quads.size(), 2u);
  FontGlyph a;
  ASSERT_TRUE(s_fullFont->getGlyphForCodepoint('a', a));
  EXPECT_FLOAT_EQ(left(quads[0]), a.offsetX);
  EXPECT_FLOAT_EQ(top(quads[0]), a.offsetY);
  EXPECT_FLOAT_EQ(quads[0].vertices[2].x - left(quads[0]), a.width);
  EXPECT_FLOAT_EQ(quads[0].vertices[0].u, a.u);
  EXPECT_GT(left(quads[1]), left(quads[0]));
}

// The pen moves on by the advance the font's glyphs are baked with, whatever
// the face's proportions: a bold face with a wide 'M' is not spaced out
// further than the letters it draws.
TEST_F(TextLayoutTest, ThePenAdvancesByEachGlyphsBakedAdvance) {
  const std::string faces[] = {test::kDejaVuSans, test::kDejaVuSansBold};
  for (const std::string& face : faces) {
    SCOPED_TRACE(face);
    if (!std::filesystem::exists(face)) continue;
    AtlasFont font;
    font.addCodepoints(0x20, 0x7E);
    font.load(face, test::kLayoutFontSize, 1024, *s_device);
    for (const char letter : {'l', 'm', 'i', 'W'}) {
      const std::string text(3, letter);
      const std::vector<GlyphQuad> quads = lay(layoutWith(&font), text);
      ASSERT_EQ(quads.size(), 3u);
      FontGlyph glyph;
      ASSERT_TRUE(font.getGlyphForCodepoint(static_cast<uint32_t>(letter), glyph));
      EXPECT_NEAR(left(quads[1]) - left(quads[0]), glyph.advance, 0.05f) << text;
      EXPECT_NEAR(left(quads[2]) - left(quads[1]), glyph.advance, 0.05f) << text;
    }
  }
}

TEST_F(TextLayoutTest, LineFeedsAreRemovedBeforeLayout) {
  const TextLayout layout = layoutWith(s_fullFont.get());
  const std::vector<GlyphQuad> joined = lay(layout, "ab");
  for (const char* text : {"a\nb", "\na\n\nb\n"}) {
    SCOPED_TRACE(text);
    // The two letters on one line, exactly where "ab" puts them.
    const std::vector<GlyphQuad> withLineFeeds = lay(layout, text);
    ASSERT_EQ(withLineFeeds.size(), 2u);
    for (size_t quad = 0; quad < 2; ++quad) {
      EXPECT_FLOAT_EQ(left(withLineFeeds[quad]), left(joined[quad]));
      EXPECT_FLOAT_EQ(top(withLineFeeds[quad]), top(joined[quad]));
    }
  }
  EXPECT_TRUE(lay(layout, "\n\n").empty());
}

// Each quad carries the characters it was shaped from, whatever their byte
// lengths: a letter with its marks, a ligature's letters, a space. Glyphs the
// atlas lacks and line feeds leave no quad and take no characters along.
TEST_F(TextLayoutTest, EachQuadCarriesTheCharactersOfItsCluster) {
  using Texts = std::vector<std::string>;
  struct Case {
    const char* label;
    const char* text;
    bool withoutQuestionMark;
    Texts expected;
  };
  const Case cases[] = {
      {"letters and a space", "a b", false, {"a", " ", "b"}},
      {"line feeds", "\na\nb", false, {"a", "b"}},
      {"a glyph the atlas lacks", "a?b c", true, {"a", "b", " ", "c"}},
      {"a mark the atlas lacks stays with its letter", "b\u0301t", false, {"b\u0301", "t"}},
      {"a letter of two bytes then a space", "\u05D0 b", false, {"\u05D0", " ", "b"}},
      {"Arabic words", "\u0628\u0627\u0628 \u0642\u0628\u0648", false,
       {"\u0628", "\u0627", "\u0628", " ", "\u0642", "\u0628", "\u0648"}},
      {"an Arabic letter with its vowel mark", "\u0627\u0628\u0642\u064E", false,
       {"\u0627", "\u0628", "\u0642\u064E", "\u0642\u064E"}},
      {"the lam-alef ligature", "\u0644\u0627 \u0628", false, {"\u0644\u0627", " ", "\u0628"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TextLayout layout = layoutWith(c.withoutQuestionMark ? s_fontWithoutQuestionMark.get() : s_fullFont.get());
    std::vector<GlyphQuad> quads;
    Texts texts;
    layoutGlyphs(layout, c.text, quads, texts);
    EXPECT_EQ(texts, c.expected);
    ASSERT_EQ(quads.size(), texts.size());
    // The quads are those of the plain layout.
    const std::vector<GlyphQuad> plain = lay(layout, c.text);
    ASSERT_EQ(plain.size(), quads.size());
    for (size_t quad = 0; quad < quads.size(); ++quad) EXPECT_FLOAT_EQ(left(quads[quad]), left(plain[quad])) << quad;
  }
}

TEST_F(TextLayoutTest, OneLetterTextIsOneLine) {
  TextLayout layout = layoutWith(s_fullFont.get());
  layout.verticalAlignment = kAlignMiddle;
  const std::vector<GlyphQuad> quads = lay(layout, "a");
  ASSERT_EQ(quads.size(), 1u);
  FontGlyph a;
  ASSERT_TRUE(s_fullFont->getGlyphForCodepoint('a', a));
  // One line of height 32 centred: the pen at -16.
  EXPECT_FLOAT_EQ(top(quads[0]), -test::kLayoutFontSize / 2 + a.offsetY);
  EXPECT_FLOAT_EQ(left(quads[0]), a.offsetX);
}

TEST_F(TextLayoutTest, OneLetterLastWordStaysOnItsLine) {
  TextLayout layout = layoutWith(s_fullFont.get());
  layout.verticalAlignment = kAlignMiddle;
  const std::vector<GlyphQuad> quads = lay(layout, "ab c");
  ASSERT_EQ(quads.size(), 4u);  // the space has an empty quad
  FontGlyph c;
  ASSERT_TRUE(s_fullFont->getGlyphForCodepoint('c', c));
  EXPECT_FLOAT_EQ(top(quads[3]), -test::kLayoutFontSize / 2 + c.offsetY);
  EXPECT_GT(left(quads[3]), left(quads[1]));
}

TEST_F(TextLayoutTest, MaximumWidthWrapsWords) {
  TextLayout layout = layoutWith(s_fullFont.get());
  layout.maximumWidth = 1.0f;
  const std::vector<GlyphQuad> quads = lay(layout, "ab cd");
  ASSERT_EQ(quads.size(), 5u);
  EXPECT_FLOAT_EQ(penY(quads[0], 'a'), 0.0f);
  EXPECT_FLOAT_EQ(penY(quads[1], 'b'), 0.0f);
  // The space that did not fit opens the second line and still advances the pen.
  EXPECT_FLOAT_EQ(penY(quads[2], ' '), test::kLayoutFontSize);
  EXPECT_FLOAT_EQ(penY(quads[3], 'c'), test::kLayoutFontSize);
  EXPECT_FLOAT_EQ(penY(quads[4], 'd'), test::kLayoutFontSize);
  EXPECT_GT(left(quads[3]), left(quads[0]));
}

TEST_F(TextLayoutTest, UnlistedCharacterLeavesAGap) {
  const std::vector<GlyphQuad> withMark = lay(layoutWith(s_fullFont.get()), "a?b");
  const std::vector<GlyphQuad> withoutMark =
      lay(layoutWith(s_fontWithoutQuestionMark.get()), "a?b");
  ASSERT_EQ(withMark.size(), 3u);
  ASSERT_EQ(withoutMark.size(), 2u);
  // The b sits where it would with the '?' drawn.
  EXPECT_FLOAT_EQ(left(withoutMark[1]), left(withMark[2]));
  const std::vector<GlyphQuad> noMark = lay(layoutWith(s_fullFont.get()), "ab");
  EXPECT_GT(left(withoutMark[1]), left(noMark[1]));
}

TEST_F(TextLayoutTest, ScaleAppliesOnceToPositionsSizesAndLineHeight) {
  TextLayout layout = layoutWith(s_fullFont.get());
  layout.originX = 5.0f;
  layout.maximumWidth = 1.0f;  // two lines: "a", then " b"
  const std::vector<GlyphQuad> plain = lay(layout, "a b");
  layout.scale = 2.0f;
  const std::vector<GlyphQuad> doubled = lay(layout, "a b");
  ASSERT_EQ(plain.size(), 3u);
  ASSERT_EQ(doubled.size(), 3u);
  EXPECT_FLOAT_EQ(penY(plain[2], 'b'), test::kLayoutFontSize);
  for (size_t quad = 0; quad < 3; ++quad) {
    for (int corner = 0; corner < 4; ++corner) {
      EXPECT_FLOAT_EQ(doubled[quad].vertices[corner].x, plain[quad].vertices[corner].x * 2);
      EXPECT_FLOAT_EQ(doubled[quad].vertices[corner].y, plain[quad].vertices[corner].y * 2);
    }
  }
}

TEST_F(TextLayoutTest, ArabicRunsRightToLeftWithDigitsLeftToRight) {
  // "marhaba 123": five Arabic letters, a space, three digits.
  const std::vector<GlyphQuad> quads =
      lay(layoutWith(s_fullFont.get()), "\u0645\u0631\u062D\u0628\u0627 123");
  ASSERT_EQ(quads.size(), 9u);
  // Letters in reading order go right to left.
  for (size_t letter = 0; letter + 1 < 5; ++letter) {
    EXPECT_GT(left(quads[letter]), left(quads[letter + 1])) << letter;
  }
  // The number reads left to right...
  EXPECT_LT(left(quads[6]), left(quads[7]));
  EXPECT_LT(left(quads[7]), left(quads[8]));
  // ...and, coming last, stands at the left end of the line.
  EXPECT_LT(left(quads[8]), left(quads[4]));
  // The pen went left from the origin: the line ends at 0.
  for (const GlyphQuad& quad : quads) {
    EXPECT_LE(left(quad), 0.0f);
  }
}

TEST_F(TextLayoutTest, RightToLeftEndAlignmentPutsTheLeftEndAtTheOrigin) {
  TextLayout layout = layoutWith(s_fullFont.get());
  const std::vector<GlyphQuad> start = lay(layout, "\u0645\u0631\u062D\u0628\u0627 123");
  layout.horizontalAlignment = kAlignEnd;
  const std::vector<GlyphQuad> end = lay(layout, "\u0645\u0631\u062D\u0628\u0627 123");
  ASSERT_EQ(end.size(), start.size());
  FontGlyph one;
  ASSERT_TRUE(s_fullFont->getGlyphForCodepoint('1', one));
  // The '1' is the leftmost glyph: its pen is at 0.
  EXPECT_NEAR(left(end[6]), one.offsetX, 1e-3f);
  EXPECT_GT(left(end[0]), 0.0f);
}

TEST_F(TextLayoutTest, HebrewWordInsideLatinTextIsReversed) {
  // "ab ALEF BET GIMEL cd": a left-to-right paragraph.
  const std::vector<GlyphQuad> quads =
      lay(layoutWith(s_fullFont.get()), "ab \u05D0\u05D1\u05D2 cd");
  ASSERT_EQ(quads.size(), 9u);
  EXPECT_LT(left(quads[1]), left(quads[5]));  // Latin first, on the left
  EXPECT_GT(left(quads[3]), left(quads[4]));  // alef right of bet
  EXPECT_GT(left(quads[4]), left(quads[5]));  // bet right of gimel
  EXPECT_GT(left(quads[7]), left(quads[3]));  // then the Latin again
  EXPECT_LT(left(quads[7]), left(quads[8]));
}

}  // namespace
}  // namespace bm
