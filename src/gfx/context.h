#pragma once
// The render device: every GPU call of the system goes through bm::gfx::Context.
// Callers describe objects with the plain records below, get opaque handles
// back and hand them to the matching destroy operation. All calls are made on
// the main thread (a video worker may ask getBackendId once while it sets up).
//
// Enumerated fields are carried as plain integers, not as the enum types:
// callers pass values read from configuration files, and every back-end has a
// defined answer for values outside the tables ("any other value means ...").
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bm::gfx {

// Opaque objects: each back-end defines them; callers only keep the pointers.
struct Shader_t;
struct Buffer_t;
struct Texture_t;
struct Sampler_t;
struct RenderTargetSet_t;
struct Pipeline_t;
struct VertexLayout_t;
struct ComputePipeline_t;

// A render-target pointer with all bits set stands for the window's back
// buffer. It is only meaningful as the single colour target of a set.
inline Texture_t* const kBackBufferTarget = reinterpret_cast<Texture_t*>(~std::uintptr_t{0});

inline bool isBackBufferTarget(const Texture_t* texture) {
  return reinterpret_cast<std::uintptr_t>(texture) == ~std::uintptr_t{0};
}

// ---------------------------------------------------------------------------
// Enumerations

enum TextureFormat : uint32_t {
  kTextureFormatNone = 0,  // no storage: no initial data or updates accepted
  kTextureFormatBgra8 = 1,
  kTextureFormatRgba8 = 2,
  kTextureFormatBgra8Srgb = 3,
  kTextureFormatRgba8Srgb = 4,
  kTextureFormatD24S8 = 5,  // the only depth format
  kTextureFormatRgba32f = 6,
  kTextureFormatRgba16f = 7,
  kTextureFormatR32f = 8,
  kTextureFormatR16f = 9,
  kTextureFormatRg32f = 10,
  kTextureFormatR8 = 11,
  kTextureFormatA8 = 12,  // sampled as alpha
  kTextureFormatRg8 = 13,
  kTextureFormatBc1 = 14,
  kTextureFormatBc2 = 15,
  kTextureFormatBc3 = 16,
  kTextureFormatBc4 = 17,
  kTextureFormatBc5 = 18,
  kTextureFormatAstc4x4 = 19,  // made by the texture loader; no back-end takes it
  kTextureFormatEtc2Rgb = 20,  // made by the texture loader; no back-end takes it
  kTextureFormatCount = 21,
};

// Both back-ends create two-dimensional textures (arrays for 4); callers use
// 1 and 4 only.
enum TextureDimension : uint32_t {
  kTextureDimension1D = 0,
  kTextureDimension2D = 1,
  kTextureDimension3D = 2,
  kTextureDimensionCube = 3,
  kTextureDimension2DArray = 4,
};

enum CpuAccess : uint32_t {
  kCpuAccessNone = 0,
  kCpuAccessWrite = 1,  // for buffers: a dynamic buffer the CPU rewrites
  kCpuAccessRead = 2,
};

// At creation: what the buffer is bound as. At binding (bindBuffer flags):
// the low three bits are ShaderStage bits, the rest say what to bind it as.
enum BufferFlags : uint32_t {
  // Binding only: the stages, the same bits as ShaderStage (repeated here so
  // a bind's flags combine within one enumeration).
  kBufferStageVertex = 0x1,
  kBufferStagePixel = 0x2,
  kBufferStageCompute = 0x4,
  kBufferShaderResource = 0x2,  // creation only; 0x2 is the pixel stage at binding
  kBufferVertex = 0x8,
  kBufferIndex = 0x10,
  kBufferConstant = 0x20,    // excludes every other use
  kBufferStructured = 0x40,  // uses stride; needs 0x2 or unorderedAccess for its view
};

enum TextureFlags : uint32_t {
  kTextureSampled = 0x1,
  kTextureShaderWrite = 0x2,
  kTextureRenderTarget = 0x4,
  kTextureDepthStencil = 0x8,
};

enum ShaderKind : int32_t {
  kShaderVertex = 0,
  kShaderPixel = 1,
  kShaderCompute = 2,
};

enum ShaderStage : uint32_t {
  kStageVertex = 0x1,
  kStagePixel = 0x2,
  kStageCompute = 0x4,
};

// What a ShaderBinding name refers to.
enum ShaderBindingKind : uint32_t {
  kBindingTextureUniform = 0,  // a texture/sampler uniform set to the slot number
  kBindingUniformBlock = 1,    // a uniform block bound to the slot
};

enum SamplerFilter : uint32_t {
  kFilterPoint = 0,
  kFilterLinear = 1,
  kFilterMipPoint = 2,   // point with point mip selection
  kFilterMipLinear = 3,  // linear with linear mip blending
};

enum AddressMode : uint32_t {
  kAddressWrap = 0,
  kAddressClamp = 1,
  kAddressMirror = 2,
  kAddressMirrorOnce = 3,
};

enum CompareFunc : uint32_t {
  kCompareNever = 0,
  kCompareLess = 1,
  kCompareEqual = 2,
  kCompareLessEqual = 3,
  kCompareGreater = 4,
  kCompareNotEqual = 5,
  kCompareGreaterEqual = 6,
  kCompareAlways = 7,
};

enum BlendFactor : uint32_t {
  kBlendZero = 0,
  kBlendOne = 1,
  kBlendSrcColour = 2,
  kBlendInvSrcColour = 3,
  kBlendSrcAlpha = 4,
  kBlendInvSrcAlpha = 5,
  kBlendDstAlpha = 6,
  kBlendInvDstAlpha = 7,
  kBlendDstColour = 8,
  kBlendInvDstColour = 9,
  kBlendSrcAlphaSaturated = 10,
  kBlendSrc1Colour = 11,  // dual-source blending from here on
  kBlendInvSrc1Colour = 12,
  kBlendSrc1Alpha = 13,
  kBlendInvSrc1Alpha = 14,
};

enum BlendOp : uint32_t {
  kBlendOpAdd = 0,
  kBlendOpSubtract = 1,  // source minus destination
  kBlendOpReverseSubtract = 2,
  kBlendOpMin = 3,
  kBlendOpMax = 4,
};

enum CullMode : uint32_t {
  kCullNone = 0,
  kCullFront = 1,
  kCullBack = 2,
};

enum FillMode : uint32_t {
  kFillSolid = 0,
  kFillWireframe = 1,
};

enum StencilOp : uint32_t {
  kStencilKeep = 0,
  kStencilZero = 1,
  kStencilReplace = 2,
  kStencilIncrementClamp = 3,
  kStencilDecrementClamp = 4,
  kStencilInvert = 5,
  kStencilIncrementWrap = 6,
  kStencilDecrementWrap = 7,
};

enum VertexSemantic : uint32_t {
  kSemanticPosition = 0,
  kSemanticTexCoord = 1,
  kSemanticColour = 2,
  kSemanticBlendWeights = 3,
  kSemanticBlendIndices = 4,
};

enum VertexFormat : uint32_t {
  kVertexFloat1 = 0,
  kVertexFloat2 = 1,
  kVertexFloat3 = 2,
  kVertexFloat4 = 3,
  kVertexUnorm8x2 = 4,
  kVertexUnorm8x4 = 5,
};

// Only 2 means per instance; every other value advances per vertex.
enum StepKind : uint32_t {
  kStepPerVertex = 0,
  kStepPerInstance = 2,
};

// Any value outside the table draws triangles.
enum Topology : uint32_t {
  kTopologyPoints = 0,
  kTopologyLines = 1,
  kTopologyLineStrip = 2,
  kTopologyTriangles = 3,
  kTopologyTriangleStrip = 4,
};

// Only 2 clears; every other value keeps the target's contents.
enum LoadAction : uint32_t {
  kLoadActionKeep = 0,
  kLoadActionClear = 2,
};

// indexFormat argument of the indexed draws.
enum IndexFormat : uint32_t {
  kIndex16 = 0,
  kIndex32 = 1,
};

enum BackendId : int32_t {
  kBackendNull = 0,
  kBackendDirect3D11 = 2,
  kBackendOpenGL = 3,
};

// Bits of hasCapability. No other bit is tested anywhere.
enum Capability : uint64_t {
  kCapabilityCompute = 0x1,  // compute shaders, dispatch, writable buffers, mapping
  kCapabilityImmediateBufferUpload = 0x10,  // upload shared dynamic buffers at once
};

// What the OpenGL back-end reports: compute (0x1), immediate buffer upload
// (0x10) and bits 2 and 61 to 63, which are reported but never tested.
inline constexpr uint64_t kOpenGLCapabilities = 0xe000000000000015ull;

// ---------------------------------------------------------------------------
// Descriptor records: filled by the caller, read only during the call.

struct ShaderBinding {
  std::string name;
  uint32_t slot = 0;
  uint32_t kind = kBindingTextureUniform;  // ShaderBindingKind
};

struct ShaderDesc {
  const void* code = nullptr;  // compiled code, or GLSL source text or binary
  uint64_t size = 0;           // bytes of code
  int32_t kind = kShaderVertex;  // ShaderKind
  std::vector<ShaderBinding> bindings;  // names bound to slots after linking (OpenGL)
  bool isBinary = false;                // OpenGL: code is a shader binary
};

struct BufferDesc {
  const void* data = nullptr;  // initial contents, or null
  uint64_t size = 0;
  uint32_t cpuAccess = kCpuAccessNone;  // CpuAccess bits
  uint32_t flags = 0;                   // BufferFlags
  bool unorderedAccess = false;         // also writable from compute shaders
  uint64_t stride = 0;  // element size of a structured buffer; elements = size / stride
};

struct TextureDesc {
  const void* data = nullptr;  // initial texels laid out as storage_layout.h says, or null
  uint64_t dataSize = 0;       // carried; the layout gives the size the back-ends read
  uint64_t width = 0, height = 0, depth = 1;  // texels of mip level 0
  uint32_t mipLevels = 1;
  uint32_t arraySize = 1;  // more than 1 only for dimension 4
  uint32_t sampleCount = 1;
  uint32_t format = kTextureFormatNone;        // TextureFormat
  uint32_t dimension = kTextureDimension2D;    // TextureDimension
  uint32_t cpuAccess = kCpuAccessNone;         // CpuAccess
  uint32_t flags = 0;                          // TextureFlags
  // When set, this texture is emptied, rebuilt from the description and
  // returned: holders of the pointer see the new contents.
  Texture_t* recreate = nullptr;
};

struct SamplerDesc {
  uint32_t filter = kFilterLinear;  // SamplerFilter
  uint32_t addressU = kAddressWrap, addressV = kAddressWrap, addressW = kAddressWrap;
  uint32_t compareFunc = kCompareNever;  // used by OpenGL only
  float mipLodBias = 0.0f;               // carried, applied by neither back-end
  float maxAnisotropy = 0.0f;            // Direct3D 11 uses its integer part
  float minLod = 0.0f;
  float maxLod = 1000.0f;  // every level of any chain the device can hold
  std::array<float, 4> borderColour = {0.0f, 0.0f, 0.0f, 0.0f};  // carried, not applied
};

struct BlendTargetDesc {
  bool enabled = false;
  uint8_t writeMask = 0xF;  // 1 red, 2 green, 4 blue, 8 alpha
  uint32_t src = kBlendOne, dst = kBlendZero, op = kBlendOpAdd;
  uint32_t srcAlpha = kBlendOne, dstAlpha = kBlendZero, opAlpha = kBlendOpAdd;
};

struct BlendStateDesc {
  std::array<BlendTargetDesc, 4> targets;
  uint32_t count = 1;  // entries in use, 1 to 4
};

struct RasterStateDesc {
  uint32_t cullMode = kCullNone;   // CullMode
  uint32_t fillMode = kFillSolid;  // FillMode
  bool frontCounterClockwise = false;
  bool depthClipEnable = false;
  bool scissorEnable = false;
};

struct StencilFaceDesc {
  uint32_t failOp = kStencilKeep, depthFailOp = kStencilKeep, passOp = kStencilKeep;  // StencilOp
  uint32_t func = kCompareAlways;  // CompareFunc
};

struct DepthStencilStateDesc {
  bool depthEnable = false;
  bool depthWrite = false;
  uint32_t depthFunc = kCompareLess;  // CompareFunc
  bool stencilEnable = false;
  uint8_t stencilReadMask = 0xFF;
  uint8_t stencilWriteMask = 0xFF;
  StencilFaceDesc frontFace;
  StencilFaceDesc backFace;
};

struct VertexElementDesc {
  uint32_t semantic = kSemanticPosition;  // VertexSemantic
  uint32_t semanticIndex = 0;
  uint32_t slot = 0;  // index into VertexLayoutDesc::slots
  uint32_t byteOffset = 0;
  uint32_t format = kVertexFloat1;  // VertexFormat
};

struct VertexSlotDesc {
  uint32_t stride = 0;
  uint32_t step = kStepPerVertex;  // StepKind
  uint32_t stepRate = 0;           // instances per element when per instance
  uint32_t bufferSlot = 0;         // where the vertex buffer is bound; the slot's index in practice
};

struct VertexLayoutDesc {
  std::array<VertexElementDesc, 16> elements;
  std::array<VertexSlotDesc, 4> slots;
  uint32_t elementCount = 0;
  uint32_t slotCount = 0;
};

// Any pointer may be null; null states give the back-end's defaults.
struct PipelineDesc {
  Shader_t* vertex = nullptr;
  Shader_t* pixel = nullptr;
  VertexLayout_t* vertexLayout = nullptr;
  RenderTargetSet_t* renderTargetSet = nullptr;  // read by neither back-end
  uint32_t topology = kTopologyTriangles;        // Topology
  const BlendStateDesc* blend = nullptr;
  const RasterStateDesc* raster = nullptr;
  const DepthStencilStateDesc* depthStencil = nullptr;
};

struct RenderTargetSetDesc {
  uint32_t count = 0;  // colour targets in use, 0 to 4
  std::array<Texture_t*, 4> targets = {};  // kBackBufferTarget names the window
  std::array<uint32_t, 4> loadActions = {};  // LoadAction
  std::array<uint32_t, 4> targetWords = {};  // every caller sets 0; no back-end reads it
  std::array<std::array<float, 4>, 4> clearColours = {};  // red, green, blue, alpha
  Texture_t* depthTarget = nullptr;  // a format 5 texture, or null
  uint32_t depthLoadAction = kLoadActionKeep;
  float depthClearValue = 1.0f;
  uint8_t stencilClearValue = 0;
};

// Pixels of the current target, origin top left.
struct Viewport {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
  float minDepth = 0.0f, maxDepth = 1.0f;
};

// Pixels, origin top left; right and bottom exclusive.
struct ScissorRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct BufferData {
  const void* data = nullptr;
  uint64_t size = 0;
};

// z, depth and dataSize are carried and read by neither back-end.
struct TextureUpdateDesc {
  uint32_t x = 0, y = 0, z = 0;
  uint32_t mipLevel = 0;
  uint64_t width = 0, height = 0, depth = 1;
  const void* data = nullptr;  // rows packed at the format's row size
  uint64_t dataSize = 0;
};

struct TextureReadRegion {
  uint32_t x = 0, y = 0;
  uint64_t width = 0, height = 0, depth = 1;
  uint32_t z = 0;
  uint32_t mipLevel = 0;
  uint32_t format = kTextureFormatNone;  // wanted texel format (OpenGL converts to it)
};

struct DispatchSize {
  uint32_t x = 1, y = 1, z = 1;
};

// Copied by the configuration store into "gpu_family", "gpu_vendor",
// "gpu_renderer_version" and "gpu_shader_version".
struct DeviceStrings {
  std::string renderer;
  std::string vendor;
  std::string version;
  std::string shadingLanguageVersion;
};

// ---------------------------------------------------------------------------
// The device. Operations are listed in the order every back-end implements
// them. Creations return null when the object cannot be made (buffers and
// textures) or when the device has no GPU; callers carry on without it.
class Context {
 public:
  virtual ~Context() = default;

  // Makes the back buffer match the window's new client size; sets naming the
  // back buffer follow it.
  virtual void resize(uint32_t width, uint32_t height) = 0;

  virtual Shader_t* createShader(const ShaderDesc& desc) = 0;
  virtual Buffer_t* createBuffer(const BufferDesc& desc) = 0;
  virtual Texture_t* createTexture(const TextureDesc& desc) = 0;
  virtual Sampler_t* createSampler(const SamplerDesc& desc) = 0;
  virtual RenderTargetSet_t* createRenderTargetSet(const RenderTargetSetDesc& desc) = 0;
  virtual Pipeline_t* createPipeline(const PipelineDesc& desc) = 0;
  virtual VertexLayout_t* createVertexLayout(const VertexLayoutDesc& desc) = 0;
  // Wraps a technique's compute shader.
  virtual ComputePipeline_t* createComputePipeline(Shader_t* computeShader) = 0;

  // A pipeline does not own its shaders, layout or target set.
  virtual void destroyShader(Shader_t* shader) = 0;
  virtual void destroyBuffer(Buffer_t* buffer) = 0;
  virtual void destroyTexture(Texture_t* texture) = 0;
  virtual void destroySampler(Sampler_t* sampler) = 0;
  virtual void destroyRenderTargetSet(RenderTargetSet_t* set) = 0;
  virtual void destroyPipeline(Pipeline_t* pipeline) = 0;
  virtual void destroyVertexLayout(VertexLayout_t* layout) = 0;
  virtual void destroyComputePipeline(ComputePipeline_t* pipeline) = 0;

  virtual void setViewport(const Viewport& viewport) = 0;
  virtual void setScissor(const ScissorRect& rect) = 0;

  // Binds the set's targets and clears what its load actions ask for.
  virtual void beginPass(RenderTargetSet_t* set) = 0;
  // Must precede the vertex-buffer binds: their strides come from its layout.
  virtual void bindPipeline(Pipeline_t* pipeline) = 0;
  virtual void bindComputePipeline(ComputePipeline_t* pipeline) = 0;
  // flags: ShaderStage bits in the low three bits, then what to bind it as
  // (BufferFlags). A constant range with a non-zero offset binds a window of
  // the buffer; offsets and sizes are multiples of getConstantBufferAlignment.
  virtual void bindBuffer(Buffer_t* buffer, uint32_t slot, uint32_t flags, uint64_t offset,
                          uint64_t size) = 0;
  virtual void bindTexture(Texture_t* texture, Sampler_t* sampler, uint32_t slot,
                           uint32_t stages) = 0;

  // With discard the previous contents may be dropped; without it the caller
  // promises not to overwrite data the GPU may still read.
  virtual void updateBuffer(Buffer_t* buffer, const BufferData& data, uint64_t offset,
                            bool discard) = 0;
  virtual void updateTexture(Texture_t* texture, const TextureUpdateDesc& update) = 0;
  // Returns C-allocator memory to give back with freeReadback; rowPitch and
  // size (when not null) receive the row distance and the byte count.
  virtual void* readTexture(Texture_t* texture, const TextureReadRegion& region,
                            int32_t* rowPitch, int32_t* size) = 0;
  virtual const void* mapBuffer(Buffer_t* buffer) = 0;
  virtual void unmapBuffer(Buffer_t* buffer) = 0;
  virtual void freeReadback(void* memory) = 0;

  virtual void draw(uint32_t vertexCount, uint32_t firstVertex) = 0;
  virtual void drawIndexed(uint32_t indexCount, Buffer_t* indexBuffer, uint32_t indexFormat,
                           uint32_t byteOffset) = 0;
  virtual void drawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount,
                                    Buffer_t* indexBuffer, uint32_t indexFormat,
                                    uint32_t byteOffset) = 0;
  // Runs ceil(total / groupSize) groups per axis, divided in single precision.
  virtual void dispatch(const DispatchSize& total, const DispatchSize& groupSize) = 0;
  // Fills levels 1 and up from level 0 when skip is 0; otherwise does nothing.
  virtual void generateMips(Texture_t* texture, int32_t skip) = 0;
  // Unbinds the pass's targets and forgets the current pipeline.
  virtual void endPass() = 0;
  virtual void unbindCompute() = 0;
  virtual void present() = 0;

  // The copy of the description the texture was created with.
  virtual const TextureDesc* getTextureDesc(const Texture_t* texture) const = 0;
  virtual int32_t getBackendId() const = 0;  // BackendId
  virtual void* getNativeDevice() const = 0;
  // Built once and kept for the process.
  virtual const DeviceStrings* getDeviceStrings() const = 0;
  // True when any of the given Capability bits is in the back-end's mask.
  virtual bool hasCapability(uint64_t bits) const = 0;
  virtual uint32_t getConstantBufferAlignment() const = 0;
  // The largest width or height of a 2D texture the device makes.
  virtual uint64_t getMaxTextureSize() const = 0;
  // Also the name of the back-end's sub-folder of "data/shaders".
  virtual std::string getShaderLanguage() const = 0;
  // The system switches full screen through the window and never calls this.
  virtual void setFullscreen(bool fullscreen) = 0;
};

}  // namespace bm::gfx
