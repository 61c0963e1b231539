#include "engine/frame_weave.h"

#include <algorithm>

#include "framework/localization_manager.h"
#include "framework/resource_manager.h"
#include "mechanics/timeline_manager.h"
#include "media/sound_manager.h"
#include "platform/quit.h"
#include "platform/timer.h"
#include "scripting/game_vars.h"
#include "scripting/lua_manager.h"
#include "scripting/lua_state.h"
#include "scripting/script_loading.h"

namespace fv {
namespace {

constexpr bm::EventId kAttemptedClose = bm::hashId("attemptedClose");

// Engine state flags set by the start.
constexpr uint64_t kFlagJustStarted = 0x80;
constexpr uint64_t kFlagCodaChecks = 0x400000;
constexpr uint64_t kFlagApplySavedSettings = 0x8000000;

// Saving and pausing leave these nodes alone: they are menus, not story.
constexpr uint32_t kMenuNodeIds[] = {
    bm::hashId(bm::kNotStartedNode),   bm::hashId("node_88f390"),
    bm::hashId("node_88f390_749827"),  bm::hashId("node_88f390_014335"),
    bm::hashId("node_88f390_b5f42b"),  bm::hashId("node_88f390_b5f42b_ae2947"),
    bm::hashId("node_lang_audio_0"),   bm::hashId("node_lang_text_0"),
    bm::hashId("node_lang_text_1"),
};

// Frame steps are limited so a stall does not jump the story ahead.
constexpr float kMaximumFrameStep = 1.0f / 30.0f;

}  // namespace

bool FrameWeave::init() {
  tag = 14;
  name = "Frame Weave";
  if (bm::EventManager* events = bm::instanceOf<bm::EventManager>()) events->subscribe(kAttemptedClose, this);
  return true;
}

void FrameWeave::shutdown() {
  // Held references go back before the resource manager shuts down after us.
  m_interfaceTextures.clear();
}

void FrameWeave::onEvent(bm::EventId id, const bm::EventArgs&) {
  if (id == kAttemptedClose && m_mode == 0) bm::requestQuit();
}

void FrameWeave::startEngine(const AppOptions& options) {
  phaseFlags = bm::kPhaseUpdate | bm::kPhaseRender | bm::kPhaseInitialised | bm::kPhaseInput | bm::kPhaseEngine |
               bm::kPhaseBackbuffer;

  if (options.optionBits & kOptionCodaChecks) m_flags |= kFlagCodaChecks;

  setStoryFolderName(options.scriptFolder);
  if (LuaManager* scripts = bm::instanceOf<LuaManager>()) scripts->setEngineHooks(this);
  luaDoFileAsync(mainScriptPath(options.scriptFolder), true);
  if (auto* timelines = bm::instanceOf<TimelineManager>()) timelines->loadTimelineFiles(options.scriptFolder);

  if (auto* localization = bm::instanceOf<bm::LocalizationManagerImplementation>())
    localization->load("data/subtitles/loc_strings");

  bm::SaveGame saveRequest;
  saveRequest.name = options.productName;
  m_saveGame.setStoryHooks(this);
  if (auto* sound = bm::instanceOf<WwiseSoundManager>()) m_saveGame.setAudioEventSource(sound);
  m_saveGame.init(saveRequest, bm::gameVariablesPath(options.scriptFolder));
  m_saveGame.requestLoad();
  m_flags |= kFlagApplySavedSettings;

  // The script load thread runs main.lua; the start waits for it, then starts
  // the story unless the script already did.
  while (!isScriptLoadComplete()) bm::sleepMs(10);
  if (!isScriptRunning()) startStoryScript("");

  if (auto* sound = bm::instanceOf<WwiseSoundManager>()) {
    sound->loadGlobalBanks();
    sound->startGlobalLoops();
  }

  if (options.modeWord == 1) phaseFlags &= ~uint64_t{bm::kPhaseBackbuffer};
  m_mode = options.modeWord;
  m_flags |= kFlagJustStarted;

  m_interfaceTextures = bm::loadInterfaceTextures();
}

void FrameWeave::update(float dt) {
  dt = dt < kMaximumFrameStep ? dt : kMaximumFrameStep;
  if ((m_flags & kEngineStatePaused) == 0) m_time += dt;
  m_saveGame.pollLoad();
}

bool FrameWeave::isMenuNode(uint32_t nodeId) { return std::ranges::find(kMenuNodeIds, nodeId) != std::end(kMenuNodeIds); }

std::string FrameWeave::getLastFunction() { return fv::getLastFunction(); }

void FrameWeave::exportGameVars(const std::vector<std::string>& names, nlohmann::json& vars) {
  fv::exportGameVars(names, vars);
}

void FrameWeave::importGameVars(const nlohmann::json& vars) { fv::importGameVars(vars); }

}  // namespace fv
