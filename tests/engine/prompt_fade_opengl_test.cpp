// The prompt's fade block on the OpenGL device: a swipe's indicator, an
// interaction prompt, fades in as the prompt system raises the block's
// amount, stands whole at 1 and is gone once the block falls to 0.
#include "film_opengl_fixture.h"
#include "story/hint_entities.h"
#include "story/node_desc.h"

namespace fv::testing {
namespace {

// The prompt's fade block as the engine's start makes it.
constexpr float kInitialFade[4] = {0.0f, 0.01f, 0.0f, 0.0f};

class PromptFadeOpenGLTest : public FilmOpenGLTest {
 protected:
  void SetUp() override {
    FilmOpenGLTest::SetUp();
    if (!m_ready) return;
    // The engine's start keeps the interface textures resident; the swipe only looks its texture up.
    m_shape = bm::ResourceManager::instance()->loadTexture(kSwipeShapeTexture);
    ASSERT_NE(m_shape.payload(), nullptr);
    m_fade = constantBuffer(kInitialFade, sizeof(kInitialFade));
    engine().setInterfaceFadeBufferForTests(m_fade);
  }
  void TearDown() override {
    m_shape = {};
    FilmOpenGLTest::TearDown();
  }

  // Red at the indicator's centre, the middle of the picture.
  static int centreRed(const std::vector<uint8_t>& pixels) {
    return pixels[(static_cast<size_t>(kVideoHeight / 2) * kVideoWidth + kVideoWidth / 2) * 4];
  }

  bm::ResourceRef<bm::gfx::Texture_t*> m_shape;
  bm::gfx::Buffer_t* m_fade = nullptr;
};

TEST_F(PromptFadeOpenGLTest, SwipeIndicatorFollowsThePromptFadeBlock) {
  NodeDesc node;
  node.nodeName = "node_hint_swipe";
  SwipeEntry swipe;
  swipe.pos = {0.5f, 0.5f};
  swipe.dir = {-1.0f, 0.0f};
  node.swipes.push_back(swipe);
  engine().enterNode(node);
  uint64_t indicator = 0;
  for (uint64_t index = 0; index < world().highWater(); ++index)
    if ((world().masks[index] & kCmpSwipe) != 0) indicator = index;
  ASSERT_NE(indicator, 0u);
  // The indicator alone, without the particles it sends along the swipe.
  world().particleEmitters[indicator].reset();

  // The swipe brings the prompt up; its amount climbs by the fade-in rate
  // (0.01 a frame), so the indicator shows in part, then whole.
  const int early = centreRed(runFrames(30));
  const int whole = centreRed(runFrames(120));
  EXPECT_GT(whole, 200);  // the swipe shape is an orange disc on black
  EXPECT_GT(early, 8);
  EXPECT_LT(early, whole - 60);

  // The closing fade takes the prompt down: the block's amount is 0 and the
  // indicator, still in the world, draws nothing.
  engine().setFlags(kEngineCodaFade);
  EXPECT_LT(centreRed(runFrames(2)), 8);
  EXPECT_EQ(world().states[indicator] & kEntityHidden, 0u);
}

}  // namespace
}  // namespace fv::testing
