#include "scripting/script_loading.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "framework/film_failure.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "platform/timer.h"
#include "scripting/lua_state.h"
#include "scripting/script_files.h"

namespace fv {
namespace {

// 0 while a load is pending. Written only by exchange; the main thread does
// not touch the Lua state until it has read 1 here.
std::atomic<uint8_t> g_loadComplete {1};
std::atomic<bool> g_loadFailed {false};
// Why the pending or last load could not run the story's scripts: the first
// error met, naming the file and the line. Written by the loader before it
// stores 1 into the load-complete flag; read by the main thread after.
std::string g_loadError;
// Set by the main thread when a quit request arrives during a load; the
// loader's count hook reads it.
std::atomic<bool> g_interruptRequested {false};
std::string g_scriptRoot;
std::string g_storyFolderName;

std::string parentFolder(const std::string& path) {
  const size_t separator = path.find_last_of('/');
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

// How many virtual-machine instructions run between two looks at the flag.
constexpr int kInterruptCheckInstructions = 1000;
// The wait's pause between two looks at the load and the quit request.
constexpr uint32_t kLoadWaitStepMs = 10;

void interruptHook(lua_State* state, lua_Debug*) {
  if (g_interruptRequested.load()) luaL_error(state, "the main script was interrupted by a quit request");
}

// Errors carry "path:line:" when the chunk is named "@" and its path.
std::string chunkNameOf(const std::string& path) { return "@" + path; }

void loaderThreadEntry(void* parameter) {
  std::unique_ptr<std::string> path(static_cast<std::string*>(parameter));
  luaDoFileThread(std::move(*path));
}

}  // namespace

std::string mainScriptPath(std::string_view scriptFolder) {
  std::string path = kScriptsFolder;
  path += '/';
  path += scriptFolder;
  path += '/';
  path += kStoryLuaFolder;
  path += '/';
  path += kMainScriptName;
  return path;
}

void luaDoFileAsync(const std::string& path, bool async) {
  if (g_loadComplete.load() == 0) return;
  // Read on the main thread so the loader thread never touches the settings.
  loadScriptKeySetting();
  g_loadFailed.store(false);
  g_loadError.clear();
  g_interruptRequested.store(false);
  g_loadComplete.exchange(0);
  setScriptRunning(false);
  if (!async) {
    luaDoFileThread(path);
    return;
  }
  auto* ownedPath = new std::string(path);
  bm::ThreadHandle loader = bm::createThread(kLoaderStackSize, loaderThreadEntry, ownedPath, "luaDoFileAsync");
  if (!loader) {
    // No thread means no load: end it as failed so the engine's wait ends.
    delete ownedPath;
    g_loadFailed.store(true);
    g_loadComplete.exchange(1);
    return;
  }
  loader.detach();
}

// Owns the Lua state from the start of the load until it stores 1 into the
// load-complete flag.
void luaDoFileThread(std::string path) {
  createLuaState();
  lua_State* state = getLuaState();
  const std::string resolved = bm::resolvePath(path, bm::kPathData);
  g_scriptRoot = parentFolder(parentFolder(resolved));

  std::optional<ScriptText> script = readScriptFile(resolved);
  if (!script) {
    g_loadFailed.store(true);
    if (g_loadError.empty()) g_loadError = resolved + ": the story script cannot be read";
  } else {
    const int top = lua_gettop(state);
    // Only the top level runs under the hook: the story's own calls later
    // pay nothing for it. Coroutines made meanwhile inherit it.
    lua_sethook(state, interruptHook, LUA_MASKCOUNT, kInterruptCheckInstructions);
    // The text ends at its first NUL byte, as a string chunk's would.
    const std::string chunkName = chunkNameOf(resolved);
    int status = luaL_loadbuffer(state, script->c_str(), std::strlen(script->c_str()), chunkName.c_str());
    if (status == LUA_OK) {
      lua_pushcfunction(state, luaTraceback);
      lua_insert(state, -2);
      status = lua_pcall(state, 0, LUA_MULTRET, -2);
    }
    if (status != LUA_OK) {
      const char* message = lua_tostring(state, -1);
      // A module's error met first is the cause; the main script's own
      // error is then only where it surfaced.
      if (g_loadError.empty()) g_loadError = message != nullptr ? message : resolved + ": an error without a message";
    }
    lua_sethook(state, nullptr, 0, 0);
    // What the top level returns is of no use to anyone; keep the stack level.
    lua_settop(state, top);
  }
  // A quit that interrupted the load is no fault of the film.
  if (!g_loadError.empty() && !g_interruptRequested.load()) bm::reportFilmFailure(g_loadError);
  g_loadComplete.exchange(1);
}

void noteStoryModuleError(const std::string& message) {
  // While the start-up load runs, only the loader thread runs scripts.
  if (!isScriptLoadComplete() && g_loadError.empty()) g_loadError = message;
}

const std::string& mainScriptLoadError() { return g_loadError; }

bool isScriptLoadComplete() { return g_loadComplete.load() != 0; }

bool waitForMainScript(const std::function<bool()>& quitRequested) {
  bool interrupted = false;
  while (!isScriptLoadComplete()) {
    if (!interrupted && quitRequested && quitRequested()) {
      interruptScriptLoad();
      // A window close seen here is a quit too: the story never started.
      bm::requestQuit();
      interrupted = true;
    }
    bm::sleepMs(kLoadWaitStepMs);
  }
  return !interrupted;
}

void interruptScriptLoad() { g_interruptRequested.store(true); }

void markScriptLoadComplete() { g_loadComplete.exchange(1); }

bool didScriptLoadFail() { return g_loadFailed.load(); }

void setStoryFolderName(std::string folderName) { g_storyFolderName = std::move(folderName); }
const std::string& getStoryFolderName() { return g_storyFolderName; }

const std::string& getScriptRoot() { return g_scriptRoot; }
void setScriptRoot(std::string folder) { g_scriptRoot = std::move(folder); }

}  // namespace fv
