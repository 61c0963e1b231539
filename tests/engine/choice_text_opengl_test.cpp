// The sample film's cellar node on the OpenGL device, its text language
// switched between frames: the plain and per-character choices and the
// node file's label take English, French and Arabic texts, the choices'
// geometry comes from each language's font, and Arabic glyphs run right to
// left.
#include <chrono>
#include <thread>

#include "film_opengl_fixture.h"
#include "framework/event_manager.h"
#include "framework/language_table.h"
#include "framework/localization_manager.h"
#include "story/node_desc.h"

namespace fv::testing {
namespace {

constexpr bm::LanguageId kEnglish = 1;
constexpr bm::LanguageId kFrench = 13;
constexpr bm::LanguageId kArabic = 5;
constexpr uint64_t kPerCharacter = 0x1;  // the choice's per-character flag
constexpr float kFrameTime = 1.0f / 30.0f;

class ChoiceTextOpenGLTest : public FilmOpenGLTest {
 protected:
  void SetUp() override {
    FilmOpenGLTest::SetUp();
    if (!m_ready) return;
    // The choice layers draw through the engine's perspective.
    const bm::Mat4& perspective = engine().perspectiveMatrix();
    registerViewMatrix("choice_perspective", constantBuffer(perspective.m, sizeof(perspective.m), false));
    bm::createEventManager();
    m_texts = bm::createLocalizationManager();
    m_texts->init();  // the languages a player may pick
    m_texts->load("data/subtitles/loc_strings");
    // The tables load on their own thread; 10 s bounds the wait.
    for (int wait = 0; wait < 1000 && !m_texts->isLoaded(); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(m_texts->isLoaded());
  }

  void TearDown() override {
    if (m_texts != nullptr) {
      m_texts->shutdown();
      bm::destroyLocalizationManager();
      bm::destroyEventManager();
    }
    FilmOpenGLTest::TearDown();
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

  std::vector<uint8_t> runFrames(int count) {
    for (int frame = 0; frame < count; ++frame) engine().update(kFrameTime);
    engine().buildViewList(world());
    graph().render(engine(), false, kVideoWidth, kVideoHeight);
    device().beginPass(bm::gfx::findRenderTargetSet(bm::hashId("backbuffer")));
    graph().renderToBackbuffer(kVideoWidth, kVideoHeight, kVideoWidth, kVideoHeight, true);
    device().endPass();
    return readBackBuffer();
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

  bm::LocalizationManagerImplementation* m_texts = nullptr;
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

}  // namespace
}  // namespace fv::testing
