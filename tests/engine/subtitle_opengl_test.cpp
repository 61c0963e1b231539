// The sample film's first clip with subtitles on, on the OpenGL device: the
// line due half a second in is drawn near the bottom of the picture, in each
// of the film's three languages.
#include <chrono>
#include <thread>

#include "film_opengl_fixture.h"
#include "framework/event_manager.h"
#include "framework/localization_manager.h"

namespace fv::testing {
namespace {

constexpr float kSubtitleFrame = 1.0f / 30.0f;

class SubtitleOpenGLTest : public FilmOpenGLTest {
 protected:
  class Engine : public FrameWeave {
   public:
    using FrameWeave::updateSubtitles;
    using FrameWeave::updateTexts;
    using FrameWeave::updateTransforms;
    std::string getLastFunction() override { return "node_intro"; }
  };
  std::unique_ptr<FrameWeave> makeEngine() override { return std::make_unique<Engine>(); }

  void SetUp() override {
    FilmOpenGLTest::SetUp();
    if (!m_ready) return;
    m_events = bm::createEventManager();
    m_texts = bm::createLocalizationManager();
    m_texts->init();
    m_texts->load("data/subtitles/loc_strings");
    // The tables load on their own thread; 10 s bounds the wait.
    for (int wait = 0; wait < 1000 && !m_texts->isLoaded(); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(m_texts->isLoaded());
    m_texts->setSubtitlesEnabled(true);
  }
  void TearDown() override {
    if (m_texts != nullptr) {
      m_texts->shutdown();
      bm::destroyLocalizationManager();
      bm::destroyEventManager();
    }
    FilmOpenGLTest::TearDown();
  }

  // The picture after the clip has played for `seconds`.
  std::vector<uint8_t> frameAfter(float seconds) {
    m_events->post(bm::hashId("clipPlayed"), {"s001_0010_a", int32_t {0}});
    auto& subtitles = static_cast<Engine&>(engine());
    for (float played = 0.0f; played < seconds; played += kSubtitleFrame) {
      bm::ResourceManager::instance()->update();  // the shader libraries arrive
      subtitles.updateSubtitles(kSubtitleFrame);
      subtitles.updateTransforms();
      subtitles.updateTexts(kSubtitleFrame);
    }
    engine().buildViewList(world());
    std::vector<uint8_t> pixels;
    // The shader libraries load on the loader thread; their pipelines exist
    // once they have arrived (10 s bound the wait).
    for (int attempt = 0; attempt < 1000; ++attempt) {
      bm::ResourceManager::instance()->update();
      pixels = drawFrame();
      if (brightPixels(pixels, 0, kVideoHeight) > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pixels;
  }

  // Bright pixels in the rows from top to bottom.
  static int brightPixels(const std::vector<uint8_t>& pixels, int top, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < kVideoWidth; ++x) {
        const uint8_t* pixel = pixels.data() + (static_cast<size_t>(y) * kVideoWidth + x) * 4;
        if (pixel[0] > 128 && pixel[1] > 128 && pixel[2] > 128) ++count;
      }
    }
    return count;
  }

  bm::EventManager* m_events = nullptr;
  bm::LocalizationManagerImplementation* m_texts = nullptr;
};

TEST_F(SubtitleOpenGLTest, TheIntroLineIsDrawnNearTheBottomInEachLanguage) {
  struct Case {
    bm::LanguageId language;
    const char* line;
  };
  const Case cases[] = {{1, "The lights went out at midnight."},
                        {13, "Les lumières se sont éteintes à minuit."},
                        {5, "انطفأت الأنوار عند منتصف الليل."}};
  for (const auto& [language, line] : cases) {
    SCOPED_TRACE(language);
    m_texts->clearSubtitleTracks();
    m_texts->setTextLanguage(language);
    const std::vector<uint8_t> pixels = frameAfter(0.5f);
    const std::vector<std::string>& shown = m_texts->getShownSubtitles();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], line);
    // The line stands in the lower part of the picture; the top stays dark.
    EXPECT_GT(brightPixels(pixels, kVideoHeight / 2, kVideoHeight), 20);
    EXPECT_EQ(brightPixels(pixels, 0, kVideoHeight * 2 / 5), 0);
  }
}

}  // namespace
}  // namespace fv::testing
