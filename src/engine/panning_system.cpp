// The panning system: steps each active panning mechanic, hands its camera
// to the clip's draw constants and to the "panning_clips" view, drives the
// foreground layer's parallax and scrub position, and fades the pan-limit
// indicators by the distance to their limits.
#include "engine/mechanic_systems.h"

#include <algorithm>

#include "engine/frame_weave.h"
#include "engine/zoom_component.h"
#include "framework/hash_id.h"
#include "gfx/graphics_context.h"
#include "mechanics/panning_mechanic.h"
#include "mechanics/scrubbing_mechanic.h"

namespace fv {
namespace {

// A drag longer than this (video pixels) is a pan, not a tap.
constexpr float kPanDragThreshold = 20.0f;
// An indicator is at full alpha this many degrees from its limit.
constexpr float kIndicatorAlphaPerDegree = 0.125f;
constexpr uint64_t kMatrixBytes = 64;

}  // namespace

float panLimitIndicatorAlpha(const PanningMechanic& mechanic, int32_t indicator, float current) {
  const PanningExtents& limits = mechanic.desc.m_extents;
  float distance = 0.0f;
  switch (indicator) {
    case 0: distance = mechanic.yaw - limits.m_yawMin; break;
    case 1: distance = limits.m_yawMax - mechanic.yaw; break;
    case 2: distance = limits.m_pitchMax - mechanic.pitch; break;
    case 3: distance = mechanic.pitch - limits.m_pitchMin; break;
    default: return current;
  }
  return std::clamp(distance * kIndicatorAlphaPerDegree, 0.0f, 1.0f) * mechanic.indicatorFade;
}

void FrameWeave::updatePanning(float dt) {
  World& world = m_storyWorld;
  PanningMechanic* seen = nullptr;
  const uint32_t projectionId = bm::hashId("panning_projection");
  for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
    const uint64_t mask = world.masks[index];
    if ((mask & kCmpPanning) != 0 && (world.states[index] & kEntityActive) != 0 && world.pannings[index]) {
      PanningMechanic& mechanic = *world.pannings[index];
      seen = &mechanic;
      mechanic.update(dt, m_videoSize);
      mechanic.sendAudioParameters();
      if (mechanic.getDragDistance() > kPanDragThreshold) m_flags |= kEnginePanningMoved;
      world.times[index] += dt;
      world.drawIds[index] = projectionId;
      auto& values = world.drawCallData[index].values;
      std::copy_n(mechanic.inverseViewProjection.m, 16, values.begin());
      values[16] = mechanic.uniforms.latitudeScale;
      values[17] = mechanic.uniforms.longitudeScale;
      values[18] = mechanic.uniforms.longitudeOffset;
      values[19] = mechanic.uniforms.lensDistortion;
      std::fill_n(values.begin() + 20, 4, 0.0f);
      publishPanningMatrix(mechanic.inverseViewProjection);
      applyPanningForeground(index, mechanic);
    }
    if ((mask & kCmpPulsePhaseFromTime) != 0 && seen != nullptr) {
      world.times[index] += dt;
      auto& values = world.drawCallData[index].values;
      values[17] = world.times[index];
      values[23] = panLimitIndicatorAlpha(*seen, world.ids[index], values[23]);
    }
  }
}

void FrameWeave::publishPanningMatrix(const bm::Mat4& matrix) {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device == nullptr) return;
  // The "clips" view draws the panning clip into the picture here, so it
  // carries the camera too.
  for (const char* name : {"panning_clips", "clips"}) {
    View* view = m_renderGraph.findView(bm::hashId(name), -1);
    if (view == nullptr) continue;
    if (view->extraBuffer == nullptr) {
      bm::gfx::BufferDesc desc;
      desc.data = matrix.m;
      desc.size = kMatrixBytes;
      desc.cpuAccess = bm::gfx::kCpuAccessWrite;
      desc.flags = bm::gfx::kBufferConstant;
      view->extraBuffer = device->createBuffer(desc);
    } else {
      device->updateBuffer(view->extraBuffer, {matrix.m, kMatrixBytes}, 0, true);
    }
  }
}

void FrameWeave::applyPanningForeground(uint64_t panningEntity, const PanningMechanic& mechanic) {
  World& world = m_storyWorld;
  if (mechanic.foregroundEntity < 0 || static_cast<uint64_t>(mechanic.foregroundEntity) >= world.highWater()) return;
  const auto foreground = static_cast<uint64_t>(mechanic.foregroundEntity);
  const uint32_t flags = mechanic.desc.m_flags;
  if ((flags & kPanningForegroundParallax) != 0 && world.zooms[foreground]) {
    const float strength = world.zooms[panningEntity] ? world.zooms[panningEntity]->parallaxFade.current : 1.0f;
    ZoomComponent& camera = *world.zooms[foreground];
    camera.scaleAboutPoint(mechanic.getParallaxScale(m_videoSize) * strength, {0.5f, 0.5f}, m_videoSize);
    const bm::Vec2 offset = mechanic.getParallaxOffset();
    camera.translate({offset.x * strength, offset.y * strength, 0.0f});
  }
  if ((flags & kPanningForegroundScrub) != 0 && world.scrubbings[foreground]) {
    world.scrubbings[foreground]->setProgress(mechanic.getForegroundScrubPosition());
  }
}

}  // namespace fv
