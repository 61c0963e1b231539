// The render functions that draw entities of the story world: the world
// renderer, the generic particles and the scrub-interface pass (the scrub
// curves, each drawn by its own quad at half the video resolution).
#include <cstring>
#include <vector>

#include "engine/frame_weave.h"
#include "engine/render_function_access.h"
#include "engine/render_functions.h"
#include "engine/render_graph.h"
#include "engine/view_parameters.h"
#include "framework/hash_id.h"
#include "gfx/render_config.h"
#include "mechanics/scrub_curve.h"

namespace fv {
namespace {

namespace access = render_access;

// The scrub-interface target is cleared once before its first redraw.
bool scrubGuiClearPending = true;

constexpr uint32_t kViewMatrixSlot = 1;
constexpr uint32_t kDrawConstantSlot = 2;
constexpr uint32_t kInterfaceTintSlot = 3;
constexpr uint32_t kInterfaceFadeSlot = 5;
constexpr uint32_t kExtraBufferSlot = 6;
constexpr uint32_t kInstanceSlot = 1;

bool isDrawnInView(const World& world, uint64_t index, const View& view) {
  if ((access::state(world, index) & (kEntityHidden | kEntityNotDrawn)) != 0) return false;
  const uint64_t mask = access::mask(world, index);
  if ((mask & view.renderMask) == 0 || (mask & view.excludeMask) != 0) return false;
  return view.layer == -1 || static_cast<int64_t>(access::layer(world, index)) == view.layer;
}

void bindViewMatrix(View& view) {
  view.device->bindBuffer(view.viewMatrix, kViewMatrixSlot, kBindConstantVertex, 0, 0);
}

// The interface tint of a view list without a "gui" view: nothing faded.
const std::vector<uint8_t>& unfadedInterfaceTint() {
  static const std::vector<uint8_t> block = [] {
    std::vector<uint8_t> bytes(kViewParameterBlockBytes, 0);
    const float one = 1.0f;
    for (size_t i = 0; i < kInterfaceTintFloats; ++i)
      std::memcpy(bytes.data() + (kInterfaceTintFloat + i) * sizeof(float), &one, sizeof(float));
    return bytes;
  }();
  return block;
}

// Labels fade with the interface: the menu fade and the coda's end write the
// fade into the "gui" view's parameter block, and the label font's shader
// reads that block here. Each pass binds it anew, as the smoke passes bind
// their own constants at the same slot.
void bindInterfaceTint(FrameWeave& engine, View& view) {
  RenderGraph& graph = engine.renderGraph();
  const View* gui = graph.findView(bm::hashId(kInterfaceTintView), -1);
  const bool tinted =
      gui != nullptr && gui->parameterBlock.size() >= (kInterfaceTintFloat + kInterfaceTintFloats) * sizeof(float);
  const std::vector<uint8_t>& block = tinted ? gui->parameterBlock : unfadedInterfaceTint();
  bm::gfx::DynamicBuffer& ring = graph.constantRing(1);
  const uint64_t offset = ring.append(block.data(), block.size());
  if (ring.gpuBuffer != nullptr)
    view.device->bindBuffer(ring.gpuBuffer, kInterfaceTintSlot, kBindConstantPixel, offset, block.size());
}

}  // namespace

void resetScrubbingGuiClear() { scrubGuiClearPending = true; }

void renderWorld(FrameWeave& engine, View& view) {
  if (view.device == nullptr) return;
  bm::gfx::Context& device = *view.device;
  device.beginPass(view.targetSet);
  device.setViewport(view.viewport);
  bindViewMatrix(view);
  bindInterfaceTint(engine, view);

  const World& world = engine.storyWorld();
  const uint64_t end = access::highWater(world);
  const bool historyShown = engine.renderGraph().historyOverlayShown();
  for (uint64_t index = engine.firstActiveEntity(); index < end; ++index) {
    if (!isDrawnInView(world, index, view)) continue;
    // The history overlay's blend adds the history target, which holds
    // nothing this frame (RenderGraph::render).
    if (!historyShown && (access::mask(world, index) & kCmpHistoryBlend) != 0) continue;
    const bm::hlg::Renderable& renderable = access::renderable(world, index);
    if (renderable.vertexBuffer == nullptr || renderable.indexCount == 0) continue;

    const uint32_t pipelineId = view.pipelineId != 0 ? view.pipelineId : access::drawId(world, index);
    if (pipelineId == 0) continue;
    bm::gfx::Pipeline_t* pipeline =
        bm::gfx::getPipeline(view.device, pipelineId, view.targetSet, view.targetSetSignature);
    // An id that names no pipeline draws nothing rather than drawing with
    // whatever the device had bound.
    if (pipeline == nullptr) continue;
    device.bindPipeline(pipeline);

    uint32_t instanceCount = 1;
    if (bm::gfx::Buffer_t* constants = access::drawConstantBuffer(world, index)) {
      if ((access::mask(world, index) & kCmpInstanced) != 0) {
        device.bindBuffer(constants, kInstanceSlot, kBindVertexBuffer, 0, 0);
        instanceCount = access::instanceCount(world, index);
      } else {
        device.bindBuffer(constants, kDrawConstantSlot, kBindConstantBoth, 0, 0);
      }
      if (bm::gfx::Buffer_t* fade = engine.interfaceFadeBuffer())
        device.bindBuffer(fade, kInterfaceFadeSlot, kBindConstantBoth, 0, kInterfaceFadeBytes);
      if (view.extraBuffer != nullptr)
        device.bindBuffer(view.extraBuffer, kExtraBufferSlot, kBindConstantBoth, 0, 0);
    }

    const CmpTexture& textures = access::textures(world, index);
    for (uint32_t slot = 0; slot < 4; ++slot)
      if (textures.textures[slot] != nullptr)
        device.bindTexture(textures.textures[slot], textures.samplers[slot], slot, bm::gfx::kStagePixel);

    device.bindBuffer(renderable.vertexBuffer, 0, kBindVertexBuffer, 0, 0);
    device.drawIndexedInstanced(renderable.indexCount, instanceCount, renderable.indexBuffer,
                                renderable.indexFormat, 0);
  }
  device.endPass();
}

void particleRender(FrameWeave& engine, View& view) {
  if (view.device == nullptr) return;
  bm::gfx::Context& device = *view.device;
  device.beginPass(view.targetSet);
  device.setViewport(view.viewport);
  bindViewMatrix(view);

  const World& world = engine.storyWorld();
  const uint64_t end = access::highWater(world);
  for (uint64_t index = engine.firstActiveEntity(); index < end; ++index) {
    const ParticleEmitter* emitter = access::particleEmitter(world, index);
    if (emitter == nullptr || emitter->type != kParticleEmitterGeneric || emitter->instanceCount == 0)
      continue;
    bm::gfx::Pipeline_t* pipeline =
        bm::gfx::getPipeline(view.device, emitter->pipelineId, view.targetSet, view.targetSetSignature);
    if (pipeline == nullptr) continue;
    device.bindPipeline(pipeline);
    if ((emitter->flags & kParticleEmitterTextured) != 0 && emitter->texture != nullptr)
      device.bindTexture(emitter->texture, emitter->sampler, 0, bm::gfx::kStagePixel);
    device.bindBuffer(emitter->geometry.vertexBuffer, 0, kBindVertexBuffer, 0, 0);
    device.bindBuffer(emitter->instanceBuffer, kInstanceSlot, kBindVertexBuffer, 0, 0);
    device.bindBuffer(emitter->constantBuffer, kDrawConstantSlot, kBindConstantPixel, 0, 16);
    device.drawIndexedInstanced(emitter->geometry.indexCount, emitter->instanceCount,
                                emitter->geometry.indexBuffer, emitter->geometry.indexFormat, 0);
  }
  device.endPass();
}

void renderScrubbingGui(FrameWeave& engine, View& view) {
  if (view.device == nullptr) return;
  bm::gfx::Context& device = *view.device;
  if (!scrubGuiClearPending && (engine.getFlags() & kEnginePromptShown) != 0) {
    // The target keeps what the last redraw left until the curves change.
    if ((engine.getFlags() & kEngineScrubCurvesDirty) == 0) return;
    device.beginPass(view.targetSet);
    device.setViewport(view.viewport);
    bindViewMatrix(view);
    ScrubCurve::uploadSharedBuffers();
    bm::gfx::Pipeline_t* pipeline =
        bm::gfx::getPipeline(view.device, view.pipelineId, view.targetSet, view.targetSetSignature);
    const World& world = engine.storyWorld();
    const uint64_t end = access::highWater(world);
    bool stroked = false;
    for (uint64_t index = engine.firstActiveEntity(); index < end; ++index) {
      if ((access::state(world, index) & kEntityHidden) != 0) continue;
      if ((access::mask(world, index) & kCmpScrubCurve) == 0) continue;
      const ScrubCurve* curve = access::scrubCurve(world, index);
      if (curve != nullptr && curve->drawable) {
        ScrubCurve::draw(curve, pipeline);
        stroked = true;
      }
    }
    device.endPass();
    engine.clearFlags(kEngineScrubCurvesDirty);
    engine.renderGraph().setScrubCurvesHoldStrokes(stroked);
    return;
  }
  // Clearing a target that holds no stroke changes nothing.
  RenderGraph& graph = engine.renderGraph();
  if (!scrubGuiClearPending && !graph.scrubCurvesHoldStrokes() && !graph.drawsEveryPass()) return;
  device.beginPass(view.targetSet);
  device.endPass();
  scrubGuiClearPending = false;
  graph.setScrubCurvesHoldStrokes(false);
}

}  // namespace fv
