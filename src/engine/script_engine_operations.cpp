#include "engine/script_engine_operations.h"

#include "engine/component_mask.h"
#include "engine/frame_weave.h"
#include "engine/world.h"
#include "mechanics/wiping_mechanic.h"

namespace fv {

float layerScrubbingProgress(FrameWeave& engine, int32_t layer) { return engine.getLayerScrubbingProgress(layer); }

float layerScrubbingSpeed(FrameWeave& engine, int32_t layer) { return engine.getLayerScrubbingSpeed(layer); }

float wipeProgress(FrameWeave& engine) {
  World& world = engine.storyWorld();
  for (uint64_t index = engine.firstActiveEntity(); index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpWiping) == 0) continue;
    if (const WipingMechanic* wiping = world.wipings[index].get()) return wiping->getProgress();
  }
  return 0.0f;
}

// The engine's own hiding operations.
void hideGui(FrameWeave& engine) { engine.hideGui(); }
void hideDepthOfField(FrameWeave& engine) { engine.hideDepthOfField(); }
void hideSwipes(FrameWeave& engine) { engine.hideSwipes(); }

void setSavingDisabled(FrameWeave& engine, bool disabled) {
  uint32_t& flags = engine.saveGame().flags;
  if (disabled) {
    flags |= bm::kSavingDisabledFlag;
  } else {
    flags &= ~bm::kSavingDisabledFlag;
  }
}

}  // namespace fv
