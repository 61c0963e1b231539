#pragma once
// A render device for tests: it records every call as a small record, hands
// out distinct non-null handles that are never dereferenced, keeps copies of
// what was created (so getTextureDesc and buffer contents can be checked), and
// counts live objects per kind so a test can see that nothing leaked.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/context.h"

namespace bm::gfx {

enum class ObjectKind : uint32_t {
  Shader,
  Buffer,
  Texture,
  Sampler,
  RenderTargetSet,
  Pipeline,
  VertexLayout,
  ComputePipeline,
  Count,
};

struct RecordedCall {
  std::string operation;              // the operation's name, e.g. "bindBuffer"
  std::vector<const void*> objects;   // handles passed in (and created), in argument order
  std::vector<uint64_t> values;       // integer and flag arguments, in argument order
  std::vector<float> floats;          // float arguments (viewport, clear values)
};

class RecordingContext : public Context {
 public:
  // Answers of the queries; tests set what they need. The defaults are those
  // of the OpenGL back-end here, which carries compute.
  int32_t backendId = kBackendOpenGL;
  uint64_t capabilityMask = kOpenGLCapabilities;
  std::string shaderLanguage = "glsl";
  uint32_t constantBufferAlignment = 256;
  uint64_t maxTextureSize = 16384;
  void* nativeDevice = nullptr;
  DeviceStrings deviceStrings;
  // Bytes read-backs are filled with, repeated; zeros when empty.
  std::vector<uint8_t> readbackFill;

  RecordingContext() = default;
  ~RecordingContext() override;
  RecordingContext(const RecordingContext&) = delete;
  RecordingContext& operator=(const RecordingContext&) = delete;

  // --- what the tests read ---
  const std::vector<RecordedCall>& calls() const { return m_calls; }
  void clearCalls() { m_calls.clear(); }
  size_t countCalls(std::string_view operation) const;
  // The last call of that operation, or null.
  const RecordedCall* lastCall(std::string_view operation) const;
  // Operation names in call order, for sequence checks.
  std::vector<std::string> operationNames() const;

  size_t liveCount(ObjectKind kind) const;
  size_t liveTotal() const;
  bool isLive(const void* handle) const;
  // Destroy calls naming a handle this device never made or already destroyed.
  size_t unknownDestroyCount() const { return m_unknownDestroys; }
  // Read-backs not yet given back with freeReadback.
  size_t outstandingReadbacks() const { return m_readbacks.size(); }

  // Copies kept from creation; code and data pointers point at the copies.
  const ShaderDesc* shaderDesc(const Shader_t* shader) const;
  const BufferDesc* bufferDesc(const Buffer_t* buffer) const;
  // The buffer's contents: initial data, then every updateBuffer applied.
  const std::vector<uint8_t>* bufferContents(const Buffer_t* buffer) const;
  const SamplerDesc* samplerDesc(const Sampler_t* sampler) const;
  const RenderTargetSetDesc* renderTargetSetDesc(const RenderTargetSet_t* set) const;
  const PipelineDesc* pipelineDesc(const Pipeline_t* pipeline) const;
  const VertexLayoutDesc* vertexLayoutDesc(const VertexLayout_t* layout) const;

  // Makes the creations of one kind return null, as a device would on failure.
  void setCreationFails(ObjectKind kind, bool fails);

  // --- Context ---
  void resize(uint32_t width, uint32_t height) override;

  Shader_t* createShader(const ShaderDesc& desc) override;
  Buffer_t* createBuffer(const BufferDesc& desc) override;
  Texture_t* createTexture(const TextureDesc& desc) override;
  Sampler_t* createSampler(const SamplerDesc& desc) override;
  RenderTargetSet_t* createRenderTargetSet(const RenderTargetSetDesc& desc) override;
  Pipeline_t* createPipeline(const PipelineDesc& desc) override;
  VertexLayout_t* createVertexLayout(const VertexLayoutDesc& desc) override;
  ComputePipeline_t* createComputePipeline(Shader_t* computeShader) override;

  void destroyShader(Shader_t* shader) override;
  void destroyBuffer(Buffer_t* buffer) override;
  void destroyTexture(Texture_t* texture) override;
  void destroySampler(Sampler_t* sampler) override;
  void destroyRenderTargetSet(RenderTargetSet_t* set) override;
  void destroyPipeline(Pipeline_t* pipeline) override;
  void destroyVertexLayout(VertexLayout_t* layout) override;
  void destroyComputePipeline(ComputePipeline_t* pipeline) override;

  void setViewport(const Viewport& viewport) override;
  void setScissor(const ScissorRect& rect) override;

  void beginPass(RenderTargetSet_t* set) override;
  void bindPipeline(Pipeline_t* pipeline) override;
  void bindComputePipeline(ComputePipeline_t* pipeline) override;
  void bindBuffer(Buffer_t* buffer, uint32_t slot, uint32_t flags, uint64_t offset,
                  uint64_t size) override;
  void bindTexture(Texture_t* texture, Sampler_t* sampler, uint32_t slot,
                   uint32_t stages) override;

  void updateBuffer(Buffer_t* buffer, const BufferData& data, uint64_t offset,
                    bool discard) override;
  void updateTexture(Texture_t* texture, const TextureUpdateDesc& update) override;
  void* readTexture(Texture_t* texture, const TextureReadRegion& region, int32_t* rowPitch,
                    int32_t* size) override;
  const void* mapBuffer(Buffer_t* buffer) override;
  void unmapBuffer(Buffer_t* buffer) override;
  void freeReadback(void* memory) override;

  void draw(uint32_t vertexCount, uint32_t firstVertex) override;
  void drawIndexed(uint32_t indexCount, Buffer_t* indexBuffer, uint32_t indexFormat,
                   uint32_t byteOffset) override;
  void drawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, Buffer_t* indexBuffer,
                            uint32_t indexFormat, uint32_t byteOffset) override;
  void dispatch(const DispatchSize& total, const DispatchSize& groupSize) override;
  void generateMips(Texture_t* texture, int32_t skip) override;
  void endPass() override;
  void unbindCompute() override;
  void present() override;

  const TextureDesc* getTextureDesc(const Texture_t* texture) const override;
  int32_t getBackendId() const override { return backendId; }
  void* getNativeDevice() const override { return nativeDevice; }
  const DeviceStrings* getDeviceStrings() const override { return &deviceStrings; }
  bool hasCapability(uint64_t bits) const override { return (capabilityMask & bits) != 0; }
  uint32_t getConstantBufferAlignment() const override { return constantBufferAlignment; }
  uint64_t getMaxTextureSize() const override { return maxTextureSize; }
  std::string getShaderLanguage() const override { return shaderLanguage; }
  void setFullscreen(bool fullscreen) override;

 private:
  struct ShaderCopy {
    ShaderDesc desc;
    std::vector<uint8_t> code;
  };
  struct BufferCopy {
    BufferDesc desc;
    std::vector<uint8_t> contents;
  };

  RecordedCall& record(std::string operation);
  const void* makeHandle(ObjectKind kind);
  // Forgets a live handle of that kind; false when it was not one.
  bool release(const void* handle, ObjectKind kind);
  void recordDestroy(const char* operation, const void* handle, ObjectKind kind);

  std::vector<RecordedCall> m_calls;
  std::map<const void*, ObjectKind> m_live;
  uint64_t m_nextHandle = 1;
  size_t m_unknownDestroys = 0;
  bool m_creationFails[static_cast<size_t>(ObjectKind::Count)] = {};
  std::vector<void*> m_readbacks;

  std::map<const void*, ShaderCopy> m_shaders;
  std::map<const void*, BufferCopy> m_buffers;
  std::map<const void*, TextureDesc> m_textures;
  std::map<const void*, SamplerDesc> m_samplers;
  std::map<const void*, RenderTargetSetDesc> m_renderTargetSets;
  std::map<const void*, PipelineDesc> m_pipelines;
  std::map<const void*, VertexLayoutDesc> m_vertexLayouts;
};

// Makes a new recording device the process's render device, through the
// OpenGL factory as the player's start-up would, and returns it.
RecordingContext* installRecordingContext();
// Destroys the process's render device and removes the factory.
void removeRecordingContext();

}  // namespace bm::gfx
