// The pan-limit indicator's technique on OpenGL: a glow toward the pulse
// centre outside the edge, faded by the colour's alpha.
#include <GL/glew.h>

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
    int rightAtLeast, rightAtMost;
  };
  for (const Case& c : {Case {1.0f, 80, 255}, Case {0.0f, 0, 10}}) {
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
    const uint8_t* left = &pixels[(32 * 64 + 4) * 4];
    const uint8_t* right = &pixels[(32 * 64 + 60) * 4];
    EXPECT_LT(left[0], 10);
    EXPECT_GE(right[0], c.rightAtLeast);
    EXPECT_LE(right[0], c.rightAtMost);
  }
  device().destroyBuffer(view);
  device().destroyTexture(texture);
}

}  // namespace
}  // namespace fv
