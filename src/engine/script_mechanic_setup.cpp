#include "engine/script_mechanic_setup.h"

#include "scripting/mechanic_setup_lua.h"

namespace fv {

void registerMechanicSetupFunctions(std::vector<ScriptFunction>& functions) {
  functions.push_back({"loadTimelines", luaLoadTimelines});
  functions.push_back({"enableWipeLayer", luaEnableWipeLayer});
  functions.push_back({"disableWipeLayer", luaDisableWipeLayer});
  functions.push_back({"enableWipeInteraction", luaEnableWipeInteraction});
  functions.push_back({"disableWipeInteraction", luaDisableWipeInteraction});
  functions.push_back({"clearTimelines", luaClearTimelines});
  functions.push_back({"enableDepthOfField", luaEnableDepthOfField});
  functions.push_back({"setScrubbing", luaSetScrubbing});
}

}  // namespace fv
