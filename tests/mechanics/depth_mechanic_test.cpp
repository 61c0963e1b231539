// Depth of field: creation by type, touch capture, the focus rules, bilinear
// sampling through the 2 x 2 read-back, the view block, source resets and
// the generated depth's layer order.
#include "mechanics/depth_mechanic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gfx/render_config_fixture.h"
#include "mechanics/fake_video_player.h"

namespace fv {
namespace {

using bm::gfx::Texture_t;

TouchEvent touch(int32_t type, int32_t pointer, float x = 0.0f, float y = 0.0f) {
  TouchEvent event;
  event.type = type;
  event.pointerId = pointer;
  event.x = x;
  event.y = y;
  return event;
}

// Runs the mechanics against a recording device: read-backs return the bytes a test puts in
// readbackFill, and the calls are logged so that tests can check their order and arguments.
class DepthMechanicTest : public bm::gfx::testing::RecordingDeviceTest {
 protected:
  void SetUp() override {
    RecordingDeviceTest::SetUp();
    bm::gfx::createBuiltinStates();
  }
  // Takes ownership of the raw pointer that create returns. A type that create does not know gives
  // null, and so an empty unique_ptr.
  std::unique_ptr<DepthMechanic> make(vesk::DepthMechanicDesc desc) {
    return std::unique_ptr<DepthMechanic>(DepthMechanic::create(desc));
  }
  Texture_t* depthTexture(uint64_t width, uint64_t height, uint32_t format = bm::gfx::kTextureFormatR8) {
    bm::gfx::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.flags = bm::gfx::kTextureSampled;
    return device().createTexture(desc);
  }
  // The texture variant's depth map, as if loaded.
  void useDepthMap(DepthMechanic& mechanic, Texture_t* texture) {
    // The cast is unchecked, so this may only be used on the texture variant; its callers get that
    // by leaving m_type at its default.
    auto& textured = static_cast<DepthMechanicTexture&>(mechanic);
    maps.push_back(std::make_unique<test::HandMadeResource<Texture_t*>>());
    maps.back()->payload = texture;
    maps.back()->setFlags(bm::kResourceReady);
    ++maps.back()->refCount;
    textured.depthMap = bm::ResourceRef<Texture_t*>(maps.back().get());
    // sampleDepth reads from sourceTexture, so it is set along with the map.
    mechanic.sourceTexture = texture;
  }
  // Owns the hand-made resources for the whole test. A mechanic local to a test body is destroyed
  // before the fixture's members, so its reference never outlives the resource.
  std::vector<std::unique_ptr<test::HandMadeResource<Texture_t*>>> maps;

  // The region of the last read-back: x, y, width, height.
  std::vector<uint64_t> lastRead() const {
    // The cast is there to call device() from a const method. Without a recorded read the result
    // is empty, which cannot equal an expected region.
    const bm::gfx::RecordedCall* call = const_cast<DepthMechanicTest*>(this)->device().lastCall("readTexture");
    if (call == nullptr) return {};
    return {call->values[0], call->values[1], call->values[2], call->values[3]};
  }
};

TEST_F(DepthMechanicTest, CreateMakesOneVariantPerType) {
  vesk::DepthMechanicDesc desc;
  desc.m_type = vesk::kDepthSourceTexture;
  // The temporary mechanic lives until the end of the full expression, long enough for the cast
  // and the comparison with null.
  EXPECT_NE(dynamic_cast<DepthMechanicTexture*>(make(desc).get()), nullptr);
  desc.m_type = vesk::kDepthSourceClip;
  EXPECT_NE(dynamic_cast<DepthMechanicVideo*>(make(desc).get()), nullptr);
  desc.m_type = 3;
  EXPECT_EQ(make(desc), nullptr);
  desc.m_type = -1;
  EXPECT_EQ(make(desc), nullptr);
}

TEST_F(DepthMechanicTest, InitSnapsTheFocusAndStartsTheInitialPhase) {
  vesk::DepthMechanicDesc desc;
  desc.m_initialFocusDepth = 0.4f;
  desc.m_focusSpeed = 2.0f;
  auto mechanic = make(desc);
  // Current and target start out equal, so the focus has nothing to fade through at first, while
  // the strength starts at 0 and has to rise to its target.
  EXPECT_EQ(mechanic->focus.current, 0.4f);
  EXPECT_EQ(mechanic->focus.target, 0.4f);
  EXPECT_EQ(mechanic->focus.speed, 2.0f);
  EXPECT_EQ(mechanic->strength.current, 0.0f);
  EXPECT_TRUE(mechanic->initialPhase);
  EXPECT_EQ(mechanic->dirty, kDepthSourceDirty);
  EXPECT_EQ(mechanic->capturedPointer, -1);
}

TEST_F(DepthMechanicTest, TouchCaptureFollowsOnePointerAndAnyUpReleases) {
  auto mechanic = make({});
  struct Step {
    TouchEvent event;
    int32_t captured;
    bm::Vec2 position;
  };
  // The steps run on one mechanic, so each expects the state the steps before it left. The clamped
  // values 720 and 1280 show a video of 1280 x 720. A move counts only for the captured pointer,
  // while an up or a cancel releases the capture whichever pointer sends it.
  const Step steps[] = {
      {touch(kTouchDown, 3, 100, 50), 3, {100, 50}},
      {touch(kTouchDown, 4, 200, 60), 3, {100, 50}},    // another pointer's down is ignored
      {touch(kTouchMove, 4, 300, 70), 3, {100, 50}},    // and so is its move
      {touch(kTouchMove, 3, 120, 55), 3, {120, 55}},
      {touch(kTouchMove, 3, -40, 900), 3, {0, 720}},    // clamped to the video
      {touch(kTouchMove, 3, 2000, 10), 3, {1280, 10}},
      {touch(kTouchUp, 4, 10, 10), -1, {1280, 10}},     // any up releases; the position stays
      {touch(kTouchDown, 5, 7, 8), 5, {7, 8}},
      {touch(kTouchCancel, 9), -1, {7, 8}},
      {touch(7, 1, 1, 1), -1, {7, 8}},                  // unknown type
  };
  for (const Step& step : steps) {
    mechanic->handleTouch(step.event);
    EXPECT_EQ(mechanic->capturedPointer, step.captured);
    EXPECT_EQ(mechanic->touchPosition.x, step.position.x);
    EXPECT_EQ(mechanic->touchPosition.y, step.position.y);
  }
}

TEST_F(DepthMechanicTest, SamplingIsBilinearOverTheTwoByTwoReadBack) {
  auto mechanic = make({});
  mechanic->sourceTexture = depthTexture(8, 4);
  // Row 0: 0, 255; row 1: 51, 102 (R8, pitch 2).
  device().readbackFill = {0, 255, 51, 102};
  // The coordinates are multiplied by the size with no half-texel shift: 2/8 x 8 = 2 and 1/4 x 4 =
  // 1 land exactly on the first texel of the block read at (2, 1).
  EXPECT_FLOAT_EQ(mechanic->sampleDepth(2.0f / 8.0f, 1.0f / 4.0f), 0.0f);
  EXPECT_EQ(lastRead(), (std::vector<uint64_t> {2, 1, 2, 2}));
  // Half a texel to the right averages 0 and 255 to 0.5. Half a texel down averages 0 and 51 to
  // 25.5, which is 0.1. Both together weigh each of the four texels by a quarter.
  EXPECT_FLOAT_EQ(mechanic->sampleDepth(2.5f / 8.0f, 1.0f / 4.0f), 0.5f);
  EXPECT_FLOAT_EQ(mechanic->sampleDepth(2.0f / 8.0f, 1.5f / 4.0f), 0.1f);
  EXPECT_FLOAT_EQ(mechanic->sampleDepth(2.5f / 8.0f, 1.5f / 4.0f), 0.25f * (1.0f + 0.2f + 0.4f));
  // Each sample has to give its read-back back to the device; the count would otherwise grow with
  // every call.
  EXPECT_EQ(device().outstandingReadbacks(), 0u);
}

TEST_F(DepthMechanicTest, SamplingClampsInsideTheTexture) {
  auto mechanic = make({});
  mechanic->sourceTexture = depthTexture(8, 4);
  // Only the block's first texel is set, so a result of 1 also proves that both fractions are 0.
  device().readbackFill = {255, 0, 0, 0};
  // u = 1 clamps to column W - 2 with no fraction: the last column never counts.
  EXPECT_FLOAT_EQ(mechanic->sampleDepth(1.0f, 1.0f), 1.0f);
  EXPECT_EQ(lastRead(), (std::vector<uint64_t> {6, 2, 2, 2}));
  // Negative coordinates clamp to the first texel, again without a fraction that would mix in its
  // neighbours.
  EXPECT_FLOAT_EQ(mechanic->sampleDepth(-0.5f, -2.0f), 1.0f);
  EXPECT_EQ(lastRead(), (std::vector<uint64_t> {0, 0, 2, 2}));

  // A map one texel wide reads texel 0.
  mechanic->sourceTexture = depthTexture(1, 1);
  // The block shrinks with the texture to 1 x 1, so nothing outside it is read.
  device().readbackFill = {255};
  EXPECT_FLOAT_EQ(mechanic->sampleDepth(0.9f, 0.9f), 1.0f);
  EXPECT_EQ(lastRead(), (std::vector<uint64_t> {0, 0, 1, 1}));
}

TEST_F(DepthMechanicTest, RgbaDepthReadsItsFirstChannel) {
  auto mechanic = make({});
  mechanic->sourceTexture = depthTexture(4, 4, bm::gfx::kTextureFormatRgba8);
  device().readbackFill = {255, 0, 0, 0};
  EXPECT_FLOAT_EQ(mechanic->sampleDepth(0.25f, 0.25f), 1.0f);
  // Four texels of four bytes each come from a fill of four bytes, which repeats. Each texel
  // therefore starts with 255, and a block value of 0 would mean that another channel had been
  // read.
  const std::vector<float> block = mechanic->readDepthBlock(0, 0, 2, 2);
  EXPECT_EQ(block, (std::vector<float> {1.0f, 1.0f, 1.0f, 1.0f}));
}

// One step of the focus test: an optional touch, then one updateFocus, then the targets and phase
// expected after it.
struct FocusStep {
  const char* what;
  int32_t touchType;  // -1: no touch
  float focusTarget;
  float strengthTarget;
  bool initialPhase;
};

TEST_F(DepthMechanicTest, FocusRulesFollowThePhaseAndTheFinger) {
  vesk::DepthMechanicDesc desc;
  desc.m_initialFocusType = vesk::kFocusKeepFocusDepth;
  desc.m_initialFocusDepth = 0.3f;
  desc.m_defaultFocusType = vesk::kFocusReturnToDefault;
  desc.m_defaultFocusDepth = 0.7f;
  desc.m_sampleType = vesk::kDepthSampleCursor;
  desc.m_samplePoint = {0.5f, 0.5f};
  auto mechanic = make(desc);
  useDepthMap(*mechanic, depthTexture(8, 8));
  device().readbackFill = {51};  // every texel 0.2

  // Keep-focus in the initial phase samples the map, so the target becomes 51 / 255 = 0.2 and not
  // the configured 0.3. The finger samples the same 0.2 but ends the phase, so once it lifts the
  // default rule applies and gives 0.7.
  const FocusStep steps[] = {
      {"initial keep-focus samples the point", -1, 0.2f, 1.0f, true},
      {"a finger ends the initial phase", kTouchDown, 0.2f, 1.0f, false},
      {"released: the default returns", kTouchUp, 0.7f, 1.0f, false},
  };
  for (const FocusStep& step : steps) {
    SCOPED_TRACE(step.what);
    // (640, 360) is the middle of the 1280 x 720 video, the same place as the sample point.
    if (step.touchType >= 0) mechanic->handleTouch(touch(step.touchType, 1, 640, 360));
    mechanic->updateFocus();
    EXPECT_FLOAT_EQ(mechanic->focus.target, step.focusTarget);
    EXPECT_EQ(mechanic->strength.target, step.strengthTarget);
    EXPECT_EQ(mechanic->initialPhase, step.initialPhase);
  }

  // "No Dof" fades the strength and leaves the focus.
  vesk::DepthMechanicDesc none = desc;
  none.m_defaultFocusType = vesk::kFocusNoDof;
  // Resetting the source does not bring the initial phase back. If it did, keep-focus would sample
  // again and move the target to 0.2.
  mechanic->resetSource(none);
  mechanic->updateFocus();
  EXPECT_EQ(mechanic->strength.target, 0.0f);
  EXPECT_FLOAT_EQ(mechanic->focus.target, 0.7f);
  mechanic->strength.current = 1.0f;
  // The current value is set by hand because updateFocus was checked only for targets; the step
  // then moves it halfway from 1 to 0.
  mechanic->strength.step(0.5f);
  EXPECT_FLOAT_EQ(mechanic->strength.current, 0.5f);

  // "Keep Focus Depth" as the default keeps the focus where the finger left it.
  vesk::DepthMechanicDesc keep = desc;
  keep.m_defaultFocusType = vesk::kFocusKeepFocusDepth;
  mechanic->resetSource(keep);
  // The map now reads 204 / 255 = 0.8, so a target still at 0.7 shows that keep-focus, used as the
  // default, does not sample. In the initial phase the same type does.
  device().readbackFill = {204};
  mechanic->updateFocus();
  EXPECT_FLOAT_EQ(mechanic->focus.target, 0.7f);
  EXPECT_EQ(mechanic->strength.target, 1.0f);
}

TEST_F(DepthMechanicTest, PointSamplingReadsTheSamplePointWhileHeld) {
  vesk::DepthMechanicDesc desc;
  desc.m_sampleType = vesk::kDepthSamplePoint;
  // Column 1.0 x 16 clamps to 16 - 2 = 14. The finger at (10, 10) would have read column 0, so the
  // region shows which of the two places was sampled.
  desc.m_samplePoint = {1.0f, 0.0f};
  auto mechanic = make(desc);
  useDepthMap(*mechanic, depthTexture(16, 8));
  device().readbackFill = {255};
  mechanic->handleTouch(touch(kTouchDown, 2, 10, 10));
  mechanic->updateFocus();
  EXPECT_FLOAT_EQ(mechanic->focus.target, 1.0f);
  EXPECT_EQ(lastRead(), (std::vector<uint64_t> {14, 0, 2, 2}));
}

TEST_F(DepthMechanicTest, ViewBlockWithoutPanning) {
  vesk::DepthMechanicDesc desc;
  desc.m_minDistance = 1.0f;
  desc.m_maxDistance = 5.0f;
  desc.m_focusWidth = 2.0f;
  desc.m_focusSharpness = 3.0f;
  desc.m_bluriness = 0.5f;
  desc.m_initialFocusDepth = 0.25f;
  auto mechanic = make(desc);
  // Sets the current value and not the target, since the block has to follow a fade while it is
  // still under way.
  mechanic->strength.current = 0.8f;
  const DepthViewBlock block = mechanic->viewBlock(true);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0.0f);
  EXPECT_EQ(block[16], 0.25f);
  EXPECT_EQ(block[19], 0.0f);
  EXPECT_EQ(block[20], 0.5f);
  EXPECT_EQ(block[21], 3.0f);
  // 0.5 times the current strength of 0.8, so the blur disappears as the strength falls to 0.
  EXPECT_FLOAT_EQ(block[22], 0.4f);
  EXPECT_EQ(block[23], 1.0f);
  // The last checked float only carries the flag passed to viewBlock, as 1 or 0.
  EXPECT_EQ(mechanic->viewBlock(false)[23], 0.0f);
  // 28 floats of 4 bytes. A change of size would shift what is read from the block by offset.
  EXPECT_EQ(sizeof(DepthViewBlock), 112u);
}

TEST_F(DepthMechanicTest, VideoVariantReadinessFailureAndReset) {
  vesk::DepthMechanicDesc desc;
  desc.m_type = vesk::kDepthSourceClip;
  auto mechanic = make(desc);
  auto* video = static_cast<DepthMechanicVideo*>(mechanic.get());
  EXPECT_FALSE(video->isReady());
  EXPECT_FALSE(video->hasFailed());
  // Declared after the mechanic and so destroyed before it. The reference has to be dropped while
  // the clip still exists, which the reset below does.
  test::FakeClipResource clip;
  video->clip = clip.reference();
  EXPECT_TRUE(video->isReady());
  // A picture without alpha is a failure.
  clip.player.outputTexture = depthTexture(4, 4, bm::gfx::kTextureFormatRgba8);
  EXPECT_TRUE(video->hasFailed());
  clip.player.alphaTexture = depthTexture(4, 4);
  EXPECT_FALSE(video->hasFailed());
  video->updateFocus();
  // The depth comes from the clip's alpha texture and not from its colour picture, which is why a
  // picture without alpha counts as a failure.
  EXPECT_EQ(video->sourceTexture, clip.player.alphaTexture);
  // A reset drops the clip and marks the source dirty.
  video->dirty = 0;
  video->resetSource(desc);
  EXPECT_FALSE(video->clip);
  EXPECT_EQ(video->dirty, kDepthSourceDirty);
  // Back to a single reference: the mechanic has given up the one it held.
  EXPECT_EQ(clip.resource.refCount, 1);
}

TEST_F(DepthMechanicTest, TextureVariantWithNoneLoadsNothing) {
  vesk::DepthMechanicDesc desc;
  desc.m_depthMapFile = "textures\\none";
  auto mechanic = make(desc);
  auto* texture = static_cast<DepthMechanicTexture*>(mechanic.get());
  texture->loadDepthTexture();
  // With no map asked for, the variant is not ready but has not failed either, so a caller must
  // not take "not ready" for an error.
  EXPECT_FALSE(texture->depthMap);
  EXPECT_FALSE(texture->isReady());
  EXPECT_FALSE(texture->hasFailed());
}

TEST_F(DepthMechanicTest, GeneratedLayersDrawInOrderAndLayerOneClears) {
  vesk::DepthMechanicDesc desc;
  desc.m_type = vesk::kDepthSourceGenerated;
  desc.m_layerDepth = 0.1f;
  auto mechanic = make(desc);
  auto* generated = static_cast<DepthMechanicGenerated*>(mechanic.get());
  ASSERT_NE(generated->depthTexture, nullptr);
  EXPECT_EQ(device().getTextureDesc(generated->depthTexture)->format, uint32_t(bm::gfx::kTextureFormatR8));
  // The depth texture exists from creation on, so readiness here depends on having layers.
  EXPECT_FALSE(generated->isReady());

  test::FakeClipResource clips[4];
  // Out of order on purpose. Clip 1 has id 1, clip 3 has id 2 and clip 0 has id 3, which gives the
  // drawing order 1, 3, 0 expected below; clip 2 has id 0 and is left out.
  const uint32_t ids[4] = {3, 1, 0, 2};
  for (int i = 0; i < 4; ++i) {
    clips[i].player.outputTexture = depthTexture(4, 4, bm::gfx::kTextureFormatRgba8);
    generated->addLayer(clips[i].reference(), ids[i]);
  }
  EXPECT_TRUE(generated->isReady());
  // Drops the calls made during setup, so the log holds only what updateFocus does.
  device().clearCalls();
  generated->updateFocus();

  // Layer 0 is never drawn; 1, 2, 3 in order; only layer 1 clears.
  std::vector<const void*> passes;
  std::vector<const void*> pictures;
  for (const bm::gfx::RecordedCall& call : device().calls()) {
    if (call.operation == "beginPass") passes.push_back(call.objects[0]);
    if (call.operation == "bindTexture") pictures.push_back(call.objects[0]);
  }
  // One pass per drawn layer. Clearing in a later pass as well would wipe the depth of the layers
  // before it.
  EXPECT_EQ(passes, (std::vector<const void*> {generated->clearTargets, generated->keepTargets,
                                               generated->keepTargets}));
  EXPECT_EQ(pictures, (std::vector<const void*> {clips[1].player.outputTexture, clips[3].player.outputTexture,
                                                 clips[0].player.outputTexture}));
  // The last layer's constants: the identity, then 3 x 0.1 four times.
  float constants[28] = {};
  // The layers share one constant buffer, so after the frame it holds what the last one wrote: id
  // 3 x 0.1 = 0.3, in the four floats after the 16 of the matrix.
  std::memcpy(constants, device().bufferContents(generated->layerConstants)->data(), sizeof(constants));
  EXPECT_EQ(constants[0], 1.0f);
  EXPECT_FLOAT_EQ(constants[16], 0.3f);
  EXPECT_FLOAT_EQ(constants[19], 0.3f);
  EXPECT_EQ(constants[20], 0.0f);

  // Drops the layers and their clip references, which has to happen before the clips array goes
  // out of scope ahead of the mechanic.
  generated->resetSource(desc);
  EXPECT_TRUE(generated->layers.empty());
  EXPECT_EQ(clips[0].resource.refCount, 1);
  // The handles are copied before the release, so they can still be looked up on the device
  // afterwards.
  const std::vector<const void*> made = {generated->depthTexture, generated->keepPipeline, generated->clearPipeline,
                                         generated->keepTargets, generated->clearTargets, generated->layerConstants};
  generated->releaseGpuResources();
  for (const void* handle : made) EXPECT_FALSE(device().isLive(handle));
}

TEST_F(DepthMechanicTest, LayerTransformNegatesTheSecondColumn) {
  vesk::DepthMechanicDesc desc;
  desc.m_type = vesk::kDepthSourceGenerated;
  auto mechanic = make(desc);
  auto* generated = static_cast<DepthMechanicGenerated*>(mechanic.get());
  test::FakeClipResource clip;
  generated->addLayer(clip.reference(), 2);
  bm::Mat4 world;
  // Each element gets its own value, so a wrong index or sign shows at once: m[1] = 2 turns into
  // -2 and m[5] = 6 into -6, while m[0] stays 1.
  for (int i = 0; i < 16; ++i) world.m[i] = static_cast<float>(i + 1);
  // The layer is found by its clip resource, not by its id.
  generated->setLayerTransform(&clip.resource, world);
  ASSERT_TRUE(generated->layers[0].updated);
  EXPECT_EQ(generated->layers[0].transform.m[1], -2.0f);
  EXPECT_EQ(generated->layers[0].transform.m[5], -6.0f);
  EXPECT_EQ(generated->layers[0].transform.m[0], 1.0f);
  // The clip is destroyed before the mechanic, so the layer's reference to it has to go first.
  generated->layers.clear();
  generated->releaseGpuResources();
}

}  // namespace
}  // namespace fv
