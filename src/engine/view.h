#pragma once
// One render pass of the engine's frame: a target, the textures it samples, a
// viewport, clear colours, a pipeline, two constant blocks and the render
// function that draws it. Views are made from the "views" objects of the
// render configuration by RenderGraph::readView and live until the next
// rebuild of the view list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "framework/resource.h"
#include "gfx/context.h"

namespace fv {

class FrameWeave;
struct View;

// A render function: draws one view with the engine's state.
using RenderFunction = void (*)(FrameWeave& engine, View& view);

// A texture bound at pixel slot j of a view. The reference is held only for
// texture resources; render targets come from the graph's texture cache.
struct TextureSampler {
  bm::ResourceRef<bm::gfx::Texture_t*> resource;
  bm::gfx::Texture_t* texture = nullptr;
  bm::gfx::Sampler_t* sampler = nullptr;
};

// One entry of the view list: which view, for which layer, with which
// parameter block (empty for most views).
struct ViewTemplate {
  std::string name;
  int32_t layer = -1;  // -1: every layer
  std::vector<uint8_t> parameters;
};

struct View {
  std::string name;
  uint32_t nameId = 0;
  uint64_t renderMask = 0;   // ComponentMask bits an entity needs one of
  uint64_t excludeMask = 0;  // ComponentMask bits an entity must not have
  int32_t layer = -1;
  bm::gfx::Context* device = nullptr;
  bm::gfx::Buffer_t* viewMatrix = nullptr;   // a named view matrix, may be null
  bm::gfx::Buffer_t* extraBuffer = nullptr;  // set by a system; destroyed with the view
  bm::gfx::RenderTargetSet_t* targetSet = nullptr;
  bm::gfx::Viewport viewport;
  uint32_t targetSetSignature = 0;
  uint32_t pipelineId = 0;  // 0: none
  uint32_t targetId = 0;
  std::vector<TextureSampler> textureSamplers;
  bm::gfx::Texture_t* targetTexture = nullptr;
  RenderFunction renderFunction = nullptr;
  std::vector<uint8_t> uniformBlock;    // target size header, then "uniforms"
  std::vector<uint8_t> parameterBlock;  // preset by the view list, rewritten by systems
  bool enabled = true;
  bool skipped = false;  // while a menu overlay hides the story views
  bool clearsTarget = false;  // "clear": the pass starts from a cleared target
  // This frame only: the part of the target the pass can change, when the
  // render phase knows it is less than the whole (see pass_readers.h).
  std::optional<bm::gfx::ScissorRect> changedArea;
  // Left out of a frame for want of a reader since it last drew, so its
  // target holds an older picture than it would have drawn.
  bool owesOutput = false;
};

// Size of every parameter block of the view list but the composite's.
inline constexpr size_t kViewParameterBlockBytes = 112;
inline constexpr size_t kCompositeParameterBlockBytes = 64;

// OR of the ComponentMask bits of the names found in the component-name
// table; other names and non-string elements are ignored.
uint64_t componentMaskFromNames(const nlohmann::json& names);

// The uniform block of "uniforms": {width, height, 1/width, 1/height}, then
// the values as floats padded with zeros to a multiple of four.
std::vector<uint8_t> makeUniformBlock(const nlohmann::json& values, float targetWidth,
                                      float targetHeight);

// The pixel viewport of "viewport" fractions (x, y, width, height, min and
// max depth; defaults 0, 0, 1, 1, 0, 1) over a target of that size.
bm::gfx::Viewport viewportFromFractions(const nlohmann::json* fractions, float targetWidth,
                                        float targetHeight);

}  // namespace fv
