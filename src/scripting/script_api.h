#pragma once
// The global functions the story script calls, bound when the script state
// is created. The scripting core implements those that need only the script
// manager, the localisation manager and the event bus; the engine provides
// the rest (provideScriptFunctions) before the state is made. A name that
// nothing implements is left unbound.
#include <span>

#include <lua.hpp>

namespace fv {

struct ScriptFunction {
  const char* name = nullptr;
  lua_CFunction function = nullptr;
};

// The 66 names registerLuaApi binds, then the 2 of registerEngineLuaApi.
inline constexpr int kLuaApiFunctionCount = 66;
inline constexpr int kEngineLuaApiFunctionCount = 2;
std::span<const char* const> scriptFunctionNames();

// Binds the first 66 names of the table, in order.
void registerLuaApi(lua_State* state);
// Binds "fv_print" and "fv_activate".
void registerEngineLuaApi(lua_State* state);

// Implementations for names of the table; a later one for the same name
// replaces the earlier. Names outside the table are ignored. Takes effect
// at the next registration.
void provideScriptFunctions(std::span<const ScriptFunction> functions);
// Forgets every provided implementation (tests).
void clearProvidedScriptFunctions();

// The two shared functions: ten names that do nothing, three that give back
// their last argument (the function itself when called with none).
int luaDoNothing(lua_State* state);
int luaReturnLastArgument(lua_State* state);

}  // namespace fv
