#pragma once
// The script manager: drives the story script once per frame, turns framework
// events into signals and keeps the story position the engine and the script
// share.
#include <cstdint>
#include <string>

#include "framework/event_manager.h"
#include "framework/manager.h"
#include "scripting/script_hooks.h"

namespace fv {

class LuaManager : public bm::Manager, public bm::EventResponder {
 public:
  LuaManager() = default;
  ~LuaManager() override = default;

  // Subscribes touchDown, touchUp, lock, unlock, progressAction and noAction.
  bool init() override;
  void shutdown() override {}
  void reset() override { restart(); }
  void update(float dt) override;
  // The developer window "Lua" (script_debug_window.cpp).
  void drawDebugWindow(bool* open) override;
  void onEvent(bm::EventId id, const bm::EventArgs& args) override;

  // Closes the state and makes a fresh one; no script is loaded again.
  void restart();

  int32_t getSelectedChoice() const { return m_selectedChoice; }
  void setSelectedChoice(int32_t choice) { m_selectedChoice = choice; }
  int32_t getHoveredChoice() const { return m_hoveredChoice; }
  void setHoveredChoice(int32_t choice) { m_hoveredChoice = choice; }
  int32_t getPressedChoice() const { return m_pressedChoice; }
  void setPressedChoice(int32_t choice) { m_pressedChoice = choice; }
  int32_t getSceneNumber() const { return m_sceneNumber; }
  void setSceneNumber(int32_t sceneNumber) { m_sceneNumber = sceneNumber; }
  int32_t getPreloadDepth() const { return m_preloadDepth; }
  void setPreloadDepth(int32_t depth) { m_preloadDepth = depth; }

  std::string getCurrentNode() const { return m_currentNode; }
  const std::string& getPreviousNode() const { return m_previousNode; }
  // Remembers the node the script announced and the game time it began.
  void setCurrentNode(std::string name);
  float getTimeInNode() const;
  // The node clock starts again at the engine's game time; the auto-play
  // walker waits a whole skip time after each move.
  void restartNodeClock() { m_nodeStartTime = gameTime(); }

  // Borrowed; null hooks read as an unpaused engine at time 0 that hides nothing.
  void setEngineHooks(ScriptEngineHooks* hooks) { m_engineHooks = hooks; }
  ScriptEngineHooks* getEngineHooks() const { return m_engineHooks; }

  // Developer walker switches and position.
  bool autoPlay = false;
  bool visitEverywhere = false;
  bool reverse = false;
  int32_t sceneListIndex = 1;
  int32_t sceneListPosition = 0;
  float skipTime = 1.0f;

 private:
  double gameTime() const;

  int32_t m_selectedChoice = -1;
  int32_t m_hoveredChoice = -1;  // written every frame by the engine; nothing here reads it
  int32_t m_pressedChoice = -1;
  int32_t m_sceneNumber = 0;
  int32_t m_preloadDepth = 2;
  std::string m_currentNode;
  std::string m_previousNode;
  double m_nodeStartTime = 0.0;
  ScriptEngineHooks* m_engineHooks = nullptr;
};

LuaManager* createLuaManager();
void destroyLuaManager();

}  // namespace fv
