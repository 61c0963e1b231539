// Node entry's panning and wiping set-up on the story world: the panning
// mechanic on its clip (adopting one held across the node change), the
// foreground link and scrubber, the four pan-limit indicators; the wiping
// entity and its animated prompt; the wipe switches of the script.
#include "engine/mechanic_setup.h"

#include <algorithm>
#include <array>

#include "engine/draw_buffers.h"
#include "engine/frame_weave.h"
#include "framework/hash_id.h"
#include "framework/resource_manager.h"
#include "gfx/graphics_context.h"
#include "gfx/render_config.h"
#include "mechanics/panning_mechanic.h"
#include "mechanics/scrubbing_mechanic.h"
#include "mechanics/wiping_mechanic.h"

namespace fv {
namespace {

// Either bit makes attachPanning look for a foreground clip and store its index in the mechanic,
// but only kPanningForegroundScrub also gives that clip a scrubber.
constexpr uint32_t kForegroundLinked = kPanningForegroundScrub | kPanningForegroundParallax;
constexpr const char* kWipePromptTexture = "data/textures/wipe_prompt.dds";
constexpr float kWipePromptSecondsPerFrame = 1.0f / 24.0f;

// The pulse centre of indicator j: just outside the edge it stands on.
constexpr bm::Vec2 kPanLimitPulseCentres[kPanLimitIndicatorCount] = {
    {1.25f, 0.5f}, {-0.25f, 0.5f}, {0.5f, -0.25f}, {0.5f, 1.25f}};

bm::gfx::Buffer_t* newDrawBuffer() { return createDrawConstantBuffer(bm::gfx::getGraphicsContext()); }

// Floats 20 to 23 are the ones makeClipEntity fills with 1.0 as the colour multiplier; the other
// values of the draw data are left as they were.
void setTextureRectangle(CmpDrawCallData& data) {
  for (size_t i = 20; i < 24; ++i) data.values[i] = 1.0f;
}

}  // namespace

// Scans up to the smaller of high water and capacity, so the component arrays are not read past
// their end. An entity must be both allocated and active to count, so a switched-off indicator is
// not picked up for reuse.
std::array<int64_t, kPanLimitIndicatorCount> findPanLimitIndicators(const World& world, uint64_t first) {
  std::array<int64_t, kPanLimitIndicatorCount> found;
  found.fill(-1);
  const uint64_t end = std::min(world.highWater(), world.capacity());
  for (uint64_t index = first; index < end; ++index) {
    if ((world.masks[index] & kCmpPulsePhaseFromTime) == 0) continue;
    if ((world.states[index] & (kEntityAllocated | kEntityActive)) != (kEntityAllocated | kEntityActive)) continue;
    const int32_t id = world.ids[index];
    // The range test has to come before the lookup, because the id is used directly as an index
    // into the four-element result.
    if (id < 0 || id >= kPanLimitIndicatorCount || found[static_cast<size_t>(id)] >= 0) continue;
    found[static_cast<size_t>(id)] = static_cast<int64_t>(index);
  }
  return found;
}

// Any indicator other than 0, 1 or 2 gets the bottom edge. On a 1920 by 1080 picture indicator 1
// stands at (1920, 540) and indicator 3 at (960, 1080).
bm::Vec3 panLimitPosition(int32_t indicator, bm::Vec2 videoSize) {
  switch (indicator) {
    case 0: return {0.0f, videoSize.y / 2.0f, 0.0f};
    case 1: return {videoSize.x, videoSize.y / 2.0f, 0.0f};
    case 2: return {videoSize.x / 2.0f, 0.0f, 0.0f};
    default: return {videoSize.x / 2.0f, videoSize.y, 0.0f};
  }
}

// The fields are copied one by one because assigning the whole description would also overwrite
// the values the held mechanic has to keep. A new field that should follow the node must be added
// here, or a held mechanic keeps its old value.
void adoptHeldPanning(PanningMechanic& held, const PanningMechanicDesc& desc) {
  PanningMechanicDesc& target = held.desc;
  target.m_lensDistortion = desc.m_lensDistortion;
  target.m_latitudeRange = desc.m_latitudeRange;
  target.m_longitudeRange = desc.m_longitudeRange;
  target.m_longitudeOffset = desc.m_longitudeOffset;
  target.m_extents = desc.m_extents;
  target.m_fgParallaxExtents = desc.m_fgParallaxExtents;
  target.m_fgScrubRange = desc.m_fgScrubRange;
  target.m_flags = desc.m_flags;
}

// Takes over a mechanic made with new, so the caller must not delete it. The deleter still needs
// the live object to release its GPU resources, hence the release before the delete.
Owned<WipingMechanic> makeOwnedWiping(WipingMechanic* mechanic) {
  return Owned<WipingMechanic>(mechanic, [](WipingMechanic* doomed) {
    doomed->releaseGpuResources();
    delete doomed;
  });
}

void FrameWeave::attachPanning(NodeDesc& node) {
  if (node.panning) attachPanning(*node.panning);
}

// Needs the node's clip entities in place, as enterNode arranges by calling makeClipEntities
// first. The holders made there must also still exist, since the held mechanic is moved out of one
// here.
void FrameWeave::attachPanning(const PanningMechanicDesc& desc) {
  World& world = m_storyWorld;
  const uint32_t layer = desc.m_layer;
  const uint32_t flags = desc.m_flags;

  int64_t holder = -1;
  int64_t clip = -1;
  int64_t foreground = -1;
  // The loop has no break, so the last match of each kind wins. An entity that already pans counts
  // as the holder even if it has a clip, so a second set-up on the same clip finds no free clip
  // and returns early.
  for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
    const uint64_t mask = world.masks[index];
    const bool active = (world.states[index] & kEntityActive) != 0;
    if ((mask & kCmpLayer) == 0) continue;
    if (world.layers[index] == layer) {
      if ((mask & kCmpPanning) != 0) {
        holder = static_cast<int64_t>(index);
      } else if ((mask & kCmpClip) != 0 && active) {
        clip = static_cast<int64_t>(index);
      }
    } else if ((mask & kCmpClip) != 0 && world.layers[index] == layer + 1 && active &&
               (flags & kForegroundLinked) != 0) {
      // The foreground is the active clip exactly one layer above: with panning on layer 2, it is
      // the clip on layer 3.
      foreground = static_cast<int64_t>(index);
    }
  }
  // A held mechanic stays with its holder.
  if (clip < 0) return;

  world.masks[clip] |= kCmpPanning;
  if (holder >= 0 && world.pannings[holder]) {
    world.pannings[clip] = std::move(world.pannings[holder]);
    // Clearing the bit keeps later scans from taking the emptied entity for a holder; enterNode
    // destroys its holders once the builders have run.
    world.masks[holder] &= ~uint64_t {kCmpPanning};
    adoptHeldPanning(*world.pannings[clip], desc);
  } else {
    world.pannings[clip] = adoptOwned(PanningMechanic::create(desc));
  }
  PanningMechanic& mechanic = *world.pannings[clip];

  // Assigned even when it is -1, so an adopted mechanic does not keep an entity index from the
  // previous node.
  mechanic.foregroundEntity = foreground;

  // One scrubber on the foreground, whatever the number of set-ups.
  if (foreground >= 0 && (flags & kPanningForegroundScrub) != 0) {
    const int32_t foregroundLayer = static_cast<int32_t>(world.layers[foreground]);
    if ((world.masks[foreground] & kCmpScrubbing) == 0 || !world.scrubbings[foreground]) {
      world.masks[foreground] |= kCmpScrubbing;
      world.scrubbings[foreground] = adoptOwned(ScrubbingMechanic::create(vesk::ScrubbingMechanicDesc {}));
      world.scrubbings[foreground]->resetForClip(0.0f, 0, 1, foregroundLayer, &m_lastTouch);
    }
    // Outside the creation branch, so a scrubber that already existed also moves to the position
    // the mechanic gives.
    world.scrubbings[foreground]->setProgress(mechanic.getForegroundScrubPosition());
  }

  // The indicators stand at the edges of the current picture. A set that
  // an earlier set-up left active is placed again rather than doubled.
  const float width = m_videoSize.x;
  const std::array<int64_t, kPanLimitIndicatorCount> existing = findPanLimitIndicators(world, m_firstActiveEntity);
  for (int32_t j = 0; j < kPanLimitIndicatorCount; ++j) {
    const bool reused = existing[static_cast<size_t>(j)] >= 0;
    const uint64_t entity = reused ? static_cast<uint64_t>(existing[static_cast<size_t>(j)]) : world.createEntity();
    world.masks[entity] |= kCmpPulsePhaseFromTime | kCmpTransform | kCmpGuiOverlay | kCmpPulse;
    // This id, together with the kCmpPulsePhaseFromTime bit, is what findPanLimitIndicators
    // matches when a later set-up looks for indicators to reuse.
    world.ids[entity] = j;
    world.positions[entity] = panLimitPosition(j, m_videoSize);
    // Both axes scale with the picture's width, so the indicator stays square whatever the
    // picture's shape: a width of 1920 gives 192 and -192.
    world.scales[entity] = {0.1f * width, -0.1f * width, 1.0f};
    world.rotations[entity] = {};
    world.drawIds[entity] = bm::hashId("panning_prompt");
    world.times[entity] = 0.0f;
    setTextureRectangle(world.drawCallData[entity]);
    // A reused indicator keeps the buffer it has; only an entity without one gets a new one.
    if (world.drawBuffers[entity] == nullptr) world.drawBuffers[entity] = newDrawBuffer();
    world.renderables[entity] = bm::gfx::findGeometry(bm::hashId("unit_quad_textured"));
    vesk::Pulse pulse;
    pulse.m_centre = kPanLimitPulseCentres[j];
    pulse.m_period = 4.0f;
    pulse.m_range = 1.0f;
    pulse.m_width = 0.15f;
    pulse.m_lower = 0.05f;
    pulse.m_upper = 0.95f;
    pulse.m_alpha = 1.0f;
    world.pulses[entity] = makeOwned<vesk::Pulse>(pulse);
  }
}

void FrameWeave::attachWiping(NodeDesc& node) {
  if (node.wiping) attachWiping(*node.wiping);
}

void FrameWeave::attachWiping(const WipingMechanicDesc& desc) {
  World& world = m_storyWorld;
  // One wiping mechanic a layer.
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    // The scan starts at 0 rather than at the first active entity, and a match leaves the existing
    // mechanic with its own description, ignoring the new one.
    if ((world.masks[index] & kCmpWiping) != 0 && static_cast<int32_t>(world.layers[index]) == desc.m_layer) return;
  }

  const uint64_t wiping = world.createEntity();
  auto* mechanic = new WipingMechanic();
  mechanic->init(desc);
  world.wipings[wiping] = makeOwnedWiping(mechanic);
  world.masks[wiping] |= kCmpWiping;
  world.layers[wiping] = static_cast<uint32_t>(desc.m_layer);
  world.worldMatrices[wiping] = bm::Mat4 {};

  // The prompt: sized and animated by its texture; a texture that is not
  // resident leaves a square prompt of one frame.
  const uint64_t prompt = world.createEntity();
  // The prompt is a child of the wiping entity, which must therefore be created first.
  world.parents[prompt] = wiping;
  world.masks[prompt] |= kCmpOverlayHistory | kCmpAnimatedTexture | kCmpTransform | kCmpWipePrompt;
  if (auto* resources = bm::ResourceManager::instance()) {
    world.textures[prompt] = resources->findResource<bm::gfx::Texture_t*>(bm::hashId(kWipePromptTexture));
  }
  float aspect = 1.0f;
  uint32_t frames = 1;
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device != nullptr && world.textures[prompt].payload() != nullptr) {
    if (const bm::gfx::TextureDesc* texture = device->getTextureDesc(world.textures[prompt].payload())) {
      // A height of 0 keeps the aspect at 1 instead of dividing by zero. A 512 by 256 texture
      // gives 2, so on a picture 1920 wide the prompt's scale is 384 by 192.
      if (texture->height != 0) aspect = static_cast<float>(texture->width) / static_cast<float>(texture->height);
      // Each array slice is one animation frame; 48 slices at 1/24 of a second last two seconds.
      frames = texture->arraySize;
    }
  }
  const float width = m_videoSize.x;
  world.drawIds[prompt] = bm::hashId("wiping_prompt");
  world.animatedTextures[prompt] = {0, frames, kWipePromptSecondsPerFrame};
  world.times[prompt] = 0.0f;
  world.scales[prompt] = {0.1f * width * aspect, 0.1f * width, 1.0f};
  world.positions[prompt] = {0.5f * width, m_videoSize.y - 0.1f * width, 0.0f};
  world.rotations[prompt] = {};
  world.drawBuffers[prompt] = newDrawBuffer();
  world.renderables[prompt] = bm::gfx::findGeometry(bm::hashId("unit_quad_textured"));
}

// Enabling clears the bits and disabling sets them, so repeated calls with the same value change
// nothing more. Wiping entities are frozen and their prompts hidden; other entities get an empty
// bit set and keep their state.
void FrameWeave::setWipeInteraction(bool enable) {
  World& world = m_storyWorld;
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    const uint64_t mask = world.masks[index];
    uint64_t bit = 0;
    if ((mask & kCmpWiping) != 0) bit |= kEntityFrozen;
    if ((mask & kCmpWipePrompt) != 0) bit |= kEntityHidden;
    if (enable) {
      world.states[index] &= ~bit;
    } else {
      world.states[index] |= bit;
    }
  }
}

}  // namespace fv
