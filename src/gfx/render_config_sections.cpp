/*
 * Turns the sections of a render configuration into descriptions and registers the results under
 * the hash of each entry's name. The FromJson functions and renderTargetDesc only build
 * descriptions, filling absent keys with defaults; the read functions loop over a section, create
 * device objects where needed and add them to the registries. Errors travel as JSON library
 * exceptions, so an entry that raises ends the whole load while the entries before it stay
 * registered. readPipelines depends on the state sections having been read already.
 */
#include "gfx/render_config_sections.h"

#include <algorithm>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/hash_id.h"
#include "framework/json_path.h"
#include "framework/json_reader.h"
#include "gfx/named_values.h"
#include "gfx/render_registry.h"
#include "gfx/shader_library_cache.h"

namespace bm::gfx {
namespace {

constexpr std::string_view kShaderLibraryRoot = "data/shaders/";

const nlohmann::json& requireObject(const nlohmann::json& value, const char* what) {
  // Raised as the JSON library's own type error, because loadRenderConfig catches that family of
  // exceptions and turns it into a false result.
  if (!value.is_object())
    throw nlohmann::json::type_error::create(302, std::string(what) + " must be an object", &value);
  return value;
}

// The key's value, or the default when the entry is not an object or lacks
// the key; a present value of the wrong type raises.
template <class T>
T valueOr(const nlohmann::json& entry, std::string_view key, T fallback) {
  if (!entry.is_object()) return fallback;
  const auto found = entry.find(key);
  // Only a missing key gives the default. A key that is present with null raises, so "ratio": null
  // fails the load instead of meaning 1.
  return found == entry.end() ? fallback : found->get<T>();
}

std::string nameOr(const nlohmann::json& entry, std::string_view key, std::string_view fallback) {
  return valueOr<std::string>(entry, key, std::string(fallback));
}

uint64_t scaledSide(int64_t side, float ratio) {
  const float scaled = static_cast<float>(side) * ratio;
  // The test also sends negative and NaN products to 0, as converting those to an unsigned type
  // would be undefined. A side of 721 at ratio 0.5 is 360.5 and becomes 360.
  return scaled > 0.0f ? static_cast<uint64_t>(scaled) : 0;  // truncated toward zero
}

}  // namespace

RenderTargetSize resolveRenderTargetSize(const nlohmann::json& entry,
                                         const nlohmann::json& configDocument) {
  int64_t width = 0, height = 0;
  // A missing "size" is treated as JSON null, which is neither array nor string, so width and
  // height stay 0.
  static const nlohmann::json kNoSize;
  const auto found = requireObject(entry, "a render target").find("size");
  const nlohmann::json& size = found != entry.end() ? *found : kNoSize;
  if (size.is_array()) {
    // at() raises when the array has fewer than two elements, which fails the load instead of
    // leaving a side at 0.
    width = static_cast<int64_t>(bm::requireJsonInteger<uint64_t>(size.at(0)));
    height = static_cast<int64_t>(bm::requireJsonInteger<uint64_t>(size.at(1)));
  } else if (size.is_string()) {
    const nlohmann::json* value = resolveJsonPath(configDocument, size.get_ref<const std::string&>());
    // The fallback covers only a path that finds nothing or null. A value that is found but lacks
    // "width" or "height" raises.
    if (value != nullptr && !value->is_null()) {
      width = bm::requireJsonInteger<int32_t>(value->at("width"));
      height = bm::requireJsonInteger<int32_t>(value->at("height"));
    } else {
      width = kFallbackTargetWidth;
      height = kFallbackTargetHeight;
    }
  }
  const float ratio = valueOr<float>(entry, "ratio", 1.0f);
  // The ratio applies to the fallback size too: 1280x720 at 0.5 gives 640x360.
  RenderTargetSize result{scaledSide(width, ratio), scaledSide(height, ratio), 1};
  if (valueOr<bool>(entry, "mips", false)) {
    // Halves both sides until one reaches 1. For 1280x720 the pairs run from (1280, 720) down to
    // (5, 2), nine steps, which gives 10 levels; the next pair, (2, 1), stops the loop. A size of
    // 0 keeps the single level.
    for (uint64_t levelWidth = result.width, levelHeight = result.height;
         levelWidth > 1 && levelHeight > 1; levelWidth >>= 1, levelHeight >>= 1) {
      ++result.mipLevels;
    }
  }
  return result;
}

TextureDesc renderTargetDesc(const nlohmann::json& entry, const nlohmann::json& configDocument) {
  // Needed because nameOr and valueOr quietly return defaults for an entry that is not an object.
  requireObject(entry, "a render target");
  TextureDesc desc;
  desc.format = static_cast<uint32_t>(kTextureFormatNames.lookup(nameOr(entry, "format", "rgba8")));
  const auto access = entry.find("cpu_access_flags");
  desc.cpuAccess = access == entry.end() ? 0 : combineNamedFlags(kCpuAccessNames, *access);
  const bool shaderWrite = valueOr<bool>(entry, "shader_write", false);
  const RenderTargetSize size = resolveRenderTargetSize(entry, configDocument);
  desc.width = size.width;
  desc.height = size.height;
  desc.depth = 1;
  desc.mipLevels = size.mipLevels;
  desc.arraySize = 1;
  desc.sampleCount = 1;
  desc.dimension = kTextureDimension2D;
  // The format alone decides the kind of target: D24S8 becomes a depth-stencil target, any other
  // format a colour target. Both can be sampled.
  desc.flags = kTextureSampled |
               (desc.format == kTextureFormatD24S8 ? kTextureDepthStencil : kTextureRenderTarget) |
               (shaderWrite ? kTextureShaderWrite : 0u);
  return desc;
}

SamplerDesc samplerDescFromJson(const nlohmann::json& entry) {
  SamplerDesc desc;
  desc.filter = static_cast<uint32_t>(kFilterNames.lookup(nameOr(entry, "filter", "linear")));
  // One "address" value serves all three axes; an entry cannot set them separately.
  const auto address = static_cast<uint32_t>(kAddressNames.lookup(nameOr(entry, "address", "clamp")));
  desc.addressU = desc.addressV = desc.addressW = address;
  desc.maxAnisotropy = 0.0f;
  return desc;
}

BlendStateDesc blendStateDescFromJson(const nlohmann::json& entry) {
  BlendStateDesc desc;
  BlendTargetDesc& target = desc.targets[0];
  target.enabled = valueOr<bool>(entry, "enabled", true);
  target.writeMask = parseWriteMask(nameOr(entry, "write_mask", "rgba"));
  // Each factor, like the operation below, is used for both colour and alpha. An entry without
  // keys gets source alpha and inverse source alpha with add, the same equation as the built-in
  // "alphaBlend".
  target.src = target.srcAlpha = static_cast<uint32_t>(kBlendFactorNames.lookup(nameOr(entry, "src", "src_alpha")));
  target.dst = target.dstAlpha =
      static_cast<uint32_t>(kBlendFactorNames.lookup(nameOr(entry, "dst", "inv_src_alpha")));
  target.op = target.opAlpha = static_cast<uint32_t>(kBlendOpNames.lookup(nameOr(entry, "op", "add")));
  // The other targets are all zero, as a fresh description is.
  for (size_t index = 1; index < desc.targets.size(); ++index) {
    desc.targets[index] = BlendTargetDesc{false, 0, 0, 0, 0, 0, 0, 0};
  }
  return desc;
}

DepthStencilStateDesc depthStencilStateDescFromJson(const nlohmann::json& entry) {
  DepthStencilStateDesc desc;
  desc.depthEnable = valueOr<bool>(entry, "enabled", true);
  desc.depthWrite = valueOr<bool>(entry, "write", true);
  desc.depthFunc = static_cast<uint32_t>(kComparisonNames.lookup(nameOr(entry, "func", "less")));
  // This is the only stencil setting read from the entry; any others keep the defaults of
  // DepthStencilStateDesc.
  desc.stencilEnable = valueOr<bool>(entry, "stencil_enable", false);
  return desc;
}

RasterStateDesc rasterStateDescFromJson(const nlohmann::json& entry) {
  RasterStateDesc desc;
  desc.cullMode = static_cast<uint32_t>(kCullModeNames.lookup(nameOr(entry, "cull_mode", "none")));
  desc.fillMode = static_cast<uint32_t>(kFillModeNames.lookup(nameOr(entry, "fill_mode", "solid")));
  desc.frontCounterClockwise = valueOr<bool>(entry, "front_ccw", true);
  desc.depthClipEnable = valueOr<bool>(entry, "depth_clip_enable", true);
  desc.scissorEnable = valueOr<bool>(entry, "scissor_enable", false);
  return desc;
}

void readSamplerStates(Context& device, const nlohmann::json& section) {
  // Iteration follows sorted key order, not the order in the file. If "b" of "a", "b" and "c"
  // raises, "a" stays registered and "c" is never reached.
  for (const auto& [name, entry] : requireObject(section, "\"sampler_states\"").items()) {
    // Built before the device is called, so an entry that raises creates no sampler.
    const SamplerDesc desc = samplerDescFromJson(entry);
    renderConfigRegistries().samplers.add(device.createSampler(desc), hashId(name));
  }
}

void readBlendStates(const nlohmann::json& section) {
  // An entry that is not an object, such as a number, does not raise here: every key falls back
  // and a default blend state is registered under that name.
  for (const auto& [name, entry] : requireObject(section, "\"blend_states\"").items())
    renderConfigRegistries().blendStates.add(std::make_unique<BlendStateDesc>(blendStateDescFromJson(entry)),
                                             hashId(name));
}

void readDepthStencilStates(const nlohmann::json& section) {
  for (const auto& [name, entry] : requireObject(section, "\"depth_stencil_states\"").items())
    renderConfigRegistries().depthStencilStates.add(
        std::make_unique<DepthStencilStateDesc>(depthStencilStateDescFromJson(entry)), hashId(name));
}

void readRasterStates(const nlohmann::json& section) {
  for (const auto& [name, entry] : requireObject(section, "\"raster_states\"").items())
    renderConfigRegistries().rasterStates.add(std::make_unique<RasterStateDesc>(rasterStateDescFromJson(entry)),
                                              hashId(name));
}

void readRenderTargets(Context& device, const nlohmann::json& section,
                       const nlohmann::json& configDocument) {
  for (const auto& [name, entry] : requireObject(section, "\"render_targets\"").items()) {
    const TextureDesc desc = renderTargetDesc(entry, configDocument);
    // Registered even when the device refused it: lookups then give null.
    renderConfigRegistries().renderTargets.add(device.createTexture(desc), hashId(name));
  }
}

void readPipelines(Context& device, const nlohmann::json& section) {
  for (const auto& [name, entry] : requireObject(section, "\"pipelines\"").items()) {
    requireObject(entry, "a pipeline");
    // Every key is read before anything is made, so a mistyped entry makes nothing.
    const std::string libraryPath = std::string(kShaderLibraryRoot) + entry.at("pmfx").get<std::string>();
    const uint32_t techniqueId = hashId(entry.at("technique").get<std::string>());
    // The defaults are ordinary names, looked up like any other. If no state is registered as
    // "disabled", the lookup further down gives null and the description carries a null blend
    // state.
    const uint32_t blendId = hashId(nameOr(entry, "blend_state", "disabled"));
    const uint32_t depthStencilId = hashId(nameOr(entry, "depth_stencil_state", "disabled"));
    const uint32_t rasterId = hashId(nameOr(entry, "raster_state", "cull_none"));

    const PmfxTechnique technique = acquirePmfxLibrary(libraryPath)->findTechnique(techniqueId, 0);
    // A technique with a compute shader becomes a pipeline right away. It needs no render-target
    // set, and the state names read above go unused.
    if (technique.computeShader != nullptr) {
      renderConfigRegistries().computePipelines.add(device.createComputePipeline(technique.computeShader),
                                                   hashId(name));
      continue;
    }
    auto desc = std::make_unique<PipelineDesc>();
    desc->vertex = technique.vertexShader;
    desc->pixel = technique.pixelShader;
    desc->vertexLayout = technique.vertexLayout;
    // Left null because the set is known only at draw time: getPipeline fills it in and creates
    // one device pipeline per set.
    desc->renderTargetSet = nullptr;
    desc->topology = kTopologyTriangles;
    // Resolved now and stored as plain pointers, so a state that a later file adds under this name
    // is not picked up.
    desc->blend = findBlendState(blendId);
    desc->depthStencil = findDepthStencilState(depthStencilId);
    desc->raster = findRasterState(rasterId);
    registerPipelineDesc(std::move(desc), hashId(name));
  }
}

}  // namespace bm::gfx
