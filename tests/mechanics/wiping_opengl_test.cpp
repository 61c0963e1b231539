// The wiping shaders on the OpenGL device: the fade keeps full coverage, the
// transfer and the mips reduce it, and the one-texel read-back gives 100 for
// a fully wiped rectangle and 0 for an untouched one. A real stamp reaches
// the coverage texture.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "mechanics/fake_video_player.h"
#include "mechanics/mechanics_opengl_fixture.h"
#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "gfx/quad_drawing.h"
#include "gfx/render_config.h"
#include "mechanics/wiping_mechanic.h"

#include <GL/glew.h>

namespace fv {
namespace {

class WipingOpenGLTest : public test::MechanicsOpenGLTest {
 protected:
  // The rectangle is in fractions of the video. The caller ends the mechanic with release(), which
  // frees the GPU objects before the object itself goes.
  std::unique_ptr<WipingMechanic> make(float x, float y, float w, float h) {
    WipingMechanicDesc desc;
    desc.m_x = x;
    desc.m_y = y;
    desc.m_w = w;
    desc.m_h = h;
    desc.m_brushDistance = 8.0f;
    desc.m_size = 1.0f;
    desc.m_opacity = 1.0f;
    auto mechanic = std::make_unique<WipingMechanic>();
    mechanic->init(desc);
    return mechanic;
  }
  void release(std::unique_ptr<WipingMechanic>& mechanic) {
    mechanic->releaseGpuResources();
    mechanic.reset();
  }
  // Overwrites the whole texture with one byte value in every channel. It counts four bytes a
  // texel, so it suits only 8-bit RGBA textures.
  void fill(bm::gfx::Texture_t* texture, uint8_t value) {
    const bm::gfx::TextureDesc* desc = device().getTextureDesc(texture);
    std::vector<uint8_t> texels(desc->width * desc->height * 4, value);
    bm::gfx::TextureUpdateDesc update;
    update.width = desc->width;
    update.height = desc->height;
    update.data = texels.data();
    update.dataSize = texels.size();
    device().updateTexture(texture, update);
  }
  // Reads a single texel and returns its third byte. A failed read gives 0, the same value as an
  // unwiped texel.
  uint8_t blueAt(bm::gfx::Texture_t* texture, uint32_t x, uint32_t y) {
    bm::gfx::TextureReadRegion region;
    region.x = x;
    region.y = y;
    region.width = region.height = 1;
    region.format = bm::gfx::kTextureFormatRgba8;
    int32_t pitch = 0, size = 0;
    void* memory = device().readTexture(texture, region, &pitch, &size);
    if (memory == nullptr) return 0;
    // The byte is copied out first, since the memory belongs to the device and is handed back on
    // the next line.
    const uint8_t blue = static_cast<const uint8_t*>(memory)[2];
    device().freeReadback(memory);
    return blue;
  }
};

TEST_F(WipingOpenGLTest, FullCoverageReadsHundredAndUntouchedReadsZero) {
  auto untouched = make(0.0f, 0.0f, 1.0f, 1.0f);
  // Checked first because a progress of 0 would prove little if no shader had run.
  ASSERT_NE(untouched->stampPipelines[0], nullptr) << "the wiping shader library did not load";
  ASSERT_NE(untouched->transferPipeline, nullptr);
  nextFrame();
  untouched->update(1.0f / 60.0f, 1.0f / 60.0f);
  EXPECT_EQ(untouched->getProgress(), 0.0f);
  release(untouched);

  auto wiped = make(0.25f, 0.25f, 0.5f, 0.5f);
  // The fill covers the whole video although the rectangle is only its middle quarter. The result
  // must still be 100, so the share is taken of the rectangle and not of the picture.
  fill(wiped->getCoverageTexture(), 255);
  nextFrame();
  wiped->update(1.0f / 60.0f, 1.0f / 60.0f);
  EXPECT_FLOAT_EQ(wiped->getProgress(), 100.0f);
  release(wiped);
}

// The rectangle is the whole picture and its left half is written at full coverage, so the average
// is (255 + 0) / 2, or 50 percent. The tolerance of one point leaves room for rounding and for
// filtering along the edge between the halves.
TEST_F(WipingOpenGLTest, HalfTheRectangleWipedReadsAboutFifty) {
  auto mechanic = make(0.0f, 0.0f, 1.0f, 1.0f);
  bm::gfx::Texture_t* coverage = mechanic->getCoverageTexture();
  const bm::gfx::TextureDesc* desc = device().getTextureDesc(coverage);
  std::vector<uint8_t> texels(desc->width * desc->height * 4, 0);
  for (uint64_t row = 0; row < desc->height; ++row) {
    for (uint64_t column = 0; column < desc->width / 2; ++column) {
      for (int channel = 0; channel < 4; ++channel) texels[(row * desc->width + column) * 4 + channel] = 255;
    }
  }
  bm::gfx::TextureUpdateDesc update;
  update.width = desc->width;
  update.height = desc->height;
  update.data = texels.data();
  update.dataSize = texels.size();
  device().updateTexture(coverage, update);
  nextFrame();
  mechanic->update(1.0f / 60.0f, 1.0f / 60.0f);
  EXPECT_NEAR(mechanic->getProgress(), 50.0f, 1.0f);
  release(mechanic);
}

TEST_F(WipingOpenGLTest, FingerDownPaintsAStampAtItsPosition) {
  auto mechanic = make(0.0f, 0.0f, 1.0f, 1.0f);
  // Without a brush texture the stamp samples zeros: give it an opaque one.
  bm::gfx::TextureDesc brushDesc;
  std::vector<uint8_t> opaque(16 * 16 * 4, 255);
  brushDesc.data = opaque.data();
  brushDesc.dataSize = opaque.size();
  brushDesc.width = brushDesc.height = 16;
  brushDesc.format = bm::gfx::kTextureFormatRgba8;
  brushDesc.flags = bm::gfx::kTextureSampled;
  bm::gfx::Texture_t* brush = device().createTexture(brushDesc);
  // Wraps the texture by hand so that the mechanic's brush reference can point at it without
  // loading a file.
  auto* brushResource = new test::HandMadeResource<bm::gfx::Texture_t*>();
  brushResource->payload = brush;
  mechanic->brush = bm::ResourceRef<bm::gfx::Texture_t*>(brushResource);

  bm::InputEvent down;
  down.kind = bm::kInputTouch;
  down.phase = 0;
  down.x = 640.0f;
  down.y = 360.0f;
  // A finger that has just come down has travelled no distance, yet one stamp is due: a length of
  // 0 still gives a count of 1.
  mechanic->handleTouches(std::vector<bm::InputEvent> {down});
  nextFrame();
  mechanic->update(1.0f / 60.0f, 1.0f / 60.0f);
  bm::gfx::Texture_t* coverage = mechanic->getCoverageTexture();
  EXPECT_EQ(blueAt(coverage, 640, 360), 255);
  // The brush is about 37 pixels wide at size 1, so a stamp in the middle of the picture cannot
  // reach this corner.
  EXPECT_EQ(blueAt(coverage, 10, 10), 0);
  EXPECT_GT(mechanic->getProgress(), 0.0f);

  // The reference is let go before the resource it points to is deleted, and the texture goes
  // after both.
  mechanic->brush.release();
  delete brushResource;
  device().destroyTexture(brush);
  release(mechanic);
}

// The last "wipingSpeed" the wipe posted.
class WipeSpeedListener : public bm::EventResponder {
 public:
  void onEvent(bm::EventId, const bm::EventArgs& args) override {
    // The size is checked before the arguments are read, and parameters with another name on the
    // same event leave the speed as it was.
    if (args.size() > 1 && std::string(args.textAt(0)) == "wipingSpeed") speed = args.doubleAt(1);
  }
  // Stays at -1 until a matching event arrives. If none came, the lowest sound speed in the test
  // below would become -1 and fail its check.
  double speed = -1.0;
};

// A hand drawn across the picture at a steady 400 pixels a second, its
// position read once a frame, with the film's brush sizing (full size at
// 1500 pixels a second): the brush, the cleared share and the sound's speed
// are the hand's at every frame rate, though the engine caps the step it
// hands the mechanics at a thirtieth of a second.
TEST_F(WipingOpenGLTest, TheSameStrokeClearsTheSameShareAndSoundsTheSameAtEveryFrameRate) {
  // A round, opaque brush: the cleared band's width does not hang on the
  // stamps' random turns.
  constexpr uint32_t kBrushSide = 32;
  std::vector<uint8_t> disc(kBrushSide * kBrushSide * 4, 0);
  for (uint32_t y = 0; y < kBrushSide; ++y) {
    for (uint32_t x = 0; x < kBrushSide; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - kBrushSide / 2.0f;
      const float dy = static_cast<float>(y) + 0.5f - kBrushSide / 2.0f;
      // Distances are taken from texel centres to the middle of the square, with a radius of 16,
      // so the limit is 256. Texel (0, 0) has 15.5 squared twice, 480.5, and stays clear; texel
      // (16, 0) has 0.25 + 240.25 = 240.5 and becomes opaque.
      if (dx * dx + dy * dy <= kBrushSide * kBrushSide / 4.0f) std::fill_n(&disc[(y * kBrushSide + x) * 4], 4, 255);
    }
  }
  bm::gfx::TextureDesc brushDesc;
  brushDesc.data = disc.data();
  brushDesc.dataSize = disc.size();
  brushDesc.width = brushDesc.height = kBrushSide;
  brushDesc.format = bm::gfx::kTextureFormatRgba8;
  brushDesc.flags = bm::gfx::kTextureSampled;
  bm::gfx::Texture_t* brush = device().createTexture(brushDesc);
  // One resource on the stack serves every frame rate, so each pass must drop its reference before
  // the test ends.
  test::HandMadeResource<bm::gfx::Texture_t*> brushResource;
  brushResource.payload = brush;

  bm::EventManager* events = bm::createEventManager();
  WipeSpeedListener listener;
  // Subscribed before the loop so that the first sendAudioParameters call already reaches the
  // listener.
  events->subscribe(bm::hashId("setRTPCc"), &listener);

  constexpr float kHandSpeed = 400.0f;  // video pixels a second
  constexpr float kStrokeSeconds = 2.0f;
  std::vector<float> cleared;
  for (const int framesPerSecond : {8, 15, 30, 60}) {
    SCOPED_TRACE(std::to_string(framesPerSecond) + " frames a second");
    WipingMechanicDesc desc;
    desc.m_w = desc.m_h = 1.0f;
    desc.m_brushDistance = 6.0f;
    desc.m_opacity = 1.0f;
    // At 400 pixels a second the hand is well below the full-size speed, so a wrongly measured
    // speed changes the brush width and with it the cleared share.
    desc.m_size = 4.0f;
    desc.m_minSize = 2.0f;
    desc.m_maxSpeedSize = 1500.0f;
    auto mechanic = std::make_unique<WipingMechanic>();
    mechanic->init(desc);
    mechanic->brush = bm::ResourceRef<bm::gfx::Texture_t*>(&brushResource);

    const float frameTime = 1.0f / static_cast<float>(framesPerSecond);
    // At 8 frames a second the hand moves 50 pixels in 0.125 seconds, while the capped step is
    // 1/30. Dividing by the capped step would give 1500 instead of 400, so the speed has to come
    // from the second argument of update. At 30 and 60 the two times are equal.
    const float engineStep = std::min(frameTime, 1.0f / 30.0f);
    constexpr float kStartX = 200.0f, kY = 360.0f;
    bm::InputEvent down;
    down.kind = bm::kInputTouch;
    down.phase = 0;
    down.x = kStartX;
    down.y = kY;
    mechanic->handleTouches(std::vector<bm::InputEvent> {down});
    nextFrame();
    // The finger goes down in a frame of its own, so the stroke's motion starts from a finger that
    // is already known.
    mechanic->update(engineStep, frameTime);
    // This makes 16, 30, 60 and 120 frames for the four rates. Each stroke ends at 200 + 400 * 2 =
    // 1000, inside the 1280 pixel picture.
    const int frames = static_cast<int>(kStrokeSeconds * static_cast<float>(framesPerSecond));
    // Both bounds start at the true value, so they move only when a frame measures something else.
    // One bad frame is enough to fail the checks after the loop.
    float speedLow = kHandSpeed, speedHigh = kHandSpeed;
    double soundLow = kHandSpeed / 100.0, soundHigh = kHandSpeed / 100.0;
    for (int frame = 1; frame <= frames; ++frame) {
      bm::InputEvent move = down;
      move.phase = 1;
      // Worked out from the start each time and not added up, so rounding errors do not grow with
      // the number of frames.
      move.x = kStartX + kHandSpeed * frameTime * static_cast<float>(frame);
      mechanic->handleTouches(std::vector<bm::InputEvent> {move});
      nextFrame();
      mechanic->update(engineStep, frameTime);
      mechanic->sendAudioParameters();
      speedLow = std::min(speedLow, mechanic->averageSpeed);
      speedHigh = std::max(speedHigh, mechanic->averageSpeed);
      soundLow = std::min(soundLow, listener.speed);
      soundHigh = std::max(soundHigh, listener.speed);
    }
    EXPECT_NEAR(speedLow, kHandSpeed, kHandSpeed * 0.01f);
    EXPECT_NEAR(speedHigh, kHandSpeed, kHandSpeed * 0.01f);
    // The sound takes the speed in hundreds of pixels a second.
    EXPECT_NEAR(soundLow, kHandSpeed / 100.0f, 0.05);
    EXPECT_NEAR(soundHigh, kHandSpeed / 100.0f, 0.05);
    cleared.push_back(mechanic->getProgress());
    EXPECT_GT(cleared.back(), 1.0f) << "the stroke cleared nothing";
    // The first entry is the run at 8 frames a second, and the later rates must come within 5
    // percent of it. On the first pass the value is compared with itself.
    EXPECT_NEAR(cleared.back(), cleared.front(), cleared.front() * 0.05f);
    mechanic->brush.release();
    release(mechanic);
  }
  // Done after the loop, when every mechanic that posts events has been released.
  bm::destroyEventManager();
  device().destroyTexture(brush);
}

TEST_F(WipingOpenGLTest, CompositeShowsTheClipOnlyWhereWiped) {
  ASSERT_TRUE(bm::gfx::loadRenderConfig("data/hlg/frame_weave.json"));
  // The height follows from the data: 16 bytes at width 2 make 2 rows, and 4 bytes at width 1 make
  // 1. The texels are taken by value and live until createTexture has returned.
  auto texture = [&](uint32_t width, std::vector<uint8_t> texels) {
    bm::gfx::TextureDesc desc;
    desc.data = texels.data();
    desc.dataSize = texels.size();
    desc.width = width;
    desc.height = texels.size() / 4 / width;
    desc.format = bm::gfx::kTextureFormatRgba8;
    desc.flags = bm::gfx::kTextureSampled;
    return device().createTexture(desc);
  };
  // A red clip; coverage wiped on the left half only; an opaque mask.
  bm::gfx::Texture_t* clip = texture(2, {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255});
  // Both rows are the same, so the result does not depend on whether the picture is read from the
  // top or the bottom.
  bm::gfx::Texture_t* coverage = texture(2, {255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0});
  bm::gfx::Texture_t* mask = texture(1, {255, 255, 255, 255});

  const uint32_t setId = bm::hashId("backbuffer");
  bm::gfx::RenderTargetSet_t* backBuffer = bm::gfx::findRenderTargetSet(setId);
  bm::gfx::Pipeline_t* pipeline = bm::gfx::getPipeline(&device(), bm::hashId("wiping_composite"), backBuffer, setId);
  ASSERT_NE(pipeline, nullptr);
  // With a black background, red in the right half could only come from the clip.
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  device().beginPass(backBuffer);
  device().setViewport({0, 0, 64, 64, 0, 1});
  device().bindPipeline(pipeline);
  // Sixteen floats of identity matrix, then a 1, and the rest are zero. With the identity view
  // below, the quad's corners are already clip space coordinates.
  float constants[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1.0f};
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  bm::gfx::BufferDesc viewDesc;
  viewDesc.data = identity;
  viewDesc.size = sizeof(identity);
  viewDesc.flags = bm::gfx::kBufferConstant;
  bm::gfx::Buffer_t* view = device().createBuffer(viewDesc);
  device().bindBuffer(view, 1, bm::gfx::kBufferConstant | bm::gfx::kBufferStageVertex, 0, 0);
  bm::gfx::Sampler_t* sampler = bm::gfx::findSampler(bm::hashId("clampLinear"));
  device().bindTexture(mask, sampler, 1, bm::gfx::kStagePixel);
  device().bindTexture(coverage, sampler, 2, bm::gfx::kStagePixel);
  // The quad starts at (-1, 1) and spans 2 by -2, which fills the whole 64 x 64 viewport.
  bm::gfx::drawTexturedQuadWithConstants(&device(), clip, {constants, sizeof(constants)}, -1.0f, 1.0f, 2.0f, -2.0f);
  std::vector<uint8_t> pixels(64 * 64 * 4);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  device().endPass();
  // Row 32, column 8 (wiped) and column 56 (not wiped).
  const uint8_t* left = &pixels[(32 * 64 + 8) * 4];
  const uint8_t* right = &pixels[(32 * 64 + 56) * 4];
  EXPECT_GT(left[0], 200);
  EXPECT_LT(right[0], 50);

  device().destroyBuffer(view);
  // Only what this test created is destroyed. The pipeline, the sampler and the back buffer were
  // looked up and are not its own.
  for (bm::gfx::Texture_t* made : {clip, coverage, mask}) device().destroyTexture(made);
}

}  // namespace
}  // namespace fv
