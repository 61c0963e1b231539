// The sample film's render graph on the OpenGL device: a clip entity drawn
// by "clips", composited into the frame target and blitted to the window,
// where the clip's frame-number strip is read back (a stand-in of the film's
// opening clip, tools/make_test_clips.sh).
#include "film_opengl_fixture.h"
#include "app/video_decode_setup.h"
#include "media/video_test_support.h"
#include "framework/clip_resource.h"
#include "support/inert_video_player.h"

namespace fv::testing {
namespace {

constexpr uint32_t kStripRow = 176;  // inside the clip's 8 strip rows from 172

class RenderGraphOpenGLTest : public FilmOpenGLTest {
 protected:
  void SetUp() override {
    FilmOpenGLTest::SetUp();
    if (m_ready) bm::installVideoDecodeShaders();
  }

  void TearDown() override {
    bm::shutdownVideoPlayers();
    bm::setVideoDecodeShaders({});
    FilmOpenGLTest::TearDown();
  }

  // An entity of the clip layer showing texture over the whole video.
  uint64_t clipEntity(bm::gfx::Texture_t* texture) {
    const uint64_t index = world().createEntity();
    world().masks[index] = kCmpClip | kCmpTransform;
    world().renderables[index] = bm::gfx::findGeometry(bm::hashId("unit_quad_textured"));
    world().drawIds[index] = bm::hashId("video_mvp");
    world().textureBindings[index].textures[0] = texture;
    world().textureBindings[index].samplers[0] = bm::gfx::findSampler(bm::hashId("clampLinear"));
    // World matrix: the unit quad scaled to half the video and centred; then
    // the frame parameters and a white colour multiplier.
    float constants[32] = {};
    const float halfWidth = kVideoWidth / 2.0f, halfHeight = kVideoHeight / 2.0f;
    const float matrix[16] = {halfWidth, 0, 0, halfWidth, 0, halfHeight, 0, halfHeight,
                              0,         0, 1, 0,         0, 0,          0, 1};
    std::copy(std::begin(matrix), std::end(matrix), constants);
    for (int i = 20; i < 24; ++i) constants[i] = 1.0f;
    // The world destroys an entity's draw constants with it.
    world().drawBuffers[index] = constantBuffer(constants, sizeof(constants), false);
    return index;
  }


  bm::testing::ManualClock m_clock;
};

TEST_F(RenderGraphOpenGLTest, ClipEntityReachesTheWindowThroughClipsCompositeAndBlit) {
  SKIP_WITHOUT_TEST_CLIPS();
  auto* player = bm::testing::openPlayer(bm::testing::testClip("strip_film/intro_a.mp4"), &m_clock);
  ASSERT_TRUE(bm::testing::waitUntil([&] { return player->getShownFrame() >= 0; }, [&] { player->update(); }));
  clipEntity(player->getOutputTexture());
  graph().buildViewList(world(), ViewListInputs{});
  ASSERT_NE(graph().findView(bm::hashId("clips"), -1), nullptr);
  ASSERT_NE(graph().findView(bm::hashId("composite_overlay"), -1), nullptr);
  ASSERT_NE(graph().frameTarget(), nullptr);

  std::vector<uint8_t> pixels = drawFrame();
  const uint8_t* strip = pixels.data() + static_cast<size_t>(kStripRow - 4) * kVideoWidth * 4;
  EXPECT_EQ(bm::testing::readFrameIndex(strip, kVideoWidth, 8, kVideoWidth * 4), 0);

  // The picture above the strip is the clip's, not the cleared black.
  uint64_t brightness = 0;
  for (size_t i = 0; i < static_cast<size_t>(kVideoWidth) * 160 * 4; i += 4) brightness += pixels[i] + pixels[i + 1];
  EXPECT_GT(brightness, 0u);

  // Move the clip on: the window follows.
  player->seekToFrame(37);
  ASSERT_TRUE(bm::testing::waitUntil([&] { return player->getShownFrame() == 37; }, [&] { player->update(); }));
  pixels = drawFrame();
  strip = pixels.data() + static_cast<size_t>(kStripRow - 4) * kVideoWidth * 4;
  EXPECT_EQ(bm::testing::readFrameIndex(strip, kVideoWidth, 8, kVideoWidth * 4), 37);

  // The render phase read the frame target's average colour.
  const std::array<float, 4>& average = graph().averageColour();
  EXPECT_GT(average[0] + average[1] + average[2], 0.0f);
  EXPECT_FLOAT_EQ(average[3], 1.0f);
}

TEST_F(RenderGraphOpenGLTest, EmptyWorldComposesBlackAndEveryViewRuns) {
  graph().buildViewList(world(), ViewListInputs{});
  const std::vector<uint8_t> pixels = drawFrame();
  EXPECT_EQ(pixels[(90 * kVideoWidth + 160) * 4 + 0], 0);
  EXPECT_EQ(pixels[(90 * kVideoWidth + 160) * 4 + 3], 255);
  for (const View& built : graph().views()) EXPECT_TRUE(built.enabled) << built.name;
}

TEST_F(RenderGraphOpenGLTest, SpecialEffectViewRedrawsTheVideoWithItsBlock) {
  // A grey picture: without an effect it reaches the window grey; the flame
  // flicker warms it (its intensity and warmth are 1.0 without timelines).
  std::vector<uint8_t> grey(4 * 4 * 4, 128);
  for (size_t alpha = 3; alpha < grey.size(); alpha += 4) grey[alpha] = 255;
  bm::gfx::TextureDesc desc;
  desc.data = grey.data();
  desc.dataSize = grey.size();
  desc.width = desc.height = 4;
  desc.depth = desc.mipLevels = desc.arraySize = desc.sampleCount = 1;
  desc.format = bm::gfx::kTextureFormatRgba8;
  desc.dimension = bm::gfx::kTextureDimension2D;
  desc.flags = bm::gfx::kTextureSampled;
  bm::gfx::Texture_t* texture = device().createTexture(desc);
  ASSERT_NE(texture, nullptr);
  clipEntity(texture);
  const size_t centre = (static_cast<size_t>(kVideoHeight / 2) * kVideoWidth + kVideoWidth / 2) * 4;

  graph().buildViewList(world(), ViewListInputs{});
  std::vector<uint8_t> pixels = drawFrame();
  EXPECT_NEAR(pixels[centre + 0], 128, 2);
  EXPECT_NEAR(pixels[centre + 2], 128, 2);

  ViewListInputs inputs;
  inputs.specialEffectName = "flame_flicker";
  graph().buildViewList(world(), inputs);
  ASSERT_NE(graph().findView(bm::hashId("flame_flicker"), -1), nullptr);
  pixels = drawFrame();
  EXPECT_GT(pixels[centre + 0], pixels[centre + 2] + 20);  // red above blue: warmed
  world().reset();
  device().destroyTexture(texture);
}

// A started player whose picture is a texture the test made.
class StillPicturePlayer : public bm::testing::InertVideoPlayer {
 public:
  explicit StillPicturePlayer(bm::gfx::Texture_t* picture) : m_picture(picture) {}
  bool isReady() override { return true; }
  bool isStarted() override { return true; }
  int32_t getEndFrame() override { return 100; }
  int32_t getFrameCount() override { return 101; }
  bm::gfx::Texture_t* getOutputTexture() override { return m_picture; }

 private:
  bm::gfx::Texture_t* m_picture;
};

struct LooseClipResource : bm::TypedResource<Clip_t*> {
  bool create() override { return true; }
  void poll() override {}
};

class ClipSamplingOpenGLTest : public RenderGraphOpenGLTest {
 protected:
  class LayerEngine : public FrameWeave {
   public:
    using FrameWeave::updateVideoLayers;
  };
  std::unique_ptr<FrameWeave> makeEngine() override { return std::make_unique<LayerEngine>(); }
  LayerEngine& layers() { return static_cast<LayerEngine&>(engine()); }
};

// The video layers bind a clip's picture with the engine's clamped, linear
// sampler: stretched over the window, a picture black on its left texel and
// white on its right stays black at the left edge and white at the right,
// where the texture's own repeating sampling would blend in the far edge.
TEST_F(ClipSamplingOpenGLTest, AClipPictureIsSampledClampedAndLinear) {
  const uint8_t texels[2 * 4] = {0, 0, 0, 255, 255, 255, 255, 255};
  bm::gfx::TextureDesc desc;
  desc.data = texels;
  desc.dataSize = sizeof(texels);
  desc.width = 2;
  desc.height = 1;
  desc.format = bm::gfx::kTextureFormatRgba8;
  desc.dimension = bm::gfx::kTextureDimension2D;
  desc.flags = bm::gfx::kTextureSampled;
  bm::gfx::Texture_t* picture = device().createTexture(desc);
  ASSERT_NE(picture, nullptr);

  StillPicturePlayer player(picture);
  ClipDesc clipDesc;
  Clip_t clip {&player, &clipDesc};
  LooseClipResource resource;
  resource.payload = &clip;
  resource.refCount = 2;  // the test's and the entity's
  resource.setFlags(bm::kResourceReady);
  const uint64_t index = clipEntity(nullptr);
  world().textureBindings[index].samplers[0] = nullptr;  // as a clip entity is made
  world().clips[index] = bm::ResourceRef<Clip_t*>(&resource);

  layers().updateVideoLayers(1.0f / 60.0f);
  ASSERT_EQ(world().textureBindings[index].textures[0], picture);
  graph().buildViewList(world(), ViewListInputs {});
  const std::vector<uint8_t> pixels = drawFrame();
  const size_t row = static_cast<size_t>(kVideoHeight / 2) * kVideoWidth;
  const uint8_t left = pixels[row * 4];
  const uint8_t middle = pixels[(row + kVideoWidth / 2) * 4];
  const uint8_t right = pixels[(row + kVideoWidth - 1) * 4];
  EXPECT_LE(left, 8) << "the left edge does not wrap to the white texel";
  EXPECT_GE(right, 247) << "the right edge does not wrap to the black texel";
  EXPECT_NEAR(middle, 128, 12) << "between the texels the two blend";
  world().reset();  // before the clip goes
  device().destroyTexture(picture);
}

}  // namespace
}  // namespace fv::testing
