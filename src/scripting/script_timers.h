#pragma once
// Script timers: named stopwatches the story starts, stops and reads. They
// advance with the frame time, and subtitles can follow them.
#include <map>
#include <string>

#include <lua.hpp>

namespace fv {

struct ScriptTimer {
  bool active = false;
  float elapsed = 0.0f;
};

// An active timer is dropped once it reaches this many seconds.
inline constexpr float kScriptTimerLifetime = 120.0f;

// Advances the active timers by dt and removes at most one that reached the
// lifetime (the last in name order). Called only by the script manager's update.
void tickTimers(float dt);
bool hasScriptTimer(const char* name);
float getScriptTimerValue(const char* name);  // 0 when there is no such timer
const std::map<std::string, ScriptTimer>& getScriptTimers();
// The developer window switches timers on and off and edits their time.
std::map<std::string, ScriptTimer>& editScriptTimers();
void clearScriptTimers();

// Script functions. A call without a name does nothing (queryTimer gives 0).
int luaCreateTimer(lua_State* state);   // createTimer(name, paused, seconds)
int luaStartTimer(lua_State* state);    // startTimer(name [, seconds]); negative resumes
int luaStopTimer(lua_State* state);     // stopTimer(name [, erase])
int luaQueryTimer(lua_State* state);    // queryTimer(name) -> seconds
int luaSetSubtitleSyncLuaTimer(lua_State* state);  // (subtitle line name, timer name)

}  // namespace fv
