// Labels and swipe captions on the OpenGL device: the sample film's cellar
// node shows its node-file label, and a swipe shows its localised caption,
// each glyph drawn as an instance of "swipe_char" inside the box its glyph
// entities give, in English, French and Arabic.
#include <algorithm>
#include <chrono>
#include <thread>

#include "film_opengl_fixture.h"
#include "framework/event_manager.h"
#include "framework/language_table.h"
#include "framework/localization_manager.h"
#include "story/node_desc.h"

namespace fv::testing {
namespace {

struct InkBox {
  float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
  bool empty() const { return minX > maxX; }
};

class LabelTextOpenGLTest : public FilmOpenGLTest, public ::testing::WithParamInterface<bm::LanguageId> {
 protected:
  void SetUp() override {
    FilmOpenGLTest::SetUp();
    if (!m_ready) return;
    bm::createEventManager();
    m_texts = bm::createLocalizationManager();
    m_texts->init();
    m_texts->load("data/subtitles/loc_strings");
    // The tables load on their own thread; 10 s bounds the wait.
    for (int wait = 0; wait < 1000 && !m_texts->isLoaded(); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(m_texts->isLoaded());
    m_texts->setTextLanguage(GetParam());
  }

  void TearDown() override {
    if (m_texts != nullptr) {
      m_texts->shutdown();
      bm::destroyLocalizationManager();
      bm::destroyEventManager();
    }
    FilmOpenGLTest::TearDown();
  }

  // The active instanced text entity whose text id or parent is given.
  uint64_t findText(uint32_t textId, uint64_t parent = 0) {
    for (uint64_t index = 0; index < world().highWater(); ++index) {
      const bool match = parent != 0 ? world().parents[index] == parent : world().textIds[index] == textId;
      if (match && (world().masks[index] & (kCmpText | kCmpInstanced)) == (kCmpText | kCmpInstanced) &&
          (world().states[index] & kEntityActive) != 0)
        return index;
    }
    return 0;
  }

  // Where the glyphs of a text entity stand on the picture: the unit quad of
  // each glyph entity through its world matrix.
  InkBox glyphBox(uint64_t text) {
    InkBox box;
    const CmpInstancedDrawCall& draw = world().instancedDrawCalls[text];
    for (uint64_t glyph = draw.firstInstanceEntity; glyph < uint64_t {draw.firstInstanceEntity} + draw.instanceCount; ++glyph) {
      const float* m = world().worldMatrices[glyph].m;
      for (const float cx : {-1.0f, 1.0f}) {
        for (const float cy : {-1.0f, 1.0f}) {
          const float x = m[0] * cx + m[1] * cy + m[3];
          const float y = m[4] * cx + m[5] * cy + m[7];
          box.minX = std::min(box.minX, x);
          box.maxX = std::max(box.maxX, x);
          box.minY = std::min(box.minY, y);
          box.maxY = std::max(box.maxY, y);
        }
      }
    }
    return box;
  }

  // Lit pixels (the warm tint of the glyphs over the black picture) inside
  // and outside a box grown by a margin.
  static std::pair<int, int> litInsideAndOutside(const std::vector<uint8_t>& pixels, const InkBox& box) {
    constexpr float kMargin = 2.0f;
    int inside = 0, outside = 0;
    for (int y = 0; y < kVideoHeight; ++y) {
      for (int x = 0; x < kVideoWidth; ++x) {
        if (pixels[(static_cast<size_t>(y) * kVideoWidth + x) * 4] < 96) continue;
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        const bool in = px >= box.minX - kMargin && px <= box.maxX + kMargin && py >= box.minY - kMargin &&
                        py <= box.maxY + kMargin;
        ++(in ? inside : outside);
      }
    }
    return {inside, outside};
  }

  // The picture of the next frame is lit only inside the text's glyph box
  // (cut to the picture's width), and there by more than a few pixels; the
  // box is returned.
  InkBox expectDrawnOnlyInsideItsGlyphBox(uint64_t text) {
    InkBox box = glyphBox(text);
    EXPECT_FALSE(box.empty());
    if (box.empty()) return box;
    box.minX = std::max(box.minX, 0.0f);
    box.maxX = std::min(box.maxX, float {kVideoWidth});
    const auto [inside, outside] = litInsideAndOutside(runFrames(1), box);
    EXPECT_GT(inside, 25);
    EXPECT_EQ(outside, 0);
    return box;
  }

  // Builds the sample film's swipe of the given text and returns its caption
  // (the text entity under the swipe's root), 0 when there is none.
  uint64_t buildSwipeCaption(const SwipeEntry& swipe, uint64_t* rootOut = nullptr) {
    m_texts->setUniqueName("node_hint_swipe");
    engine().buildSwipeEntities({swipe});
    runFrames(1);
    uint64_t root = 0;
    for (uint64_t index = 0; index < world().highWater(); ++index)
      if ((world().masks[index] & kCmpSwipeParent) != 0) root = index;
    if (rootOut != nullptr) *rootOut = root;
    return root != 0 ? findText(0, root) : 0;
  }

  bm::LocalizationManagerImplementation* m_texts = nullptr;
};

TEST_P(LabelTextOpenGLTest, CellarLabelIsDrawnInsideItsGlyphBox) {
  NodeDesc node;
  node.nodeName = "node_cellar";
  engine().enterNode(node);
  runFrames(1);
  const uint64_t label = findText(bm::hashId("label_node_cellar"));
  ASSERT_NE(label, 0u);
  EXPECT_EQ(world().texts[label]->text, m_texts->getText("label_node_cellar", GetParam()));
  EXPECT_EQ(world().drawIds[label], bm::hashId("swipe_char"));
  ASSERT_GT(world().instancedDrawCalls[label].instanceCount, 3u);

  // The node file places the label for a 1280 x 720 picture; this one is a
  // quarter as wide, so the label moves into view at half its size.
  world().positions[label] = {12.0f, 60.0f, 0.0f};
  world().scales[label] = {0.5f, 0.5f, 1.0f};
  runFrames(1);
  const InkBox box = expectDrawnOnlyInsideItsGlyphBox(label);
  ASSERT_FALSE(box.empty());

  // Hidden, it leaves the picture black.
  world().states[label] |= kEntityHidden;
  EXPECT_EQ(litInsideAndOutside(runFrames(1), box).first, 0);
}

// A language switch while the label shows: its glyphs are laid out again in
// the new text, still a glyph instance each, rather than whole-text geometry
// drawn once per instance (which covered the picture in large blocks).
TEST_P(LabelTextOpenGLTest, CellarLabelSwitchedToThisLanguageWhileShownIsDrawnInsideItsGlyphBox) {
  m_texts->setTextLanguage(kEnglish);
  NodeDesc node;
  node.nodeName = "node_cellar";
  engine().enterNode(node);
  runFrames(1);
  const uint64_t label = findText(bm::hashId("label_node_cellar"));
  ASSERT_NE(label, 0u);
  const bm::hlg::Renderable quad = world().renderables[label];
  world().positions[label] = {12.0f, 60.0f, 0.0f};
  world().scales[label] = {0.5f, 0.5f, 1.0f};

  m_texts->setTextLanguage(GetParam());
  runFrames(2);
  const std::string text = m_texts->getText("label_node_cellar", GetParam());
  EXPECT_EQ(world().texts[label]->text, text);
  EXPECT_EQ(world().drawIds[label], bm::hashId("swipe_char"));
  EXPECT_EQ(world().renderables[label].vertexBuffer, quad.vertexBuffer) << "still the shared glyph quad";
  const CmpInstancedDrawCall draw = world().instancedDrawCalls[label];
  ASSERT_GT(draw.instanceCount, 3u);
  for (uint64_t glyph = draw.firstInstanceEntity; glyph < uint64_t {draw.firstInstanceEntity} + draw.instanceCount; ++glyph)
    EXPECT_EQ(world().parents[glyph], label);

  expectDrawnOnlyInsideItsGlyphBox(label);
}

TEST_P(LabelTextOpenGLTest, SwipeCaptionIsDrawnInsideItsGlyphBox) {
  SwipeEntry swipe;
  swipe.text = "swipe";
  swipe.pos = {0.3f, 0.3f};
  swipe.dir = {0.0f, 1.0f};
  uint64_t root = 0;
  const uint64_t caption = buildSwipeCaption(swipe, &root);
  ASSERT_NE(caption, 0u);
  // The caption loses the spaces its glyphs met (each glyph stands at its
  // own place); a right-to-left text has fewer glyphs than bytes, so a
  // later space may stay.
  std::string expected = m_texts->getText("swipe_node_hint_swipe_0", GetParam());
  std::string shown = world().texts[caption]->text;
  std::erase(expected, ' ');
  std::erase(shown, ' ');
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(world().drawIds[caption], bm::hashId("swipe_char"));

  // The caption alone: without its indicator and the indicator's particles.
  world().states[root + 1] |= kEntityHidden;
  world().particleEmitters[root + 1].reset();
  // A quarter-size picture: the caption at half size, where it fits.
  world().scales[caption] = {0.25f, 0.25f, 1.0f};
  world().positions[caption] = {8.0f, 120.0f, 0.0f};
  runFrames(1);
  InkBox box = glyphBox(caption);
  ASSERT_FALSE(box.empty());
  const auto [inside, outside] = litInsideAndOutside(runFrames(1), box);
  EXPECT_GT(inside, 25);
  EXPECT_EQ(outside, 0);
}

// The sample film's swipe to the right: its caption ends at the indicator
// and stands to its left in every language, a right-to-left one too, rather
// than running on from the indicator towards the picture's edge.
TEST_P(LabelTextOpenGLTest, CaptionOfASwipeToTheRightEndsAtItsIndicator) {
  SwipeEntry swipe;
  swipe.text = "shutters";
  swipe.pos = {0.55f, 0.6f};
  swipe.dir = {1.0f, 0.0f};
  const uint64_t caption = buildSwipeCaption(swipe);
  ASSERT_NE(caption, 0u);
  const InkBox box = glyphBox(caption);
  ASSERT_FALSE(box.empty());
  // Wrapped lines end at the anchor; a space left at a line's end may
  // reach a little past it.
  const float anchor = world().positions[caption].x;
  const float width = box.maxX - box.minX;
  EXPECT_LT(box.maxX, anchor + 0.1f * width);
  EXPECT_LT(box.minX, anchor - 0.5f * width);
}

INSTANTIATE_TEST_SUITE_P(TextLanguages, LabelTextOpenGLTest, ::testing::Values(kEnglish, kFrench, kArabic),
                         [](const ::testing::TestParamInfo<bm::LanguageId>& info) {
                           return info.param == kEnglish ? std::string("English")
                                  : info.param == kFrench ? std::string("French")
                                                          : std::string("Arabic");
                         });

}  // namespace
}  // namespace fv::testing
