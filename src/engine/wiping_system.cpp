// The wiping system: steps each wiping mechanic once a frame and has every
// clip at or above its layer drawn through the wipe: the clip shows where the
// coverage and the mask allow.
#include "engine/mechanic_systems.h"

#include <algorithm>

#include "engine/clip_layers.h"
#include "engine/frame_weave.h"
#include "framework/clip_resource.h"
#include "framework/hash_id.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_properties.h"
#include "mechanics/wiping_mechanic.h"

namespace fv {
namespace {

// Texture slots of the "wiping_composite" technique.
constexpr size_t kMaskSlot = 1;
constexpr size_t kCoverageSlot = 2;
// Draw constant of the mask's scale about the centre.
constexpr size_t kMaskScaleConstant = 16;

}  // namespace

float wipeMaskScale(const TimelineManager* timelines, int32_t layer) {
  if (timelines == nullptr || !timelines->hasTimeline(kTimelineWipeMaskZoom, layer)) return 1.0f;
  return 1.0f - timelines->getValue(kTimelineWipeMaskZoom, layer);
}

void releaseWipeBindings(World& world, const WipingMechanic& wipe) {
  const bm::gfx::Texture_t* mask = wipe.getMaskTexture();
  const uint32_t compositeId = bm::hashId("wiping_composite");
  const uint64_t end = std::min(world.highWater(), world.capacity());
  for (uint64_t index = 0; index < end; ++index) {
    if (world.drawIds[index] != compositeId) continue;
    CmpTexture& textures = world.textureBindings[index];
    const bm::gfx::Texture_t* coverage = textures.textures[kCoverageSlot];
    const bool bindsThisWipe = (mask != nullptr && textures.textures[kMaskSlot] == mask) ||
                               (coverage != nullptr && (coverage == wipe.coverage[0] || coverage == wipe.coverage[1]));
    if (!bindsThisWipe) continue;
    for (size_t slot : {kMaskSlot, kCoverageSlot}) {
      textures.textures[slot] = nullptr;
      textures.samplers[slot] = nullptr;
    }
    const Clip_t* clip = world.clips[index] ? world.clips[index].payload() : nullptr;
    world.drawIds[index] = clipDrawId(clip != nullptr && clip->desc != nullptr ? clip->desc->flags : 0u);
  }
}

void FrameWeave::updateWiping(float dt, float frameTime) {
  World& world = m_storyWorld;
  const TimelineManager* timelines = bm::instanceOf<TimelineManager>();
  const uint32_t compositeId = bm::hashId("wiping_composite");
  bm::gfx::Sampler_t* sampler = m_renderGraph.clampLinearSampler();
  for (uint64_t wiper = m_firstActiveEntity; wiper < world.highWater(); ++wiper) {
    if ((world.masks[wiper] & kCmpWiping) == 0 || !world.wipings[wiper]) continue;
    // A hidden wipe layer (disableWipeLayer) is left alone.
    if ((world.states[wiper] & kEntityActive) == 0) continue;
    if (world.clips[wiper] && !world.clips[wiper]->hasFlags(bm::kResourceReady)) continue;
    WipingMechanic& mechanic = *world.wipings[wiper];

    bool stepped = false;
    for (uint64_t clip = m_firstActiveEntity; clip < world.highWater(); ++clip) {
      if ((world.masks[clip] & kCmpClip) == 0 || world.layers[clip] < world.layers[wiper]) continue;
      // Once a frame, however many clips the wipe covers.
      if (!stepped) {
        mechanic.update(dt, frameTime);
        mechanic.sendAudioParameters();
        stepped = true;
      }
      const int32_t layer = static_cast<int32_t>(world.layers[clip]);
      world.drawCallData[clip].values[kMaskScaleConstant] = wipeMaskScale(timelines, layer);
      world.drawIds[clip] = compositeId;
      CmpTexture& textures = world.textureBindings[clip];
      textures.textures[kMaskSlot] = mechanic.getMaskTexture();
      textures.samplers[kMaskSlot] = sampler;
      textures.textures[kCoverageSlot] = mechanic.getCoverageTexture();
      textures.samplers[kCoverageSlot] = sampler;
    }
  }
}

}  // namespace fv
