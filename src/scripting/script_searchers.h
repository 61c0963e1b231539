#pragma once
// How `require` finds story modules. After the library's own searchers
// (whose paths are emptied), plain modules under "data/" are tried, then the
// story modules of the script root, plain or enciphered.
#include <lua.hpp>

namespace fv {

// Appends the function as the last entry of package.searchers.
void appendPackageSearcher(lua_State* state, lua_CFunction searcher);

// "data/" + name + ".lua" under the data folder, never deciphered. Returns the
// compiled chunk, or the error text so that `require` goes on searching.
int dataScriptSearcher(lua_State* state);
// Always offers storyScriptLoader.
int storyScriptSearcher(lua_State* state);
// Loads and runs lua/<name>.lua under the script root (a name already starting
// with "lua/" is taken from the root). Returns the module's last value; a file
// that cannot be read, does not compile or fails at its top level gives the
// error text as the value, so no error reaches the caller of `require`.
int storyScriptLoader(lua_State* state);

}  // namespace fv
