/*
 * Passes named signals with a number to the script's global function, either through a queue
 * emptied by the pump or directly. Both routes first push that function on the Lua stack, then
 * share one helper that adds the arguments and makes the call. The queue, the delivery switch and
 * the call counter are file-wide state without a lock.
 */
#include "scripting/signals.h"

#include <deque>

#include "scripting/lua_manager.h"
#include "scripting/lua_state.h"

namespace fv {
namespace {

std::deque<ScriptSignal> g_signalQueue;
bool g_signalDelivery = true;
// Calls of the script's signal function since the last collector step.
int32_t g_signalsSent = 0;

constexpr int kCollectorStepData = 10;

// The function to call must already be on top of the stack; the call consumes it with its two
// arguments. A failed call is counted too.
void callSignalFunction(const std::string& name, int32_t value) {
  lua_State* state = getLuaState();
  lua_pushstring(state, name.c_str());
  lua_pushnumber(state, value);
  if (protectedCall(2, 0) != LUA_OK) popScriptError();
  ++g_signalsSent;
}

}  // namespace

void queueSignal(const char* name, int32_t value) { g_signalQueue.push_back(ScriptSignal {name, value}); }

void pumpSignals() {
  lua_State* state = getLuaState();
  // Signals queued while delivery is off are discarded here, not held until it is back on.
  if (!state || !isScriptRunning() || !g_signalDelivery) {
    g_signalQueue.clear();
    return;
  }
  // The handler may queue more signals; they join this same batch.
  while (!g_signalQueue.empty()) {
    // Taken out before the call, since the handler may add to the queue or empty it.
    ScriptSignal signal = std::move(g_signalQueue.front());
    g_signalQueue.pop_front();
    lua_getglobal(state, "signal");
    if (lua_type(state, -1) != LUA_TFUNCTION) {
      // Without a handler one signal is lost per frame; the rest wait.
      lua_pop(state, 1);
      return;
    }
    callSignalFunction(signal.name, signal.value);
  }
  // Direct sends since the last pump count as well, so an empty queue can still lead to a step.
  if (g_signalsSent > 0) {
    g_signalsSent = 0;
    lua_gc(state, LUA_GCSTEP, kCollectorStepData);
  }
}

void sendSignal(const char* name, int32_t value) {
  lua_State* state = getLuaState();
  if (!state) return;
  lua_getglobal(state, "signal");
  callSignalFunction(name, value);
}

void sendGotoSignal(std::string nodeName, bool keepClips) {
  LuaManager* manager = bm::instanceOf<LuaManager>();
  ScriptEngineHooks* engine = manager ? manager->getEngineHooks() : nullptr;
  if (engine) {
    if (!keepClips) engine->hideClips();
    engine->hideChoices();
  }
  if (manager) {
    manager->setSelectedChoice(-1);
    manager->setPressedChoice(-1);
  }
  // Signals queued before the jump would otherwise reach the script after it.
  dropQueuedSignals();
  const std::string signalName = kGotoSignalPrefix + nodeName;
  sendSignal(signalName.c_str(), 0);
}

void dropQueuedSignals() { g_signalQueue.clear(); }

void setSignalDelivery(bool on) { g_signalDelivery = on; }

size_t queuedSignalCount() { return g_signalQueue.size(); }
int32_t getSignalsSent() { return g_signalsSent; }
void resetSignalsSent() { g_signalsSent = 0; }

}  // namespace fv
