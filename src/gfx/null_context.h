/*
 * Implements the device interface with calls that keep no state. The create calls return null
 * handles, and the destroy, bind, update and draw calls have empty bodies, so those nulls can be
 * passed on to them and no order of calls matters. Texture read-back has a body of its own because
 * it must also zero the sizes it reports. The texture description and the device strings are
 * function-local statics shared by every instance, so callers get a record they can dereference.
 */
#pragma once
// The device without a GPU: renderers "none", "metal" and unknown values run
// on it, and so does every caller when no other back-end could be made. It
// creates nothing, draws nothing and claims every capability, so callers take
// their normal paths and simply carry on without objects.
#include "gfx/context.h"

namespace bm::gfx {

// The side it claims for textures: what common desktop drivers offer.
inline constexpr uint64_t kNullMaxTextureSize = 16384;

class NullContext final : public Context {
 public:
  void resize(uint32_t width, uint32_t height) override {}

  // Null is the normal answer of the create calls here, not a sign of a bad description.
  Shader_t* createShader(const ShaderDesc& desc) override { return nullptr; }
  Buffer_t* createBuffer(const BufferDesc& desc) override { return nullptr; }
  Texture_t* createTexture(const TextureDesc& desc) override { return nullptr; }
  Sampler_t* createSampler(const SamplerDesc& desc) override { return nullptr; }
  RenderTargetSet_t* createRenderTargetSet(const RenderTargetSetDesc& desc) override {
    return nullptr;
  }
  Pipeline_t* createPipeline(const PipelineDesc& desc) override { return nullptr; }
  VertexLayout_t* createVertexLayout(const VertexLayoutDesc& desc) override { return nullptr; }
  ComputePipeline_t* createComputePipeline(Shader_t* computeShader) override { return nullptr; }

  void destroyShader(Shader_t* shader) override {}
  void destroyBuffer(Buffer_t* buffer) override {}
  void destroyTexture(Texture_t* texture) override {}
  void destroySampler(Sampler_t* sampler) override {}
  void destroyRenderTargetSet(RenderTargetSet_t* set) override {}
  void destroyPipeline(Pipeline_t* pipeline) override {}
  void destroyVertexLayout(VertexLayout_t* layout) override {}
  void destroyComputePipeline(ComputePipeline_t* pipeline) override {}

  void setViewport(const Viewport& viewport) override {}
  void setScissor(const ScissorRect& rect) override {}

  void beginPass(RenderTargetSet_t* set) override {}
  void bindPipeline(Pipeline_t* pipeline) override {}
  void bindComputePipeline(ComputePipeline_t* pipeline) override {}
  void bindBuffer(Buffer_t* buffer, uint32_t slot, uint32_t flags, uint64_t offset,
                  uint64_t size) override {}
  void bindTexture(Texture_t* texture, Sampler_t* sampler, uint32_t slot,
                   uint32_t stages) override {}

  // The data is neither read nor kept, so the caller's memory may go as soon as this returns.
  void updateBuffer(Buffer_t* buffer, const BufferData& data, uint64_t offset,
                    bool discard) override {}
  void updateTexture(Texture_t* texture, const TextureUpdateDesc& update) override {}
  // Either out pointer may be null and is then skipped. The result is null, so there is nothing to
  // free.
  void* readTexture(Texture_t* texture, const TextureReadRegion& region, int32_t* rowPitch,
                    int32_t* size) override;
  const void* mapBuffer(Buffer_t* buffer) override { return nullptr; }
  void unmapBuffer(Buffer_t* buffer) override {}
  void freeReadback(void* memory) override {}

  void draw(uint32_t vertexCount, uint32_t firstVertex) override {}
  void drawIndexed(uint32_t indexCount, Buffer_t* indexBuffer, uint32_t indexFormat,
                   uint32_t byteOffset) override {}
  void drawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, Buffer_t* indexBuffer,
                            uint32_t indexFormat, uint32_t byteOffset) override {}
  void dispatch(const DispatchSize& total, const DispatchSize& groupSize) override {}
  void generateMips(Texture_t* texture, int32_t skip) override {}
  void endPass() override {}
  void unbindCompute() override {}
  // Returns at once without waiting for the display, so it does not pace the caller's frame loop.
  void present() override {}

  // The argument is not looked at, so the null from createTexture is accepted. Sizes and counts in
  // the record are 0: check before dividing by them.
  const TextureDesc* getTextureDesc(const Texture_t* texture) const override;
  int32_t getBackendId() const override { return kBackendNull; }
  void* getNativeDevice() const override { return nullptr; }
  const DeviceStrings* getDeviceStrings() const override;
  // The bits are ignored, so even a mask of several capabilities gives true. It does not mean that
  // a create call will return an object.
  bool hasCapability(uint64_t bits) const override { return true; }
  // 1 keeps rounding arithmetic valid: 100 rounded up to a multiple of 1 stays 100, while 0 would
  // make a division or modulo by it undefined.
  uint32_t getConstantBufferAlignment() const override { return 1; }
  uint64_t getMaxTextureSize() const override { return kNullMaxTextureSize; }
  std::string getShaderLanguage() const override { return "null"; }
  void setFullscreen(bool fullscreen) override {}
};

}  // namespace bm::gfx
