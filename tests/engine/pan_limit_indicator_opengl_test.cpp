// The pan-limit indicator's technique on OpenGL: a glow about the quad's
// middle (the picture edge the indicator stands on) that reaches further
// toward the pulse centre, fades out before every side of the quad and is
// faded by the colour's alpha.
#include <GL/glew.h>

#include <algorithm>
#include <vector>

#include "framework/hash_id.h"
#include "gfx/quad_drawing.h"
#include "mechanics/mechanics_opengl_fixture.h"

namespace fv {
namespace {

using PanLimitIndicatorOpenGLTest = test::MechanicsOpenGLTest;

TEST_F(PanLimitIndicatorOpenGLTest, GlowsTowardItsEdgeByTheFadeAlpha) {
  ASSERT_TRUE(bm::gfx::loadRenderConfig("data/hlg/frame_weave.json"));
  const uint8_t white[4] = {255, 255, 255, 255};
  bm::gfx::TextureDesc textureDesc;
  textureDesc.data = white;
  textureDesc.dataSize = sizeof(white);
  textureDesc.width = textureDesc.height = 1;
  textureDesc.format = bm::gfx::kTextureFormatRgba8;
  textureDesc.flags = bm::gfx::kTextureSampled;
  bm::gfx::Texture_t* texture = device().createTexture(textureDesc);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  bm::gfx::BufferDesc viewDesc;
  viewDesc.data = identity;
  viewDesc.size = sizeof(identity);
  viewDesc.flags = bm::gfx::kBufferConstant;
  bm::gfx::Buffer_t* view = device().createBuffer(viewDesc);

  const uint32_t setId = bm::hashId("backbuffer");
  bm::gfx::RenderTargetSet_t* backBuffer = bm::gfx::findRenderTargetSet(setId);
  bm::gfx::Pipeline_t* pipeline = bm::gfx::getPipeline(&device(), bm::hashId("panning_prompt"), backBuffer, setId);
  ASSERT_NE(pipeline, nullptr);

  struct Case {
    float alpha;
    int middleAtLeast, middleAtMost;
  };
  for (const Case& c : {Case {1.0f, 200, 255}, Case {0.0f, 0, 10}}) {
    SCOPED_TRACE(c.alpha);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    device().beginPass(backBuffer);
    device().setViewport({0, 0, 64, 64, 0, 1});
    device().bindPipeline(pipeline);
    device().bindBuffer(view, 1, bm::gfx::kBufferConstant | bm::gfx::kBufferStageVertex, 0, 0);
    // Indicator 0 (the minimum yaw): its pulse centre lies right of the quad.
    float constants[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    constants[20] = constants[21] = constants[22] = 1.0f;
    constants[23] = c.alpha;
    constants[24] = 1.25f;
    constants[25] = 0.5f;
    bm::gfx::drawTexturedQuadWithConstants(&device(), texture, {constants, sizeof(constants)}, -1.0f, 1.0f, 2.0f,
                                           -2.0f);
    std::vector<uint8_t> pixels(64 * 64 * 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    device().endPass();
    const auto red = [&](int x, int y) { return int {pixels[(y * 64 + x) * 4]}; };
    EXPECT_GE(red(32, 32), c.middleAtLeast);
    EXPECT_LE(red(32, 32), c.middleAtMost);
    if (c.alpha > 0.0f) {
      EXPECT_GT(red(46, 32), red(17, 32)) << "the glow reaches further toward the pulse centre";
    }
    // Every side of the quad is dark: no hard edge where the quad ends.
    int brightestSide = 0;
    for (int i = 0; i < 64; ++i)
      brightestSide = std::max({brightestSide, red(i, 0), red(i, 63), red(0, i), red(63, i)});
    EXPECT_LT(brightestSide, 10);
  }
  device().destroyBuffer(view);
  device().destroyTexture(texture);
}

}  // namespace
}  // namespace fv
