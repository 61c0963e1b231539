#pragma once
// The registries behind the render configuration, shared by its files.
// Arrays of {object, 32-bit id} walked from the front: the first entry of an
// id wins and nothing is removed before teardown.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "gfx/context.h"
#include "gfx/render_config.h"

namespace bm::gfx {

// Device objects; destroyed through the device at teardown.
template <class T>
struct Registry {
  std::vector<std::pair<T*, uint32_t>> entries;

  void add(T* object, uint32_t id) { entries.emplace_back(object, id); }
  T* find(uint32_t id) const {
    for (const auto& [object, entryId] : entries)
      if (entryId == id) return object;
    return nullptr;
  }
  bool contains(uint32_t id) const {
    for (const auto& entry : entries)
      if (entry.second == id) return true;
    return false;
  }
};

// Descriptions the registry owns.
template <class T>
struct OwningRegistry {
  std::vector<std::pair<std::unique_ptr<T>, uint32_t>> entries;

  T* add(std::unique_ptr<T> object, uint32_t id) {
    entries.emplace_back(std::move(object), id);
    return entries.back().first.get();
  }
  T* find(uint32_t id) const {
    for (const auto& [object, entryId] : entries)
      if (entryId == id) return object.get();
    return nullptr;
  }
};

struct RenderConfigRegistries {
  Registry<Sampler_t> samplers;
  OwningRegistry<BlendStateDesc> blendStates;
  OwningRegistry<DepthStencilStateDesc> depthStencilStates;
  OwningRegistry<RasterStateDesc> rasterStates;
  Registry<Texture_t> renderTargets;
  Registry<RenderTargetSet_t> renderTargetSets;
  OwningRegistry<PipelineDesc> pipelineDescs;
  Registry<ComputePipeline_t> computePipelines;
  Registry<Pipeline_t> pipelineCache;  // keyed by pipelineCacheKey
  std::vector<Geometry> geometries;
};

RenderConfigRegistries& renderConfigRegistries();

// "draw_list" and "draw_list_lines" from "vp_vertex_colour" of "data/shaders/util".
void createUtilPipelines();

}  // namespace bm::gfx
