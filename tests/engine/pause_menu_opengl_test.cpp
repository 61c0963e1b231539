// Escape on a playing node of the sample film, on the OpenGL device: the
// pause menu opens over the blurred, held story and closing it brings the
// story back.
#include <cstdlib>

#include "film_opengl_fixture.h"
#include "app/video_decode_setup.h"
#include "engine/engine_state_flags.h"
#include "engine/node_entry.h"
#include "framework/clip_desc.h"
#include "framework/input_state.h"
#include "media/video_player_v2.h"
#include "story/node_desc.h"

namespace fv::testing {
namespace {

constexpr int kEscapeKey = 70;
// Rows above the clip's frame-number strip (from row 172) and clear of the
// pause menu: its frame covers the middle of the video from row 47, and its
// title (40-pixel text at row 60 of the 180-row picture) reaches up to row 34.
constexpr int kEdgeRows = 26;

// The story script stands still on a story node.
class StoryNodeEngine : public FrameWeave {
 public:
  std::string getLastFunction() override { return "node_intro"; }
};

class PauseMenuOpenGLTest : public FilmOpenGLTest {
 protected:
  std::unique_ptr<FrameWeave> makeEngine() override { return std::make_unique<StoryNodeEngine>(); }

  void SetUp() override {
    FilmOpenGLTest::SetUp();
    if (!m_ready) return;
    bm::installVideoDecodeShaders();
    engine().loadMenuWorlds({"v2_pause_base.json", "v2_pause_options.json"});
  }

  void TearDown() override {
    bm::inputState().keys[kEscapeKey] = 0;
    if (m_ready) {
      engine().deactivateNode();
      world().reset();
      engine().releaseMenuCache();
    }
    bm::shutdownVideoPlayers();
    bm::setVideoDecodeShaders({});
    FilmOpenGLTest::TearDown();
  }

  // One frame as the application runs it: resources, update, render, blit.
  std::vector<uint8_t> frame() {
    bm::ResourceManager::instance()->update();
    engine().update(kFrameStep);
    engine().render();
    return blitAndReadBack();
  }

  bool viewEnabled(const char* name) {
    const View* view = graph().findView(bm::hashId(name), -1);
    return view != nullptr && view->enabled;
  }

  static uint64_t brightness(const std::vector<uint8_t>& pixels, int firstRow, int rows) {
    uint64_t sum = 0;
    for (size_t i = static_cast<size_t>(firstRow) * kVideoWidth * 4;
         i < static_cast<size_t>(firstRow + rows) * kVideoWidth * 4; i += 4)
      sum += pixels[i] + pixels[i + 1] + pixels[i + 2];
    return sum;
  }

  // Sum of the differences between neighbouring pixels over the top rows,
  // relative to their brightness: a blur lowers it, a darkening does not.
  static double edgeEnergy(const std::vector<uint8_t>& pixels) {
    uint64_t edges = 0;
    for (int y = 0; y < kEdgeRows; ++y) {
      for (int x = 1; x < kVideoWidth; ++x) {
        const size_t here = (static_cast<size_t>(y) * kVideoWidth + x) * 4;
        for (size_t c = 0; c < 3; ++c)
          edges += static_cast<uint64_t>(std::abs(int(pixels[here + c]) - int(pixels[here - 4 + c])));
      }
    }
    const uint64_t light = brightness(pixels, 0, kEdgeRows);
    return light == 0 ? 0.0 : static_cast<double>(edges) / static_cast<double>(light);
  }

  // Pixels of the middle of the video (inside the pause quad) that changed.
  static int changedInMiddle(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int changed = 0;
    for (int y = kVideoHeight / 2 - 20; y < kVideoHeight / 2 + 20; ++y) {
      for (int x = kVideoWidth / 2 - 40; x < kVideoWidth / 2 + 40; ++x) {
        const size_t i = (static_cast<size_t>(y) * kVideoWidth + x) * 4;
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++changed;
      }
    }
    return changed;
  }
};

TEST_F(PauseMenuOpenGLTest, EscapeOnAPlayingNodeShowsThePauseMenuOverTheBlurredStoryUntilClosed) {
  NodeDesc node;
  node.nodeName = "node_intro";
  ClipDesc clip;
  clip.name = "data/videos/intro_a.mp4";
  node.clips.push_back(clip);
  engine().enterNode(node);

  // Play until the clip is drawn.
  std::vector<uint8_t> playing;
  const auto drawn = [&] {
    if (!viewEnabled("clips")) return false;
    for (uint64_t index = 0; index < world().highWater(); ++index)
      if ((world().masks[index] & kCmpClip) != 0 && world().textureBindings[index].textures[0] != nullptr) return true;
    return false;
  };
  for (int i = 0; i < 1000 && !drawn(); ++i) {
    playing = frame();
    SDL_Delay(2);
  }
  ASSERT_TRUE(drawn()) << "the clip never started";
  for (int i = 0; i < 5; ++i) playing = frame();
  ASSERT_GT(brightness(playing, 0, kEdgeRows), 0u);
  EXPECT_FALSE(engine().hasFlags(kEnginePaused));

  // Escape pauses; the menu opens in the next update.
  bm::inputState().keys[kEscapeKey] = 1;
  frame();
  bm::inputState().keys[kEscapeKey] = 0;
  EXPECT_TRUE(engine().hasFlags(kEnginePaused));
  std::vector<uint8_t> paused = frame();
  for (int i = 0; i < 3; ++i) paused = frame();
  ASSERT_TRUE(engine().hasFlags(kEnginePauseMenuOpen));
  EXPECT_TRUE(engine().hasFlags(kEngineStoryHeldUnderMenus));
  EXPECT_TRUE(viewEnabled("blur_copy"));
  EXPECT_FALSE(viewEnabled("clips"));
  EXPECT_FALSE(viewEnabled("downsampled_output_blit"));

  // Above the quad the story shows blurred: its edges are softer relative
  // to its light than in the sharp frame.
  EXPECT_NE(paused, playing);
  EXPECT_GT(brightness(paused, 0, kEdgeRows), 0u) << "the held story vanished";
  EXPECT_LT(edgeEnergy(paused), edgeEnergy(playing) * 0.5)
      << "sharp " << edgeEnergy(playing) << ", under the menu " << edgeEnergy(paused);
  // The menu's quad is drawn over the middle.
  EXPECT_GT(changedInMiddle(playing, paused), 40 * 80 / 2);

  // Escape again closes the menu: the story views come back and the story
  // is drawn sharp once more.
  bm::inputState().keys[kEscapeKey] = 1;
  frame();
  bm::inputState().keys[kEscapeKey] = 0;
  EXPECT_FALSE(engine().hasFlags(kEnginePauseMenuOpen));
  EXPECT_FALSE(engine().hasFlags(kEngineStoryHeldUnderMenus));
  EXPECT_FALSE(engine().hasFlags(kEnginePaused));
  std::vector<uint8_t> resumed;
  for (int i = 0; i < 5; ++i) resumed = frame();
  EXPECT_TRUE(viewEnabled("clips"));
  EXPECT_FALSE(viewEnabled("blur_copy"));
  EXPECT_GT(edgeEnergy(resumed), edgeEnergy(paused) * 1.4)
      << "under the menu " << edgeEnergy(paused) << ", resumed " << edgeEnergy(resumed);
  EXPECT_LT(changedInMiddle(playing, resumed), changedInMiddle(playing, paused));
}

}  // namespace
}  // namespace fv::testing
