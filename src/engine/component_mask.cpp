/*
 * Turns the hashed name of a component into its bit in an entity's mask by a linear search of a
 * fixed table.
 */
#include "engine/component_mask.h"

#include "framework/hash_id.h"

namespace fv {
namespace {

struct ComponentName {
  uint32_t nameId;
  uint64_t bit;
};

// A component can be looked up by name only if it has a row here; the first row with a matching
// hash wins.
constexpr ComponentName kComponentNames[] = {
    {bm::hashId("fullscreen_texture"), kCmpFullscreenTexture},
    {bm::hashId("choice_string"), kCmpChoiceString},
    {bm::hashId("choice_char"), kCmpChoiceChar},
    {bm::hashId("clip"), kCmpClip},
    {bm::hashId("gui_overlay"), kCmpGuiOverlay},
    {bm::hashId("panning"), kCmpPanning},
    {bm::hashId("choice_layer"), kCmpChoiceLayer},
    {bm::hashId("label"), kCmpLabel},
    {bm::hashId("render_main"), kCmpRenderMain},
    {bm::hashId("overlay_history"), kCmpOverlayHistory},
};

}  // namespace

uint64_t componentMaskForName(uint32_t nameId) {
  for (const ComponentName& entry : kComponentNames) {
    if (entry.nameId == nameId) return entry.bit;
  }
  return 0;
}

}  // namespace fv
