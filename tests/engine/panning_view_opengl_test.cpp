// A panning clip drawn by the sample film's render graph on the OpenGL
// device: the clip entity with its mechanic goes through the panning system,
// the transforms and the draw-constant upload, is drawn by "clips" with the
// "panning_projection" technique, composited and blitted to the window, where
// the picture must stand as the clip does and agree with the mechanic's
// screen-to-video mapping.
#include <memory>
#include <vector>

#include "engine/owned.h"
#include "film_opengl_fixture.h"
#include "mechanics/panning_mechanic.h"

namespace fv::testing {
namespace {

constexpr int kClipWidth = 64;
constexpr int kClipHeight = 32;

class PanningViewOpenGLTest : public FilmOpenGLTest {
 protected:
  class PanningEngine : public FrameWeave {
   public:
    using FrameWeave::updatePanning;
    using FrameWeave::updateTransforms;
    using FrameWeave::uploadDrawConstants;
  };
  std::unique_ptr<FrameWeave> makeEngine() override { return std::make_unique<PanningEngine>(); }
  PanningEngine& panningEngine() { return static_cast<PanningEngine&>(engine()); }

  // A wide clip in four quadrants: red at the top left, yellow at the top
  // right, blue at the bottom left, cyan at the bottom right. Red marks the
  // top half, blue the bottom, green the right half.
  bm::gfx::Texture_t* quadrantClip() {
    std::vector<uint8_t> texels(static_cast<size_t>(kClipWidth) * kClipHeight * 4);
    for (int row = 0; row < kClipHeight; ++row) {
      for (int column = 0; column < kClipWidth; ++column) {
        const bool top = row < kClipHeight / 2;
        const bool right = column >= kClipWidth / 2;
        uint8_t* texel = &texels[(static_cast<size_t>(row) * kClipWidth + column) * 4];
        texel[0] = top ? 255 : 0;
        texel[1] = right ? 255 : 0;
        texel[2] = top ? 0 : 255;
        texel[3] = 255;
      }
    }
    bm::gfx::TextureDesc desc;
    desc.data = texels.data();
    desc.dataSize = texels.size();
    desc.width = kClipWidth;
    desc.height = kClipHeight;
    desc.depth = desc.mipLevels = desc.arraySize = desc.sampleCount = 1;
    desc.format = bm::gfx::kTextureFormatRgba8;
    desc.dimension = bm::gfx::kTextureDimension2D;
    desc.flags = bm::gfx::kTextureSampled;
    return device().createTexture(desc);
  }

  // The clip entity of a panning layer as node entry leaves it: the unit
  // quad placed over the video, its clip's picture bound, the mechanic attached.
  uint64_t panningClipEntity(bm::gfx::Texture_t* picture, const PanningMechanicDesc& desc) {
    const uint64_t index = world().createEntity();
    world().masks[index] = kCmpClip | kCmpTransform | kCmpLayer | kCmpPanning;
    world().positions[index] = {kVideoWidth / 2.0f, kVideoHeight / 2.0f, 0.0f};
    world().scales[index] = {kVideoWidth / 2.0f, kVideoHeight / 2.0f, 1.0f};
    world().renderables[index] = bm::gfx::findGeometry(bm::hashId("unit_quad_textured"));
    world().textureBindings[index].textures[0] = picture;
    world().textureBindings[index].samplers[0] = bm::gfx::findSampler(bm::hashId("clampLinear"));
    // The world destroys an entity's draw constants with it.
    const float zeros[32] = {};
    world().drawBuffers[index] = constantBuffer(zeros, sizeof(zeros), false);
    world().pannings[index] = adoptOwned(PanningMechanic::create(desc));
    return index;
  }

  // One frame of the systems that feed the panning draw, then the frame drawn.
  std::vector<uint8_t> drawPanningFrame() {
    panningEngine().updatePanning(1.0f / 30.0f);
    panningEngine().updateTransforms();
    panningEngine().uploadDrawConstants();
    return drawFrame();
  }
};

// Seen from the middle of the panorama, the clip's top half fills the top of
// the window and its left half the left: neither flipped nor mirrored, and
// each sampled pixel shows the quadrant the mechanic's screen-to-video
// mapping names for it (the mapping that picks the areas looked at).
TEST_F(PanningViewOpenGLTest, TheClipStandsUprightAndWhereTheMechanicMapsTheScreen) {
  bm::gfx::Texture_t* picture = quadrantClip();
  ASSERT_NE(picture, nullptr);
  PanningMechanicDesc desc;
  desc.m_startYaw = 180.0f;
  desc.m_startPitch = 0.0f;
  desc.m_fov = 60.0f;
  desc.m_latitudeRange = 360.0f;
  desc.m_longitudeRange = 180.0f;
  desc.m_extents = {120.0f, 240.0f, -25.0f, 25.0f};
  const uint64_t clip = panningClipEntity(picture, desc);

  graph().buildViewList(world(), ViewListInputs {});
  ASSERT_NE(graph().findView(bm::hashId("clips"), -1), nullptr);
  const std::vector<uint8_t> pixels = drawPanningFrame();
  ASSERT_EQ(world().drawIds[clip], bm::hashId("panning_projection"));

  const PanningMechanic& mechanic = *world().pannings[clip];
  const bm::Vec2 video {static_cast<float>(kVideoWidth), static_cast<float>(kVideoHeight)};
  const struct {
    int x, y;
    bool top, right;
  } samples[] = {{kVideoWidth / 4, kVideoHeight / 4, true, false},
                 {3 * kVideoWidth / 4, kVideoHeight / 4, true, true},
                 {kVideoWidth / 4, 3 * kVideoHeight / 4, false, false},
                 {3 * kVideoWidth / 4, 3 * kVideoHeight / 4, false, true},
                 {kVideoWidth / 2 - 8, 4, true, false},
                 {kVideoWidth / 2 + 8, kVideoHeight - 5, false, true}};
  for (const auto& sample : samples) {
    SCOPED_TRACE(::testing::Message() << "window pixel " << sample.x << "," << sample.y);
    const uint8_t* pixel = &pixels[(static_cast<size_t>(sample.y) * kVideoWidth + sample.x) * 4];
    EXPECT_EQ(pixel[0] > 128, sample.top) << "red (the clip's top half): " << int {pixel[0]};
    EXPECT_EQ(pixel[2] > 128, !sample.top) << "blue (the clip's bottom half): " << int {pixel[2]};
    EXPECT_EQ(pixel[1] > 128, sample.right) << "green (the clip's right half): " << int {pixel[1]};
    const bm::Vec2 mapped = mechanic.screenToVideo(
        {static_cast<float>(sample.x) + 0.5f, static_cast<float>(sample.y) + 0.5f}, video);
    EXPECT_EQ(mapped.y < video.y / 2.0f, sample.top) << "mapped to " << mapped.x << "," << mapped.y;
    EXPECT_EQ(mapped.x >= video.x / 2.0f, sample.right) << "mapped to " << mapped.x << "," << mapped.y;
  }
  world().reset();
  device().destroyTexture(picture);
}

}  // namespace
}  // namespace fv::testing
