/*
 * Looks up a view's render function by hashed name and implements the ones that draw without
 * walking the world's entities. Each of these returns at once if the view has no device, then
 * opens a pass on the view's target set and closes it before returning. The post process and the
 * special effect bind a pipeline, put their constants into a ring shared through the render graph,
 * bind the view's textures and draw one fullscreen quad. The clear draws nothing.
 */
#include "engine/render_functions.h"

#include "engine/frame_weave.h"
#include "engine/render_graph.h"
#include "engine/video_layers.h"
#include "framework/hash_id.h"
#include "gfx/quad_drawing.h"
#include "gfx/render_config.h"

namespace fv {
namespace {

void bindViewPipeline(View& view) {
  view.device->bindPipeline(
      bm::gfx::getPipeline(view.device, view.pipelineId, view.targetSet, view.targetSetSignature));
}

void bindViewSamplers(View& view) {
  // The position in the view's list is the pixel-stage slot, so reordering the list changes which
  // texture a shader reads.
  for (size_t slot = 0; slot < view.textureSamplers.size(); ++slot) {
    const TextureSampler& entry = view.textureSamplers[slot];
    view.device->bindTexture(entry.texture, entry.sampler, static_cast<uint32_t>(slot),
                             bm::gfx::kStagePixel);
  }
}

// Leaves the pass open, so each caller has to end it.
void beginViewPass(View& view) {
  view.device->beginPass(view.targetSet);
  view.device->setViewport(view.viewport);
  // Outside the area the render phase found the pass can change, its quad
  // would leave every pixel as it was.
  if (view.changedArea) view.device->setScissor(*view.changedArea);
}

}  // namespace

const std::map<uint32_t, RenderFunction>& renderFunctionRegistry() {
  // Built on the first call and kept from then on. The keys are hashes, and the map would keep
  // only the first of two names with equal ones.
  static const std::map<uint32_t, RenderFunction> registry = {
      {bm::hashId("render_world"), &renderWorld},
      {bm::hashId("render_special_effect"), &renderSpecialEffect},
      {bm::hashId("render_post_process"), &renderPostProcess},
      {bm::hashId("clear_view"), &clearView},
      {bm::hashId("particle_render"), &particleRender},
      {bm::hashId("render_scrubbing_gui"), &renderScrubbingGui},
      {bm::hashId("smoke_render"), &smokeRender},
      {bm::hashId("smoke_clear"), &smokeClear},
  };
  return registry;
}

RenderFunction findRenderFunction(uint32_t nameId) {
  const auto& registry = renderFunctionRegistry();
  const auto it = registry.find(nameId);
  return it != registry.end() ? it->second : nullptr;
}

void clearView(FrameWeave&, View& view) {
  if (view.device == nullptr) return;
  beginViewPass(view);
  view.device->endPass();
}

void renderPostProcess(FrameWeave& engine, View& view) {
  if (view.device == nullptr) return;
  beginViewPass(view);
  bindViewPipeline(view);
  RenderGraph& graph = engine.renderGraph();
  const std::vector<uint8_t>* blocks[2] = {&view.uniformBlock, &view.parameterBlock};
  for (int slot = 0; slot < 2; ++slot) {
    const std::vector<uint8_t>& block = *blocks[slot];
    // A skipped block does not shift the other one: the parameter block is bound at slot 1 even
    // when the uniform block is empty.
    if (block.empty()) continue;
    bm::gfx::DynamicBuffer& ring = graph.constantRing(slot);
    // Each append returns its own offset, and binding with that offset and size shows the shader
    // this view's bytes only, although views share the ring.
    const uint64_t offset = ring.append(block.data(), block.size());
    view.device->bindBuffer(ring.gpuBuffer, static_cast<uint32_t>(slot), kBindConstantPixel,
                            offset, block.size());
  }
  bindViewSamplers(view);
  bm::gfx::drawFullscreenQuad(view.device);
  view.device->endPass();
}

void renderSpecialEffect(FrameWeave& engine, View& view) {
  if (view.device == nullptr) return;
  beginViewPass(view);
  bindViewPipeline(view);

  bm::gfx::DynamicBuffer& ring = engine.renderGraph().constantRing(0);
  const uint64_t offset = setSpecialEffectUniforms(*view.device, ring, view.targetTexture);
  // The bytes come from ring 0 but are bound at slot 2; ring number and shader slot agree only in
  // renderPostProcess.
  view.device->bindBuffer(ring.gpuBuffer, 2, kBindConstantPixel, offset, kSpecialEffectBytes);

  bindViewSamplers(view);
  bm::gfx::drawFullscreenQuad(view.device);
  view.device->endPass();
}

}  // namespace fv
