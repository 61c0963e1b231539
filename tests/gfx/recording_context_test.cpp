#include "support/recording_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace bm::gfx {
namespace {

TEST(RecordingContext, CreationsGiveDistinctLiveHandlesCountedPerKind) {
  RecordingContext context;
  // A set drops duplicates, so a size of 9 after nine creations proves that no two handles are
  // equal, even across different kinds.
  std::set<const void*> handles;
  handles.insert(context.createShader(ShaderDesc{}));
  handles.insert(context.createBuffer(BufferDesc{}));
  handles.insert(context.createTexture(TextureDesc{}));
  handles.insert(context.createTexture(TextureDesc{}));
  handles.insert(context.createSampler(SamplerDesc{}));
  handles.insert(context.createRenderTargetSet(RenderTargetSetDesc{}));
  handles.insert(context.createPipeline(PipelineDesc{}));
  handles.insert(context.createVertexLayout(VertexLayoutDesc{}));
  handles.insert(context.createComputePipeline(nullptr));
  EXPECT_EQ(handles.size(), 9u);
  EXPECT_EQ(handles.count(nullptr), 0u);
  // The back buffer has a reserved handle value. A created object with the same value could not be
  // told apart from it.
  EXPECT_EQ(handles.count(kBackBufferTarget), 0u);
  EXPECT_EQ(context.liveCount(ObjectKind::Texture), 2u);
  EXPECT_EQ(context.liveCount(ObjectKind::Shader), 1u);
  EXPECT_EQ(context.liveTotal(), 9u);
}

TEST(RecordingContext, DestroyingReleasesAndStrayDestroysAreCounted) {
  RecordingContext context;
  Buffer_t* buffer = context.createBuffer(BufferDesc{});
  Texture_t* texture = context.createTexture(TextureDesc{});
  context.destroyBuffer(buffer);
  EXPECT_FALSE(context.isLive(buffer));
  EXPECT_TRUE(context.isLive(texture));
  EXPECT_EQ(context.unknownDestroyCount(), 0u);

  // Neither stray call may disturb a live object: they only raise the count, which lets a test
  // find double destroys without crashing.
  context.destroyBuffer(buffer);  // twice
  // The address is live, but as a texture. The context compares the kind as well, so the texture
  // survives and can still be destroyed properly below.
  context.destroySampler(reinterpret_cast<Sampler_t*>(texture));  // wrong kind
  EXPECT_EQ(context.unknownDestroyCount(), 2u);
  EXPECT_TRUE(context.isLive(texture));
  context.destroyTexture(texture);
  EXPECT_EQ(context.liveTotal(), 0u);
}

TEST(RecordingContext, KeepsTheTextureDescriptionAndRebuildsInPlace) {
  RecordingContext context;
  TextureDesc desc;
  desc.width = 64;
  desc.height = 32;
  desc.format = kTextureFormatRgba8;
  Texture_t* texture = context.createTexture(desc);
  ASSERT_NE(context.getTextureDesc(texture), nullptr);
  EXPECT_EQ(context.getTextureDesc(texture)->width, 64u);

  desc.width = 128;
  // Passing an existing handle rebuilds that texture instead of making another, so the handle
  // stays the same and the live count stays at 1.
  desc.recreate = texture;
  EXPECT_EQ(context.createTexture(desc), texture);
  EXPECT_EQ(context.getTextureDesc(texture)->width, 128u);
  // The stored description drops the handle. Otherwise a copy of it used to create a new texture
  // would rebuild this one.
  EXPECT_EQ(context.getTextureDesc(texture)->recreate, nullptr);
  EXPECT_EQ(context.liveCount(ObjectKind::Texture), 1u);
  EXPECT_EQ(context.getTextureDesc(nullptr), nullptr);
}

TEST(RecordingContext, BufferContentsFollowUpdates) {
  RecordingContext context;
  const uint8_t initial[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  BufferDesc desc;
  desc.data = initial;
  desc.size = sizeof(initial);
  Buffer_t* buffer = context.createBuffer(desc);
  const uint8_t update[3] = {9, 9, 9};
  // Writes 3 bytes at offset 6 of an 8-byte buffer. Only bytes 6 and 7 exist, so 7 and 8 become 9
  // and the third byte is dropped; the buffer does not grow.
  context.updateBuffer(buffer, BufferData{update, sizeof(update)}, 6, true);
  const std::vector<uint8_t> expected = {1, 2, 3, 4, 5, 6, 9, 9};
  EXPECT_EQ(*context.bufferContents(buffer), expected);
  const RecordedCall* call = context.lastCall("updateBuffer");
  ASSERT_NE(call, nullptr);
  // The log keeps the arguments as passed, offset 6, size 3 and the flag as 1, not the 2 bytes
  // that fitted.
  EXPECT_EQ(call->values, (std::vector<uint64_t>{6, 3, 1}));
}

TEST(RecordingContext, RecordsCallsInOrderWithTheirArguments) {
  RecordingContext context;
  Pipeline_t* pipeline = context.createPipeline(PipelineDesc{});
  // Drops what was logged while setting up, so the list compared below starts with beginPass.
  context.clearCalls();
  context.beginPass(nullptr);
  context.bindPipeline(pipeline);
  context.bindBuffer(nullptr, 1, kBufferConstant | kBufferStageVertex, 256, 64);
  context.setViewport(Viewport{0, 0, 640, 480, 0, 1});
  context.draw(3, 0);
  context.endPass();
  context.present();
  EXPECT_EQ(context.operationNames(),
            (std::vector<std::string>{"beginPass", "bindPipeline", "bindBuffer", "setViewport",
                                      "draw", "endPass", "present"}));
  EXPECT_EQ(context.lastCall("bindPipeline")->objects[0], pipeline);
  EXPECT_EQ(context.lastCall("bindBuffer")->values,
            (std::vector<uint64_t>{1, kBufferConstant | kBufferStageVertex, 256, 64}));
  EXPECT_EQ(context.lastCall("setViewport")->floats[2], 640.0f);
  EXPECT_EQ(context.countCalls("draw"), 1u);
  // An operation that was never called gives null, so tests should check the pointer before
  // reading arguments from it.
  EXPECT_EQ(context.lastCall("dispatch"), nullptr);
}

TEST(RecordingContext, ConfiguredAnswersAndFailingCreations) {
  RecordingContext context;
  context.backendId = kBackendDirect3D11;
  // Sets bits 0 to 5 and the top three bits. 0x40 is bit 6, the first one left out, so the second
  // query below has to fail.
  context.capabilityMask = 0xe00000000000003full;
  context.shaderLanguage = "hlsl";
  context.constantBufferAlignment = 256;
  EXPECT_EQ(context.getBackendId(), kBackendDirect3D11);
  EXPECT_TRUE(context.hasCapability(kCapabilityCompute));
  EXPECT_FALSE(context.hasCapability(0x40));
  EXPECT_EQ(context.getShaderLanguage(), "hlsl");

  // Failure is set for each kind separately: textures come back null while buffers are still
  // created, and a failed creation leaves nothing in the live count.
  context.setCreationFails(ObjectKind::Texture, true);
  EXPECT_EQ(context.createTexture(TextureDesc{}), nullptr);
  EXPECT_NE(context.createBuffer(BufferDesc{}), nullptr);
  EXPECT_EQ(context.liveCount(ObjectKind::Texture), 0u);
}

TEST(RecordingContext, ReadBacksAreSizedByTheLayoutAndTracked) {
  RecordingContext context;
  // The pattern is one texel long and repeats through the memory, so byte 4, the first of the
  // second texel, is 10 again and byte 7 is 40.
  context.readbackFill = {10, 20, 30, 40};
  TextureDesc desc;
  desc.width = desc.height = 8;
  desc.format = kTextureFormatRgba8Srgb;
  Texture_t* texture = context.createTexture(desc);
  TextureReadRegion region;
  region.width = 2;
  region.height = 1;
  region.format = kTextureFormatRgba8Srgb;
  int32_t rowPitch = 0;
  int32_t size = 0;
  auto* texels = static_cast<uint8_t*>(context.readTexture(texture, region, &rowPitch, &size));
  ASSERT_NE(texels, nullptr);
  // Two texels of 4 bytes make a row of 8, and one row makes the whole size 8. Both follow the
  // region, not the 8x8 texture.
  EXPECT_EQ(rowPitch, 8);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(texels[4], 10);
  EXPECT_EQ(texels[7], 40);
  EXPECT_EQ(context.outstandingReadbacks(), 1u);
  // Each read-back counts as outstanding until it is freed here, which lets tests find memory that
  // was never given back.
  context.freeReadback(texels);
  EXPECT_EQ(context.outstandingReadbacks(), 0u);
}

}  // namespace
}  // namespace bm::gfx
