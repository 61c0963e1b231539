/*
 * Binds a list of script names to one shared function that does nothing, so the names exist for
 * scripts that call them.
 */
#include "engine/script_mechanic_setup.h"

namespace fv {

void registerMechanicSetupFunctions(std::vector<ScriptFunction>& functions) {
  for (const char* name : {"loadTimelines", "enableWipeLayer", "disableWipeLayer", "enableWipeInteraction",
                           "disableWipeInteraction", "clearTimelines", "enableDepthOfField", "setScrubbing"}) {
    functions.push_back({name, luaDoNothing});
  }
}

void readPanningArgs(lua_State*, int32_t) {}

}  // namespace fv
