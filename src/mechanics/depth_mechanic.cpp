/*
 * Chooses what a depth-of-field blur focuses on and packs the result for the shader. Each
 * variant's updateFocus first points sourceTexture at its current depth image, then runs the
 * shared rule, which sets targets for focus and strength from the touch state or the descriptor.
 * Depths are read back from the GPU through sampleDepth and readDepthBlock. viewBlock later packs
 * the smoothed values with the panning data. The generated variant also paints its own depth
 * image, after the focus has been read, from the clips registered as layers.
 */
#include "mechanics/depth_mechanic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/design_matrices.h"
#include "framework/clip_resource.h"
#include "framework/hash_id.h"
#include "framework/input_state.h"
#include "framework/resource_manager.h"
#include "gfx/graphics_context.h"
#include "gfx/quad_drawing.h"
#include "gfx/shader_library.h"
#include "mechanics/engine_access.h"
#include "mechanics/panning_mechanic.h"
#include "media/video_player.h"

namespace fv {

namespace {

constexpr uint32_t kBindConstantVertexPixel = 0x23;  // constant, vertex and pixel stages
constexpr uint32_t kLayerConstantBytes = 112;
// The layer that clears the generated depth before it draws.
constexpr uint32_t kClearingLayer = 1;

// Marks the resource as used in the current frame; an empty reference is skipped, so callers can
// pass whatever they hold.
void stamp(bm::GenericResource* resource) {
  if (resource != nullptr) resource->lastUse = bm::getFrameNumber();
}

// The player is reached through the payload, so the result is null as long as the clip reference
// has no payload.
bm::VideoPlayer* playerOf(const bm::ResourceRef<Clip_t*>& clip) {
  const Clip_t* payload = clip.payload();
  return payload != nullptr ? payload->player : nullptr;
}

}  // namespace

// init is virtual, so the generated variant creates its GPU objects inside this call while the
// other two only set up the shared state. The mechanic is allocated with new and handed out as a
// raw pointer.
DepthMechanic* DepthMechanic::create(const vesk::DepthMechanicDesc& desc) {
  DepthMechanic* mechanic = nullptr;
  switch (desc.m_type) {
    case vesk::kDepthSourceTexture:
      mechanic = new DepthMechanicTexture();
      break;
    case vesk::kDepthSourceClip:
      mechanic = new DepthMechanicVideo();
      break;
    case vesk::kDepthSourceGenerated:
      mechanic = new DepthMechanicGenerated();
      break;
    default:
      return nullptr;
  }
  mechanic->takeDescriptor(desc);
  mechanic->init(desc);
  return mechanic;
}

void DepthMechanic::takeDescriptor(const vesk::DepthMechanicDesc& desc) {
  // Only the descriptor base is assigned; focus, strength, touch state and the panning link keep
  // their values.
  static_cast<vesk::DepthMechanicDesc&>(*this) = desc;
}

void DepthMechanic::init(const vesk::DepthMechanicDesc& desc) {
  // The dirty bit records that the depth source described here has still to be set up.
  // initialPhase makes updateFocus use the initial rule and depth until the first touch is seen.
  dirty = kDepthSourceDirty;
  focus.setSpeed(desc.m_focusSpeed);
  focus.snapTo(desc.m_initialFocusDepth);
  initialPhase = true;
}

// Unlike init, this leaves the focus, its speed, the captured finger and initialPhase alone, so a
// change of source does not restart the focus.
void DepthMechanic::resetSource(const vesk::DepthMechanicDesc& desc) {
  takeDescriptor(desc);
  dirty = kDepthSourceDirty;
}

void DepthMechanic::handleTouch(const TouchEvent& event) {
  const bm::Vec2 size = engineVideoSize();
  bm::Vec2 position = windowToVideo(event.x, event.y);
  // Keeps the later division by the video size within 0 to 1: with a video 1920 wide, a touch at x
  // = -30 becomes 0 and one at 2000 becomes 1920.
  position.x = std::clamp(position.x, 0.0f, size.x);
  position.y = std::clamp(position.y, 0.0f, size.y);
  switch (event.type) {
    case kTouchDown:
      // The first finger down takes the focus. Further fingers are ignored, and their moves too,
      // until capturedPointer is back at -1.
      if (capturedPointer == -1) {
        capturedPointer = event.pointerId;
        touchPosition = position;
      }
      break;
    case kTouchMove:
      if (event.pointerId == capturedPointer) touchPosition = position;
      break;
    case kTouchUp:
    case kTouchCancel:
      // Any pointer's up releases the focus.
      capturedPointer = -1;
      break;
    default:
      break;
  }
}

// Without a captured finger the descriptor's rule applies; with one, the depth is sampled on each
// call. Only targets are set here, and the smoothed values are what viewBlock reads.
void DepthMechanic::updateFocus() {
  if (capturedPointer == -1) {
    const int32_t rule = initialPhase ? m_initialFocusType : m_defaultFocusType;
    const float depth = initialPhase ? m_initialFocusDepth : m_defaultFocusDepth;
    switch (rule) {
      case vesk::kFocusNoDof:
        // The focus target is left as it is, since only the blur is to fade out.
        strength.setTarget(0.0f);
        break;
      case vesk::kFocusKeepFocusDepth:
        // During the initial phase the depth under the sample point is followed on each call.
        // After a touch the target stays where the finger left it, and only the strength is
        // renewed.
        if (initialPhase) focus.setTarget(sampleDepth(m_samplePoint.x, m_samplePoint.y));
        strength.setTarget(1.0f);
        break;
      case vesk::kFocusReturnToDefault:
        focus.setTarget(depth);
        strength.setTarget(1.0f);
        break;
      default:
        break;
    }
    return;
  }
  // A touch ends the initial phase for good; after release the default rule and depth apply, and
  // only init sets the phase again.
  initialPhase = false;
  strength.setTarget(1.0f);
  if (m_sampleType == vesk::kDepthSamplePoint) {
    focus.setTarget(sampleDepth(m_samplePoint.x, m_samplePoint.y));
  } else if (m_sampleType == vesk::kDepthSampleCursor) {
    const bm::Vec2 size = engineVideoSize();
    // The touch position is in video pixels, while sampleDepth takes fractions of the picture: x =
    // 480 of 1920 gives u = 0.25.
    focus.setTarget(sampleDepth(touchPosition.x / size.x, touchPosition.y / size.y));
  }
}

float DepthMechanic::getSourceWidth() const {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  // A size of 0 stands for no readable source here and in getSourceHeight. sampleDepth then asks
  // for a single texel, which readDepthBlock returns as 0.
  if (device == nullptr || sourceTexture == nullptr) return 0.0f;
  const bm::gfx::TextureDesc* desc = device->getTextureDesc(sourceTexture);
  return desc != nullptr ? static_cast<float>(desc->width) : 0.0f;
}

float DepthMechanic::getSourceHeight() const {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device == nullptr || sourceTexture == nullptr) return 0.0f;
  const bm::gfx::TextureDesc* desc = device->getTextureDesc(sourceTexture);
  return desc != nullptr ? static_cast<float>(desc->height) : 0.0f;
}

std::vector<float> DepthMechanic::readDepthBlock(int32_t x, int32_t y, uint32_t w, uint32_t h) const {
  // Filled with zeros first, so each early return still hands back w * h values and callers can
  // index the block without checking for failure.
  std::vector<float> values(size_t{w} * h, 0.0f);
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device == nullptr || sourceTexture == nullptr) return values;
  const bm::gfx::TextureDesc* desc = device->getTextureDesc(sourceTexture);
  if (desc == nullptr) return values;
  bm::gfx::TextureReadRegion region;
  // A negative start is moved to 0 without shrinking the block, so the values then begin at the
  // texture's edge.
  region.x = static_cast<uint32_t>(std::max(x, 0));
  region.y = static_cast<uint32_t>(std::max(y, 0));
  region.width = w;
  region.height = h;
  region.format = desc->format;
  int32_t pitch = 0;
  int32_t size = 0;
  void* memory = device->readTexture(sourceTexture, region, &pitch, &size);
  if (memory == nullptr) return values;
  const auto* bytes = static_cast<const uint8_t*>(memory);
  // Other formats read as zeros.
  const uint32_t texelBytes = desc->format == bm::gfx::kTextureFormatR8 ? 1 : desc->format == bm::gfx::kTextureFormatRgba8 ? 4 : 0;
  if (texelBytes != 0) {
    for (uint32_t row = 0; row < h; ++row) {
      for (uint32_t column = 0; column < w; ++column) {
        // Rows are pitch bytes apart, which can be more than the texels need: with a pitch of 256
        // and 4-byte texels, row 1, column 1 is at byte 260. Only the first byte of a texel is
        // used, so a byte of 51 gives a depth of 0.2.
        const size_t offset = size_t(row) * static_cast<size_t>(pitch) + size_t(column) * texelBytes;
        // Texels past the reported size keep their zero. A size of 0 or less turns this check off.
        if (size > 0 && offset >= static_cast<size_t>(size)) continue;
        values[size_t(row) * w + column] = bytes[offset] / 255.0f;
      }
    }
  }
  // The readback memory belongs to the device and is returned only after the values have been
  // copied out.
  device->freeReadback(memory);
  return values;
}

// Reads up to four neighbouring texels and blends them by the fractional position. Each call makes
// a GPU readback of that small block, not of the whole texture.
float DepthMechanic::sampleDepth(float u, float v) {
  const float width = getSourceWidth();
  const float height = getSourceHeight();
  // With panning, the source image covers the panorama while u and v refer to the screen, so they
  // are converted first. Generated depth is painted as seen on screen and needs no conversion;
  // viewBlock makes the same distinction.
  if (panningLink != nullptr && m_type != vesk::kDepthSourceGenerated) {
    const bm::Vec2 panorama = panningLink->screenToPanorama({u, v});
    u = panorama.x;
    v = panorama.y;
  }
  // Clamped inside the texture for every size: the 2 x 2 block starts at
  // most one texel before the last, and a one-texel map reads texel 0.
  const float x = std::clamp(u * width, 0.0f, std::max(width - 2.0f, 0.0f));
  const float y = std::clamp(v * height, 0.0f, std::max(height - 2.0f, 0.0f));
  // The fractions weigh the second column and row: x = 10.25 gives fx = 0.25, so neighbours 0.2
  // and 0.6 blend to 0.3.
  const float fx = x - std::floor(x);
  const float fy = y - std::floor(y);
  // A map one texel wide or high reads that texel for both neighbours.
  const uint32_t blockWidth = width >= 2.0f ? 2 : 1;
  const uint32_t blockHeight = height >= 2.0f ? 2 : 1;
  const std::vector<float> block = readDepthBlock(static_cast<int32_t>(std::floor(x)),
                                                  static_cast<int32_t>(std::floor(y)), blockWidth, blockHeight);
  // Indices are held inside the block, so a block one texel wide or high serves the same formula
  // as a full one.
  auto at = [&](uint32_t row, uint32_t column) {
    return block[std::min(row, blockHeight - 1) * blockWidth + std::min(column, blockWidth - 1)];
  };
  return (1.0f - fy) * ((1.0f - fx) * at(0, 0) + fx * at(0, 1)) + fy * ((1.0f - fx) * at(1, 0) + fx * at(1, 1));
}

DepthViewBlock DepthMechanic::viewBlock(bool optionBit) const {
  // Starts at zero, so the slots not written below, such as 17 and 18, and the whole panning part
  // of an unpanned view reach the shader as 0.
  DepthViewBlock block {};
  const bool panned = panningLink != nullptr && m_type != vesk::kDepthSourceGenerated;
  if (panned) std::copy(panningLink->inverseViewProjection.m, panningLink->inverseViewProjection.m + 16, block.begin());
  block[16] = focus.current;
  block[19] = panned ? 1.0f : 0.0f;
  // The width is given as a share of the distance range: a width of 2 over distances 0 to 10
  // becomes 0.2, matching depths that run from 0 to 1.
  block[20] = m_focusWidth / (m_maxDistance - m_minDistance);
  block[21] = m_focusSharpness;
  // The faded strength scales the blur, so a strength of 0.5 with m_bluriness 4 gives 2, and a
  // strength of 0 gives no blur.
  block[22] = strength.current * m_bluriness;
  block[23] = optionBit ? 1.0f : 0.0f;
  if (panned) {
    const PanningUniforms& uniforms = panningLink->uniforms;
    block[24] = uniforms.latitudeScale;
    block[25] = uniforms.longitudeScale;
    block[26] = uniforms.longitudeOffset;
    block[27] = uniforms.lensDistortion;
  }
  return block;
}

// ---- texture

void DepthMechanicTexture::resetSource(const vesk::DepthMechanicDesc& desc) { DepthMechanic::resetSource(desc); }

void DepthMechanicTexture::loadDepthTexture() {
  // Any file name containing "none" means that there is no map to load; depthMap then keeps what
  // it held.
  if (m_depthMapFile.find("none") != std::string::npos) return;
  auto* resources = bm::instanceOf<bm::ResourceManager>();
  if (resources == nullptr) return;
  depthMap = resources->loadTexture(m_depthMapFile, 0);
}

void DepthMechanicTexture::updateFocus() {
  // Fetched again on each call because the payload can appear after the load was requested. It
  // must be set before the shared rule runs, which samples through sourceTexture.
  sourceTexture = depthMap.payload();
  DepthMechanic::updateFocus();
}

void DepthMechanicTexture::touchResources() { stamp(depthMap.get()); }

bool DepthMechanicTexture::isReady() {
  return depthMap && depthMap->hasFlags(bm::kResourceReady) && !depthMap->hasFlags(bm::kResourceFailed);
}

bool DepthMechanicTexture::hasFailed() { return depthMap && depthMap->hasFlags(bm::kResourceFailed); }

// ---- clip alpha

void DepthMechanicVideo::resetSource(const vesk::DepthMechanicDesc& desc) {
  // The old clip is let go, so the variant is neither ready nor failed until a new one is assigned
  // to clip.
  DepthMechanic::resetSource(desc);
  clip.release();
}

void DepthMechanicVideo::updateFocus() {
  // The player's alpha texture is looked up on each call, and without a player the source is null
  // and samples as depth 0.
  bm::VideoPlayer* player = playerOf(clip);
  sourceTexture = player != nullptr ? player->getAlphaTexture() : nullptr;
  DepthMechanic::updateFocus();
}

void DepthMechanicVideo::touchResources() { stamp(clip.get()); }

bool DepthMechanicVideo::isReady() {
  bm::VideoPlayer* player = playerOf(clip);
  // The resource being ready is not enough: its player must exist and report ready as well.
  return clip && clip->hasFlags(bm::kResourceReady) && player != nullptr && player->isReady();
}

bool DepthMechanicVideo::hasFailed() {
  if (!clip) return false;
  if (clip->hasFlags(bm::kResourceFailed)) return true;
  bm::VideoPlayer* player = playerOf(clip);
  // An output picture without an alpha picture means that the clip plays but carries no depth,
  // which counts as failure. Before the first picture arrives the answer is still false.
  return player != nullptr && player->getOutputTexture() != nullptr && player->getAlphaTexture() == nullptr;
}

// ---- generated

void DepthMechanicGenerated::init(const vesk::DepthMechanicDesc& desc) {
  DepthMechanic::init(desc);
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  // Without a device the handles stay null; isReady then stays false and renderLayers returns
  // early.
  if (device == nullptr) return;
  const bm::Vec2 size = engineVideoSize();

  bm::gfx::TextureDesc textureDesc;
  // The target has the size of the video at the moment of init, and nothing here resizes it later.
  textureDesc.width = static_cast<uint64_t>(size.x);
  textureDesc.height = static_cast<uint64_t>(size.y);
  textureDesc.format = bm::gfx::kTextureFormatR8;
  textureDesc.flags = bm::gfx::kTextureRenderTarget | bm::gfx::kTextureSampled;
  depthTexture = device->createTexture(textureDesc);

  bm::gfx::PmfxTechnique technique;
  if (auto* resources = bm::instanceOf<bm::ResourceManager>()) {
    bm::ResourceRef<bm::gfx::PmfxLibrary_t*> library = resources->loadPmfxLibrary("data/shaders/post_process");
    if (const bm::gfx::PmfxLibrary_t* loaded = library.payload()) technique = loaded->findTechnique(bm::hashId("dof_gen"), 0);
  }

  // Two target sets share the one texture and differ only in the load action: one keeps what
  // earlier layers wrote, the other wipes it to 0 before drawing.
  bm::gfx::RenderTargetSetDesc keep;
  keep.count = 1;
  keep.targets[0] = depthTexture;
  keep.loadActions[0] = bm::gfx::kLoadActionKeep;
  keepTargets = device->createRenderTargetSet(keep);
  bm::gfx::RenderTargetSetDesc clear = keep;
  clear.loadActions[0] = bm::gfx::kLoadActionClear;
  clear.clearColours[0] = {0.0f, 0.0f, 0.0f, 0.0f};
  clearTargets = device->createRenderTargetSet(clear);

  // Generated depth is the per-pixel maximum of what the layers write.
  bm::gfx::BlendStateDesc blend;
  blend.targets[0].enabled = true;
  blend.targets[0].writeMask = 0xF;
  blend.targets[0].src = bm::gfx::kBlendOne;
  blend.targets[0].dst = bm::gfx::kBlendOne;
  blend.targets[0].op = bm::gfx::kBlendOpMax;
  blend.targets[0].srcAlpha = bm::gfx::kBlendOne;
  blend.targets[0].dstAlpha = bm::gfx::kBlendOne;
  blend.targets[0].opAlpha = bm::gfx::kBlendOpAdd;

  bm::gfx::PipelineDesc pipeline;
  pipeline.vertex = technique.vertexShader;
  pipeline.pixel = technique.pixelShader;
  pipeline.vertexLayout = technique.vertexLayout;
  pipeline.topology = bm::gfx::kTopologyTriangles;
  pipeline.blend = &blend;
  // A pipeline is created against a target set, so the same state is built twice, and drawing has
  // to pair each pipeline with its own set.
  pipeline.renderTargetSet = keepTargets;
  keepPipeline = device->createPipeline(pipeline);
  pipeline.renderTargetSet = clearTargets;
  clearPipeline = device->createPipeline(pipeline);

  bm::gfx::BufferDesc constants;
  constants.size = kLayerConstantBytes;
  constants.flags = bm::gfx::kBufferConstant;
  // The CPU needs write access because renderLayers refills this one buffer before each layer it
  // draws.
  constants.cpuAccess = bm::gfx::kCpuAccessWrite;
  layerConstants = device->createBuffer(constants);
}

void DepthMechanicGenerated::resetSource(const vesk::DepthMechanicDesc& desc) {
  DepthMechanic::resetSource(desc);
  // The layers go but the GPU objects stay. isReady is false until addLayer is called again.
  layers.clear();
}

void DepthMechanicGenerated::releaseGpuResources() {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device != nullptr) {
    if (depthTexture != nullptr) device->destroyTexture(depthTexture);
    if (keepPipeline != nullptr) device->destroyPipeline(keepPipeline);
    if (clearPipeline != nullptr) device->destroyPipeline(clearPipeline);
    if (keepTargets != nullptr) device->destroyRenderTargetSet(keepTargets);
    if (clearTargets != nullptr) device->destroyRenderTargetSet(clearTargets);
    if (layerConstants != nullptr) device->destroyBuffer(layerConstants);
  }
  // Clearing the handles makes a second call do nothing and stops renderLayers. sourceTexture goes
  // too, since it points at the same texture as depthTexture.
  depthTexture = nullptr;
  keepPipeline = clearPipeline = nullptr;
  keepTargets = clearTargets = nullptr;
  layerConstants = nullptr;
  sourceTexture = nullptr;
}

void DepthMechanicGenerated::touchResources() {
  for (DepthLayer& layer : layers) stamp(layer.clip.get());
}

bool DepthMechanicGenerated::isReady() { return depthTexture != nullptr && !layers.empty(); }

// Adding only marks the order as stale, so several layers can be added and sorted once at the next
// renderLayers.
void DepthMechanicGenerated::addLayer(bm::ResourceRef<Clip_t*> clip, uint32_t layerId) {
  DepthLayer layer;
  layer.clip = std::move(clip);
  layer.id = layerId;
  layers.push_back(std::move(layer));
  layersDirty = true;
}

// The first layer holding this clip takes the transform and the search ends there; a clip that is
// in no layer changes nothing.
void DepthMechanicGenerated::setLayerTransform(const bm::TypedResource<Clip_t*>* clip, const bm::Mat4& world) {
  for (DepthLayer& layer : layers) {
    if (layer.clip.get() != clip) continue;
    layer.transform = world;
    // The second column negated: the picture's rows run downward.
    for (int row = 0; row < 4; ++row) layer.transform.m[row * 4 + 1] = -layer.transform.m[row * 4 + 1];
    // From now on renderLayers uses the projection and this transform for the layer; before that
    // it uses a default matrix.
    layer.updated = true;
    return;
  }
}

void DepthMechanicGenerated::updateFocus() {
  sourceTexture = depthTexture;
  // The focus reads the depth painted in the previous frame.
  DepthMechanic::updateFocus();
  renderLayers();
}

void DepthMechanicGenerated::renderLayers() {
  // Ascending ids put layer 1 first, which matters because its pass clears the texture and would
  // wipe layers drawn before it. The stable sort keeps layers with equal ids in the order they
  // were added.
  if (layersDirty) {
    std::stable_sort(layers.begin(), layers.end(),
                     [](const DepthLayer& left, const DepthLayer& right) { return left.id < right.id; });
    layersDirty = false;
  }
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device == nullptr || depthTexture == nullptr) return;
  const bm::gfx::TextureDesc* desc = device->getTextureDesc(depthTexture);
  if (desc == nullptr) return;

  for (const DepthLayer& layer : layers) {
    // Id 0 takes no part in the depth image, and its depth would be 0 like the cleared background.
    if (layer.id == 0) continue;
    bm::VideoPlayer* player = playerOf(layer.clip);
    if (player == nullptr) continue;
    bm::gfx::Texture_t* picture = player->getOutputTexture();
    if (picture == nullptr) continue;

    // The layer's transform is applied first and the projection second. The projection is read on
    // each draw, so it has to be set before updateFocus.
    const bm::Mat4 matrix = layer.updated ? multiplyMat4(projection, layer.transform) : bm::Mat4 {};
    float constants[kLayerConstantBytes / sizeof(float)] = {};
    std::memcpy(constants, matrix.m, sizeof(matrix.m));
    // The whole layer gets one depth: id 3 with m_layerDepth 0.1 gives 0.3. It fills the four
    // floats after the 16 of the matrix, and the remaining eight stay 0.
    const float depth = static_cast<float>(layer.id) * m_layerDepth;
    for (int i = 0; i < 4; ++i) constants[16 + i] = depth;
    // The buffer is shared by all layers, so it must be filled after the previous layer's draw and
    // before this one's.
    device->updateBuffer(layerConstants, {constants, sizeof(constants)}, 0, true);

    const bool clears = layer.id == kClearingLayer;
    // Each layer has its own pass, because clearing or keeping the texture is decided when a pass
    // begins.
    device->beginPass(clears ? clearTargets : keepTargets);
    device->bindPipeline(clears ? clearPipeline : keepPipeline);
    device->setViewport({0.0f, 0.0f, static_cast<float>(desc->width), static_cast<float>(desc->height), 0.0f, 1.0f});
    device->bindBuffer(layerConstants, 1, kBindConstantVertexPixel, 0, kLayerConstantBytes);
    // The quad runs from (-1, 1) to (1, -1) before the matrix is applied and shows the whole
    // picture, so the layer's matrix alone decides its place and size.
    bm::gfx::drawTexturedQuad(device, picture, -1.0f, 1.0f, 2.0f, -2.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    device->endPass();
  }
}

}  // namespace fv
