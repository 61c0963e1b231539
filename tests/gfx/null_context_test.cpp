/*
 * Pins down the null device, which lets a program run its frames without a GPU. Creation calls
 * return null, capability queries say yes, and drawing calls accept null handles and do nothing.
 * Queries that return a record give a valid pointer to shared, empty data, so callers can read it
 * without a null check. No test needs a window, a driver or a set order of calls beforehand.
 */
#include "gfx/null_context.h"

#include <gtest/gtest.h>

#include <cstring>

namespace bm::gfx {
namespace {

TEST(NullContext, EveryCreationReturnsNull) {
  NullContext context;
  // 64 bytes are exactly 4 x 4 texels of four bytes, so the texture description is complete and
  // the null result cannot be put down to bad input.
  std::vector<uint8_t> texels(64, 0xAB);
  TextureDesc texture;
  texture.data = texels.data();
  texture.width = texture.height = 4;
  texture.format = kTextureFormatRgba8;
  BufferDesc buffer;
  buffer.data = texels.data();
  buffer.size = texels.size();

  EXPECT_EQ(context.createShader(ShaderDesc{}), nullptr);
  EXPECT_EQ(context.createBuffer(buffer), nullptr);
  EXPECT_EQ(context.createTexture(texture), nullptr);
  EXPECT_EQ(context.createSampler(SamplerDesc{}), nullptr);
  EXPECT_EQ(context.createRenderTargetSet(RenderTargetSetDesc{}), nullptr);
  EXPECT_EQ(context.createPipeline(PipelineDesc{}), nullptr);
  EXPECT_EQ(context.createVertexLayout(VertexLayoutDesc{}), nullptr);
  EXPECT_EQ(context.createComputePipeline(nullptr), nullptr);
  // Mapping has no storage to offer either, so callers must check the pointer before they use it.
  EXPECT_EQ(context.mapBuffer(nullptr), nullptr);
}

TEST(NullContext, ClaimsEveryCapability) {
  NullContext context;
  for (uint64_t bits : {uint64_t{0}, uint64_t{0x1}, uint64_t{0x10}, uint64_t{0x2},
                        uint64_t{1} << 40, ~uint64_t{0}}) {
    EXPECT_TRUE(context.hasCapability(bits)) << bits;
  }
}

TEST(NullContext, ConstantAnswers) {
  NullContext context;
  EXPECT_EQ(context.getBackendId(), kBackendNull);
  EXPECT_EQ(context.getShaderLanguage(), "null");
  EXPECT_EQ(context.getConstantBufferAlignment(), 1u);
  EXPECT_EQ(context.getNativeDevice(), nullptr);

  const DeviceStrings* strings = context.getDeviceStrings();
  ASSERT_NE(strings, nullptr);
  EXPECT_TRUE(strings->renderer.empty());
  EXPECT_TRUE(strings->vendor.empty());
  EXPECT_TRUE(strings->version.empty());
  EXPECT_TRUE(strings->shadingLanguageVersion.empty());
  // The same pointer comes back, so the record is not built anew for each call.
  EXPECT_EQ(context.getDeviceStrings(), strings);
}

TEST(NullContext, TextureDescIsOneStaticAllZeroRecord) {
  NullContext context;
  const TextureDesc* desc = context.getTextureDesc(nullptr);
  ASSERT_NE(desc, nullptr);
  // No texture lives at this address; the call works only because the handle is never read.
  EXPECT_EQ(desc, context.getTextureDesc(reinterpret_cast<const Texture_t*>(0x1234)));
  // This second device is a temporary that ends with the statement, so the shared record cannot be
  // a member of either device.
  EXPECT_EQ(desc, NullContext().getTextureDesc(nullptr));

  EXPECT_EQ(desc->data, nullptr);
  EXPECT_EQ(desc->dataSize, 0u);
  EXPECT_EQ(desc->width, 0u);
  EXPECT_EQ(desc->height, 0u);
  EXPECT_EQ(desc->depth, 0u);
  EXPECT_EQ(desc->mipLevels, 0u);
  EXPECT_EQ(desc->arraySize, 0u);
  EXPECT_EQ(desc->sampleCount, 0u);
  EXPECT_EQ(desc->format, 0u);
  EXPECT_EQ(desc->dimension, 0u);
  EXPECT_EQ(desc->cpuAccess, 0u);
  EXPECT_EQ(desc->flags, 0u);
  EXPECT_EQ(desc->recreate, nullptr);
}

TEST(NullContext, ReadBackGivesNothingAndEmptySizes) {
  NullContext context;
  // The 77s are markers: finding 0 afterwards proves that readTexture wrote both outputs even
  // though it returned nothing.
  int32_t rowPitch = 77;
  int32_t size = 77;
  TextureReadRegion region;
  region.width = region.height = 1;
  region.format = kTextureFormatRgba8Srgb;
  EXPECT_EQ(context.readTexture(nullptr, region, &rowPitch, &size), nullptr);
  EXPECT_EQ(rowPitch, 0);
  EXPECT_EQ(size, 0);
  // Both output pointers are optional.
  EXPECT_EQ(context.readTexture(nullptr, region, nullptr, nullptr), nullptr);
}

TEST(NullContext, AFrameOfCallsDoesNothingAndDoesNotFail) {
  NullContext context;
  context.resize(640, 480);
  context.beginPass(nullptr);
  context.bindPipeline(nullptr);
  context.setViewport(Viewport{});
  context.setScissor(ScissorRect{});
  context.bindBuffer(nullptr, 0, kBufferVertex, 0, 0);
  context.bindTexture(nullptr, nullptr, 0, kStagePixel);
  context.updateBuffer(nullptr, BufferData{}, 0, true);
  context.updateTexture(nullptr, TextureUpdateDesc{});
  context.draw(3, 0);
  context.drawIndexed(6, nullptr, kIndex16, 0);
  context.drawIndexedInstanced(6, 2, nullptr, kIndex32, 0);
  context.bindComputePipeline(nullptr);
  context.dispatch(DispatchSize{64, 64, 1}, DispatchSize{8, 8, 1});
  context.unbindCompute();
  context.generateMips(nullptr, 0);
  context.endPass();
  context.present();
  // Accepting null here lets a caller release whatever readTexture returned, which on this device
  // is null.
  context.freeReadback(nullptr);
  context.setFullscreen(true);
  SUCCEED();
}

}  // namespace
}  // namespace bm::gfx
