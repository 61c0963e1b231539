/*
 * Paints finger strokes into a coverage texture the size of the video and measures how far a
 * rectangle of it is filled. init converts the description to pixels and creates the GPU objects,
 * handleTouches gathers one pending delta per finger, and update draws those deltas as stamps or
 * streaks before it calls fade and reduce. Two coverage textures alternate: strokes go into the
 * one current names, fade writes its result to the other and switches, and reduce reads the new
 * current one. The averages and the progress that update leaves behind are what
 * sendAudioParameters posts.
 */
#include "mechanics/wiping_mechanic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "framework/input_state.h"
#include "framework/random.h"
#include "framework/resource_manager.h"
#include "gfx/graphics_context.h"
#include "gfx/quad_drawing.h"
#include "gfx/render_config.h"
#include "gfx/shader_library.h"
#include "mechanics/engine_access.h"
#include "mechanics/scrubbing_math.h"

namespace fv {

namespace {

constexpr bm::EventId kSetRtpcByNameEvent = bm::hashId("setRTPCc");
constexpr const char* kLibraryPath = "data/shaders/wiping_mechanic";
constexpr const char* kBrushFolder = "data/textures/brushes/";
constexpr const char* kMaskFolder = "data/textures/masks/";
constexpr float kRadiansToDegrees = 57.29578f;
// The stamp shader compares the brush's alpha against this level.
constexpr float kBrushAlphaLevel = 0.7451f;
// A new finger's first streak is a blob this much wider than the brush.
constexpr float kFirstStreakWidth = 1.25f;
constexpr float kTwoPi = 6.2831855f;

constexpr uint32_t kStampConstantSlot = 0;
constexpr uint32_t kProjectionSlot = 1;
constexpr uint32_t kDrawConstantSlot = 2;
constexpr uint32_t kFadeConstantSlot = 3;
constexpr uint32_t kConstantVertex = bm::gfx::kBufferConstant | bm::gfx::kBufferStageVertex;
constexpr uint32_t kConstantPixel = bm::gfx::kBufferConstant | bm::gfx::kBufferStagePixel;
constexpr uint32_t kConstantBoth = kConstantVertex | bm::gfx::kBufferStagePixel;

enum WipePhase { kWipeDown, kWipeMove, kWipeUp, kWipeCancel, kWipeIgnored };

bm::gfx::Buffer_t* makeConstants(bm::gfx::Context* device, const void* data, uint64_t size) {
  bm::gfx::BufferDesc desc;
  desc.data = data;
  desc.size = size;
  desc.flags = bm::gfx::kBufferConstant;
  desc.cpuAccess = bm::gfx::kCpuAccessWrite;
  return device->createBuffer(desc);
}

bm::gfx::Viewport viewportOf(float width, float height) { return {0.0f, 0.0f, width, height, 0.0f, 1.0f}; }

}  // namespace

// Picks a square whose side is half the largest power of two that fits the smaller side, with a
// full mip chain down to 1x1. For 1920 by 1080 the smaller side is 1080, the power is 1024, the
// side 512 and the chain 10 levels. A rectangle under 2 pixels or a device limit of 0 gives no
// reduction.
ReductionSize reductionSizeFor(float width, float height, uint64_t maxTextureSide) {
  ReductionSize size;
  const double smaller = std::min(static_cast<double>(width), static_cast<double>(height));
  if (!(smaller >= 2.0)) return size;  // also NaN
  // The side is half the power of two, so twice the device's (and the
  // record's) largest side bounds the power.
  const uint64_t largestSide = std::min<uint64_t>(maxTextureSide, std::numeric_limits<uint32_t>::max());
  // Bounding before the cast also keeps huge or infinite sizes within the integer's range. With a
  // limit of 256 the value stops at 512, which halves to a side of 256.
  const double bounded = std::min(std::trunc(smaller), 2.0 * static_cast<double>(largestSide));
  const auto whole = static_cast<uint64_t>(bounded);
  uint32_t power = 0;
  while ((whole >> (power + 1)) != 0) ++power;
  size.side = static_cast<uint32_t>((uint64_t {1} << power) / 2);
  if (size.side == 0) return size;
  size.mips = 1;
  for (uint32_t side = size.side; side > 1; side /= 2) ++size.mips;
  return size;
}

// Counts one stamp at the start plus one for each whole brush distance: a length of 100 with a
// distance of 30 gives 4. A finger that has not moved still gets one stamp.
uint32_t stampCountFor(float length, float brushDistance) {
  const float steps = std::floor(length / brushDistance) + 1.0f;
  // The negated test also catches infinity and NaN, which a brush distance of 0 produces, before
  // they reach the integer cast.
  if (!(steps < static_cast<float>(kMaxStampsPerFinger))) return kMaxStampsPerFinger;
  return static_cast<uint32_t>(steps);
}

WipingMechanic::~WipingMechanic() = default;

// Copies the description into the base part of this object and then scales those fields in place,
// so from here on they hold pixels. The GPU handles are simply overwritten, so a repeated init
// needs releaseGpuResources before it.
void WipingMechanic::init(const WipingMechanicDesc& desc) {
  static_cast<WipingMechanicDesc&>(*this) = desc;
  videoSize = engineVideoSize();
  // The size is a divisor in the projection and the length of the texture buffers, so it must not
  // be zero or negative.
  if (videoSize.x <= 0.0f) videoSize.x = 1.0f;
  if (videoSize.y <= 0.0f) videoSize.y = 1.0f;
  // The rectangle is saved before scaling because reduce uses it as texture coordinates, while the
  // touch test uses the pixel version. An m_x of 0.25 on a 1920 wide video stays 0.25 here and
  // becomes 480 below.
  normalisedRect = {m_x, m_y, m_w, m_h};
  m_x *= videoSize.x;
  m_w *= videoSize.x;
  m_y *= videoSize.y;
  m_h *= videoSize.y;
  m_size *= kBrushSizeUnit * videoSize.y;
  m_minSize *= kBrushSizeUnit * videoSize.y;
  const bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  reductionSize = reductionSizeFor(m_w, m_h, device != nullptr ? device->getMaxTextureSize() : 0);

  createTargets();
  if (auto* resources = bm::instanceOf<bm::ResourceManager>()) {
    library = resources->loadPmfxLibrary(kLibraryPath);
    brush = resources->loadTexture(std::string(kBrushFolder) + m_pointer + ".dds");
    mask = resources->loadTexture(std::string(kMaskFolder) + m_mask + ".dds");
  }
  // Pipelines need both the shader library and the render target sets, so they come after the
  // loads and createTargets.
  createPipelines();
  createConstants();

  for (const char* name : {"wipingSpeed", "wipingDir", "wipingProgress"}) {
    bm::postEvent(kSetRtpcByNameEvent, {name, 0.0, "defaultListener"});
  }
  streakVertices.init(0, bm::gfx::kBufferVertex, bm::gfx::kCpuAccessWrite, bm::gfx::kDynamicBufferUploadEveryWrite);
}

void WipingMechanic::createTargets() {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device == nullptr) return;
  const uint64_t width = static_cast<uint64_t>(videoSize.x);
  const uint64_t height = static_cast<uint64_t>(videoSize.y);
  // Explicit zeros make both textures start without coverage; four bytes per RGBA8 pixel.
  const std::vector<uint8_t> zeros(width * height * 4, 0);
  for (int i = 0; i < 2; ++i) {
    bm::gfx::TextureDesc desc;
    desc.data = zeros.data();
    desc.dataSize = zeros.size();
    desc.width = width;
    desc.height = height;
    desc.format = bm::gfx::kTextureFormatRgba8;
    desc.flags = bm::gfx::kTextureRenderTarget | bm::gfx::kTextureSampled;
    coverage[i] = device->createTexture(desc);
    bm::gfx::RenderTargetSetDesc targets;
    targets.count = 1;
    targets.targets[0] = coverage[i];
    coverageTargets[i] = device->createRenderTargetSet(targets);
  }
  // Without a reduction side the texture stays null; reduce tests for that and leaves the progress
  // alone.
  if (reductionSize.side == 0) return;
  uint64_t chainBytes = 0;
  // The initial data covers the whole mip chain, not just the top level: a side of 4 needs 64 + 16
  // + 4 = 84 bytes. The loop ends because 1 / 2 is 0.
  for (uint64_t side = reductionSize.side; side >= 1; side /= 2) chainBytes += side * side * 4;
  const std::vector<uint8_t> chain(chainBytes, 0);
  bm::gfx::TextureDesc desc;
  desc.data = chain.data();
  desc.dataSize = chain.size();
  desc.width = desc.height = reductionSize.side;
  desc.mipLevels = reductionSize.mips;
  desc.format = bm::gfx::kTextureFormatRgba8;
  desc.flags = bm::gfx::kTextureRenderTarget | bm::gfx::kTextureSampled;
  // Read access is needed because reduce copies the last mip level back to the CPU.
  desc.cpuAccess = bm::gfx::kCpuAccessRead;
  reduction = device->createTexture(desc);
  bm::gfx::RenderTargetSetDesc targets;
  targets.count = 1;
  targets.targets[0] = reduction;
  reductionTargets = device->createRenderTargetSet(targets);
}

// Does nothing until a device and a loaded library are present. Each pipeline is tied to the
// target set it draws into, which is why stamping and fading need one per coverage texture.
void WipingMechanic::createPipelines() {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  const bm::gfx::PmfxLibrary_t* loaded = library.payload();
  if (device == nullptr || loaded == nullptr) return;
  const bm::gfx::PmfxTechnique stamp = loaded->findTechnique(bm::hashId("add_finger"), 0);
  const bm::gfx::PmfxTechnique fadeTechnique = loaded->findTechnique(bm::hashId("fade_finger"), 0);
  const bm::gfx::PmfxTechnique transfer = loaded->findTechnique(bm::hashId("transfer_coverage"), 0);
  auto make = [&](const bm::gfx::PmfxTechnique& technique, const bm::gfx::BlendStateDesc* blend,
                  bm::gfx::RenderTargetSet_t* targets) {
    bm::gfx::PipelineDesc desc;
    desc.vertex = technique.vertexShader;
    desc.pixel = technique.pixelShader;
    desc.vertexLayout = technique.vertexLayout;
    desc.topology = bm::gfx::kTopologyTriangles;
    desc.blend = blend;
    desc.renderTargetSet = targets;
    return device->createPipeline(desc);
  };
  const bm::gfx::BlendStateDesc* additive = bm::gfx::findBlendState(bm::hashId("alphaSrcAdditiveBlend"));
  for (int i = 0; i < 2; ++i) {
    stampPipelines[i] = make(stamp, additive, coverageTargets[i]);
    // Fade pipeline i reads coverage i and writes the other texture, so it is built for target set
    // 1 - i. Neither fading nor the transfer passes a blend state; stamping does.
    fadePipelines[i] = make(fadeTechnique, nullptr, coverageTargets[1 - i]);
  }
  transferPipeline = make(transfer, nullptr, reductionTargets);
}

void WipingMechanic::createConstants() {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device == nullptr) return;
  const float stamp[4] = {kBrushAlphaLevel, 0.0f, 0.0f, m_opacity};
  stampConstants = makeConstants(device, stamp, sizeof(stamp));
  // Row-major map from video pixels to clip space with y flipped: x runs from -1 at 0 to 1 at the
  // full width, y from 1 at the top to -1 at the bottom.
  const float projection[16] = {2.0f / videoSize.x, 0.0f, 0.0f, -1.0f, 0.0f, -2.0f / videoSize.y, 0.0f, 1.0f,
                                0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  projectionConstants = makeConstants(device, projection, sizeof(projection));
  // The first 16 floats are the identity matrix; the remaining 8 are zero.
  float streak[24] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  streakConstants = makeConstants(device, streak, sizeof(streak));
  // Created without data because fade fills these 16 bytes before each use.
  fadeConstants = makeConstants(device, nullptr, 16);
}

// Folds one batch of events into a start and a delta per finger, without drawing. If a finger was
// at 100 and moves to 110 and then 130 in the same batch, its start stays 100 and its delta ends
// at 30, not 20.
void WipingMechanic::handleTouches(std::span<const bm::InputEvent> events) {
  for (const bm::InputEvent& event : events) {
    WipePhase phase = kWipeIgnored;
    int32_t pointer = 0;
    if (event.kind == bm::kInputTouch) {
      pointer = event.reserved0;
      static constexpr WipePhase kTouchPhases[] = {kWipeDown, kWipeMove, kWipeUp, kWipeCancel};
      // Touch phases 0 to 3 index the table; other values keep the event ignored. Mouse events
      // count only with the left button and share finger id 0.
      if (event.phase >= 0 && event.phase < 4) phase = kTouchPhases[event.phase];
    } else if (event.kind == bm::kInputPointer && (event.buttons & bm::kButtonLeft) != 0) {
      if (event.phase == bm::kPointerMove) phase = kWipeMove;
      if (event.phase == bm::kPointerDown) phase = kWipeDown;
      if (event.phase == bm::kPointerUp) phase = kWipeUp;
    }
    if (phase == kWipeIgnored) continue;

    const bm::Vec2 position = windowToVideo(event.x, event.y);
    auto found = fingers.find(pointer);
    if (found == fingers.end()) {
      // A finger is tracked only from its press on, so moves and releases of an unknown pointer
      // are dropped.
      if (phase != kWipeDown) continue;
      WipeFinger finger;
      finger.frameStart = finger.lastPosition = position;
      finger.batchStamp = batchNumber;
      fingers.emplace(pointer, finger);
      continue;
    }
    WipeFinger& finger = found->second;
    if (phase == kWipeUp || phase == kWipeCancel) {
      // Erasing the finger also discards a delta that update has not drawn yet.
      fingers.erase(found);
      continue;
    }
    if (phase == kWipeMove) {
      // The first move of a batch starts where the previous batch ended. A finger pressed in this
      // very batch already carries its number, so its moves are measured from the press.
      if (finger.batchStamp != batchNumber) {
        finger.previousDelta = finger.delta;
        finger.frameStart = finger.lastPosition;
        finger.batchStamp = batchNumber;
      }
      finger.delta = position - finger.frameStart;
      finger.lastPosition = position;
    }
    const bool inside = position.x >= m_x && position.x <= m_x + m_w && position.y >= m_y && position.y <= m_y + m_h;
    // Only the delta is cleared. lastPosition has already moved on, so the next batch starts from
    // the outside point instead of bridging the gap with a stroke.
    if (!m_touchOutside && !inside) finger.delta = {0.0f, 0.0f};
  }
  // Advances even for an empty batch, since the number only has to differ from one call to the
  // next.
  ++batchNumber;
}

// Spaces the stamps evenly from the frame's start and leaves out the end, where the next frame's
// motion begins. Four steps fall at 0, 0.25, 0.5 and 0.75 of the delta. The caller has already
// opened the pass and bound the pipeline.
void WipingMechanic::drawStamps(const WipeFinger& finger, float speed, uint32_t steps) {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  for (uint32_t k = 0; k < steps; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(steps);
    const bm::Vec2 position = finger.frameStart + finger.delta * t;
    float size = m_size;
    if (m_maxSpeedSize > 0.0f) {
      // The speed runs from last frame's value to this one's along the stroke, so the width
      // changes without a jump. With speeds 200 and 600, t 0.5 and a maximum of 1000 the blend is
      // 0.4, which turns sizes 20 to 120 into 60.
      const float blended = ((1.0f - t) * finger.previousSpeed + t * speed) / m_maxSpeedSize;
      size = m_minSize + std::min(blended, 1.0f) * (m_size - m_minSize);
    }
    // A random turn per stamp keeps the brush's shape from repeating visibly along the stroke.
    const float angle = bm::randomFloat() * kTwoPi;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Translation times rotation about z, row-major.
    const float constants[16] = {c, -s, 0, position.x, s, c, 0, position.y, 0, 0, 1, 0, 0, 0, 0, 1};
    // The quad is centred on the origin, so the matrix turns it about its middle before moving it
    // into place.
    bm::gfx::drawTexturedQuadWithConstants(device, brush.payload(), {constants, sizeof(constants)}, -size / 2.0f,
                                           -size / 2.0f, size, size);
  }
}

// Draws one quad from the end of the previous streak to the finger's last position and remembers
// its far edge for the next one. It expects update's open pass and constants.
void WipingMechanic::drawStreak(WipeFinger& finger) {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  const float length = std::sqrt(finger.delta.x * finger.delta.x + finger.delta.y * finger.delta.y);
  // The unit normal is the motion turned by a quarter: a delta of (3, 4) has length 5 and gives
  // (-0.8, 0.6). Without motion a fixed normal avoids dividing by zero.
  bm::Vec2 n = length > 0.0f ? bm::Vec2 {-finger.delta.y / length, finger.delta.x / length} : bm::Vec2 {0.0f, 1.0f};
  bm::Vec2 start, normal, end;
  float half = m_size / 2.0f;
  float u0 = 0.5f, u1 = 0.5f;
  // With no earlier edge to join, the first quad is a square around the finger showing the brush's
  // full width. A size of 80 gives a half side of 50, so 100 by 100 pixels. Later quads stretch
  // the brush's middle column, u 0.5, along the motion.
  if (finger.newFinger != 0.0f) {
    n = normal = {0.0f, 1.0f};
    half = kFirstStreakWidth * m_size / 2.0f;
    start = finger.lastPosition - bm::Vec2 {half, 0.0f};
    end = finger.lastPosition + bm::Vec2 {half, 0.0f};
    u0 = 0.0f;
    u1 = 1.0f;
  } else {
    start = finger.streakEnd;
    normal = finger.streakNormal;
    // (0, 1) is what the first blob stores, so the streak after it takes its own normal at the
    // start instead of the blob's arbitrary one.
    if (normal.x == 0.0f && normal.y == 1.0f) normal = n;
    end = finger.lastPosition;
  }
  const bm::Vec2 a = start - normal * half, b = start + normal * half;
  const bm::Vec2 c = end - n * half, d = end + n * half;
  // Two triangles, a b c and c b d, with six floats per vertex: a four-part position and then u
  // and v. v runs across the stroke from 0 to 1.
  const float vertices[36] = {a.x, a.y, 0, 1, u0, 0, b.x, b.y, 0, 1, u0, 1, c.x, c.y, 0, 1, u1, 0,
                              c.x, c.y, 0, 1, u1, 0, b.x, b.y, 0, 1, u0, 1, d.x, d.y, 0, 1, u1, 1};
  streakVertices.write(vertices, sizeof(vertices), 0);
  if (device == nullptr) return;
  device->bindBuffer(streakVertices.gpuBuffer, 0, bm::gfx::kBufferVertex, 0, 0);
  // The streak's vertices are video pixels like the stamps': the identity
  // goes where a stamp's own matrix goes, and the projection stays bound.
  device->bindBuffer(streakConstants, kDrawConstantSlot, kConstantVertex, 0, 0);
  device->bindTexture(brush.payload(), bm::gfx::findSampler(bm::hashId("clamp_linear")), 0, bm::gfx::kStagePixel);
  device->draw(6, 0);
  // Storing the end and its normal makes the next quad begin on exactly this edge, so bends leave
  // no gap.
  finger.streakEnd = finger.lastPosition;
  finger.streakNormal = n;
}

// Draws the pending motion of every finger, then averages, fades and measures. A second call
// within the same frame returns at once and changes nothing.
void WipingMechanic::update(float dt, float frameTime) {
  // However many clips the wipe composites, the coverage steps once a frame.
  const uint64_t frame = bm::getFrameNumber();
  if (frame == lastUpdateFrame) return;
  lastUpdateFrame = frame;

  videoSize = engineVideoSize();
  float speedSum = 0.0f;
  bm::Vec2 directionSum;
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  for (auto& [pointer, finger] : fingers) {
    const bool still = finger.delta.x == 0.0f && finger.delta.y == 0.0f;
    // A new finger passes even without motion, so a plain tap leaves a mark.
    if (still && finger.newFinger == 0.0f) continue;
    // A start of exactly (0, 0) is the mark of a position never set.
    if (finger.frameStart.x == 0.0f && finger.frameStart.y == 0.0f) continue;
    const float length = std::sqrt(finger.delta.x * finger.delta.x + finger.delta.y * finger.delta.y);
    // The hand's pace in the viewer's time: the frame's motion took the whole
    // frame time. Over the engine's step, capped at a thirtieth of a second,
    // a slow machine would read the same hand as several times quicker and
    // paint it with a wider brush and a higher sound.
    const float speed = frameTime > 0.0f ? length / frameTime : 0.0f;
    const uint32_t steps = stampCountFor(length, m_brushDistance);
    directionSum = directionSum + finger.delta;
    speedSum += speed;

    if (device != nullptr) {
      device->beginPass(coverageTargets[current]);
      device->bindPipeline(stampPipelines[current]);
      device->setViewport(viewportOf(videoSize.x, videoSize.y));
      device->bindBuffer(projectionConstants, kProjectionSlot, kConstantVertex, 0, 0);
      device->bindBuffer(stampConstants, kStampConstantSlot, kConstantPixel, 0, 0);
      if (m_trackingEnabled) {
        drawStreak(finger);
      } else {
        drawStamps(finger, speed, steps);
      }
      device->endPass();
    }
    // The motion is used up here; without the reset a resting finger would be painted again in the
    // next frame. The speed is kept as the start of the next stroke's width blend.
    finger.delta = {0.0f, 0.0f};
    finger.previousSpeed = speed;
    finger.newFinger = 0.0f;
  }
  if (!fingers.empty()) {
    // Resting fingers count in the divisor, so one finger at speed 300 beside a still one averages
    // 150.
    const float count = static_cast<float>(fingers.size());
    averageSpeed = speedSum / count;
    averageDirection = directionSum * (1.0f / count);
  } else {
    averageSpeed = speedSum;
    averageDirection = directionSum;
  }
  // The order matters: fade must read the texture just stamped, and reduce must read the one fade
  // has just written.
  fade(dt);
  reduce();
}

// Redraws the current coverage through the fade shader into the other texture, since a texture
// cannot be sampled while it is the render target.
void WipingMechanic::fade(float dt) {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device == nullptr) return;
  // The aspect ratio goes along with the time step and the two settings: 1920 by 1080 passes about
  // 1.78.
  const float constants[4] = {dt, m_bleed, m_strength, videoSize.x / videoSize.y};
  device->updateBuffer(fadeConstants, {constants, sizeof(constants)}, 0, true);
  device->beginPass(coverageTargets[1 - current]);
  device->bindPipeline(fadePipelines[current]);
  device->setViewport(viewportOf(videoSize.x, videoSize.y));
  device->bindBuffer(projectionConstants, kProjectionSlot, kConstantBoth, 0, 0);
  device->bindBuffer(fadeConstants, kFadeConstantSlot, kConstantPixel, 0, 0);
  bm::gfx::drawTexturedQuad(device, coverage[current], 0.0f, 0.0f, videoSize.x, videoSize.y, 0.0f, 0.0f, 1.0f, 1.0f);
  device->endPass();
  // From here on the faded texture is the current one, for reduce and for the next frame's
  // strokes.
  current = 1 - current;
}

// Copies the wipe rectangle into the small square, lets the mip chain average it down to one pixel
// and reads that pixel back as a percentage.
void WipingMechanic::reduce() {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device == nullptr || reduction == nullptr) return;
  const float side = static_cast<float>(reductionSize.side);
  device->beginPass(reductionTargets);
  device->bindPipeline(transferPipeline);
  device->setViewport(viewportOf(side, side));
  // The quad is given directly in clip space and fills the target, so no projection is bound. The
  // saved rectangle selects which part of the coverage is sampled.
  bm::gfx::drawTexturedQuad(device, coverage[current], -1.0f, 1.0f, 2.0f, -2.0f, normalisedRect.x, normalisedRect.y,
                            normalisedRect.z, normalisedRect.w);
  device->endPass();
  device->generateMips(reduction, 0);
  bm::gfx::TextureReadRegion region;
  region.width = region.height = 1;
  // The last level is the 1x1 one: with 10 levels it is level 9.
  region.mipLevel = reductionSize.mips - 1;
  region.format = bm::gfx::kTextureFormatRgba8;
  int32_t pitch = 0;
  int32_t size = 0;
  void* memory = device->readTexture(reduction, region, &pitch, &size);
  // A failed readback keeps the previous progress.
  if (memory == nullptr) return;
  // Takes the third byte, the blue channel of RGBA8, and scales it to 0 to 100: a byte of 51 gives
  // 20.
  progress = static_cast<const uint8_t*>(memory)[2] / 255.0f * 100.0f;
  device->freeReadback(memory);
}

// Posts the values of the latest update; the names match those init set to 0. The speed is sent in
// hundreds of pixels per time unit, so 250 goes out as 2.5.
void WipingMechanic::sendAudioParameters() const {
  bm::postEvent(kSetRtpcByNameEvent, {"wipingSpeed", static_cast<double>(averageSpeed / 100.0f), "defaultListener"});
  // The angle runs from -180 to 180 degrees. Video y grows downward, so a downward wipe gives 90
  // and one to the right gives 0.
  const float direction = std::atan2(averageDirection.y, averageDirection.x) * kRadiansToDegrees;
  bm::postEvent(kSetRtpcByNameEvent, {"wipingDir", static_cast<double>(direction), "defaultListener"});
  bm::postEvent(kSetRtpcByNameEvent, {"wipingProgress", static_cast<double>(progress), "defaultListener"});
}

// Writes the current frame number to the brush and the mask as their last use; a handle that holds
// nothing is skipped.
void WipingMechanic::touchResources() {
  const uint64_t frame = bm::getFrameNumber();
  if (brush) brush->lastUse = frame;
  if (mask) mask->lastUse = frame;
}

// Destroys whatever was created and clears the handles, so a second call finds nothing to destroy.
// The null tests cover a partial setup, such as one without a reduction or a shader library.
void WipingMechanic::releaseGpuResources() {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device != nullptr) {
    for (int i = 0; i < 2; ++i) {
      if (coverage[i] != nullptr) device->destroyTexture(coverage[i]);
      if (coverageTargets[i] != nullptr) device->destroyRenderTargetSet(coverageTargets[i]);
      if (stampPipelines[i] != nullptr) device->destroyPipeline(stampPipelines[i]);
      if (fadePipelines[i] != nullptr) device->destroyPipeline(fadePipelines[i]);
    }
    for (bm::gfx::Buffer_t* buffer : {stampConstants, projectionConstants, streakConstants, fadeConstants}) {
      if (buffer != nullptr) device->destroyBuffer(buffer);
    }
    if (reduction != nullptr) device->destroyTexture(reduction);
    if (reductionTargets != nullptr) device->destroyRenderTargetSet(reductionTargets);
    if (transferPipeline != nullptr) device->destroyPipeline(transferPipeline);
  }
  streakVertices.release();
  // The handles are cleared even when no device is left to destroy them, so later calls see null
  // rather than stale pointers.
  for (int i = 0; i < 2; ++i) {
    coverage[i] = nullptr;
    coverageTargets[i] = nullptr;
    stampPipelines[i] = fadePipelines[i] = nullptr;
  }
  stampConstants = projectionConstants = streakConstants = fadeConstants = nullptr;
  reduction = nullptr;
  reductionTargets = nullptr;
  transferPipeline = nullptr;
}

}  // namespace fv
