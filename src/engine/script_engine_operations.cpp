/*
 * Answers the script's scrubbing and wiping questions and takes interface, swipe and
 * depth-of-field entities off the story world. The work is done as plain scans over the world's
 * parallel arrays, from the first active entity to the high-water mark, picking entities by their
 * component bits. Hiding clears a state bit and destroys nothing, so indices and parent links stay
 * valid during a scan.
 */
#include "engine/script_engine_operations.h"

#include <vector>

#include "engine/component_mask.h"
#include "engine/frame_weave.h"
#include "engine/world.h"
#include "mechanics/scrubbing_mechanic.h"
#include "mechanics/wiping_mechanic.h"

namespace fv {
namespace {

// Choice bits: bit 32, choice layer, hover scaled, swipe parent, choice
// owner, choice character and choice string.
constexpr uint64_t kChoiceBits = 0x100418070ull;

void deactivate(World& world, uint64_t index) { world.states[index] &= ~uint64_t{kEntityActive}; }

}  // namespace

float layerScrubbingProgress(FrameWeave& engine, int32_t layer) {
  World& world = engine.storyWorld();
  for (uint64_t index = engine.firstActiveEntity(); index < world.highWater(); ++index) {
    // Both bits are kept and compared with one, which holds when scrubbing is set and the overlay
    // bit is clear.
    if ((world.masks[index] & (kCmpScrubbing | kCmpGuiOverlay)) != kCmpScrubbing) continue;
    if (static_cast<int32_t>(world.layers[index]) != layer) continue;
    if (const ScrubbingMechanic* scrubbing = world.scrubbings[index].get()) return scrubbing->progress;
  }
  return kNoScrubbingProgress;
}

float layerScrubbingSpeed(FrameWeave& engine, int32_t layer) {
  World& world = engine.storyWorld();
  for (uint64_t index = engine.firstActiveEntity(); index < world.highWater(); ++index) {
    // Overlays count here, unlike in layerScrubbingProgress, so the two can answer from different
    // entities of one layer.
    if ((world.masks[index] & kCmpScrubbing) == 0) continue;
    if (static_cast<int32_t>(world.layers[index]) != layer) continue;
    if (const ScrubbingMechanic* scrubbing = world.scrubbings[index].get()) return scrubbing->velocity;
  }
  return 0.0f;
}

float wipeProgress(FrameWeave& engine) {
  World& world = engine.storyWorld();
  for (uint64_t index = engine.firstActiveEntity(); index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpWiping) == 0) continue;
    if (const WipingMechanic* wiping = world.wipings[index].get()) return wiping->getProgress();
  }
  return 0.0f;
}

void hideGui(FrameWeave& engine) {
  World& world = engine.storyWorld();
  const uint64_t end = world.highWater();
  for (uint64_t index = engine.firstActiveEntity(); index < end; ++index) {
    const uint64_t mask = world.masks[index];
    if ((mask & kChoiceBits) != 0) continue;
    // A parent of 0 is taken as no parent, so entity 0 is not looked at as an owner.
    const uint64_t parent = world.parents[index];
    if (parent != 0 && (world.masks[parent] & kCmpChoiceOwner) != 0) continue;
    if ((mask & kCmpGuiOverlay) != 0 && (mask & kCmpHistoryBlend) == 0) {
      deactivate(world, index);
      // An instanced overlay takes its children and their descendants with it. The search starts
      // at the overlay's own index, so the children have to stand behind it; an entity that is its
      // own parent is passed over.
      if ((mask & kCmpInstanced) != 0) {
        for (uint64_t child = index; child < end; ++child) {
          if ((world.states[child] & kEntityAllocated) == 0 || world.parents[child] == child ||
              world.parents[child] != index)
            continue;
          std::vector<uint64_t> family{child};
          World::collectDescendants(world, child, family);
          for (uint64_t member : family) deactivate(world, member);
        }
      }
    }
    // Drag targets take their direct children only, but these are looked for from index 0, even
    // before the first active entity.
    if ((mask & kCmpDrag) != 0) {
      for (uint64_t child = 0; child < end; ++child) {
        if ((world.states[child] & kEntityAllocated) != 0 && child != index && world.parents[child] == index)
          deactivate(world, child);
      }
      deactivate(world, index);
    }
  }
}

void hideDepthOfField(FrameWeave& engine) {
  World& world = engine.storyWorld();
  for (uint64_t index = engine.firstActiveEntity(); index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpDepthOfField) != 0) deactivate(world, index);
  }
}

void hideSwipes(FrameWeave& engine) {
  World& world = engine.storyWorld();
  for (uint64_t index = engine.firstActiveEntity(); index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpSwipe) == 0) continue;
    // The swipe's parent is taken as the root. Two swipes under one root clear the same bits
    // twice, which changes nothing.
    const uint64_t root = world.parents[index];
    deactivate(world, root);
    for (uint64_t member : world.getFollowingDescendants(root)) deactivate(world, member);
  }
}

void setSavingDisabled(FrameWeave& engine, bool disabled) {
  uint32_t& flags = engine.saveGame().flags;
  if (disabled) {
    flags |= bm::kSavingDisabledFlag;
  } else {
    flags &= ~bm::kSavingDisabledFlag;
  }
}

}  // namespace fv
