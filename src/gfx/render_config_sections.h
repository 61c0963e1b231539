#pragma once
// Readers of the render configuration's sections. Each section is an object
// of entries created and registered in key order; a value of the wrong type
// raises the JSON library's error, which loadRenderConfig turns into a failed
// load.
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "gfx/context.h"

namespace bm::gfx {

// Used when a "size" path leads nowhere.
inline constexpr uint64_t kFallbackTargetWidth = 1280;
inline constexpr uint64_t kFallbackTargetHeight = 720;

struct RenderTargetSize {
  uint64_t width = 0;
  uint64_t height = 0;
  uint32_t mipLevels = 1;
};

// "size" (array [width, height], or a "/" path into the configuration
// document whose value has "width" and "height"), scaled by "ratio", and the
// full mip chain when "mips" is set (it follows the smaller side).
RenderTargetSize resolveRenderTargetSize(const nlohmann::json& entry,
                                         const nlohmann::json& configDocument);

// The description of one "render_targets" entry.
TextureDesc renderTargetDesc(const nlohmann::json& entry, const nlohmann::json& configDocument);

SamplerDesc samplerDescFromJson(const nlohmann::json& entry);
BlendStateDesc blendStateDescFromJson(const nlohmann::json& entry);
DepthStencilStateDesc depthStencilStateDescFromJson(const nlohmann::json& entry);
RasterStateDesc rasterStateDescFromJson(const nlohmann::json& entry);

void readSamplerStates(Context& device, const nlohmann::json& section);
void readBlendStates(const nlohmann::json& section);
void readDepthStencilStates(const nlohmann::json& section);
void readRasterStates(const nlohmann::json& section);
void readRenderTargets(Context& device, const nlohmann::json& section,
                       const nlohmann::json& configDocument);
void readPipelines(Context& device, const nlohmann::json& section);

}  // namespace bm::gfx
