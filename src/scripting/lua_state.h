#pragma once
// The one Lua state of the process and the discipline for calling into it.
// Start-up creates the state before the script manager exists and the script
// functions reach it without an object, so it lives at module level.
#include <cstdint>
#include <string>

#include <lua.hpp>

namespace fv {

// Creates the state with the standard libraries, the two story searchers and
// the script functions; does nothing when a state exists.
void createLuaState();
// Closes the state, marks the script not running and any load as complete.
// Step mode, the signal queue and the timers are left as they are.
void closeLuaState();
lua_State* getLuaState();

// Calls the function under the nargs arguments on top of the stack with
// luaTraceback as message handler. Every call from the engine into the
// script goes through here; a nonzero status leaves the message on top.
int protectedCall(int nargs, int nresults);
// Message handler of protectedCall: the error message followed by the
// traceback of the call stack where it was raised.
int luaTraceback(lua_State* state);
// Pops the error message a failed protected call left. An error of the story
// after the start is dropped: nothing is logged or shown, and the story keeps
// receiving later calls.
void popScriptError();

void callLuaGlobal(const char* name);
bool isLuaFunction(const std::string& name);

// Starts the story program: "main" when the script defines it (step mode from
// then on, with the global named by nodeName as its argument when nodeName is
// not empty), else "rungame". Either way the call is protected.
void startStoryScript(std::string nodeName);
void stepStoryScript();

bool isScriptRunning();
void setScriptRunning(bool running);
bool isStepMode();

// Completed playthroughs, counted by the script's endGame.
int32_t getCompletedGames();
void addCompletedGame();

// Tests share one process: this puts step mode and the counters back to their
// start-up values, which nothing else ever does.
void resetScriptModuleForTesting();

}  // namespace fv
