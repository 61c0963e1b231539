// The sample film's cellar node on the OpenGL device, its text language
// switched between frames: the plain and per-character choices and the
// node file's label take English, French and Arabic texts, the choices'
// geometry comes from each language's font, and Arabic glyphs run right to
// left.
#include <algorithm>

#include "film_texts_opengl_fixture.h"
#include "framework/language_table.h"
#include "story/node_desc.h"

namespace fv::testing {
namespace {

class ChoiceTextOpenGLTest : public FilmTextsOpenGLTest {
 protected:
  void SetUp() override {
    FilmTextsOpenGLTest::SetUp();
    if (!m_ready) return;
    // The choice layers draw through the engine's perspective.
    const bm::Mat4& perspective = engine().perspectiveMatrix();
    registerViewMatrix("choice_perspective", constantBuffer(perspective.m, sizeof(perspective.m), false));
  }

  // The cellar node as the script enters it: its label comes from the node
  // file, its two choices from the script.
  void enterCellarNode() {
    NodeDesc node;
    node.nodeName = "node_cellar";
    for (int32_t index = 0; index < 2; ++index) {
      TextChoiceDesc choice;
      choice.choiceIndex = index;
      choice.textId = bm::hashId("choice_node_cellar_" + std::to_string(index));
      choice.position = bm::Vec3 {0.5f, index == 0 ? 0.3f : 0.7f, 0.0f};
      choice.choice.m_flags = index == 0 ? 0 : kPerCharacter;
      node.textChoices.push_back(std::move(choice));
    }
    engine().enterNode(node);
  }

  // The active choice owners in block order (plain choices first).
  std::vector<uint64_t> choiceOwners() {
    std::vector<uint64_t> owners;
    for (uint64_t index = 0; index < world().highWater(); ++index) {
      if ((world().masks[index] & kCmpChoice) != 0 && (world().states[index] & kEntityActive) != 0 &&
          world().choices[index]) {
        owners.push_back(index);
      }
    }
    return owners;
  }

  // The entities of style 0 under an owner: its choice string, then the
  // string's glyph entities.
  std::vector<uint64_t> styleZeroChildren(uint64_t parent, uint64_t mask) {
    std::vector<uint64_t> children;
    for (uint64_t index = 0; index < world().highWater(); ++index) {
      if (index != parent && world().parents[index] == parent && world().layers[index] == 0 &&
          (world().masks[index] & mask) == mask && (world().states[index] & kEntityActive) != 0) {
        children.push_back(index);
      }
    }
    return children;
  }

  static float centreX(const CmpAABB& box) { return (box.min.x + box.max.x) / 2.0f; }

  // Shows the kept choice as the choice animation would once it has faded
  // in, on style 0 only (the other styles are not drawn, so the read-back
  // sees one sharp copy). Owners and glyphs are frozen, which the animation
  // leaves alone: an owner's fade amount (1 kept, 0 otherwise) is what the
  // animation turns into its string's tint, and a glyph keeps the terms
  // written here: alpha 1 kept or 0, no blur, the distance-field edges 0.61
  // and 0.8, the reveal mask at its resting place.
  void showAsTheAnimationWould(uint64_t keptOwner, int64_t keptGlyph = -1) {
    for (uint64_t index = 0; index < world().highWater(); ++index) {
      const uint64_t mask = world().masks[index];
      if ((mask & (kCmpChoice | kCmpChoiceString | kCmpChoiceChar)) == 0) continue;
      const bool styleZero = world().layers[index] == 0;
      if ((mask & (kCmpChoiceString | kCmpChoiceChar)) != 0 && !styleZero) world().states[index] |= kEntityNotDrawn;
      if ((mask & kCmpChoiceString) != 0) continue;  // tinted from its owner's fade amount
      world().states[index] |= kEntityFrozen;
      if ((mask & kCmpChoice) != 0 && world().choices[index]) {
        world().choices[index]->m_fadeInOutAmount = index == keptOwner ? 1.0f : 0.0f;
      } else if ((mask & kCmpChoiceChar) != 0) {
        const uint64_t owner = world().parents[world().parents[index]];
        bool kept = styleZero && owner == keptOwner;
        if (keptGlyph >= 0) kept = kept && static_cast<int64_t>(glyphOrdinal(index)) == keptGlyph;
        auto& values = world().drawCallData[index].values;
        values[24] = kept ? 1.0f : 0.0f;
        values[25] = 0.0f;
        values[26] = 0.61f;
        values[27] = 0.8f;
        values[28] = 0.0f;
        values[29] = 0.0f;
        values[30] = 1.0f;
        values[31] = -0.7f;
      }
    }
  }

  // Where the choice's style-0 text lies on the picture: the layout's glyph
  // rectangles (the whole text's bounds, or each glyph's rectangle) scaled
  // as the choice animation scales them (a choice near the pointer grows
  // toward its hovered scale) and moved to the owner's place. The
  // perspective keeps the plane of the choices at one pixel a unit.
  CmpAABB textBox(uint64_t owner) {
    CmpAABB box {{1e9f, 1e9f}, {-1e9f, -1e9f}};
    const auto add = [&box](float x0, float y0, float x1, float y1) {
      box.min = {std::min(box.min.x, x0), std::min(box.min.y, y0)};
      box.max = {std::max(box.max.x, x1), std::max(box.max.y, y1)};
    };
    for (uint64_t index = 0; index < world().highWater(); ++index) {
      if (world().layers[index] != 0 || (world().states[index] & kEntityActive) == 0) continue;
      const uint64_t mask = world().masks[index];
      if ((mask & kCmpChoiceString) != 0 && world().parents[index] == owner) {
        const CmpAABB& local = world().localBounds[index];
        const bm::Vec3 scale = world().scales[index];
        add(local.min.x * scale.x, local.min.y * scale.y, local.max.x * scale.x, local.max.y * scale.y);
      } else if ((mask & kCmpChoiceChar) != 0 && world().parents[world().parents[index]] == owner) {
        const auto& v = world().drawCallData[index].values;
        const bm::Vec3 scale = world().scales[world().parents[index]];
        add(v[16] * scale.x, v[17] * scale.y, (v[16] + v[18]) * scale.x, (v[17] + v[18] * v[19]) * scale.y);
      }
    }
    const bm::Vec3 at = world().positions[owner];
    return CmpAABB {{box.min.x + at.x, box.min.y + at.y}, {box.max.x + at.x, box.max.y + at.y}};
  }

  // The place of a glyph entity among the glyph entities of its string.
  uint64_t glyphOrdinal(uint64_t glyph) {
    uint64_t ordinal = 0;
    for (uint64_t index = 0; index < glyph; ++index) {
      if ((world().masks[index] & kCmpChoiceChar) != 0 && world().parents[index] == world().parents[glyph]) ++ordinal;
    }
    return ordinal;
  }

  struct LitPixels {
    int count = 0;
    float sumX = 0.0f;
    int minX = kVideoWidth, minY = kVideoHeight, maxX = -1, maxY = -1;
    float centroidX() const { return count > 0 ? sumX / static_cast<float>(count) : -1.0f; }
  };

  // The pixels the choice text lit: brighter than the black picture under
  // it, and white. The node file's label is drawn too, in its reddish tint
  // (red above green by 0.4 of its brightness), and is not counted.
  static LitPixels litPixels(const std::vector<uint8_t>& pixels) {
    LitPixels lit;
    for (int y = 0; y < kVideoHeight; ++y) {
      for (int x = 0; x < kVideoWidth; ++x) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * kVideoWidth + x) * 4];
        if (p[0] + p[1] + p[2] < 3 * 96) continue;
        if (p[0] - p[1] > 40) continue;
        ++lit.count;
        lit.sumX += static_cast<float>(x);
        lit.minX = std::min(lit.minX, x);
        lit.maxX = std::max(lit.maxX, x);
        lit.minY = std::min(lit.minY, y);
        lit.maxY = std::max(lit.maxY, y);
      }
    }
    return lit;
  }

};

TEST_F(ChoiceTextOpenGLTest, CellarChoicesTakeEachLanguagesTextFontAndDirection) {
  enterCellarNode();
  runFrames(90);
  for (bm::LanguageId language : {kEnglish, kFrench, kArabic}) {
    SCOPED_TRACE(language);
    m_texts->setTextLanguage(language);
    // A shown choice keeps its text: the node's choices are made again.
    engine().hideChoices();
    enterCellarNode();
    runFrames(10);
    const std::vector<uint64_t> owners = choiceOwners();
    ASSERT_EQ(owners.size(), 2u);
    for (int32_t choice = 0; choice < 2; ++choice) {
      const uint64_t owner = owners[static_cast<size_t>(choice)];
      const std::string key = "choice_node_cellar_" + std::to_string(choice);
      EXPECT_EQ(world().texts[owner]->text, m_texts->getText(key, language));
      const CmpAABB& screen = world().screenBounds[owner];
      EXPECT_LT(screen.min.x, screen.max.x) << key;
      EXPECT_LT(screen.min.y, screen.max.y) << key;
    }

    // The node file's label follows the language too.
    int labels = 0;
    for (uint64_t index = 0; index < world().highWater(); ++index) {
      if (world().textIds[index] != bm::hashId("label_node_cellar") || !world().texts[index]) continue;
      EXPECT_EQ(world().texts[index]->text, m_texts->getText("label_node_cellar", language));
      ++labels;
    }
    EXPECT_GE(labels, 1);

    // The plain choice: one string per style holding the text's geometry.
    const std::vector<uint64_t> strings = styleZeroChildren(owners[0], kCmpChoiceString);
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_GT(world().renderables[strings[0]].indexCount, 0u);
    EXPECT_LT(world().localBounds[strings[0]].min.x, world().localBounds[strings[0]].max.x);

    // The per-character choice: glyph entities run left to right, except in
    // Arabic, whose first glyph stands right of its last.
    const std::vector<uint64_t> perCharacter = styleZeroChildren(owners[1], 0);
    ASSERT_EQ(perCharacter.size(), 1u);
    const std::vector<uint64_t> glyphs = styleZeroChildren(perCharacter[0], kCmpChoiceChar);
    ASSERT_GE(glyphs.size(), 2u);
    const float first = centreX(world().localBounds[glyphs.front()]);
    const float last = centreX(world().localBounds[glyphs.back()]);
    if (language == kArabic) {
      EXPECT_GT(first, last);
    } else {
      EXPECT_LT(first, last);
    }
  }
}

// One read-back test per text language: each choice's text is drawn inside
// its own box and nowhere else, and the per-character choice's first glyph
// stands at the start of its line: left of the choice's centre, or right of
// it in Arabic.
class ChoicePixelsTest : public ChoiceTextOpenGLTest, public ::testing::WithParamInterface<bm::LanguageId> {};

TEST_P(ChoicePixelsTest, ChoiceTextIsDrawnInsideEachChoicesBox) {
  const bm::LanguageId language = GetParam();
  m_texts->setTextLanguage(language);
  enterCellarNode();
  runFrames(10);
  const std::vector<uint64_t> owners = choiceOwners();
  ASSERT_EQ(owners.size(), 2u);

  // The per-character choice has one glyph entity per shaped glyph of its
  // text, in every language (the choice font holds the Arabic joining forms).
  const size_t expectedGlyphs = language == kFrench ? 14u : 13u;  // "Rester en haut"; "Stay upstairs", Arabic
  const std::vector<uint64_t> strings = styleZeroChildren(owners[1], 0);
  ASSERT_EQ(strings.size(), 1u);
  EXPECT_EQ(styleZeroChildren(strings[0], kCmpChoiceChar).size(), expectedGlyphs);

  constexpr int kMargin = 3;  // the edge of a glyph's last lit pixel
  for (uint64_t owner : owners) {
    SCOPED_TRACE(world().texts[owner]->text);
    showAsTheAnimationWould(owner);
    const LitPixels lit = litPixels(runFrames(1));
    const CmpAABB box = textBox(owner);
    EXPECT_GT(lit.count, 50);
    EXPECT_GE(lit.minX, static_cast<int>(box.min.x) - kMargin);
    EXPECT_LE(lit.maxX, static_cast<int>(box.max.x) + kMargin);
    EXPECT_GE(lit.minY, static_cast<int>(box.min.y) - kMargin);
    EXPECT_LE(lit.maxY, static_cast<int>(box.max.y) + kMargin);
    // The text fills its box: lit pixels reach across most of it.
    const float shownWidth = std::min(box.max.x, float {kVideoWidth}) - std::max(box.min.x, 0.0f);
    EXPECT_GT(static_cast<float>(lit.maxX - lit.minX), 0.6f * shownWidth);
  }

  // Nothing lit once no choice is shown.
  showAsTheAnimationWould(0);
  EXPECT_EQ(litPixels(runFrames(1)).count, 0);

  // The first glyph alone: its pixels sit on the reading side's start.
  showAsTheAnimationWould(owners[1], 0);
  const LitPixels first = litPixels(runFrames(1));
  ASSERT_GT(first.count, 5);
  const float centre = world().positions[owners[1]].x;
  if (language == kArabic) {
    EXPECT_GT(first.centroidX(), centre);
  } else {
    EXPECT_LT(first.centroidX(), centre);
  }
}

INSTANTIATE_TEST_SUITE_P(TextLanguages, ChoicePixelsTest, ::testing::Values(kEnglish, kFrench, kArabic),
                         [](const ::testing::TestParamInfo<bm::LanguageId>& info) {
                           return info.param == kEnglish ? std::string("English")
                                  : info.param == kFrench ? std::string("French")
                                                          : std::string("Arabic");
                         });

}  // namespace
}  // namespace fv::testing
