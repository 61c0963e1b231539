/*
 * Fills the registries of named GPU state, first with built-in objects and then from JSON
 * configuration files, and answers lookups by hashed name. createBuiltinStates runs first;
 * loadRenderConfig then parses a file and hands its sections, in a fixed order, to the section
 * readers, which append to the same registries. Views take another path: they are merged into one
 * JSON object kept apart from the registries. destroyRenderConfig destroys the device objects and
 * empties the registries, but leaves the views.
 */
#include "gfx/render_config.h"

#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "framework/json_path.h"
#include "framework/json_reader.h"
#include "framework/language_table.h"
#include "framework/resource_manager.h"
#include "framework/start_steps.h"
#include "gfx/draw_lists.h"
#include "gfx/font_desc.h"
#include "gfx/graphics_context.h"
#include "gfx/quad_drawing.h"
#include "gfx/render_config_sections.h"
#include "gfx/render_registry.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace bm::gfx {
namespace {

// The built-in sets differ only in their load action. The clear colour, opaque black, is filled in
// for both but matters only to the set that clears.
RenderTargetSetDesc backBufferSet(uint32_t loadAction) {
  RenderTargetSetDesc desc;
  desc.count = 1;
  desc.targets[0] = kBackBufferTarget;
  desc.loadActions[0] = loadAction;
  desc.clearColours[0] = {0.0f, 0.0f, 0.0f, 1.0f};
  return desc;
}

SamplerDesc builtinSampler(uint32_t filter, uint32_t address) {
  SamplerDesc desc;
  desc.filter = filter;
  desc.addressU = desc.addressV = desc.addressW = address;
  desc.maxAnisotropy = 0.0f;
  return desc;
}

BlendStateDesc builtinBlend(uint32_t source, uint32_t destination) {
  BlendStateDesc desc;
  desc.count = 1;
  desc.targets[0] = {true, 0xF, source, destination, kBlendOpAdd, source, destination, kBlendOpAdd};
  return desc;
}

void addGeometry(Context& device, std::string_view name, std::span<const QuadVertex> vertices,
                 std::span<const uint16_t> indices) {
  BufferDesc vertexDesc;
  vertexDesc.data = vertices.data();
  vertexDesc.size = vertices.size_bytes();
  vertexDesc.flags = kBufferVertex;
  BufferDesc indexDesc;
  indexDesc.data = indices.data();
  indexDesc.size = indices.size_bytes();
  indexDesc.flags = kBufferIndex;
  // The index format is not given, so it stays at the 16-bit default of Geometry, which is what
  // the uint16_t span needs. The count is in indices, not bytes.
  renderConfigRegistries().geometries.push_back({device.createBuffer(vertexDesc),
                                                 device.createBuffer(indexDesc), 0,
                                                 static_cast<uint32_t>(indices.size()), hashId(name)});
}

void createGeometries(Context& device) {
  constexpr std::array<uint16_t, 6> kQuadIndices = {0, 1, 2, 2, 3, 0};
  constexpr std::array<QuadVertex, 4> kUnitQuad = {{{-1, -1, 0, 1, 0, 0},
                                                    {-1, 1, 0, 1, 0, 1},
                                                    {1, 1, 0, 1, 1, 1},
                                                    {1, -1, 0, 1, 1, 0}}};
  // Same corners as kUnitQuad with v reversed: here v = 0 lies at y = 1, there at y = -1. Swapping
  // the two geometries turns the image upside down.
  constexpr std::array<QuadVertex, 4> kUnitQuadNdc = {{{-1, -1, 0, 1, 0, 1},
                                                       {-1, 1, 0, 1, 0, 0},
                                                       {1, 1, 0, 1, 1, 0},
                                                       {1, -1, 0, 1, 1, 1}}};
  constexpr std::array<uint16_t, 3> kTriangleIndices = {0, 1, 2};
  // One triangle whose unit square, (0, 0) to (1, 1), carries the particle.
  constexpr std::array<QuadVertex, 3> kParticleTriangle = {{{-0.5f, -0.5f, 0, 1, 0, 1},
                                                            {1.5f, -0.5f, 0, 1, 2, 1},
                                                            {-0.5f, 1.5f, 0, 1, 0, -1}}};
  addGeometry(device, "unit_quad_textured", kUnitQuad, kQuadIndices);
  addGeometry(device, "unit_quad_textured_ndc", kUnitQuadNdc, kQuadIndices);
  // Across this triangle u = x + 0.5 and v = 0.5 - y. The particle therefore fills x and y from
  // -0.5 to 0.5, and its corner (0.5, 0.5), with coordinates (1, 0), just touches the long edge.
  // Anything outside 0 to 1 in u or v lies beyond the particle.
  addGeometry(device, "particle_triangle", kParticleTriangle, kTriangleIndices);
}

// The views merged from every configuration loaded; unlike the registries
// they outlive a teardown of the device objects.
nlohmann::json& viewDefinitions() {
  // Holds JSON null until mergeViews first receives an object, so a reader may meet null as well
  // as an object.
  static nlohmann::json definitions;
  return definitions;
}

void mergeViews(const nlohmann::json& views) {
  // A "views" value of another type is skipped without failing the load, unlike the sections that
  // go through requireObject.
  if (!views.is_object()) return;
  nlohmann::json& definitions = viewDefinitions();
  if (!definitions.is_object()) definitions = nlohmann::json::object();
  // A view once defined keeps its keys; later loads only add what it lacks.
  for (const auto& [viewName, view] : views.items()) {
    auto existing = definitions.find(viewName);
    if (existing == definitions.end())
      definitions[viewName] = view;
    else
      mergeJson(*existing, view);
  }
}

const nlohmann::json& configDocument() {
  // A static null document lets the function return a reference even when there is no AppConfig.
  static const nlohmann::json kEmpty;
  const AppConfig* config = instanceOf<AppConfig>();
  return config != nullptr ? config->document() : kEmpty;
}

// Every described font becomes a persistent font of the resource cache; the
// cache keeps it for the whole run, so the reference is given back at once.
// A font whose name is cached already is reused as it is.
void readFontSections(const nlohmann::json& document) {
  // The descriptions are read even without a resource cache; they are then simply dropped.
  if (const auto fonts = document.find("fonts"); fonts != document.end()) {
    std::vector<FontDesc> descriptions = readFonts(*fonts);
    if (ResourceManager* cache = ResourceManager::instance()) {
      for (const FontDesc& desc : descriptions) cache->loadFont(desc, kAddPersistent).release();
    }
  }
  if (const auto fontMap = document.find("font_map"); fontMap != document.end()) {
    readFontMap(*fontMap, [](const std::string& displayName) {
      return static_cast<int32_t>(languageIdFromName(displayName.c_str()));
    });
  }
}

void applyRenderConfig(Context& device, const nlohmann::json& document) {
  // Null stands for an absent section, which makes each section optional. The pointer leads into
  // the document, so it must not be kept after the load.
  const auto section = [&document](const char* key) -> const nlohmann::json* {
    const auto found = document.find(key);
    return found != document.end() ? &*found : nullptr;
  };
  // Blend, depth-stencil and raster states must come before the pipelines, because readPipelines
  // looks them up by name at once and stores the pointers it gets. Views come last, so an error
  // raised in an earlier section leaves the file's views unmerged.
  if (const auto* samplers = section("sampler_states")) readSamplerStates(device, *samplers);
  if (const auto* blends = section("blend_states")) readBlendStates(*blends);
  if (const auto* depthStencils = section("depth_stencil_states")) readDepthStencilStates(*depthStencils);
  if (const auto* rasters = section("raster_states")) readRasterStates(*rasters);
  if (const auto* targets = section("render_targets")) readRenderTargets(device, *targets, configDocument());
  if (const auto* pipelines = section("pipelines")) readPipelines(device, *pipelines);
  markStartStep(StartStep::kRenderTargetsAndPipelines);
  readFontSections(document);
  markStartStep(StartStep::kFonts);
  if (const auto* views = section("views")) mergeViews(*views);
}

}  // namespace

RenderConfigRegistries& renderConfigRegistries() {
  static RenderConfigRegistries registries;
  return registries;
}

void createBuiltinStates() {
  Context* device = getGraphicsContext();
  // Without a device nothing is set up, the shared rings included, and the caller is not told.
  if (device == nullptr) return;
  RenderConfigRegistries& registries = renderConfigRegistries();
  registries.renderTargetSets.add(device->createRenderTargetSet(backBufferSet(kLoadActionClear)),
                                  hashId("backbuffer"));
  // Load action 1: any value but 2 keeps the contents.
  registries.renderTargetSets.add(device->createRenderTargetSet(backBufferSet(1)),
                                  hashId("backbufferNoClear"));

  createSharedRings();

  registries.samplers.add(device->createSampler(builtinSampler(kFilterLinear, kAddressWrap)), hashId("wrapLinear"));
  registries.samplers.add(device->createSampler(builtinSampler(kFilterPoint, kAddressWrap)), hashId("wrapPoint"));
  registries.samplers.add(device->createSampler(builtinSampler(kFilterPoint, kAddressClamp)), hashId("clampPoint"));
  registries.samplers.add(device->createSampler(builtinSampler(kFilterLinear, kAddressClamp)), hashId("clampLinear"));

  registries.blendStates.add(std::make_unique<BlendStateDesc>(builtinBlend(kBlendSrcAlpha, kBlendInvSrcAlpha)),
                             hashId("alphaBlend"));
  registries.blendStates.add(std::make_unique<BlendStateDesc>(builtinBlend(kBlendOne, kBlendOne)),
                             hashId("additiveBlend"));
  // For colours already multiplied by their alpha: the source is added whole and only the
  // destination is scaled. Source alpha 0.5 over destination alpha 1 stores 0.5 + 1 * 0.5 = 1.
  registries.blendStates.add(std::make_unique<BlendStateDesc>(builtinBlend(kBlendOne, kBlendInvSrcAlpha)),
                             hashId("premultipliedAlphaBlend"));
  registries.blendStates.add(std::make_unique<BlendStateDesc>(builtinBlend(kBlendSrcAlpha, kBlendOne)),
                             hashId("alphaSrcAdditiveBlend"));

  createGeometries(*device);
  createUtilPipelines();
}

bool loadRenderConfig(std::string_view path) {
  Context* device = getGraphicsContext();
  if (device == nullptr) return false;
  std::optional<std::string> text = readFile(path, kPathData);
  if (!text) return false;
  try {
    const nlohmann::json document = readJson(*text);
    // The parsed document owns its strings, so the file text can be freed before the sections are
    // applied.
    text.reset();
    // An empty object passes this test and counts as a successful load that adds nothing.
    if (!document.is_object()) return false;
    applyRenderConfig(*device, document);
  } catch (const nlohmann::json::exception&) {
    // Malformed text or a value of the wrong type: the entries made before
    // the fault stay registered, the rest of the file is not applied.
    return false;
  }
  return true;
}

void destroyRenderConfig() {
  releaseSharedRings();
  RenderConfigRegistries& registries = renderConfigRegistries();
  // Only objects made by the device need destroying here. Blend, depth-stencil and raster states
  // are plain descriptions in memory and go when the registries are reset.
  if (Context* device = getGraphicsContext()) {
    for (const auto& [sampler, id] : registries.samplers.entries) device->destroySampler(sampler);
    for (const auto& [set, id] : registries.renderTargetSets.entries) device->destroyRenderTargetSet(set);
    for (const auto& [pipeline, key] : registries.pipelineCache.entries) device->destroyPipeline(pipeline);
    for (const auto& [pipeline, id] : registries.computePipelines.entries) device->destroyComputePipeline(pipeline);
    for (const auto& [target, id] : registries.renderTargets.entries) device->destroyTexture(target);
    for (const Geometry& geometry : registries.geometries) {
      device->destroyBuffer(geometry.indexBuffer);
      device->destroyBuffer(geometry.vertexBuffer);
    }
  }
  releaseDrawLists();
  // Assigning in place keeps references to the registries valid, but pointers to state
  // descriptions and references to geometries obtained from the find functions end here. Callers
  // must look them up again after a new setup.
  registries = RenderConfigRegistries{};
}

Sampler_t* findSampler(uint32_t nameId) { return renderConfigRegistries().samplers.find(nameId); }
const BlendStateDesc* findBlendState(uint32_t nameId) { return renderConfigRegistries().blendStates.find(nameId); }
const DepthStencilStateDesc* findDepthStencilState(uint32_t nameId) {
  return renderConfigRegistries().depthStencilStates.find(nameId);
}
const RasterStateDesc* findRasterState(uint32_t nameId) { return renderConfigRegistries().rasterStates.find(nameId); }
Texture_t* findRenderTarget(uint32_t nameId) { return renderConfigRegistries().renderTargets.find(nameId); }
RenderTargetSet_t* findRenderTargetSet(uint32_t nameId) {
  return renderConfigRegistries().renderTargetSets.find(nameId);
}
ComputePipeline_t* findComputePipeline(uint32_t nameId) {
  return renderConfigRegistries().computePipelines.find(nameId);
}

// Scans in registration order and returns the first match. An unknown name gives a shared record
// with null buffers and an index count of 0, so the result can be read without a null test.
const Geometry& findGeometry(uint32_t nameId) {
  static const Geometry kNoGeometry;
  for (const Geometry& geometry : renderConfigRegistries().geometries)
    if (geometry.nameId == nameId) return geometry;
  return kNoGeometry;
}

// This is the live object, not a snapshot: a later loadRenderConfig may add to it.
const nlohmann::json& getViewDefinitions() { return viewDefinitions(); }

}  // namespace bm::gfx
