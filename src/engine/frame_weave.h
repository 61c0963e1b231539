#pragma once
// The engine manager. It takes its place in the frame, runs the parts of the
// start sequence whose subsystems exist (story script, localisation, save
// game, sound banks, interface textures) and answers close requests; worlds,
// views and the update systems arrive with the engine work.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/app_options.h"
#include "framework/event_manager.h"
#include "framework/manager.h"
#include "framework/resource.h"
#include "framework/save_game_state.h"
#include "gfx/context.h"
#include "scripting/script_hooks.h"

namespace fv {

class FrameWeave : public bm::Manager,
                   public bm::EventResponder,
                   public ScriptEngineHooks,
                   public bm::SaveGameStoryHooks {
 public:
  bool init() override;
  void shutdown() override;
  void update(float dt) override;
  void onEvent(bm::EventId id, const bm::EventArgs& args) override;

  void startEngine(const AppOptions& options);
  int32_t mode() const { return m_mode; }
  bm::SaveGameState& saveGame() { return m_saveGame; }
  // The node a loaded save asked to resume at, until node entry consumes it.
  const std::string& pendingGotoNode() const { return m_pendingGotoNode; }

  // ScriptEngineHooks
  uint64_t getFlags() const override { return m_flags; }
  double getTime() const override { return m_time; }
  void hideClips() override {}    // no clip entities exist yet
  void hideChoices() override {}  // no choice entities exist yet

  // SaveGameStoryHooks
  std::string getLastFunction() override;
  // One of the nodes that are menus or set-up rather than story ("notStarted" among them).
  bool isMenuNode(uint32_t nodeId) override;
  uint64_t getEngineFlags() override { return m_flags; }
  void exportGameVars(const std::vector<std::string>& names, nlohmann::json& vars) override;
  void importGameVars(const nlohmann::json& vars) override;
  void requestGotoNode(std::string nodeFunction) override { m_pendingGotoNode = std::move(nodeFunction); }

 private:
  int32_t m_mode = 0;
  uint64_t m_flags = 0;  // EngineStateFlags
  double m_time = 0.0;   // game time, seconds
  bm::SaveGameState m_saveGame;
  std::string m_pendingGotoNode;
  std::vector<bm::ResourceRef<bm::gfx::Texture_t*>> m_interfaceTextures;
};

}  // namespace fv
