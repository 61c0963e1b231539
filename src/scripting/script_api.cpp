#include "scripting/script_api.h"

#include "scripting/game_vars.h"
#include "scripting/script_timers.h"

namespace fv {

void registerLuaApi(lua_State* state) {
  lua_register(state, "startTimer", luaStartTimer);
  lua_register(state, "queryTimer", luaQueryTimer);
  lua_register(state, "stopTimer", luaStopTimer);
  lua_register(state, "createTimer", luaCreateTimer);
  lua_register(state, "setSubtitleSyncLuaTimer", luaSetSubtitleSyncLuaTimer);
  lua_register(state, "clearAllGameVars", luaClearAllGameVars);
}

void registerEngineLuaApi(lua_State*) {}

}  // namespace fv
