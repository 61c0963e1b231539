#pragma once
// Two ready DejaVu Sans atlas fonts shared by the layout tests: one holds
// printable ASCII, Hebrew and Arabic (letters and presentation forms), the
// other the same without '?'.
#include <gtest/gtest.h>

#include <memory>

#include "font_test_fonts.h"
#include "gfx/font_atlas.h"
#include "gfx/text_layout.h"
#include "support/recording_context.h"
#include "support/require.h"

namespace bm::test {

inline constexpr float kLayoutFontSize = 32.0f;

class TextLayoutFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!haveDejaVuSans()) {
      return;
    }
    s_device = std::make_unique<gfx::RecordingContext>();
    s_fullFont = makeTestFont(true);
    s_fontWithoutQuestionMark = makeTestFont(false);
  }

  static void TearDownTestSuite() {
    s_fullFont.reset();
    s_fontWithoutQuestionMark.reset();
    s_device.reset();
  }

  void SetUp() override {
    if (!haveDejaVuSans()) {
      SKIP_UNLESS_REQUIRED() << "fonts-dejavu-core is not installed";
    }
  }

  static std::unique_ptr<AtlasFont> makeTestFont(bool withQuestionMark) {
    auto font = std::make_unique<AtlasFont>();
    if (withQuestionMark) {
      font->addCodepoints(0x20, 0x7E);
    } else {
      font->addCodepoints(0x20, '?' - 1);
      font->addCodepoints('?' + 1, 0x7E);
    }
    font->addCodepoints(0x05D0, 0x05EA);  // Hebrew letters
    font->addCodepoints(0x0600, 0x06FF);  // Arabic
    font->addCodepoints(0xFE70, 0xFEFF);  // Arabic presentation forms-B (joining forms)
    font->load(kDejaVuSans, kLayoutFontSize, 1024, *s_device);
    return font;
  }

  static TextLayout layoutWith(Font* font) {
    TextLayout layout;
    layout.font = font;
    return layout;
  }

  static std::vector<GlyphQuad> lay(const TextLayout& layout, std::string_view text) {
    std::vector<GlyphQuad> quads;
    layoutGlyphs(layout, text, quads);
    return quads;
  }

  static float left(const GlyphQuad& quad) { return quad.vertices[0].x; }
  static float top(const GlyphQuad& quad) { return quad.vertices[0].y; }
  // The pen's y of a glyph of the full font, taken back from its quad.
  static float penY(const GlyphQuad& quad, uint32_t codepoint) {
    FontGlyph glyph;
    s_fullFont->getGlyphForCodepoint(codepoint, glyph);
    return top(quad) - glyph.offsetY;
  }

  static inline std::unique_ptr<gfx::RecordingContext> s_device;
  static inline std::unique_ptr<AtlasFont> s_fullFont;
  static inline std::unique_ptr<AtlasFont> s_fontWithoutQuestionMark;
};

}  // namespace bm::test
