#pragma once
// Registration of the global functions the story script calls.
#include <lua.hpp>

namespace fv {

// Binds the script functions of the scripting core as globals: the timer
// functions, setSubtitleSyncLuaTimer and clearAllGameVars.
void registerLuaApi(lua_State* state);
// Binds the engine's own script functions; none exist yet.
void registerEngineLuaApi(lua_State* state);

}  // namespace fv
