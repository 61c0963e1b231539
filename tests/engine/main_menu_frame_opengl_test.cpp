// The film's main menu on the OpenGL device: the frame the render phase draws
// while leaving out the passes nobody reads (the unblurred choice layers'
// blurs, the video's blur while no menu overlay mixes it in) is the frame
// every switched-on pass draws, pixel for pixel.
#include "film_opengl_fixture.h"
#include "engine/engine_state_flags.h"
#include "framework/hash_id.h"

namespace fv::testing {
namespace {

// The story script stands on the main menu's node.
class MainMenuEngine : public FrameWeave {
 public:
  std::string getLastFunction() override { return "node_88f390_b5f42b"; }
};

class MainMenuFrameOpenGLTest : public FilmOpenGLTest {
 protected:
  std::unique_ptr<FrameWeave> makeEngine() override { return std::make_unique<MainMenuEngine>(); }

  void SetUp() override {
    FilmOpenGLTest::SetUp();
    if (!m_ready) return;
    // The choice layers draw through the engine's perspective, as in the player.
    const bm::Mat4& perspective = engine().perspectiveMatrix();
    registerViewMatrix("choice_perspective", constantBuffer(perspective.m, sizeof(perspective.m), false));
  }

  void TearDown() override {
    if (m_ready) {
      world().reset();
      engine().releaseMenuCache();
    }
    FilmOpenGLTest::TearDown();
  }

  std::vector<uint8_t> frame() {
    bm::ResourceManager::instance()->update();
    engine().update(kFrameStep);
    engine().render();
    return blitAndReadBack();
  }

  // The same state drawn the way a frame was drawn before passes were left
  // out: every enabled, not skipped view in order.
  std::vector<uint8_t> frameOfEverySwitchedOnPass() {
    for (View& view : graph().views())
      if (view.enabled && !view.skipped && view.renderFunction != nullptr) view.renderFunction(engine(), view);
    for (int ring = 0; ring < 2; ++ring)
      if (graph().constantRing(ring).gpuBuffer != nullptr) graph().constantRing(ring).flush();
    return blitAndReadBack();
  }
};

TEST_F(MainMenuFrameOpenGLTest, TheMainMenuLooksTheSameWithoutTheBlursNobodyReads) {
  engine().loadMenuWorlds({"main_menu.json"});
  engine().showMenus({bm::hashId("main_menu.json")});
  ASSERT_TRUE(engine().isCurrentNodeMenuNode());
  // Long enough for the menu's fonts to bake and its texts to fade in.
  std::vector<uint8_t> menu;
  for (int i = 0; i < 90; ++i) menu = frame();

  const View* choiceBlur = graph().findView(bm::hashId("choice_downsample_blur"), -1);
  ASSERT_NE(choiceBlur, nullptr) << "the main menu's choices draw without choice layers";
  EXPECT_TRUE(choiceBlur->owesOutput) << "an unblurred choice layer's blur was drawn";
  const View* videoBlur = graph().findView(bm::hashId("downsample_blur_half_horizontal"), -1);
  ASSERT_NE(videoBlur, nullptr);
  EXPECT_TRUE(videoBlur->owesOutput) << "the video's blur was drawn with no menu overlay mixing it in";

  size_t lit = 0;
  for (size_t i = 0; i < menu.size(); i += 4) lit += menu[i] + menu[i + 1] + menu[i + 2] > 150 ? 1 : 0;
  EXPECT_GT(lit, 100u) << "the menu's texts are not on the frame";
  // Twice: the constant rings then hold this way's layout.
  frameOfEverySwitchedOnPass();
  EXPECT_EQ(menu, frameOfEverySwitchedOnPass());
}

}  // namespace
}  // namespace fv
