// Generated depth on the OpenGL device: layers draw in ascending order, a
// layer with id 1 clears before it draws, the others combine by maximum, and
// without a layer 1 the texture keeps what earlier frames painted.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "mechanics/depth_mechanic.h"
#include "mechanics/fake_video_player.h"
#include "mechanics/mechanics_opengl_fixture.h"

namespace fv {
namespace {

class DepthGeneratedOpenGLTest : public test::MechanicsOpenGLTest {
 protected:
  void SetUp() override {
    MechanicsOpenGLTest::SetUp();
    if (!m_ready) return;
    opaque = picture(255);
    transparent = picture(0);
    vesk::DepthMechanicDesc desc;
    desc.m_type = vesk::kDepthSourceGenerated;
    desc.m_layerDepth = 0.1f;
    mechanic.reset(static_cast<DepthMechanicGenerated*>(DepthMechanic::create(desc)));
  }
  void TearDown() override {
    if (mechanic != nullptr) {
      mechanic->layers.clear();
      mechanic->releaseGpuResources();
      mechanic.reset();
    }
    if (opaque != nullptr) device().destroyTexture(opaque);
    if (transparent != nullptr) device().destroyTexture(transparent);
    MechanicsOpenGLTest::TearDown();
  }
  bm::gfx::Texture_t* picture(uint8_t alpha) {
    std::vector<uint8_t> texels(8 * 8 * 4, alpha);
    bm::gfx::TextureDesc desc;
    desc.data = texels.data();
    desc.dataSize = texels.size();
    desc.width = desc.height = 8;
    desc.format = bm::gfx::kTextureFormatRgba8;
    desc.flags = bm::gfx::kTextureSampled;
    return device().createTexture(desc);
  }
  // One frame with these layers (ids and pictures), in the order added.
  float frame(const std::vector<std::pair<uint32_t, bm::gfx::Texture_t*>>& layers) {
    mechanic->layers.clear();
    clips.clear();
    for (const auto& [id, texture] : layers) {
      clips.push_back(std::make_unique<test::FakeClipResource>());
      clips.back()->player.outputTexture = texture;
      mechanic->addLayer(clips.back()->reference(), id);
    }
    mechanic->updateFocus();
    // The depth painted this frame, read back as the next frame's sample would.
    return mechanic->sampleDepth(0.5f, 0.5f);
  }

  bm::gfx::Texture_t* opaque = nullptr;
  bm::gfx::Texture_t* transparent = nullptr;
  std::unique_ptr<DepthMechanicGenerated> mechanic;
  std::vector<std::unique_ptr<test::FakeClipResource>> clips;
};

TEST_F(DepthGeneratedOpenGLTest, LayersDrawInOrderLayerOneClearsAndOthersTakeTheMaximum) {
  ASSERT_NE(mechanic->keepPipeline, nullptr) << "the post_process shader library did not load";
  // Added out of order: sorted to 1, 2, 3. Layer 1 clears and writes 0.1;
  // layer 2 raises it to 0.2; the transparent layer 3 adds nothing.
  EXPECT_NEAR(frame({{3, transparent}, {2, opaque}, {1, opaque}}), 0.2f, 1.0f / 255.0f);

  // Of two clips on layer 1 only the later one's depth remains.
  EXPECT_NEAR(frame({{1, opaque}, {1, transparent}}), 0.0f, 1.0f / 255.0f);
  EXPECT_NEAR(frame({{1, transparent}, {1, opaque}}), 0.1f, 1.0f / 255.0f);

  // Without a layer 1 the earlier depth is kept and combined.
  EXPECT_NEAR(frame({{2, transparent}}), 0.1f, 1.0f / 255.0f);
  EXPECT_NEAR(frame({{3, opaque}}), 0.3f, 1.0f / 255.0f);

  // A layer with id 0 is never drawn.
  EXPECT_NEAR(frame({{1, transparent}, {0, opaque}}), 0.0f, 1.0f / 255.0f);
}

}  // namespace
}  // namespace fv
