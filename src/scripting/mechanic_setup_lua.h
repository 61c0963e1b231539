#pragma once
// The story script's mechanic set-up functions as Lua functions: each reads
// its arguments from the stack and calls the plain operations of
// mechanic_setup_functions.h on the pending node or the engine. None raises
// an error or returns a result.
#include <cstdint>

#include <lua.hpp>

namespace fv {

int luaEnableDepthOfField(lua_State* state);    // enableDepthOfField(table)
int luaEnableWipeLayer(lua_State* state);       // enableWipeLayer(table)
int luaEnableWipeInteraction(lua_State* state); // enableWipeInteraction()
int luaDisableWipeInteraction(lua_State* state);// disableWipeInteraction()
int luaDisableWipeLayer(lua_State* state);      // disableWipeLayer()
int luaSetScrubbing(lua_State* state);          // setScrubbing(list of tables, table)
int luaLoadTimelines(lua_State* state);         // loadTimelines(name, list of names)
int luaClearTimelines(lua_State* state);        // clearTimelines(list of names)

// Not a global: playClip's panning set-up, with the clip's table at stack
// index 4, for the clip's layer.
void readPanningArgs(lua_State* state, int32_t layer);

}  // namespace fv
