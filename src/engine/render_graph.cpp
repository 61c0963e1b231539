/*
 * Turns configured view definitions into an ordered list of draw passes, runs that list once per
 * frame and puts the picture in the window. A rebuild drops the old list and then resolves names
 * to textures, samplers and functions, so frames work with pointers instead of lookups. The target
 * cache is played through during the rebuild, in draw order, which fixes the texture each view
 * reads and writes. While rendering, passes that cannot change the picture are left out or
 * narrowed to a rectangle, and the average colour is left as a debt that is settled on demand.
 */
#include "engine/render_graph.h"

#include <cstring>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/frame_weave.h"
#include "engine/pass_areas.h"
#include "engine/pass_readers.h"
#include "engine/render_functions.h"
#include "engine/view_parameters.h"
#include "framework/hash_id.h"
#include "framework/murmur_hash.h"
#include "framework/resource_manager.h"
#include "gfx/graphics_context.h"
#include "gfx/quad_drawing.h"
#include "gfx/render_config.h"
#include "gfx/render_keys.h"

namespace fv {
namespace {

constexpr uint32_t kConstantRingBytes = 32;
constexpr uint32_t kConstantRingBindWord = bm::gfx::kBufferConstant | bm::gfx::kBufferStagePixel;
constexpr uint32_t kConstantRingUsage = 1;

// The map is created on first use, so a buffer can be registered at any point, even while other
// statics are still being set up.
std::map<uint32_t, bm::gfx::Buffer_t*>& viewMatrices() {
  static std::map<uint32_t, bm::gfx::Buffer_t*> matrices;
  return matrices;
}

// Kept with each texture the cache makes, so two entries can be compared by
// what they describe.
uint32_t hashTextureDesc(const bm::gfx::TextureDesc& desc) {
  // The order of the fields is part of the result. The data pointer, its size and the recreate
  // entry stay out, so textures that differ only in their initial contents hash alike.
  bm::MurmurHash2A hash;
  // The sizes come in as 64 bits and only their low 32 bits are hashed.
  for (uint64_t value : {desc.width, desc.height, desc.depth})
    hash.addInt(static_cast<int32_t>(value));
  for (uint32_t value : {desc.mipLevels, desc.arraySize, desc.sampleCount, desc.format,
                         desc.dimension, desc.cpuAccess, desc.flags})
    hash.addInt(static_cast<int32_t>(value));
  return hash.end();
}

// Writes without a bounds check: the caller must know that the block holds at least index + 1
// floats. Index 10, for example, covers bytes 40 to 43. The copy by bytes needs no float alignment
// from the block.
void setFloat(std::vector<uint8_t>& block, size_t index, float value) {
  std::memcpy(block.data() + index * sizeof(float), &value, sizeof(float));
}

// An empty array passes, and the caller then simply has nothing to loop over.
bool isArrayOfObjects(const nlohmann::json& value) {
  if (!value.is_array()) return false;
  for (const nlohmann::json& element : value)
    if (!element.is_object()) return false;
  return true;
}

// A missing key and a value of another type look the same to the caller: both give an empty
// string, and nothing is thrown.
std::string stringOr(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

uint32_t compositeViewId(bool easierReading) { return bm::hashId(compositeViewName(easierReading)); }

std::string_view compositeViewName(bool easierReading) {
  return easierReading ? "composite_easy_reading" : "composite_overlay";
}

// From here on releaseViewMatrices destroys the buffer, so the caller must not do it as well.
void registerViewMatrix(std::string_view name, bm::gfx::Buffer_t* buffer) {
  viewMatrices()[bm::hashId(name)] = buffer;
}

// Views hold the pointer that readView looked up, so a view with a matrix must not be drawn after
// this until the list has been rebuilt.
void releaseViewMatrices() {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  for (auto& [id, buffer] : viewMatrices())
    if (buffer != nullptr && device != nullptr) device->destroyBuffer(buffer);
  viewMatrices().clear();
}

// The result is a plain copy of the pointer. A view built before its matrix is registered keeps
// null, and registering later does not reach it.
bm::gfx::Buffer_t* lookUpViewMatrix(uint32_t nameId) { return viewMatrices()[nameId]; }

// ---------------------------------------------------------------------------
// Life

void RenderGraph::initConstantRings() {
  for (bm::gfx::DynamicBuffer& ring : m_constantRings) {
    ring.init(kConstantRingBytes, kConstantRingBindWord, kConstantRingUsage, 0);
    ring.flush();
  }
}

void RenderGraph::releaseConstantRings() {
  for (bm::gfx::DynamicBuffer& ring : m_constantRings) ring.release();
}

// Until this has run the frame target is null, and render then neither owes an average colour nor
// builds mips.
void RenderGraph::lookUpFrameTarget() {
  m_frameTarget = bm::gfx::findRenderTarget(bm::hashId("frame_weave"));
  m_clampLinear = bm::gfx::findSampler(bm::hashId("clampLinear"));
  m_clampPoint = bm::gfx::findSampler(bm::hashId("clampPoint"));
}

// ---------------------------------------------------------------------------
// Building

void RenderGraph::rebuildViews(std::vector<ViewTemplate> templates) {
  // The cache has to be empty before the first readView, so that the first view to write a target
  // gets the registered texture and not whichever of the two the old list ended on.
  releaseViews();
  const nlohmann::json& definitions = bm::gfx::getViewDefinitions();
  // The order of the templates becomes the draw order, and it also decides what each view samples,
  // because the cache answers by what earlier views wrote.
  for (const ViewTemplate& viewTemplate : templates) {
    // Names from the story script are looked up only among the configured views.
    if (!definitions.is_object()) break;
    const auto it = definitions.find(viewTemplate.name);
    if (it == definitions.end() || !it->is_object()) continue;
    readView(*it, viewTemplate);
  }
  // Kept whole, including templates that found no definition, so an index into this list need not
  // match one into m_views.
  m_templates = std::move(templates);
}

// Target sets go before the textures they refer to. Without a device nothing is destroyed and the
// pointers are only dropped.
void RenderGraph::releaseViews() {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device != nullptr) {
    for (View& view : m_views) {
      if (view.targetSet != nullptr) device->destroyRenderTargetSet(view.targetSet);
      if (view.extraBuffer != nullptr) device->destroyBuffer(view.extraBuffer);
    }
  }
  // Registered targets are in this cache too, but they are not the graph's to destroy. Only the
  // textures listed in m_createdTextures are.
  m_targetCache.clear();
  m_views.clear();
  if (device != nullptr)
    for (bm::gfx::Texture_t* texture : m_createdTextures) device->destroyTexture(texture);
  m_createdTextures.clear();
}

void RenderGraph::readView(const nlohmann::json& object, const ViewTemplate& viewTemplate) {
  View view;
  view.name = viewTemplate.name;
  view.nameId = bm::hashId(view.name);
  view.layer = viewTemplate.layer;
  // A copy of the template's block: the setters below change the view's bytes only, so rebuilding
  // from the same templates brings the starting values back.
  view.parameterBlock = viewTemplate.parameters;
  view.device = bm::gfx::getGraphicsContext();

  view.targetId = bm::hashId(stringOr(object, "target"));
  if (const auto it = object.find("enabled"); it != object.end() && it->is_boolean())
    view.enabled = it->get<bool>();
  if (object.contains("view_matrix"))
    view.viewMatrix = lookUpViewMatrix(bm::hashId(stringOr(object, "view_matrix")));
  if (const auto it = object.find("render_cmps"); it != object.end())
    view.renderMask = componentMaskFromNames(*it);
  if (const auto it = object.find("exclude_cmps"); it != object.end())
    view.excludeMask = componentMaskFromNames(*it);

  // A name no render function answers to leaves this view out of the frame
  // instead of abandoning the whole list.
  view.renderFunction = findRenderFunction(bm::hashId(stringOr(object, "render_function")));
  // Comes after the "enabled" key was read, so a configured true cannot win over a missing
  // function.
  if (view.renderFunction == nullptr) view.enabled = false;

  // Only an array of objects is read; any other shape leaves the list empty.
  if (const auto it = object.find("texture_samplers"); it != object.end() && isArrayOfObjects(*it)) {
    bm::gfx::Sampler_t* sampler = bm::gfx::findSampler(bm::hashId("clamp_linear"));
    for (const nlohmann::json& entry : *it) {
      const std::string name = stringOr(entry, "texture");
      const auto resourceFlag = entry.find("resource");
      const bool isResource =
          resourceFlag != entry.end() && resourceFlag->is_boolean() && resourceFlag->get<bool>();
      TextureSampler textureSampler;
      textureSampler.sampler = sampler;
      if (isResource) {
        if (bm::ResourceManager* resources = bm::ResourceManager::instance()) {
          textureSampler.resource = resources->loadTexture("data/textures/" + name + ".dds");
          textureSampler.texture = textureSampler.resource.payload();
        }
      } else {
        // Asks for the read side. A target that no earlier view in the list writes is not in the
        // cache yet and gives null here.
        textureSampler.texture = getRenderTargetTexture(view.device, bm::hashId(name), false);
      }
      // Added even when no texture was found, so an entry's position stays its position in the
      // configuration. limitToChangedArea relies on that for slot 0.
      view.textureSamplers.push_back(std::move(textureSampler));
    }
  }

  // Must come after the samplers. A view that samples and draws the same target then reads the
  // texture earlier views filled and writes the other one. Asked the other way round, the write
  // would return the filled texture and the read would swap that same texture to the read side, so
  // the view would sample what it is drawing.
  view.targetTexture = getRenderTargetTexture(view.device, view.targetId, true);
  // These stay zero, and the format none, when the target has no texture. The viewport and the
  // uniform block are then worked out from a size of 0 by 0.
  float targetWidth = 0.0f, targetHeight = 0.0f;
  uint32_t targetFormat = bm::gfx::kTextureFormatNone;
  if (view.device != nullptr && view.targetTexture != nullptr) {
    if (const bm::gfx::TextureDesc* desc = view.device->getTextureDesc(view.targetTexture)) {
      targetWidth = static_cast<float>(desc->width);
      targetHeight = static_cast<float>(desc->height);
      targetFormat = desc->format;
    }
  }

  const auto viewport = object.find("viewport");
  view.viewport = viewportFromFractions(viewport != object.end() ? &*viewport : nullptr,
                                        targetWidth, targetHeight);

  bm::gfx::RenderTargetSetDesc setDesc;
  setDesc.count = view.targetTexture != nullptr ? 1 : 0;
  setDesc.targets[0] = view.targetTexture;
  setDesc.loadActions[0] = 1;  // keep what the target holds
  // The presence of an array is what asks for a clear, so even an empty one clears. Entries past
  // the fourth are ignored, and one that is not a number counts as 0.
  if (const auto clear = object.find("clear"); clear != object.end() && clear->is_array()) {
    setDesc.loadActions[0] = bm::gfx::kLoadActionClear;
    view.clearsTarget = true;
    for (size_t i = 0; i < clear->size() && i < 4; ++i)
      setDesc.clearColours[0][i] = (*clear)[i].is_number() ? (*clear)[i].get<float>() : 0.0f;
  }

  if (const auto uniforms = object.find("uniforms"); uniforms != object.end())
    view.uniformBlock = makeUniformBlock(*uniforms, targetWidth, targetHeight);

  if (object.contains("pipeline")) view.pipelineId = bm::hashId(stringOr(object, "pipeline"));

  if (view.device != nullptr) view.targetSet = view.device->createRenderTargetSet(setDesc);

  bm::gfx::RenderTargetSetSignature signature;
  signature.count = 1;
  signature.colourFormats[0] = targetFormat;
  signature.depthFormat = bm::gfx::kTextureFormatD24S8;
  view.targetSetSignature = bm::gfx::hashRenderTargetSetSignature(signature);

  m_views.push_back(std::move(view));
}

bm::gfx::Texture_t* RenderGraph::getRenderTargetTexture(bm::gfx::Context* device, uint32_t targetId,
                                                        bool write) {
  // Example for a target registered as texture A. The first write gives A, and a read swaps the
  // sides and gives A. The next write finds its side empty and creates B, the next read gives B,
  // and the write after that gets A again. Two textures are therefore enough for any number of
  // passes.
  const auto it = m_targetCache.find(targetId);
  if (it == m_targetCache.end()) {
    if (!write) return nullptr;
    CachedTarget entry;
    entry.write = bm::gfx::findRenderTarget(targetId);
    if (device != nullptr && entry.write != nullptr)
      if (const bm::gfx::TextureDesc* desc = device->getTextureDesc(entry.write))
        entry.writeDescHash = hashTextureDesc(*desc);
    entry.written = true;
    // Stored even when no target is registered under this id. A read after it then gives null like
    // the write did.
    m_targetCache[targetId] = entry;
    return entry.write;
  }

  CachedTarget& entry = it->second;
  if (write) {
    // Two writes with no read between them return the same texture, so the second view draws over
    // the first one's result.
    entry.written = true;
    if (entry.write == nullptr && device != nullptr) {
      // The second texture of a target: same description as the registered one.
      bm::gfx::Texture_t* registered = bm::gfx::findRenderTarget(targetId);
      const bm::gfx::TextureDesc* desc =
          registered != nullptr ? device->getTextureDesc(registered) : nullptr;
      if (desc != nullptr) {
        bm::gfx::TextureDesc copy = *desc;
        // The copy keeps size and format but not the initial contents, so the new texture starts
        // without the registered one's data.
        copy.data = nullptr;
        copy.dataSize = 0;
        copy.recreate = nullptr;
        entry.write = device->createTexture(copy);
        entry.writeDescHash = hashTextureDesc(copy);
        // Recorded as the graph's own, which is how releaseViews knows to destroy it.
        if (entry.write != nullptr) m_createdTextures.push_back(entry.write);
      }
    }
    return entry.write;
  }

  // Only the first read after a write swaps. Further readers get the same texture; without the
  // flag the second of two readers would be handed the other, older side.
  if (entry.written) {
    std::swap(entry.read, entry.write);
    std::swap(entry.readDescHash, entry.writeDescHash);
    entry.written = false;
  }
  return entry.read;
}

// ---------------------------------------------------------------------------
// Finding and changing views

View* RenderGraph::findView(uint32_t nameId, int32_t layer) {
  // The pointer goes into m_views, so it is valid only until the next rebuild. When several layers
  // carry the same name, a negative layer finds just the first of them in draw order.
  for (View& view : m_views)
    if (view.nameId == nameId && (layer < 0 || view.layer == layer)) return &view;
  return nullptr;
}

View* RenderGraph::setViewEnabled(uint32_t nameId, int32_t layer, bool on) {
  View* view = findView(nameId, layer);
  if (view != nullptr) view->enabled = on;
  return view;
}

// A separate switch from enabled, and the two are not interchangeable: render warms up a view only
// while it is skipped but still enabled.
View* RenderGraph::setViewSkipped(uint32_t nameId, int32_t layer, bool on) {
  View* view = findView(nameId, layer);
  if (view != nullptr) view->skipped = on;
  return view;
}

// The source must hold at least as many bytes as the view's block. A returned view does not prove
// that anything was copied, since a null source or an empty block also gets here.
View* RenderGraph::setViewUniforms(uint32_t nameId, int32_t layer, const void* source) {
  View* view = findView(nameId, layer);
  if (view != nullptr && source != nullptr && !view->parameterBlock.empty())
    std::memcpy(view->parameterBlock.data(), source, view->parameterBlock.size());
  return view;
}

void RenderGraph::setChoiceViewsEnabled(bool on, int32_t layer) {
  static constexpr const char* kBlurViews[] = {
      "choice_downsample_blur",          "downsample_blur_half_vertical",
      "downsample_blur_quarter_horizontal", "downsample_blur_quarter_vertical",
      "downsample_blur_eighth_horizontal", "downsample_blur_eighth_vertical"};
  setViewEnabled(bm::hashId("choice_layer"), layer, on);
  // Layer 3 combines through the darkening view and the other layers through the plain one. A name
  // that is not in the list is passed over, since setViewEnabled does nothing without a match.
  setViewEnabled(bm::hashId(layer == 3 ? "choice_combine_upsample_darkening" : "choice_combine_upsample"),
                 layer, on);
  for (const char* name : kBlurViews) setViewEnabled(bm::hashId(name), layer, on);
}

void RenderGraph::setCompositeOverlayIntensity(float value) {
  // Both variants are tried, so the caller need not know which one the current list contains.
  for (bool easierReading : {false, true}) {
    View* view = findView(compositeViewId(easierReading), -1);
    if (view == nullptr || view->parameterBlock.size() < (kCompositeOverlayIntensityFloat + 1) * 4)
      continue;
    // setViewUniforms replaces the whole block, so the other floats have to be carried along.
    // Working on a copy also keeps source and destination of its memcpy apart.
    std::vector<uint8_t> block = view->parameterBlock;
    setFloat(block, kCompositeOverlayIntensityFloat, value);
    setViewUniforms(view->nameId, -1, block.data());
  }
}

void RenderGraph::setInterfaceTint(float fade, std::optional<float> furtherFade) {
  View* gui = findView(bm::hashId(kInterfaceTintView), -1);
  if (gui == nullptr) return;
  const std::array<std::optional<float>, kInterfaceTintFloats> tint {fade, fade, fade, furtherFade};
  // Each float is checked on its own, so a block that ends partway through the tint still takes
  // those that fit. The last float has no value when furtherFade was not given, and its stored
  // value stays.
  for (size_t i = 0; i < tint.size(); ++i) {
    const size_t slot = kInterfaceTintFloat + i;
    if (tint[i] && (slot + 1) * sizeof(float) <= gui->parameterBlock.size())
      setFloat(gui->parameterBlock, slot, *tint[i]);
  }
}

void RenderGraph::setPictureFade(float brightness) {
  View* fade = findView(bm::hashId(kPictureFadeView), -1);
  if (fade == nullptr) return;
  // Unlike the other setters this one grows a block that is too short, keeping its bytes and
  // filling the rest with zeros. A later setViewUniforms on this view then copies the larger size
  // from its source.
  if (fade->parameterBlock.size() < (kPictureFadeFloat + kPictureFadeFloats) * sizeof(float))
    fade->parameterBlock.resize(kViewParameterBlockBytes, 0);
  const std::array<float, kPictureFadeFloats> colour {brightness, brightness, brightness, 1.0f};
  for (size_t i = 0; i < colour.size(); ++i) setFloat(fade->parameterBlock, kPictureFadeFloat + i, colour[i]);
}

// ---------------------------------------------------------------------------
// Frame phases

void RenderGraph::render(FrameWeave& engine, bool holdAverageColour, float videoWidth, float videoHeight) {
  // A frame that holds the colour draws over the frame that owes it.
  if (holdAverageColour && m_averageColourOwed) readOwedAverageColour();
  // The frame target is read by the back-buffer phase and the colour read-back.
  TextureSet readOutside = texturesBoundByEntities(engine.storyWorld());
  if (m_frameTarget != nullptr) readOutside.insert(m_frameTarget);
  // One flag per view, by index, worked out before the first draw. A render function must
  // therefore not add, remove or reorder views while the loop runs.
  const std::vector<bool> draw = passesToDraw(m_views, std::move(readOutside), m_drawEveryPass);
  static const uint32_t historyViewId = bm::hashId("history_blend");
  // True unless the loop below finds otherwise, so it also holds for a list without the history
  // view and for the reference frame.
  m_historyOverlayShown = true;
  // What each clearing world pass drawn so far this frame covered, by target.
  std::map<const bm::gfx::Texture_t*, std::optional<bm::gfx::ScissorRect>> clearedAreas;
  // The start holds views and warms them up (start_work.h).
  StartWork& start = engine.startWork();
  for (size_t index = 0; index < m_views.size(); ++index) {
    View& view = m_views[index];
    // Reset before any of the ways out of this step, so a rectangle from the last frame cannot cut
    // off this frame's drawing.
    view.changedArea.reset();
    if (start.holdsView(view.nameId)) continue;
    if (draw[index]) {
      if (!m_drawEveryPass && view.nameId == historyViewId &&
          historyTargetEndsClear(engine, view, m_scrubCurvesHoldStrokes)) {
        m_historyOverlayShown = false;
        continue;
      }
      if (!m_drawEveryPass) limitToChangedArea(view, clearedAreas);
      view.renderFunction(engine, view);
      if (view.targetTexture == nullptr) continue;
      // A clearing world pass leaves its target empty outside the area it covered, which later
      // readers can use. Any other draw into that target ends this knowledge, so the entry goes
      // and those readers draw in full.
      if (!m_drawEveryPass && isClearingWorldPass(view))
        clearedAreas[view.targetTexture] = drawnArea(engine, view);
      else
        clearedAreas.erase(view.targetTexture);
    } else if (start.warmsUpView(view.nameId) && view.skipped && view.enabled &&
               view.targetTexture != nullptr && view.targetTexture != m_frameTarget) {
      // Unseen: nothing under the overlay shows the story's targets. Entities
      // a shown menu keeps out of the story views are drawn too.
      const uint64_t firstActive = engine.firstActiveEntity();
      engine.setFirstActiveEntity(0);
      view.renderFunction(engine, view);
      engine.setFirstActiveEntity(firstActive);
      // The unseen draw changed the target, so an area noted for it earlier in the frame no longer
      // describes it.
      clearedAreas.erase(view.targetTexture);
    }
  }

  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (!holdAverageColour && device != nullptr && m_frameTarget != nullptr) {
    // The smallest level both sides reach by halving: one texel averages the picture.
    uint32_t width = static_cast<uint32_t>(videoWidth);
    uint32_t height = static_cast<uint32_t>(videoHeight);
    uint32_t level = 0;
    // Stops as soon as either side reaches 1. A picture of 1920 by 1080 takes ten halvings, ending
    // at 1 by 1, so level 10 is noted. A size of 0 gives level 0.
    while (width > 1 && height > 1) {
      width /= 2;
      height /= 2;
      ++level;
    }
    m_owedMipLevel = level;
    // If nobody asked for the previous frame's colour, its debt is replaced here and that colour
    // is never read.
    m_averageColourOwed = true;
  }
  // Held, the colour keeps its value; a warm-up still builds the chain, so
  // the first frame that reads it makes nothing new.
  if (m_drawEveryPass && m_averageColourOwed) {
    readOwedAverageColour();
  } else if (start.warmsUpMips() && device != nullptr && m_frameTarget != nullptr) {
    device->generateMips(m_frameTarget, 0);
  }
  // Last, because the view loop and the mip step above both still ask the start what to warm up.
  start.endWarmUp();

  for (bm::gfx::DynamicBuffer& ring : m_constantRings)
    if (ring.gpuBuffer != nullptr) ring.flush();
}

void RenderGraph::limitToChangedArea(
    View& view, const std::map<const bm::gfx::Texture_t*, std::optional<bm::gfx::ScissorRect>>& areas) {
  // Each early return leaves changedArea empty, as render reset it, and the pass then draws in
  // full. The rectangle is set only once every condition holds.
  if (!addsOnlyWhereSlotZeroHolds(view) || view.textureSamplers.empty() || view.device == nullptr) return;
  const bm::gfx::Texture_t* source = view.textureSamplers[0].texture;
  const auto area = areas.find(source);
  if (source == nullptr || view.targetTexture == nullptr || area == areas.end() || !area->second) return;
  // The area is in the source's pixels: it holds for a target of the same size.
  const bm::gfx::TextureDesc* sourceDesc = view.device->getTextureDesc(source);
  const bm::gfx::TextureDesc* targetDesc = view.device->getTextureDesc(view.targetTexture);
  // With a source of 1920 by 1080 and a target of 960 by 540, a rectangle starting at x = 1000
  // would lie outside the target altogether.
  if (sourceDesc == nullptr || targetDesc == nullptr || sourceDesc->width != targetDesc->width ||
      sourceDesc->height != targetDesc->height)
    return;
  view.changedArea = area->second;
}

void RenderGraph::readOwedAverageColour() {
  // Cleared before anything can fail. If the device is missing or the read gives nothing, the
  // previous colour stays and no second attempt is made for this frame.
  m_averageColourOwed = false;
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device == nullptr || m_frameTarget == nullptr) return;
  // Builds the chain from what the target holds now. Without it the level read below would still
  // show an older picture.
  device->generateMips(m_frameTarget, 0);
  bm::gfx::TextureReadRegion region;
  region.width = 1;
  region.height = 1;
  region.mipLevel = m_owedMipLevel;
  region.format = bm::gfx::kTextureFormatRgba8;
  int32_t rowPitch = 0, size = 0;
  if (void* texel = device->readTexture(m_frameTarget, region, &rowPitch, &size)) {
    // A shorter result leaves the old colour in place, but the readback is freed either way.
    if (size >= 4) {
      const auto* bytes = static_cast<const uint8_t*>(texel);
      // Maps a byte to the range 0 to 1: 255 becomes 1.0 and 51 becomes 0.2.
      for (int i = 0; i < 4; ++i) m_averageColour[i] = bytes[i] / 255.0f;
      for (int i = 0; i < 3; ++i) m_averageColourRgb[i] = m_averageColour[i];
    }
    device->freeReadback(texel);
  }
}

// The reference is to the member, which a later read overwrites, so a caller that wants to keep
// this frame's colour must copy it.
const std::array<float, 4>& RenderGraph::averageColour() {
  if (m_averageColourOwed) readOwedAverageColour();
  return m_averageColour;
}

// Shares one debt with averageColour: whichever is called first does the read and fills both
// arrays.
const std::array<float, 3>& RenderGraph::averageColourRgb() {
  if (m_averageColourOwed) readOwedAverageColour();
  return m_averageColourRgb;
}

void RenderGraph::renderToBackbuffer(float windowWidth, float windowHeight, float videoWidth,
                                     float videoHeight, bool renderPhase) {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device == nullptr) return;
  bm::gfx::Viewport viewport;
  viewport.width = windowWidth;
  viewport.height = windowHeight;
  // Covers the whole window. Fitting the picture's shape is left to the quad, which gets both
  // sizes.
  device->setViewport(viewport);
  const uint32_t setId = bm::hashId("backbufferNoClear");
  device->bindPipeline(bm::gfx::getPipeline(device, bm::hashId("blit_video"),
                                            bm::gfx::findRenderTargetSet(setId), setId));
  if (renderPhase) drawFrameTarget(windowWidth, windowHeight, videoWidth, videoHeight);
}

// Sets neither viewport nor pipeline, so it depends on those renderToBackbuffer has just set; a
// direct caller must have set them up first.
void RenderGraph::drawFrameTarget(float windowWidth, float windowHeight, float videoWidth,
                                  float videoHeight) {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device == nullptr) return;
  device->bindTexture(m_frameTarget, m_clampLinear, 0, bm::gfx::kStagePixel);
  bm::gfx::drawAspectFitQuad(device, windowWidth, windowHeight, videoWidth, videoHeight);
}

}  // namespace fv
