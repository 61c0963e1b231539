#pragma once
// The render configuration: named GPU state (samplers, blend, depth-stencil
// and raster states, render targets, render-target sets, graphics and
// compute pipelines, fixed geometries) registered under the hashId of its
// name, and the view definitions of the render graph. Part is built in; the
// rest comes from "data/hlg/frame_weave.json". Lookups return the first
// entry of a name, so built-ins win over configuration entries and earlier
// entries over later ones. Main thread only.
#include <cstdint>
#include <memory>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "gfx/context.h"
#include "gfx/render_keys.h"

namespace bm::gfx {

struct Geometry {
  Buffer_t* vertexBuffer = nullptr;
  Buffer_t* indexBuffer = nullptr;
  uint32_t firstIndex = 0;
  uint32_t indexCount = 0;
  uint32_t nameId = 0;
  uint32_t indexFormat = kIndex16;  // text geometry is drawn with 32-bit indices
};

// Built-in objects, created once after the render device and before any
// configuration file is read: the back-buffer sets, the shared rings, the
// samplers "wrapLinear", "wrapPoint", "clampPoint", "clampLinear", the blend
// states "alphaBlend", "additiveBlend", "premultipliedAlphaBlend",
// "alphaSrcAdditiveBlend", the geometries and the util pipelines.
void createBuiltinStates();

// Reads and applies one configuration file (path relative to the data folder).
// False when the file is missing, is not valid JSON, is not an object or holds
// a value of the wrong type; what was created before the fault stays
// registered and in force.
bool loadRenderConfig(std::string_view path);

// Releases every registered object through the render device. The view
// definitions stay.
void destroyRenderConfig();

// Null when absent.
Sampler_t* findSampler(uint32_t nameId);
const BlendStateDesc* findBlendState(uint32_t nameId);
const DepthStencilStateDesc* findDepthStencilState(uint32_t nameId);
const RasterStateDesc* findRasterState(uint32_t nameId);
Texture_t* findRenderTarget(uint32_t nameId);
RenderTargetSet_t* findRenderTargetSet(uint32_t nameId);
ComputePipeline_t* findComputePipeline(uint32_t nameId);

// The registered geometry, or a record of zeros.
const Geometry& findGeometry(uint32_t nameId);

// Registers a pipeline description (its render-target set is filled in by
// getPipeline); the first description of a name wins.
void registerPipelineDesc(std::unique_ptr<PipelineDesc> desc, uint32_t nameId);

// The pipeline of a registered description completed with the set, created
// once per (pipeline, set id) and cached, a failed creation (null) included.
// Null without caching when no description has that name.
Pipeline_t* getPipeline(Context* device, uint32_t pipelineNameId, RenderTargetSet_t* set,
                        uint32_t renderTargetSetId);

// The collected "views" objects; only grows.
const nlohmann::json& getViewDefinitions();

}  // namespace bm::gfx
