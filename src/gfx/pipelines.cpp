// Pipeline descriptions, the pipeline cache and the util pipelines of the
// render configuration.
#include <utility>

#include "framework/hash_id.h"
#include "gfx/render_registry.h"
#include "gfx/shader_library_cache.h"

namespace bm::gfx {

void registerPipelineDesc(std::unique_ptr<PipelineDesc> desc, uint32_t nameId) {
  renderConfigRegistries().pipelineDescs.add(std::move(desc), nameId);
}

Pipeline_t* getPipeline(Context* device, uint32_t pipelineNameId, RenderTargetSet_t* set,
                        uint32_t renderTargetSetId) {
  RenderConfigRegistries& registries = renderConfigRegistries();
  const uint32_t key = pipelineCacheKey(pipelineNameId, renderTargetSetId);
  if (registries.pipelineCache.contains(key)) return registries.pipelineCache.find(key);
  const PipelineDesc* registered = registries.pipelineDescs.find(pipelineNameId);
  if (registered == nullptr || device == nullptr) return nullptr;
  PipelineDesc desc = *registered;
  desc.renderTargetSet = set;
  // A failed creation is cached too, so it is not retried every frame.
  Pipeline_t* pipeline = device->createPipeline(desc);
  registries.pipelineCache.add(pipeline, key);
  return pipeline;
}

// The draw-list pipelines, made from "vp_vertex_colour" of the util library.
void createUtilPipelines() {
  const PmfxTechnique technique =
      acquirePmfxLibrary("data/shaders/util")->findTechnique(hashId("vp_vertex_colour"), 0);
  for (const auto& [name, topology] : {std::pair{"draw_list", kTopologyTriangles},
                                       std::pair{"draw_list_lines", kTopologyLines}}) {
    auto desc = std::make_unique<PipelineDesc>();
    desc->vertex = technique.vertexShader;
    desc->pixel = technique.pixelShader;
    desc->vertexLayout = technique.vertexLayout;
    desc->topology = topology;
    desc->blend = findBlendState(hashId("alphaBlend"));
    registerPipelineDesc(std::move(desc), hashId(name));
  }
}

}  // namespace bm::gfx
