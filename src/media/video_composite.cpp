/*
 * Turns decoded RGBA video frames into an output texture on the GPU. The open flags choose one of
 * two paths: a frame that isn't stacked is uploaded straight into the output texture, while a
 * stacked one goes into a colour texture and is then drawn through a full-screen quad into the
 * output, and with separate alpha into a second target too. Resources are created once, then each
 * frame is uploaded and composited, in that order. The shader table is shared by all players and
 * must be set before resources are created, because the pipeline is built from it then.
 */
#include "media/video_composite.h"

#include <array>
#include <utility>

#include "media/video_player.h"

namespace bm {
namespace {

// The function-local static is built on first use, so it doesn't depend on the initialisation
// order of other files.
VideoDecodeShaders& decodeShaders() {
  static VideoDecodeShaders shaders;
  return shaders;
}

struct QuadVertex {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
  float u = 0.0f, v = 0.0f;
};
// The vertices are handed to the buffer as raw bytes, so the struct must stay six tightly packed
// floats: 6 * 4 = 24.
static_assert(sizeof(QuadVertex) == 24);

// Corner (-1, 1), size (2, -2), texture coordinates (0, 0) to (1, 1).
constexpr std::array<QuadVertex, 4> kQuadVertices = {{
    {-1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f},
    {-1.0f, -1.0f, 0.0f, 1.0f, 0.0f, 1.0f},
    {1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 1.0f},
    {1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f},
}};
// Two triangles share the diagonal from corner 0 (top left) to corner 2 (bottom right), and both
// wind the same way.
constexpr std::array<uint16_t, 6> kQuadIndices = {0, 1, 2, 0, 2, 3};

gfx::Texture_t* createRgbaTexture(gfx::Context& context, uint32_t width, uint32_t height,
                                  uint32_t flags, uint32_t cpuAccess) {
  gfx::TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.format = gfx::kTextureFormatRgba8;
  desc.dimension = gfx::kTextureDimension2D;
  desc.flags = flags;
  desc.cpuAccess = cpuAccess;
  return context.createTexture(desc);
}

gfx::Buffer_t* createStaticBuffer(gfx::Context& context, const void* data, uint64_t size,
                                  uint32_t flags, uint32_t cpuAccess) {
  gfx::BufferDesc desc;
  desc.data = data;
  desc.size = size;
  desc.flags = flags;
  desc.cpuAccess = cpuAccess;
  return context.createBuffer(desc);
}

// Takes the handle by reference and nulls it, so destroying the same resources twice does nothing
// the second time.
template <typename Object>
void destroyWith(gfx::Context& context, void (gfx::Context::*destroy)(Object*), Object*& object) {
  if (object != nullptr) {
    (context.*destroy)(object);
    object = nullptr;
  }
}

}  // namespace

// Replaces the whole table. Pipelines already created keep their old shaders, but the sampler is
// read from the table at each draw.
void setVideoDecodeShaders(VideoDecodeShaders shaders) { decodeShaders() = std::move(shaders); }

const VideoDecodeShaders& getVideoDecodeShaders() { return decodeShaders(); }

// The separate alpha flag counts only together with the stacked flag; alone it still gives the
// fill alpha technique.
const char* videoDecodeTechniqueName(uint32_t openFlags) {
  if ((openFlags & kVideoOpenStacked) == 0) {
    return kVideoTechniqueFillAlpha;
  }
  return (openFlags & kVideoOpenSeparateAlpha) != 0 ? kVideoTechniqueStackedUnpackSeparate
                                                     : kVideoTechniqueStackedUnpack;
}

bool videoFrameUploadsToOutput(uint32_t openFlags) {
  // Wrapping one side in std::string compares the text, not the pointers.
  return std::string(videoDecodeTechniqueName(openFlags)) == kVideoTechniqueFillAlpha;
}

void createVideoDecodeResources(gfx::Context& context, const VideoFrameSize& size, uint32_t openFlags,
                                VideoDecodeResources& resources) {
  const std::array<float, 4> ones = {1.0f, 1.0f, 1.0f, 1.0f};
  resources.constants = createStaticBuffer(context, ones.data(), sizeof(ones), gfx::kBufferConstant,
                                           gfx::kCpuAccessWrite);
  resources.uploadsToOutput = videoFrameUploadsToOutput(openFlags);
  // Only the stacked path needs a texture to sample from. It takes the full frame height, while
  // the targets below use the output height.
  if (!resources.uploadsToOutput) {
    resources.colourTexture = createRgbaTexture(context, size.width, size.frameHeight,
                                                gfx::kTextureSampled, gfx::kCpuAccessNone);
  }
  resources.alphaTexture =
      createRgbaTexture(context, size.width, size.outputHeight,
                        gfx::kTextureSampled | gfx::kTextureRenderTarget, gfx::kCpuAccessRead);
  resources.outputTexture =
      createRgbaTexture(context, size.width, size.outputHeight,
                        gfx::kTextureSampled | gfx::kTextureRenderTarget, gfx::kCpuAccessNone);

  const std::string techniqueName = videoDecodeTechniqueName(openFlags);
  const bool separateAlpha = techniqueName == kVideoTechniqueStackedUnpackSeparate;
  gfx::RenderTargetSetDesc setDesc;
  // With separate alpha the pass writes two targets, output first and alpha second; otherwise the
  // alpha texture is created but not bound here.
  setDesc.count = separateAlpha ? 2 : 1;
  setDesc.targets[0] = resources.outputTexture;
  setDesc.targets[1] = separateAlpha ? resources.alphaTexture : nullptr;
  for (uint32_t target = 0; target < setDesc.count; ++target) {
    setDesc.loadActions[target] = gfx::kLoadActionKeep;
    setDesc.clearColours[target] = {0.0f, 0.0f, 0.0f, 1.0f};
  }
  resources.renderTargetSet = context.createRenderTargetSet(setDesc);

  VideoDecodeTechnique technique;
  const VideoDecodeShaders& shaders = getVideoDecodeShaders();
  // If no lookup is set or it doesn't know the technique, no pipeline is made and
  // compositeVideoFrame later returns without drawing.
  if (!resources.uploadsToOutput && shaders.findTechnique && shaders.findTechnique(techniqueName, technique)) {
    gfx::PipelineDesc pipelineDesc;
    pipelineDesc.vertex = technique.vertexShader;
    pipelineDesc.pixel = technique.pixelShader;
    pipelineDesc.vertexLayout = technique.vertexLayout;
    // The pipeline description refers to the target set, so the set has to be created first.
    pipelineDesc.renderTargetSet = resources.renderTargetSet;
    pipelineDesc.topology = gfx::kTopologyTriangles;
    resources.pipeline = context.createPipeline(pipelineDesc);
  }

  resources.quadVertices = createStaticBuffer(context, kQuadVertices.data(), sizeof(kQuadVertices),
                                              gfx::kBufferVertex, gfx::kCpuAccessNone);
  resources.quadIndices = createStaticBuffer(context, kQuadIndices.data(), sizeof(kQuadIndices),
                                             gfx::kBufferIndex, gfx::kCpuAccessNone);
}

void destroyVideoDecodeResources(gfx::Context& context, VideoDecodeResources& resources) {
  destroyWith(context, &gfx::Context::destroyTexture, resources.outputTexture);
  destroyWith(context, &gfx::Context::destroyTexture, resources.colourTexture);
  destroyWith(context, &gfx::Context::destroyTexture, resources.alphaTexture);
  destroyWith(context, &gfx::Context::destroyBuffer, resources.constants);
  destroyWith(context, &gfx::Context::destroyPipeline, resources.pipeline);
  destroyWith(context, &gfx::Context::destroyRenderTargetSet, resources.renderTargetSet);
  destroyWith(context, &gfx::Context::destroyBuffer, resources.quadVertices);
  destroyWith(context, &gfx::Context::destroyBuffer, resources.quadIndices);
  resources.uploadsToOutput = false;
}

void uploadVideoFrame(gfx::Context& context, const VideoDecodeResources& resources,
                      const VideoFrameSize& size, const uint8_t* rgba) {
  gfx::Texture_t* target = resources.uploadsToOutput ? resources.outputTexture : resources.colourTexture;
  if (target == nullptr || rgba == nullptr) {
    return;
  }
  gfx::TextureUpdateDesc update;
  update.width = size.width;
  update.height = size.frameHeight;
  update.data = rgba;
  // Four bytes per pixel; the cast makes the product 64-bit. A 1920 by 1080 frame gives 8294400
  // bytes.
  update.dataSize = static_cast<uint64_t>(size.width) * size.frameHeight * 4;
  context.updateTexture(target, update);
}

void compositeVideoFrame(gfx::Context& context, const VideoDecodeResources& resources,
                         const VideoFrameSize& size) {
  // On the direct path the upload has already filled the output, so there is nothing to draw.
  if (resources.uploadsToOutput || resources.pipeline == nullptr || resources.renderTargetSet == nullptr) {
    return;
  }
  context.beginPass(resources.renderTargetSet);
  context.bindPipeline(resources.pipeline);
  gfx::Viewport viewport;
  viewport.width = static_cast<float>(size.width);
  viewport.height = static_cast<float>(size.outputHeight);
  context.setViewport(viewport);
  // The 16 bytes are the four floats written at creation.
  context.bindBuffer(resources.constants, 0, gfx::kBufferConstant, 0, 16);
  context.bindBuffer(resources.quadVertices, 0, gfx::kBufferVertex, 0, 0);
  context.bindTexture(resources.colourTexture, getVideoDecodeShaders().clampLinear, 0,
                      gfx::kStagePixel);
  // The index format must match the uint16_t elements of kQuadIndices.
  context.drawIndexed(static_cast<uint32_t>(kQuadIndices.size()), resources.quadIndices,
                      gfx::kIndex16, 0);
  context.endPass();
}

}  // namespace bm
