#include "scripting/script_searchers.h"

#include <string>
#include <string_view>

#include "platform/paths.h"
#include "platform/relative_paths.h"
#include "scripting/script_files.h"
#include "scripting/lua_state.h"
#include "scripting/script_loading.h"

namespace fv {
namespace {

constexpr std::string_view kStoryFolderPrefix = "lua/";

std::string storyModulePath(std::string_view name) {
  std::string path = getScriptRoot();
  path += '/';
  if (!name.starts_with(kStoryFolderPrefix)) {
    path += kStoryLuaFolder;
    path += '/';
  }
  path += name;
  path += ".lua";
  return bm::resolvePath(path, bm::kPathData);
}

std::string errorTextOnTop(lua_State* state) {
  const char* text = lua_tostring(state, -1);
  return text != nullptr ? text : "(an error without a message)";
}

}  // namespace

void appendPackageSearcher(lua_State* state, lua_CFunction searcher) {
  lua_getglobal(state, "package");
  lua_getfield(state, -1, "searchers");
  const lua_Unsigned count = lua_rawlen(state, -1);
  lua_pushcfunction(state, searcher);
  lua_rawseti(state, -2, static_cast<int>(count + 1));
  lua_pop(state, 2);
}

int dataScriptSearcher(lua_State* state) {
  const char* name = luaL_checkstring(state, 1);
  std::string path = kScriptsFolder;
  path += '/';
  path += name;
  path += ".lua";
  const std::string resolved = bm::resolvePath(path, bm::kPathData);
  // Module names are paths below the film's script folders: a name that
  // would leave them is refused the way a missing module is.
  if (!bm::staysInsideFolder(name)) {
    lua_pushfstring(state, "cannot open %s", resolved.c_str());
    return 1;
  }
  luaL_loadfile(state, resolved.c_str());
  return 1;
}

int storyScriptSearcher(lua_State* state) {
  lua_pushcfunction(state, storyScriptLoader);
  return 1;
}

int storyScriptLoader(lua_State* state) {
  const char* name = luaL_checkstring(state, 1);
  const std::string path = storyModulePath(name);
  std::optional<ScriptText> script;
  if (bm::staysInsideFolder(name)) script = readScriptFile(path);
  // A module that fails becomes its error text, which require records as the
  // module's value; during the start-up load it fails the film as well
  // (noteStoryModuleError).
  if (!script) {
    lua_pushfstring(state, "cannot read story module '%s' at %s", name, path.c_str());
    noteStoryModuleError(errorTextOnTop(state));
    return 1;
  }
  // The whole length counts: a NUL inside a module does not end it. Named
  // after its file, so that an error says which file and line.
  const std::string chunkName = "@" + path;
  if (luaL_loadbuffer(state, script->c_str(), script->length, chunkName.c_str()) != LUA_OK) {
    noteStoryModuleError(errorTextOnTop(state));
    return 1;
  }

  const int top = lua_gettop(state) - 1;
  lua_pushcfunction(state, luaTraceback);
  lua_insert(state, -2);
  const int handler = lua_gettop(state) - 1;
  const int status = lua_pcall(state, 0, LUA_MULTRET, handler);
  lua_remove(state, handler);
  if (status != LUA_OK) {
    noteStoryModuleError(errorTextOnTop(state));
    return 1;
  }
  if (lua_gettop(state) == top) lua_pushnil(state);
  return 1;
}

}  // namespace fv
