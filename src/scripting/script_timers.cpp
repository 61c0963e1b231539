/*
 * Keeps the story's named stopwatches in one map that the script functions, the frame tick and the
 * developer window share. Scripts create, start and stop entries by name, tickTimers adds frame
 * time to the active ones and drops those that grow too old, and reads of an absent name give 0.
 */
#include "scripting/script_timers.h"

#include "framework/hash_id.h"
#include "framework/localization_manager.h"

namespace fv {
namespace {

std::map<std::string, ScriptTimer> g_timers;

}  // namespace

void tickTimers(float dt) {
  // Erasing inside the loop would invalidate its iterator, so the name is kept and erased
  // afterwards. If two timers expire together, the later name goes now and the other, still over
  // the limit, on a following tick.
  std::string expired;
  for (auto& [name, timer] : g_timers) {
    // A stopped timer neither advances nor expires, whatever its elapsed time.
    if (!timer.active) continue;
    timer.elapsed += dt;
    if (timer.elapsed >= kScriptTimerLifetime) expired = name;
  }
  if (!expired.empty()) g_timers.erase(expired);
}

bool hasScriptTimer(const char* name) { return g_timers.count(name) != 0; }

float getScriptTimerValue(const char* name) {
  auto found = g_timers.find(name);
  return found == g_timers.end() ? 0.0f : found->second.elapsed;
}

const std::map<std::string, ScriptTimer>& getScriptTimers() { return g_timers; }

std::map<std::string, ScriptTimer>& editScriptTimers() { return g_timers; }

void clearScriptTimers() { g_timers.clear(); }

int luaCreateTimer(lua_State* state) {
  const char* name = lua_tostring(state, 1);
  if (!name) return 0;
  // An existing timer of this name is reused and both its fields are overwritten.
  ScriptTimer& timer = g_timers[name];
  timer.active = !lua_toboolean(state, 2);
  timer.elapsed = static_cast<float>(lua_tonumber(state, 3));
  return 0;
}

int luaStartTimer(lua_State* state) {
  const char* name = lua_tostring(state, 1);
  if (!name) return 0;
  ScriptTimer& timer = g_timers[name];
  timer.active = true;
  // A missing value reads as 0, so startTimer(name) restarts from zero.
  const lua_Number seconds = lua_tonumber(state, 2);
  // A negative value keeps the elapsed time: a timer stopped at 7 seconds goes on from 7.
  if (seconds >= 0) timer.elapsed = static_cast<float>(seconds);
  return 0;
}

int luaStopTimer(lua_State* state) {
  const char* name = lua_tostring(state, 1);
  if (!name) return 0;
  // Indexing creates a missing entry, so stopping an unknown name leaves an inactive timer at 0
  // unless erasing was asked for.
  g_timers[name].active = false;
  if (lua_toboolean(state, 2)) g_timers.erase(name);
  return 0;
}

int luaQueryTimer(lua_State* state) {
  const char* name = lua_tostring(state, 1);
  lua_pushnumber(state, name ? getScriptTimerValue(name) : 0.0f);
  return 1;
}

int luaSetSubtitleSyncLuaTimer(lua_State* state) {
  if (!lua_isstring(state, 1) || !lua_isstring(state, 2)) return 0;
  const char* lineName = lua_tostring(state, 1);
  const char* timerName = lua_tostring(state, 2);
  if (auto* localization = bm::instanceOf<bm::LocalizationManagerImplementation>()) {
    localization->setSubtitleSyncTimer(bm::hashId(lineName), timerName);
  }
  return 0;
}

}  // namespace fv
