// The depth-of-field system: gives each depth mechanic its source (a depth
// map, the first clip's alpha, or the clips on screen layer by layer), moves
// its focus, and drives the "depth_of_field" view with the depth texture and
// the focus block.
#include "engine/mechanic_systems.h"

#include <cstring>

#include "engine/frame_weave.h"
#include "framework/clip_resource.h"
#include "framework/hash_id.h"
#include "gfx/render_config.h"
#include "mechanics/depth_mechanic.h"

namespace fv {
namespace {

// The depth texture goes into the view's fifth texture entry.
constexpr size_t kDepthTextureEntry = 4;
constexpr uint32_t kOptionDepthBit = 0x20;

bm::ResourceRef<Clip_t*> shareClip(const bm::ResourceRef<Clip_t*>& clip) {
  bm::TypedResource<Clip_t*>* resource = clip.get();
  if (resource != nullptr) ++resource->refCount;
  return bm::ResourceRef<Clip_t*>(resource);
}

bool isActiveClip(const World& world, uint64_t index) {
  return (world.masks[index] & kCmpClip) != 0 && (world.states[index] & kEntityActive) != 0 && world.clips[index];
}

// The panning mechanic the depth image is looked up through: the last one
// among the entities from first on. A clip entity owns it, so it can go with
// any sweep (a cleared layer, a menu with a picture): every depth update
// links it afresh before the focus and the view block read it.
PanningMechanic* panningMechanicFrom(const World& world, uint64_t first) {
  PanningMechanic* panning = nullptr;
  for (uint64_t index = first; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpPanning) != 0 && world.pannings[index]) panning = world.pannings[index].get();
  }
  return panning;
}

}  // namespace

bm::gfx::Texture_t* depthTextureOf(const DepthMechanic& mechanic) {
  if (mechanic.m_type == vesk::kDepthSourceGenerated) {
    return static_cast<const DepthMechanicGenerated&>(mechanic).depthTexture;
  }
  return mechanic.sourceTexture;
}

bool depthSourcePending(DepthMechanic& mechanic) {
  if (mechanic.isReady() || mechanic.hasFailed()) return false;
  if ((mechanic.dirty & kDepthSourceDirty) != 0) return true;
  switch (mechanic.m_type) {
    case vesk::kDepthSourceTexture:
      return static_cast<bool>(static_cast<DepthMechanicTexture&>(mechanic).depthMap);
    case vesk::kDepthSourceClip: {
      // A loaded clip without a player (a name that is no video) has no
      // alpha picture to give.
      const bm::ResourceRef<Clip_t*>& clip = static_cast<DepthMechanicVideo&>(mechanic).clip;
      if (!clip) return false;
      const Clip_t* payload = clip.payload();
      return !clip->hasFlags(bm::kResourceReady) || (payload != nullptr && payload->player != nullptr);
    }
    default:
      // Generated depth is ready as soon as it has its texture and a layer.
      return false;
  }
}

void FrameWeave::updateDepthMechanicSources() {
  World& world = m_storyWorld;
  const uint64_t end = world.highWater();
  PanningMechanic* const panning = panningMechanicFrom(world, m_firstActiveEntity);
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if ((world.masks[index] & kCmpDepthOfField) == 0 || !world.depths[index]) continue;
    DepthMechanic& mechanic = *world.depths[index];
    mechanic.panningLink = panning;
    if ((mechanic.dirty & kDepthSourceDirty) != 0) {
      switch (mechanic.m_type) {
        case vesk::kDepthSourceTexture:
          static_cast<DepthMechanicTexture&>(mechanic).loadDepthTexture();
          break;
        case vesk::kDepthSourceClip:
          for (uint64_t clip = m_firstActiveEntity; clip < end; ++clip) {
            if (!isActiveClip(world, clip)) continue;
            static_cast<DepthMechanicVideo&>(mechanic).clip = shareClip(world.clips[clip]);
            break;
          }
          break;
        case vesk::kDepthSourceGenerated: {
          auto& generated = static_cast<DepthMechanicGenerated&>(mechanic);
          generated.projection = m_perspective;
          for (uint64_t clip = m_firstActiveEntity; clip < end; ++clip) {
            if (isActiveClip(world, clip)) generated.addLayer(shareClip(world.clips[clip]), world.layers[clip]);
          }
          break;
        }
        default: break;
      }
      mechanic.dirty &= ~kDepthSourceDirty;
    }
    if (mechanic.m_type == vesk::kDepthSourceGenerated) {
      auto& generated = static_cast<DepthMechanicGenerated&>(mechanic);
      for (uint64_t clip = m_firstActiveEntity; clip < end; ++clip) {
        if (isActiveClip(world, clip)) generated.setLayerTransform(world.clips[clip].get(), world.worldMatrices[clip]);
      }
    }
  }
}

void FrameWeave::updateDepthOfField(float) {
  updateDepthMechanicSources();
  World& world = m_storyWorld;
  const uint32_t viewId = bm::hashId("depth_of_field");
  for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpDepthOfField) == 0 || !world.depths[index]) continue;
    DepthMechanic& mechanic = *world.depths[index];
    // A cleared depth of field (its entity deactivated) blurs nothing more.
    if ((world.states[index] & kEntityActive) == 0 || !mechanic.isReady() || mechanic.hasFailed()) {
      m_renderGraph.setViewEnabled(viewId, -1, false);
      continue;
    }
    mechanic.updateFocus();
    bm::gfx::Texture_t* depth = depthTextureOf(mechanic);
    View* view = m_renderGraph.setViewEnabled(viewId, -1, depth != nullptr);
    if (depth == nullptr || view == nullptr) continue;
    if (view->textureSamplers.size() <= kDepthTextureEntry) view->textureSamplers.resize(kDepthTextureEntry + 1);
    TextureSampler& entry = view->textureSamplers[kDepthTextureEntry];
    entry.texture = depth;
    entry.sampler = bm::gfx::findSampler(bm::hashId("clamp_linear"));
    // Floats 0-15 stay as they were without a panning camera to look through.
    DepthViewBlock block = mechanic.viewBlock((m_optionWord & kOptionDepthBit) != 0);
    if (block[19] == 0.0f && view->parameterBlock.size() >= 16 * sizeof(float)) {
      std::memcpy(block.data(), view->parameterBlock.data(), 16 * sizeof(float));
    }
    if (view->parameterBlock.size() <= sizeof(block)) m_renderGraph.setViewUniforms(viewId, -1, block.data());
  }
}

}  // namespace fv
