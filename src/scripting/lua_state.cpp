#include "scripting/lua_state.h"

#include "scripting/script_api.h"
#include "scripting/script_loading.h"
#include "scripting/script_searchers.h"
#include "scripting/signals.h"
#include "scripting/script_timers.h"

namespace fv {
namespace {

lua_State* g_state = nullptr;
bool g_scriptRunning = false;
// Once the script turned out to define main it stays in step mode, even
// across a restart of the state.
bool g_stepMode = false;
int32_t g_completedGames = 0;

// The library's own path searchers would otherwise read LUA_PATH/LUA_CPATH
// and the working directory. Story modules come only from the film's script
// folders through the two searchers below, and no native library is loaded.
void limitLibrarySearchPaths(lua_State* state) {
  lua_getglobal(state, "package");
  lua_pushliteral(state, "");
  lua_setfield(state, -2, "path");
  lua_pushliteral(state, "");
  lua_setfield(state, -2, "cpath");
  lua_pop(state, 1);
}

}  // namespace

void createLuaState() {
  if (g_state) return;
  g_state = luaL_newstate();
  luaL_openlibs(g_state);
  limitLibrarySearchPaths(g_state);
  appendPackageSearcher(g_state, dataScriptSearcher);
  appendPackageSearcher(g_state, storyScriptSearcher);
  registerLuaApi(g_state);
  registerEngineLuaApi(g_state);
}

void closeLuaState() {
  if (g_state) lua_close(g_state);
  g_state = nullptr;
  g_scriptRunning = false;
  markScriptLoadComplete();
}

lua_State* getLuaState() { return g_state; }

int luaTraceback(lua_State* state) {
  if (lua_gettop(state) == 0) return 0;
  const char* message = lua_tostring(state, 1);
  // An error object that is not text (a table, nil) is named by its type.
  if (message == nullptr) message = lua_pushfstring(state, "(an error object of type %s)", luaL_typename(state, 1));
  luaL_traceback(state, state, message, 1);
  return 1;
}

int protectedCall(int nargs, int nresults) {
  const int base = lua_gettop(g_state) - nargs;
  lua_pushcfunction(g_state, luaTraceback);
  lua_insert(g_state, base);
  const int status = lua_pcall(g_state, nargs, nresults, base);
  lua_remove(g_state, base);
  return status;
}

void popScriptError() { lua_pop(g_state, 1); }

void callLuaGlobal(const char* name) {
  if (!g_state) return;
  lua_getglobal(g_state, name);
  if (protectedCall(0, 0) != LUA_OK) popScriptError();
}

bool isLuaFunction(const std::string& name) {
  if (!g_state) return false;
  lua_getglobal(g_state, name.c_str());
  const bool isFunction = lua_type(g_state, -1) == LUA_TFUNCTION;
  lua_pop(g_state, 1);
  return isFunction;
}

void startStoryScript(std::string nodeName) {
  if (!g_state) {
    g_scriptRunning = false;
    return;
  }
  if (isLuaFunction("main")) {
    g_stepMode = true;
    lua_getglobal(g_state, "main");
    int argumentCount = 0;
    if (!nodeName.empty()) {
      lua_getglobal(g_state, nodeName.c_str());
      argumentCount = 1;
    }
    if (protectedCall(argumentCount, 0) != LUA_OK) popScriptError();
    g_scriptRunning = true;
  } else if (isLuaFunction("rungame")) {
    // A protected call like every other: an error in rungame is told and
    // the state stays usable for the signals that follow.
    lua_getglobal(g_state, "rungame");
    if (protectedCall(0, 0) != LUA_OK) popScriptError();
    g_scriptRunning = true;
  } else {
    g_scriptRunning = false;
  }
}

void stepStoryScript() { callLuaGlobal("step"); }

bool isScriptRunning() { return g_scriptRunning; }
void setScriptRunning(bool running) { g_scriptRunning = running; }
bool isStepMode() { return g_stepMode; }

int32_t getCompletedGames() { return g_completedGames; }
void addCompletedGame() { ++g_completedGames; }

void resetScriptModuleForTesting() {
  g_stepMode = false;
  g_completedGames = 0;
  dropQueuedSignals();
  setSignalDelivery(true);
  resetSignalsSent();
  clearScriptTimers();
}

}  // namespace fv
