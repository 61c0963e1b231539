/*
 * Advances the story script each frame and turns framework events into signals for it. init
 * subscribes to the events, and onEvent either queues a named signal or switches delivery on or
 * off. update ticks the timers, queues the frame signal and pumps the queue, or in step mode just
 * calls the script's step function; a paused engine skips both paths. Node changes are stamped
 * with the engine's game time, from which getTimeInNode counts.
 */
#include "scripting/lua_manager.h"

#include <cstdio>
#include <utility>

#include "scripting/lua_state.h"
#include "scripting/script_walkers.h"
#include "scripting/script_timers.h"
#include "scripting/signals.h"

namespace fv {
namespace {

constexpr int32_t kTouchDownAction = 2;
constexpr int32_t kTouchUpAction = 3;
constexpr int32_t kNoAction = 7;

constexpr bm::EventId kTouchDownEvent = bm::hashId("touchDown");
constexpr bm::EventId kTouchUpEvent = bm::hashId("touchUp");
constexpr bm::EventId kLockEvent = bm::hashId("lock");
constexpr bm::EventId kUnlockEvent = bm::hashId("unlock");
constexpr bm::EventId kProgressActionEvent = bm::hashId("progressAction");
constexpr bm::EventId kNoActionEvent = bm::hashId("noAction");

void queueInputActionSignal(int32_t action) {
  char name[64];
  // Action 2 gives "inputaction_2_complete". Even the longest int32_t fits the buffer with room to
  // spare.
  std::snprintf(name, sizeof(name), "inputaction_%d_complete", action);
  queueSignal(name, 0);
}

}  // namespace

bool LuaManager::init() {
  phaseFlags = bm::kPhaseUpdate | bm::kPhaseInitialised;
  name = "Lua Manager";
  // Without an event manager nothing is subscribed, yet init still succeeds.
  if (bm::EventManager* events = bm::instanceOf<bm::EventManager>()) {
    for (bm::EventId id : {kTouchDownEvent, kTouchUpEvent, kLockEvent, kUnlockEvent, kProgressActionEvent, kNoActionEvent}) {
      events->subscribe(id, this);
    }
  }
  m_preloadDepth = 2;
  return true;
}

void LuaManager::restart() {
  // Must come first, because createLuaState does nothing while a state exists.
  closeLuaState();
  createLuaState();
}

// Runs before the engine's update, so what the engine raises in its own update
// reaches the script in the next frame.
void LuaManager::update(float dt) {
  const uint64_t engineFlags = m_engineHooks ? m_engineHooks->getFlags() : 0;
  if ((engineFlags & kEngineStatePaused) == 0) {
    if (isStepMode()) {
      stepStoryScript();
    } else {
      tickTimers(dt);
      // Queued before the pump, so the frame signal is already waiting when this frame's pump
      // runs.
      queueSignal(kFrameSignal, 0);
      pumpSignals();
    }
  }
  // Paused or not; the walkers test the pause themselves.
  runDeveloperWalkers(*this);
}

void LuaManager::onEvent(bm::EventId id, const bm::EventArgs& args) {
  switch (id) {
    case kTouchDownEvent: queueInputActionSignal(kTouchDownAction); break;
    case kTouchUpEvent: queueInputActionSignal(kTouchUpAction); break;
    case kNoActionEvent: queueInputActionSignal(kNoAction); break;
    case kProgressActionEvent: queueSignal(args.textAt(0), 0); break;
    case kLockEvent: setSignalDelivery(false); break;
    case kUnlockEvent: setSignalDelivery(true); break;
    default: break;
  }
}

void LuaManager::setCurrentNode(std::string name) {
  // The old name has to move out before it is overwritten. Announcing the same node twice makes
  // previous and current equal and restarts the clock.
  m_previousNode = std::move(m_currentNode);
  m_currentNode = std::move(name);
  m_nodeStartTime = gameTime();
}

// Subtracts in double and narrows only the difference, so a long game time does not cost
// precision.
float LuaManager::getTimeInNode() const { return static_cast<float>(gameTime() - m_nodeStartTime); }

double LuaManager::gameTime() const { return m_engineHooks ? m_engineHooks->getTime() : 0.0; }

LuaManager* createLuaManager() { return bm::createManagerInstance<LuaManager>(); }

void destroyLuaManager() { bm::destroyManagerInstance<LuaManager>(); }

}  // namespace fv
