#pragma once
// The story script's mechanic set-up functions (depth of field, panning,
// wiping, scrubbing, timelines). Until they are built, their names are bound
// to the shared function that does nothing, all in one place.
#include <cstdint>
#include <vector>

#include <lua.hpp>

#include "scripting/script_api.h"

namespace fv {

// enableDepthOfField, enableWipeLayer, disableWipeLayer,
// enableWipeInteraction, disableWipeInteraction, setScrubbing,
// loadTimelines and clearTimelines.
void registerMechanicSetupFunctions(std::vector<ScriptFunction>& functions);

// The panning descriptor of the pending node from the clip table at stack
// index 4 of playClip; layer is the clip's. Does nothing yet.
void readPanningArgs(lua_State* state, int32_t layer);

}  // namespace fv
