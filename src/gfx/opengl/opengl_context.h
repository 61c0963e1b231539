#pragma once
// The render device on OpenGL 4.3 or later. It draws with whatever context is
// current when it is made and knows nothing of the window system that made
// it: the set-up (gl_setup.h) hands it the window record and a function that
// releases the context when the device goes.
//
// Besides drawing it carries the compute work the particle and smoke effects
// need: compute pipelines, dispatch, shader storage buffers bound by slot and
// buffer mapping for reading.
#include <GL/glew.h>

#include <functional>
#include <optional>
#include <vector>

#include "gfx/context.h"
#include "gfx/graphics_context.h"
#include "gfx/opengl/gl_objects.h"
#include "gfx/opengl/gl_program_cache.h"

namespace bm::gfx {

class OpenGLContext final : public Context {
 public:
  // The context must be current. backBufferWidth and backBufferHeight are
  // the window's drawable size; resize keeps them up to date.
  OpenGLContext(GlWindowRecord window, uint32_t backBufferWidth, uint32_t backBufferHeight,
                bool swapIntervalActive, std::function<void()> releaseContext);
  ~OpenGLContext() override;

  OpenGLContext(const OpenGLContext&) = delete;
  OpenGLContext& operator=(const OpenGLContext&) = delete;

  void resize(uint32_t width, uint32_t height) override;

  Shader_t* createShader(const ShaderDesc& desc) override;
  Buffer_t* createBuffer(const BufferDesc& desc) override;
  Texture_t* createTexture(const TextureDesc& desc) override;
  Sampler_t* createSampler(const SamplerDesc& desc) override;
  RenderTargetSet_t* createRenderTargetSet(const RenderTargetSetDesc& desc) override;
  Pipeline_t* createPipeline(const PipelineDesc& desc) override;
  VertexLayout_t* createVertexLayout(const VertexLayoutDesc& desc) override;
  ComputePipeline_t* createComputePipeline(Shader_t* computeShader) override;
  // Where the linked programs are kept between runs.
  const GlProgramCache& programCache() const { return m_programCache; }
  GlProgramCache& programCache() { return m_programCache; }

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
  int32_t getBackendId() const override { return kBackendOpenGL; }
  void* getNativeDevice() const override;
  const DeviceStrings* getDeviceStrings() const override;
  bool hasCapability(uint64_t bits) const override { return (bits & kOpenGLCapabilities) != 0; }
  uint32_t getConstantBufferAlignment() const override { return m_constantBufferAlignment; }
  uint64_t getMaxTextureSize() const override { return m_maxTextureSize; }
  std::string getShaderLanguage() const override { return "glsl"; }
  void setFullscreen(bool fullscreen) override {}

  // Whether the driver took the swap interval the vertical-sync flag asked
  // for; when it did not, the main loop paces frames itself.
  bool isSwapIntervalActive() const { return m_swapIntervalActive; }

 private:
  GLuint uploadBuffer(Buffer_t& buffer);
  void bindVertexBuffer(Buffer_t& buffer, uint32_t slot, uint64_t offset);
  void disableVertexAttributes();
  void attachTargets(RenderTargetSet_t& set);
  void applyViewport();
  uint64_t currentTargetHeight() const;
  bool uploadLevels(Texture_t& texture, const uint8_t* data);
  bool makeStorage(Texture_t& texture, const uint8_t* data);
  void ensureStorage(Texture_t* texture);
  gl::GlProgram linkCachedProgram(std::initializer_list<Shader_t*> shaders);

  GlWindowRecord m_window;
  std::function<void()> m_releaseContext;
  bool m_swapIntervalActive = false;
  uint32_t m_backBufferWidth = 0;
  uint32_t m_backBufferHeight = 0;
  uint32_t m_constantBufferAlignment = 256;
  bool m_hasS3tc = false;
  bool m_hasRgtc = false;
  bool m_hasClearTexture = false;  // zeroes storage in place, without uploading zeros
  bool m_hasTextureSubImageRead = false;
  uint64_t m_maxTextureSize = 0;

  gl::GlVertexArray m_vertexArray;  // bound for the whole run
  Pipeline_t* m_pipeline = nullptr;
  ComputePipeline_t* m_computePipeline = nullptr;
  RenderTargetSet_t* m_pass = nullptr;
  bool m_flip = false;  // the pass draws into textures: shaders flip the vertical axis
  Viewport m_viewport;
  uint32_t m_enabledAttributes = 0;  // bit per attribute location
  std::vector<Buffer_t*> m_buffers;  // every live buffer, for the per-frame reset
  mutable std::optional<DeviceStrings> m_deviceStrings;
  GlProgramCache m_programCache;
};

}  // namespace bm::gfx
