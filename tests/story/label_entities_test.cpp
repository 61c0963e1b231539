/*
 * Checks how label descriptions become world entities: one entity for the text, then one for each
 * glyph, with the label's instanced draw call naming the first glyph entity and their count. The
 * expected places come from laying out the same text again with the same font and width and
 * comparing quad by quad. Entity ids are predicted from the world's high water mark, so nothing
 * else may create entities between reading the mark and building the label. The later tests cover
 * the loading icon, an existing entity that is found by its mask bit and turned into an animated
 * overlay.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "choice_test_support.h"
#include "gfx/text_layout.h"

namespace fv::test {
namespace {

// The text id is the hash of the key, so a test that wants glyphs has to set a text under the same
// key before it builds the label.
LabelDesc label(const char* key, uint32_t flags, float scale = 1.0f) {
  LabelDesc desc;
  desc.textId = bm::hashId(key);
  desc.variable = "";
  desc.position = bm::Vec3 {100.0f, 200.0f, 0.0f};
  desc.scale = bm::Vec3 {scale, scale, 1.0f};
  desc.flags = flags;
  return desc;
}

TEST_F(ChoiceBuildTest, LabelGlyphsOfLetterSpaceLetter) {
  m_texts->setText("label_ab", "a b");
  m_engine->buildLabelEntities({label("label_ab", 0x1)});
  // The first entity made in a new world gets id 1, so the three glyphs follow at 2, 3 and 4.
  const uint64_t entity = 1;
  EXPECT_EQ(world().masks[entity], kCmpText | kCmpTransform | kCmpInstanced | kCmpOverlayHistory);
  EXPECT_EQ(world().drawIds[entity], bm::hashId("swipe_char"));
  EXPECT_TRUE(m_engine->hasFlags(kEnginePromptShown));

  // The layout of the same text with the same font, to compare against.
  bm::TextLayout layout;
  // The font slot and the width limit (0.9 * 1280 = 1152) have to match what the engine lays
  // labels out with; otherwise the two sets of quads differ even though the entities are right.
  layout.font = m_fonts[1].payload();
  layout.maximumWidth = 0.9f * 1280.0f;
  std::vector<bm::GlyphQuad> quads;
  bm::layoutGlyphs(layout, "a b", quads);
  ASSERT_EQ(world().instancedDrawCalls[entity].instanceCount, quads.size());
  // An ASSERT, since the rows below read quads 0 to 2 and a shorter vector would be read past its
  // end.
  ASSERT_EQ(quads.size(), 3u) << "the layout gives the space a quad of its own";
  EXPECT_EQ(world().instancedDrawCalls[entity].firstInstanceEntity, 2u);

  struct Row {
    uint64_t glyph;
    const char* text;
    size_t rectFrom;  // the quad whose rectangle it takes
    size_t uvFrom;
  };
  // The space, glyph 3, takes its rectangle from quad 0, the "a" before it, but its texture
  // coordinates from its own quad 1.
  const Row rows[] = {{2, "a", 0, 0}, {3, " ", 0, 1}, {4, "b", 2, 2}};
  for (const Row& row : rows) {
    bm::TextPoint first, opposite, uvFirst, uvOpposite;
    quads[row.rectFrom].getRect(first, opposite);
    quads[row.uvFrom].getUvRect(uvFirst, uvOpposite);
    const float width = opposite.x - first.x;
    const float height = opposite.y - first.y;
    const auto& values = world().drawCallData[row.glyph].values;
    EXPECT_EQ(world().masks[row.glyph], kCmpTransform);
    EXPECT_EQ(world().parents[row.glyph], entity);
    EXPECT_EQ(world().texts[row.glyph]->text, row.text);
    // The opposite corner less half the size is the centre of the quad, and the scale is a half
    // extent. Corners at x 10 and 30 give a width of 20, a position of 30 - 10 = 20 and a scale of
    // 10.
    EXPECT_FLOAT_EQ(world().positions[row.glyph].x, opposite.x - 0.5f * width) << row.glyph;
    EXPECT_FLOAT_EQ(world().positions[row.glyph].y, opposite.y - 0.5f * height) << row.glyph;
    EXPECT_FLOAT_EQ(world().scales[row.glyph].x, 0.5f * width);
    EXPECT_FLOAT_EQ(values[16], first.x);
    EXPECT_FLOAT_EQ(values[19], height / width);
    EXPECT_FLOAT_EQ(values[20], uvFirst.x) << row.glyph;
    EXPECT_FLOAT_EQ(values[22], uvOpposite.x - uvFirst.x) << row.glyph;
    EXPECT_FLOAT_EQ(values[25], 0.6f);
  }
}

// A label's letters stand as far apart as the font advances them (each
// glyph's own advance and the font's kerning), so a narrow "l" or "i" keeps as
// close to its neighbours as in any other text; a space stands on the letter
// before it. The label's own scale shrinks the whole line, not the spacing.
TEST_F(ChoiceBuildTest, LabelLettersStandAsFarApartAsTheFontAdvancesThem) {
  struct Case {
    const char* text;
    float scale;
  };
  const Case cases[] = {
      {"Pull", 1.0f},
      {"Illicit lilt", 1.0f},
      {"The cellar door is open", 0.64f},
      {"WAVE lit", 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" at scale " + std::to_string(c.scale));
    // The world is not emptied between the cases, so the label's id is not 1 each time; the high
    // water mark is the id the next entity gets.
    const uint64_t firstFree = world().highWater();
    m_texts->setText("label_case", c.text);
    m_engine->buildLabelEntities({label("label_case", 0x1, c.scale)});
    const uint64_t entity = firstFree;
    // The scale belongs to the label entity. The glyph positions below are compared with the
    // unscaled layout, so they must come out the same at 0.64 or 2.0 as at 1.0.
    EXPECT_FLOAT_EQ(world().scales[entity].x, c.scale);

    bm::TextLayout layout;
    layout.font = m_fonts[1].payload();
    layout.maximumWidth = 0.9f * 1280.0f;
    std::vector<bm::GlyphQuad> quads;
    bm::layoutGlyphs(layout, c.text, quads);
    const CmpInstancedDrawCall call = world().instancedDrawCalls[entity];
    ASSERT_EQ(call.instanceCount, quads.size());
    // These texts have one byte and one quad for each character, which is what lets c.text[j] name
    // the character of quad j further down.
    ASSERT_EQ(quads.size(), std::string(c.text).size());
    std::vector<float> centres;
    for (const bm::GlyphQuad& quad : quads) {
      bm::TextPoint first, opposite;
      quad.getRect(first, opposite);
      centres.push_back(0.5f * (first.x + opposite.x));
    }
    for (size_t j = 0; j < quads.size(); ++j) {
      // In "The cellar door is open" glyph 3 is a space and is expected at the centre of quad 2,
      // the "e". A text that began with a space would make j - 1 wrap around, so the cases must
      // start with a letter.
      const size_t standsOn = c.text[j] == ' ' ? j - 1 : j;
      EXPECT_NEAR(world().positions[call.firstInstanceEntity + j].x, centres[standsOn], 0.01f) << "glyph " << j;
    }
  }
}

// Labels in French and Arabic, whose letters take more than one byte.
class LabelLettersTest : public ChoiceBuildTest {
 protected:
  std::vector<bm::CodepointRange> fontCodepoints() const override { return kLatinAndArabicCodepoints; }
};

// Each glyph entity records the characters its glyph draws and stands where
// the layout set that glyph; a space stands on the glyph before it. Letters
// of two bytes shift neither the letters after them nor the spaces.
TEST_F(LabelLettersTest, EachGlyphRecordsItsOwnCharactersAndStandsOnItsOwnPlace) {
  // Each escape is one code point of two UTF-8 bytes, and U+064E in the last text is a combining
  // vowel mark. The number of quads can therefore differ from the number of bytes, and only the
  // layout can say what quad j draws.
  for (const char* text : {"Descendre \u00E0 la cave", "\u0628\u0627\u0628 \u0627\u0644\u0642\u0628\u0648 \u0645\u0641\u062A\u0648\u062D",
                           "\u0627\u0628\u0642\u064E \u0641\u064A"}) {
    SCOPED_TRACE(text);
    const uint64_t entity = world().highWater();
    m_texts->setText("label_case", text);
    m_engine->buildLabelEntities({label("label_case", 0x1)});

    bm::TextLayout layout;
    layout.font = m_fonts[1].payload();
    layout.maximumWidth = 0.9f * 1280.0f;
    std::vector<bm::GlyphQuad> quads;
    std::vector<std::string> characters;
    // This form of the call also fills in the characters of each quad, at the same index as the
    // quad itself.
    bm::layoutGlyphs(layout, text, quads, characters);
    const CmpInstancedDrawCall call = world().instancedDrawCalls[entity];
    ASSERT_EQ(call.instanceCount, quads.size());
    for (size_t j = 0; j < quads.size(); ++j) {
      const uint64_t glyph = call.firstInstanceEntity + j;
      // In the French text the space after the accented letter is quad 11 and stands on quad 10,
      // although it is byte 12 counted from 0: nine letters, a space and two bytes come before it.
      const size_t standsOn = characters[j] == " " ? j - 1 : j;
      bm::TextPoint first, opposite;
      quads[standsOn].getRect(first, opposite);
      EXPECT_EQ(world().texts[glyph]->text, characters[j]) << "glyph " << j;
      EXPECT_NEAR(world().positions[glyph].x, 0.5f * (first.x + opposite.x), 0.01f) << "glyph " << j;
      EXPECT_NEAR(world().scales[glyph].x, 0.5f * (opposite.x - first.x), 0.01f) << "glyph " << j;
    }
  }
}

TEST_F(ChoiceBuildTest, LabelsOnMenuNodesAndWithoutTextAndNone) {
  // With no descriptions no entity is made: the mark stays at 1 and the prompt flag stays unset.
  m_engine->buildLabelEntities({});
  EXPECT_EQ(world().highWater(), 1u);
  EXPECT_FALSE(m_engine->hasFlags(kEnginePromptShown));

  // A label whose text is not found still gets its own entity, but no glyph entities. Its draw
  // call then holds a count of 0 and 0xFFFFFFFF as first instance, which is no usable id.
  m_engine->buildLabelEntities({label("no_such_text", 0)});
  EXPECT_EQ(world().highWater(), 2u);
  EXPECT_EQ(world().masks[1] & kCmpOverlayHistory, 0u);
  EXPECT_EQ(world().instancedDrawCalls[1].firstInstanceEntity, 0xFFFFFFFFu);
  EXPECT_EQ(world().instancedDrawCalls[1].instanceCount, 0u);
}

TEST_F(ChoiceBuildTest, LoadingIconIsMinusOneWithoutBit43) {
  const uint64_t plain = world().createEntity();
  world().masks[plain] = kCmpTransform | kCmpRenderMain;
  EXPECT_EQ(m_engine->setupLoadingIcon(), -1);
  EXPECT_EQ(world().masks[plain], kCmpTransform | kCmpRenderMain);
}

TEST_F(ChoiceBuildTest, LoadingIconBecomesAnAnimatedOverlay) {
  const uint64_t icon = world().createEntity();
  // The quad, main render and area bits are set here to show that they are taken away, while the
  // icon and transform bits stay and the overlay and animation bits are added.
  world().masks[icon] = kCmpLoadingIcon | kCmpTexturedQuad | kCmpRenderMain | kCmpAreaRegion | kCmpTransform;
  EXPECT_EQ(m_engine->setupLoadingIcon(), static_cast<int64_t>(icon));
  EXPECT_EQ(world().masks[icon], kCmpLoadingIcon | kCmpTransform | kCmpGuiOverlay | kCmpAnimatedTexture);
  EXPECT_EQ(world().drawIds[icon], bm::hashId("animated_texture"));
  EXPECT_FLOAT_EQ(world().animatedTextures[icon].secondsPerFrame, 1.0f / 24.0f);
  EXPECT_NE(world().drawBuffers[icon], nullptr);
}

}  // namespace
}  // namespace fv::test

namespace fv::test {
namespace {

TEST_F(ChoiceBuildTest, SampleFilmLoadingIconAnimatesThroughItsEightFrames) {
  // The data folder has to be set before setupLoadingIcon runs, because the icon's texture and its
  // frame count are loaded from there.
  bm::setDataFolder(FW_BIN_DIR);
  const uint64_t icon = world().createEntity();
  world().masks[icon] = kCmpLoadingIcon;
  ASSERT_EQ(m_engine->setupLoadingIcon(), static_cast<int64_t>(icon));
  EXPECT_NE(world().textures[icon].payload(), nullptr);
  EXPECT_EQ(world().animatedTextures[icon].frameCount, 8u);
}

}  // namespace
}  // namespace fv::test
