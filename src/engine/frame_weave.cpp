#include "engine/frame_weave.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/design_matrices.h"
#include "engine/engine_events.h"
#include "framework/localization_manager.h"
#include "framework/save_manager.h"
#include "framework/window.h"
#include "gfx/graphics_context.h"
#include "media/sound_manager.h"
#include "platform/device.h"
#include "platform/quit.h"
#include "platform/timer.h"
#include "scripting/game_vars.h"
#include "scripting/lua_manager.h"
#include "scripting/lua_state.h"

namespace fv {
namespace {

constexpr bm::EventId kAudioRouteChanged = bm::hashId("audioRouteChanged");
constexpr bm::EventId kAudioLanguageChanged = bm::hashId("audioLanguageChanged");
constexpr bm::EventId kTextLanguageChanged = bm::hashId("textLanguageChanged");
constexpr bm::EventId kPause = bm::hashId("pause");
constexpr bm::EventId kUnpause = bm::hashId("unpause");
constexpr bm::EventId kWindowResize = bm::hashId("windowResize");
constexpr bm::EventId kAttemptedClose = bm::hashId("attemptedClose");
constexpr bm::EventId kEnterBackground = bm::hashId("enterBackground");
constexpr bm::EventId kLeaveBackground = bm::hashId("leaveBackground");

// Subscribed by init, in this order.
constexpr bm::EventId kEngineEvents[] = {kAudioRouteChanged, kAudioLanguageChanged, kTextLanguageChanged,
                                         kClipPlayed,        kPause,                kUnpause,
                                         kWindowResize,      kAttemptedClose};

// Nodes that are menus or set-up rather than story: saving and pausing leave them alone.
constexpr const char* kMenuNodeNames[] = {
    bm::kNotStartedNode,  "node_88f390",         "node_88f390_749827",
    "node_88f390_014335", "node_88f390_b5f42b",  "node_88f390_b5f42b_ae2947",
    "node_lang_audio_0",  "node_lang_text_0",    "node_lang_text_1",
};
constexpr const char* kCodaNodeName = "node_a24c3e";

constexpr int32_t kEngineManagerTag = 14;
constexpr const char* kEngineManagerName = "Frame Weave";

// The audio route of kind 3 slows trailing clips for this long after a change.
constexpr int32_t kCompensatedRouteKind = 3;
constexpr float kRouteWindowSeconds = 0.65f;

}  // namespace

std::string storyFilePath(const std::string& scriptFolder, const char* subFolder, const char* fileName) {
  return std::string("data/") + scriptFolder + "/" + subFolder + "/" + fileName;
}

FrameWeave::FrameWeave()
    : m_textDocument(std::make_unique<nlohmann::json>()),
      m_codaNodeId(bm::hashId(kCodaNodeName)),
      m_statusClock(&bm::getTimeUs),
      m_gestureClock(&bm::getTimeMs) {
  for (const char* node : kMenuNodeNames) m_menuNodeIds.push_back(bm::hashId(node));
}

FrameWeave::~FrameWeave() = default;

void FrameWeave::setTextDocumentForTests(nlohmann::json document) { *m_textDocument = std::move(document); }

bool FrameWeave::init() {
  tag = kEngineManagerTag;
  name = kEngineManagerName;
  if (bm::EventManager* events = bm::instanceOf<bm::EventManager>()) {
    for (bm::EventId id : kEngineEvents) events->subscribe(id, this);
  }
  return true;
}

void FrameWeave::shutdown() {
  // The save of a node entered while the previous save was still being
  // written is queued before the save manager and job threads shut down
  // after us; the save manager's shutdown waits for it to reach the disk.
  m_saveGame.finishWaitingProgress();
  if (phaseFlags != 0) reset();
  // Held references go back before the resource manager shuts down after us.
  m_interfaceTextures.clear();
}

void FrameWeave::reset() {
  phaseFlags = 0;
  // What the start left waiting belongs to the state this reset ends.
  m_startWork.reset();
  m_particleWorld.reset();
  releaseMenuCache();
  m_storyWorld.reset();
  resetEngineConfig();
  // The registry owns the two projection buffers.
  releaseViewMatrices();
  m_orthographicBuffer = nullptr;
  m_perspectiveBuffer = nullptr;
  m_renderGraph.rebuildViews({});
  m_particleWorld.releaseStorage();
  m_storyWorld.releaseStorage();
  m_renderGraph.releaseConstantRings();
  m_saveGame.clear();
  releaseDesignBuffers();
}

bm::Vec4 FrameWeave::averageVideoColour() {
  const std::array<float, 4>& average = m_renderGraph.averageColour();
  return {average[0], average[1], average[2], average[3]};
}

bm::Vec4 FrameWeave::averageVideoRgb() {
  const std::array<float, 3>& average = m_renderGraph.averageColourRgb();
  return {average[0], average[1], average[2], 0.0f};
}

void FrameWeave::setVideoSizeForTests(float width, float height) {
  m_videoSize = {width, height};
  setUpDesignMatrices();
}

// --- Render graph ---

void FrameWeave::buildViewList(const World& world) {
  // A menu world being loaded into the cache is not drawn: its scene's
  // request leaves the list of the world on screen as it is (start_work.h, rule 5).
  if (m_startWork.loadingMenuWorlds()) return;
  ViewListInputs inputs;
  inputs.flags = m_flags;
  inputs.currentNodeIsMenu = isCurrentNodeMenuNode();
  inputs.storyHeldUnderMenus = m_storyViewsHeld;
  inputs.specialEffectName = m_specialEffectName;
  inputs.easierReading = isEasyReadingEnabled();
  fillViewListStyles(inputs);
  m_renderGraph.buildViewList(world, inputs);
}

void FrameWeave::render() {
  // Held while paused, and until the start's first menu frame (start_work.h, rule 1).
  m_renderGraph.render(*this, (m_flags & kEnginePaused) != 0 || m_startWork.holdsAverageColour(), m_videoSize.x,
                       m_videoSize.y);
  m_startWork.frameDrawn(!m_shownMenus.empty());
}

void FrameWeave::renderToBackbuffer() {
  m_renderGraph.renderToBackbuffer(static_cast<float>(bm::getWindowWidth()), static_cast<float>(bm::getWindowHeight()),
                                   m_videoSize.x, m_videoSize.y, (phaseFlags & bm::kPhaseRender) != 0);
}

// --- Events ---

void FrameWeave::onEvent(bm::EventId id, const bm::EventArgs& args) {
  if (id == kAudioRouteChanged) {
    pauseGame(true);
    updateAudioRoute();
  } else if (id == kAudioLanguageChanged) {
    m_flags |= kEngineAudioLanguageChanged;
  } else if (id == kTextLanguageChanged) {
    m_flags |= kEngineTextLanguageChanged;
  } else if (id == kClipPlayed) {
    if (auto* localization = bm::instanceOf<bm::LocalizationManagerImplementation>()) {
      const int64_t start = localization->getFirstSubtitleStart(bm::hashId(args.textAt(0)));
      m_latestSubtitleStart = std::max(m_latestSubtitleStart, start);
    }
  } else if (id == kPause) {
    setPaused(true, true);
  } else if (id == kUnpause) {
    setPaused(false, true);
  } else if (id == kWindowResize) {
    refitWindowToVideo();
  } else if (id == kAttemptedClose) {
    if (m_mode == 0) bm::requestQuit();
  }
}

void FrameWeave::setUpDesignMatrices() {
  refitWindowToVideo();
  m_orthographic = computeOrthographicMatrix(m_videoSize.x, m_videoSize.y);
  m_designViewport = {0, 0, static_cast<int32_t>(m_videoSize.x), static_cast<int32_t>(m_videoSize.y)};
  m_perspective = computePerspectiveMatrix(m_videoSize.x, m_videoSize.y);
}

void FrameWeave::refitWindowToVideo() {
  m_windowToVideo = computeWindowToVideoMatrix(static_cast<float>(bm::getWindowWidth()),
                                               static_cast<float>(bm::getWindowHeight()), m_videoSize.x,
                                               m_videoSize.y);
}

void FrameWeave::updateAudioRoute() {
  if (bm::getAudioRoute().kind == kCompensatedRouteKind) {
    m_audioRoute = true;
    m_routeClock = 0.0f;
    m_routeWindow = kRouteWindowSeconds;
  } else {
    m_audioRoute = false;
  }
}

// --- Background ---

void FrameWeave::enterBackground() {
  const uint32_t node = bm::hashId(getLastFunction());
  if ((m_flags & kEnginePaused) == 0 && !isMenuNode(node)) pauseGame(true);
  resetScrubbingState();
  m_flags |= kEngineInBackground;
  bm::postEvent(kEnterBackground);
  bm::postEvent(kAnalyticsEvent, {"fv-system-notification", "enter-background", static_cast<const nlohmann::json*>(nullptr)});
  // Within a bound: a save on a disk that does not answer must not hold the player.
  if (auto* saves = bm::instanceOf<bm::SaveManager>()) saves->waitUntilIdle(bm::kSaveWaitMs);
}

void FrameWeave::leaveBackground() {
  m_flags &= ~uint64_t{kEngineInBackground};
  bm::postEvent(kLeaveBackground);
  bm::postEvent(kAnalyticsEvent, {"fv-system-notification", "enter-foreground", static_cast<const nlohmann::json*>(nullptr)});
}

// --- Pause ---

void FrameWeave::setPaused(bool paused, bool withSound) {
  setClipsPaused(paused);
  if (paused) {
    m_flags |= kEnginePaused;
    m_gestureClock.hold();
  } else {
    m_flags &= ~uint64_t{kEnginePaused};
    m_gestureClock.release();
  }
  if (!withSound) return;
  if (auto* sound = bm::instanceOf<WwiseSoundManager>()) {
    if (paused) {
      sound->pause();
    } else {
      sound->resume();
    }
  }
}

// Pausing holds pictures and sound at once; the story plays on only when the
// update has closed the pause menu (which resumes it), so no frame of the
// script runs under the menu still shown.
void FrameWeave::pauseGame(bool paused) {
  if (paused) setPaused(true, true);
  (paused ? m_pauseOpenRequest : m_pauseCloseRequest).store(1);
}

void FrameWeave::requestGotoNode(std::string nodeFunction) {
  if ((m_flags & kEngineJumpPending) == 0) {
    m_pendingNodeName = std::move(nodeFunction);
    m_flags |= kEngineJumpPending;
  } else {
    // A second request while one is pending cancels both.
    m_pendingNodeName.clear();
    m_flags &= ~uint64_t{kEngineJumpPending};
  }
}

// --- Nodes ---

bool FrameWeave::isMenuNode(uint32_t nodeId) { return std::ranges::find(m_menuNodeIds, nodeId) != m_menuNodeIds.end(); }

bool FrameWeave::isCurrentNodeMenuNode() { return isMenuNode(bm::hashId(getLastFunction())); }

std::string FrameWeave::getLastFunction() { return fv::getLastFunction(); }

void FrameWeave::exportGameVars(const std::vector<std::string>& names, nlohmann::json& vars) {
  fv::exportGameVars(names, vars);
}

void FrameWeave::importGameVars(const nlohmann::json& vars) { fv::importGameVars(vars); }

// Node entry takes the script's number for each clip it makes, so the saved
// scene goes there as well as to the engine's own.
void FrameWeave::restoreSceneNumber(int32_t scene) {
  m_sceneNumber = scene;
  if (auto* scripts = bm::instanceOf<LuaManager>()) scripts->setSceneNumber(scene);
}

}  // namespace fv
