// The hint over an area choice (the piano's next key) drawn by the OpenGL
// device with the film's shaders: a ring at the area's centre that shows by
// its own draw constants, whether or not an interaction prompt is up, with a
// pulse swelling out of it once the pulse delay has passed.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "framework/hash_id.h"
#include "gfx/quad_drawing.h"
#include "gfx/render_config.h"
#include "mechanics/mechanics_opengl_fixture.h"

#include <GL/glew.h>

namespace fv {
namespace {

constexpr int kSide = 64;

// The draw constants the choice systems give a hint (floats 16 to 25 after
// the world matrix): aspect, pulse clock, pulse rate, fade, size, selection
// progress, selection length, selected alpha, pulse delay, pulse spacing.
struct HintConstants {
  float clock = 0.0f;
  float fade = 1.0f;
};

class PianoHintOpenGLTest : public test::MechanicsOpenGLTest {
 protected:
  void SetUp() override {
    test::MechanicsOpenGLTest::SetUp();
    if (!m_ready) return;
    ASSERT_TRUE(bm::gfx::loadRenderConfig("data/hlg/frame_weave.json"));
    const std::array<uint8_t, 4> white {255, 255, 255, 255};
    bm::gfx::TextureDesc desc;
    desc.data = white.data();
    desc.dataSize = white.size();
    desc.width = desc.height = 1;
    desc.format = bm::gfx::kTextureFormatRgba8;
    desc.flags = bm::gfx::kTextureSampled;
    m_texture = device().createTexture(desc);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bm::gfx::BufferDesc viewDesc;
    viewDesc.data = identity;
    viewDesc.size = sizeof(identity);
    viewDesc.flags = bm::gfx::kBufferConstant;
    m_view = device().createBuffer(viewDesc);
  }

  void TearDown() override {
    if (m_view != nullptr) device().destroyBuffer(m_view);
    if (m_texture != nullptr) device().destroyTexture(m_texture);
    test::MechanicsOpenGLTest::TearDown();
  }

  // Draws the hint over the whole back buffer and reads it back (RGBA rows,
  // bottom first).
  std::vector<uint8_t> draw(const HintConstants& hint) {
    const uint32_t setId = bm::hashId("backbuffer");
    bm::gfx::RenderTargetSet_t* backBuffer = bm::gfx::findRenderTargetSet(setId);
    bm::gfx::Pipeline_t* pipeline = bm::gfx::getPipeline(&device(), bm::hashId("region_hint"), backBuffer, setId);
    EXPECT_NE(pipeline, nullptr);
    std::vector<uint8_t> pixels(kSide * kSide * 4, 0);
    if (pipeline == nullptr) return pixels;
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    device().beginPass(backBuffer);
    device().setViewport({0, 0, kSide, kSide, 0, 1});
    device().bindPipeline(pipeline);
    device().bindBuffer(m_view, 1, bm::gfx::kBufferConstant | bm::gfx::kBufferStageVertex, 0, 0);
    float constants[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float tail[10] = {1.0f, hint.clock, 0.4f, hint.fade, 0.16f, 0.0f, 1.5f, 0.6f, 2.0f, 2.0f};
    for (int i = 0; i < 10; ++i) constants[16 + i] = tail[i];
    bm::gfx::drawTexturedQuadWithConstants(&device(), m_texture, {constants, sizeof(constants)}, -1.0f, 1.0f, 2.0f,
                                           -2.0f);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    device().endPass();
    return pixels;
  }

  // Red of the pixel on the centre row, `offset` pixels right of the centre
  // (the hint is premultiplied over black; the back buffer may hold no alpha).
  static uint8_t redRightOfCentre(const std::vector<uint8_t>& pixels, int offset) {
    const int row = kSide / 2;
    const int column = kSide / 2 + offset;
    return pixels[(row * kSide + column) * 4];
  }

  bm::gfx::Texture_t* m_texture = nullptr;
  bm::gfx::Buffer_t* m_view = nullptr;
};

TEST_F(PianoHintOpenGLTest, TheRingShowsByItsOwnFadeWithoutAnInteractionPrompt) {
  // The ring lies at 0.55 of the quad's half side (about 17.6 pixels out).
  const std::vector<uint8_t> shown = draw({});
  EXPECT_GT(redRightOfCentre(shown, 18), 150);
  EXPECT_EQ(redRightOfCentre(shown, 0), 0);
  EXPECT_EQ(redRightOfCentre(shown, 30), 0);
  // Amber: more red than blue, on dark and light pictures alike.
  const uint8_t* ring = &shown[((kSide / 2) * kSide + kSide / 2 + 18) * 4];
  EXPECT_GT(ring[0], ring[2] + 60);

  // A hint faded out (another choice was taken) is not drawn.
  const std::vector<uint8_t> faded = draw({.clock = 0.0f, .fade = 0.0f});
  EXPECT_EQ(redRightOfCentre(faded, 18), 0);
}

TEST_F(PianoHintOpenGLTest, APulseSwellsOutOfTheRingAfterThePulseDelay) {
  // Half a second after the 2 s delay the pulse has grown by 0.2 of the ring
  // (to about 21 pixels out); before the delay nothing lies there.
  const std::vector<uint8_t> before = draw({.clock = 1.0f});
  const std::vector<uint8_t> pulsing = draw({.clock = 2.5f});
  EXPECT_LT(redRightOfCentre(before, 21), 30);
  EXPECT_GT(redRightOfCentre(pulsing, 21), 100);
}

}  // namespace
}  // namespace fv
