// The letters of a story choice as the film's distance-field choice font
// draws them on the OpenGL device, read back: each letter's ink ends on its
// outline whatever the blur the film's choice styles give a letter at rest,
// so an i keeps the dot apart from its stem and two words keep the space
// between them while their letters wobble toward each other.
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "film_opengl_fixture.h"
#include "story/engine_config.h"
#include "story/node_desc.h"

namespace fv::testing {
namespace {

constexpr uint32_t kSelectionStyle = 2;  // shows only a picked choice

// Where a letter's outline lies across the picture.
struct Span {
  float left = 0.0f;
  float right = 0.0f;
  float centre() const { return (left + right) / 2.0f; }
};

class ChoiceLettersTest : public FilmOpenGLTest {
 protected:
  void SetUp() override {
    FilmOpenGLTest::SetUp();
    if (!m_ready) return;
    const bm::Mat4& perspective = engine().perspectiveMatrix();
    registerViewMatrix("choice_perspective", constantBuffer(perspective.m, sizeof(perspective.m), false));
    ASSERT_TRUE(loadEngineConfigFile(m_config));
    openChoiceFont();
  }

  // The film's choice font file, opened as the font baker opens it, at the
  // size the render configuration gives it.
  void openChoiceFont() {
    std::ifstream configFile(std::string(FW_BIN_DIR) + "/data/hlg/frame_weave.json");
    const nlohmann::json config = nlohmann::json::parse(configFile, nullptr, false);
    ASSERT_FALSE(config.is_discarded());
    const nlohmann::json& font = config["fonts"]["choice_font"];
    std::ifstream fontFile(std::string(FW_BIN_DIR) + "/" + font["filepath"].get<std::string>(), std::ios::binary);
    m_fontBytes.assign(std::istreambuf_iterator<char>(fontFile), std::istreambuf_iterator<char>());
    ASSERT_NE(stbtt_InitFont(&m_fontInfo, m_fontBytes.data(), 0), 0);
    m_fontScale = stbtt_ScaleForPixelHeight(&m_fontInfo, font["size"].get<float>());
  }

  // The blur the film's first choice style gives a letter at rest, at most.
  float filmRestingBlur() const { return m_config.choices.charMaxBlurriness * m_config.choiceLayers.at(0).charBluriness; }
  float filmWobbleX() const { return m_config.choiceLayers.at(0).wobbliness.x; }

  // A node with one per-character story choice holding the text; its owner.
  uint64_t enterChoice(const std::string& text) {
    engine().hideChoices();
    NodeDesc node;
    node.nodeName = "node_letters";
    TextChoiceDesc choice;
    choice.text = text;
    choice.position = bm::Vec3 {0.5f, 0.6f, 0.0f};
    choice.choice.m_flags = kPerCharacter;
    node.textChoices.push_back(std::move(choice));
    engine().enterNode(node);
    runFrames(2);
    for (uint64_t index = 0; index < world().highWater(); ++index) {
      if ((world().masks[index] & kCmpChoice) != 0 && (world().states[index] & kEntityActive) != 0 &&
          world().choices[index])
        return index;
    }
    ADD_FAILURE() << "no choice owner";
    return 0;
  }

  // The letters of style 0, in text order.
  std::vector<uint64_t> letters() {
    std::vector<uint64_t> found;
    for (uint64_t index = 0; index < world().highWater(); ++index) {
      if ((world().masks[index] & kCmpChoiceChar) != 0 && world().layers[index] == 0 &&
          (world().states[index] & kEntityActive) != 0)
        found.push_back(index);
    }
    return found;
  }

  // One frame with the choice shown as the choice animation shows it at
  // rest, on style 0 alone (the other styles' letters are drawn with no
  // alpha): full alpha, the given blur, the distance-field edges it writes,
  // no reveal mask, each letter moved across by its shift. Letters and
  // owner are frozen so the animation keeps these terms.
  std::vector<uint8_t> drawAtRest(uint64_t owner, float blur, const std::vector<float>& shifts = {},
                                  bool everyStyle = false) {
    world().choices[owner]->m_fadeInOutAmount = 1.0f;
    world().states[owner] |= kEntityFrozen;
    for (uint64_t index = 0; index < world().highWater(); ++index) {
      const uint64_t mask = world().masks[index];
      if ((mask & kCmpChoiceChar) == 0) continue;
      world().states[index] |= kEntityFrozen;
      auto& values = world().drawCallData[index].values;
      // Every style but the selection's draws a letter at rest, each through
      // its own layer view; or the first style alone.
      const bool drawn = everyStyle ? world().layers[index] != kSelectionStyle : world().layers[index] == 0;
      values[24] = drawn ? 1.0f : 0.0f;
      values[25] = blur;
      values[26] = 0.61f;
      values[27] = 0.8f;
      values[28] = 0.0f;
      values[29] = 0.0f;
      values[30] = 1.0f;
      values[31] = -0.7f;
    }
    const std::vector<uint64_t> shown = letters();
    for (size_t j = 0; j < shown.size(); ++j)
      world().positions[shown[j]] = bm::Vec3 {j < shifts.size() ? shifts[j] : 0.0f, 0.0f, 0.0f};
    return runFrames(1);
  }

  // The letter's outline across the picture, from its glyph rectangle: the
  // atlas holds the outline's pixel box with an equal margin of field on
  // each side.
  Span outlineOf(uint64_t letter, char character) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointBox(&m_fontInfo, character, &x0, &y0, &x1, &y1);
    int boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;
    stbtt_GetCodepointBitmapBox(&m_fontInfo, character, m_fontScale, m_fontScale, &boxLeft, &boxTop, &boxRight,
                                &boxBottom);
    const auto& values = world().drawCallData[letter].values;
    const float margin = (values[18] - static_cast<float>(boxRight - boxLeft)) / 2.0f;
    const float pen = values[16] + margin - static_cast<float>(boxLeft);
    const float at = world().positions[world().parents[world().parents[letter]]].x + world().positions[letter].x;
    return Span {at + pen + static_cast<float>(x0) * m_fontScale, at + pen + static_cast<float>(x1) * m_fontScale};
  }

  static int red(const std::vector<uint8_t>& pixels, int x, int y) {
    return pixels[(static_cast<size_t>(y) * kVideoWidth + x) * 4];
  }

  // The brightest pixel of each column over every row.
  static std::vector<int> columnPeaks(const std::vector<uint8_t>& pixels) {
    std::vector<int> peaks(kVideoWidth, 0);
    for (int y = 0; y < kVideoHeight; ++y)
      for (int x = 0; x < kVideoWidth; ++x) peaks[x] = std::max(peaks[x], red(pixels, x, y));
    return peaks;
  }

  // Walking the columns from start by step, where the ink first reaches
  // level, between pixel centres; -1 when it never does.
  static float inkEdge(const std::vector<int>& peaks, int start, int step, float level) {
    for (int x = start + step; x >= 0 && x < kVideoWidth; x += step) {
      const float inside = static_cast<float>(peaks[x]);
      const float outside = static_cast<float>(peaks[x - step]);
      if (inside < level) continue;
      const float through = (level - outside) / (inside - outside);
      return static_cast<float>(x - step) + 0.5f + static_cast<float>(step) * through;
    }
    return -1.0f;
  }

  void expectDotApart(const std::vector<uint8_t>& pixels);

  EngineConfig m_config;
  std::vector<unsigned char> m_fontBytes;
  stbtt_fontinfo m_fontInfo {};
  float m_fontScale = 0.0f;
};

// Sharp (easier reading, or a letter the film leaves unblurred) and as
// blurred as the film's styles leave a letter at rest.
std::vector<float> restingBlurs(float filmBlur) { return {0.0f, filmBlur}; }

// Down an i drawn whole, the dot stands above the stem with rows left nearly
// dark between them.
void ChoiceLettersTest::expectDotApart(const std::vector<uint8_t>& pixels) {
  ASSERT_EQ(letters().size(), 1u);
  const Span stem = outlineOf(letters()[0], 'i');

  // Down the letter, the brightest pixel of each row across its outline.
  std::vector<int> rows(kVideoHeight, 0);
  int peak = 0;
  for (int y = 0; y < kVideoHeight; ++y) {
    for (int x = static_cast<int>(stem.left); x <= static_cast<int>(stem.right); ++x)
      rows[y] = std::max(rows[y], red(pixels, x, y));
    peak = std::max(peak, rows[y]);
  }
  ASSERT_GT(peak, 128);

  // Inked runs of rows (above half the peak): the dot, then the stem, and
  // between them rows left nearly dark.
  std::vector<std::pair<int, int>> runs;
  for (int y = 0; y < kVideoHeight; ++y) {
    if (2 * rows[y] <= peak) continue;
    if (!runs.empty() && runs.back().second == y - 1) {
      runs.back().second = y;
    } else {
      runs.emplace_back(y, y);
    }
  }
  ASSERT_EQ(runs.size(), 2u) << "the dot has run into the stem";
  int darkest = peak;
  for (int y = runs[0].second + 1; y < runs[1].first; ++y) darkest = std::min(darkest, rows[y]);
  EXPECT_LT(3 * darkest, peak);
  EXPECT_LT(runs[0].second - runs[0].first, runs[1].second - runs[1].first);  // the dot above, shorter
}

TEST_F(ChoiceLettersTest, DotOfAnIStandsApartFromItsStem) {
  for (float blur : restingBlurs(filmRestingBlur())) {
    SCOPED_TRACE("blur " + std::to_string(blur));
    const uint64_t owner = enterChoice("i");
    expectDotApart(drawAtRest(owner, blur));
  }
}

// The film shows a story choice through every choice layer but the
// selection's, each its own copy of the letters laid over the others; the
// copies must not thicken the letters together into the gap under an i's dot.
TEST_F(ChoiceLettersTest, DotOfAnIStandsApartWithEveryChoiceLayerOfTheFilmShown) {
  engine().engineConfig() = m_config;
  for (float blur : restingBlurs(filmRestingBlur())) {
    SCOPED_TRACE("blur " + std::to_string(blur));
    const uint64_t owner = enterChoice("i");
    expectDotApart(drawAtRest(owner, blur, {}, true));
  }
}

TEST_F(ChoiceLettersTest, WordsKeepTheSpaceBetweenThemWhileTheirLettersWobbleTogether) {
  const float wobble = filmWobbleX();
  for (float blur : restingBlurs(filmRestingBlur())) {
    SCOPED_TRACE("blur " + std::to_string(blur));
    const uint64_t owner = enterChoice("To the");
    // The letters either side of the space as far toward each other as the
    // film's wobble moves them.
    const std::vector<float> shifts {0.0f, wobble, 0.0f, -wobble};
    const std::vector<uint8_t> pixels = drawAtRest(owner, blur, shifts);
    const std::vector<uint64_t> shown = letters();
    ASSERT_EQ(shown.size(), 6u);  // the space is a letter without ink
    const Span before = outlineOf(shown[1], 'o');
    const Span after = outlineOf(shown[3], 't');
    ASSERT_GT(after.left - before.right, 4.0f);

    const std::vector<int> peaks = columnPeaks(pixels);
    const int peak = *std::max_element(peaks.begin(), peaks.end());
    ASSERT_GT(peak, 128);
    const int middle = static_cast<int>(std::lround((before.right + after.left) / 2.0f));
    EXPECT_LT(4 * peaks[middle], peak) << "no gap between the words";

    // Half the peak marks a letter's edge: there the ink meets its outline.
    const float level = static_cast<float>(peak) / 2.0f;
    const float inkRight = inkEdge(peaks, middle, -1, level);
    const float inkLeft = inkEdge(peaks, middle, 1, level);
    EXPECT_NEAR(inkRight, before.right, 0.5f);
    EXPECT_NEAR(inkLeft, after.left, 0.5f);
    EXPECT_GT(inkLeft - inkRight, after.left - before.right - 1.0f);
  }
}

}  // namespace
}  // namespace fv::testing
