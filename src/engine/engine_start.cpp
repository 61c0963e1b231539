// The engine's start: from the application's options to a running story.
// Each step is one function, called in order by startEngine.
#include <nlohmann/json.hpp>

#include "engine/design_matrices.h"
#include "engine/frame_weave.h"
#include "engine/node_entry.h"
#include "framework/app_config.h"
#include "framework/json_path.h"
#include "framework/json_reader.h"
#include "framework/localization_manager.h"
#include "framework/resource_manager.h"
#include "framework/start_steps.h"
#include "framework/window.h"
#include "gfx/graphics_context.h"
#include "gfx/render_config.h"
#include "gfx/render_config_sections.h"
#include "mechanics/timeline_manager.h"
#include "media/sound_manager.h"
#include "mechanics/timeline_manager.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/sdl_window.h"
#include "platform/timer.h"
#include "scripting/lua_manager.h"
#include "scripting/lua_state.h"
#include "scripting/script_loading.h"

namespace fv {
namespace {

constexpr const char* kVideoResolutionPath = "video_resolution";
constexpr const char* kOrthographicViewMatrix = "clip_ortho";
constexpr const char* kPerspectiveViewMatrix = "choice_perspective";
constexpr uint64_t kStoryWorldCapacity = 400;
constexpr uint64_t kParticleWorldCapacity = 2048;

// Without a design size in the configuration the engine keeps the render
// targets' fall-back size, so targets and design space agree.
constexpr float kFallbackVideoWidth = static_cast<float>(bm::gfx::kFallbackTargetWidth);
constexpr float kFallbackVideoHeight = static_cast<float>(bm::gfx::kFallbackTargetHeight);

// The prompt fade block as the start leaves it: {fade, rate, 0, 0}.
constexpr float kInitialInterfaceFade[4] = {0.0f, 0.01f, 0.0f, 0.0f};

constexpr uint64_t kStartedPhaseFlags = bm::kPhaseUpdate | bm::kPhaseRender | bm::kPhaseInitialised |
                                        bm::kPhaseInput | bm::kPhaseEngine | bm::kPhaseBackbuffer;

// A JSON file from the data folder; null when it is missing, empty or does
// not parse (an unparsable file counts as absent).
nlohmann::json readJsonDocument(const std::string& path) {
  const std::optional<std::string> text = bm::readFile(path, bm::kPathData);
  if (!text || text->empty()) return nullptr;
  nlohmann::json document = bm::readJson(*text);
  return document.is_discarded() ? nlohmann::json(nullptr) : document;
}

float numberOr(const nlohmann::json* node, const char* key, float fallback) {
  if (node == nullptr || !node->is_object()) return fallback;
  const auto found = node->find(key);
  return found != node->end() && found->is_number() ? found->get<float>() : fallback;
}

bm::gfx::Buffer_t* createConstantBuffer(const void* data, uint64_t size) {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device == nullptr) return nullptr;
  bm::gfx::BufferDesc desc;
  desc.data = data;
  desc.size = size;
  desc.flags = bm::gfx::kBufferConstant;
  return device->createBuffer(desc);
}

}  // namespace

void FrameWeave::startEngine(const AppOptions& options) {
  phaseFlags = kStartedPhaseFlags;
  readStartOptions(options);
  startScriptLoad(options);
  loadTextDocument(options);
  if (auto* localization = bm::instanceOf<bm::LocalizationManagerImplementation>())
    localization->load("data/subtitles/loc_strings");
  if (auto* timelines = bm::instanceOf<TimelineManager>()) timelines->loadTimelineFiles(options.scriptFolder);
  m_storyWorld.init(kStoryWorldCapacity);
  loadEngineConfig();
  setUpDesignSpace();
  createDesignBuffers();
  m_renderGraph.initConstantRings();
  addDefaultChoiceLayers();
  prepareRenderGraph();
  m_particleWorld.init(kParticleWorldCapacity);
  updateAudioRoute();
  requestSaveLoad(options);
  m_flags |= kEngineApplySavedSettings;  // applied by the update once the save has loaded
  bm::markStartStep(bm::StartStep::kEngineSetUp);
  waitForStoryScript();
  bm::markStartStep(bm::StartStep::kScriptLoaded);
  // The banks are in before any menu posts its sound, the first main menu's
  // included.
  startSound();
  bm::markStartStep(bm::StartStep::kSound);
  if (options.modeWord == 1) phaseFlags &= ~uint64_t{bm::kPhaseBackbuffer};
  m_mode = options.modeWord;
  m_flags |= kEngineJustStarted;
  deferStartWork();
  bm::markStartStep(bm::StartStep::kMenusPreloaded);
  setMenuOverlay(true);
}

void FrameWeave::readStartOptions(const AppOptions& options) {
  if (options.optionBits & kOptionEasierReading) setEasyReadingEnabled(true);
  m_scriptFolder = options.scriptFolder;
  m_leavesFolder = options.leavesFolder;
  if (options.optionBits & kOptionCodaChecks) m_flags |= kEngineCodaChecks;
  if (options.optionBits & kOptionOnDemandContent) m_flags |= kEngineOnDemandContent;
  if (options.optionBits & kOptionHidePointer) {
    m_flags |= kEngineSoftwareCursor;
    bm::hideCursor();
  }
}

void FrameWeave::startScriptLoad(const AppOptions& options) {
  setStoryFolderName(options.scriptFolder);
  if (LuaManager* scripts = bm::instanceOf<LuaManager>()) scripts->setEngineHooks(this);
  luaDoFileAsync(mainScriptPath(options.scriptFolder), true);
}

void FrameWeave::loadTextDocument(const AppOptions& options) {
  *m_textDocument = nullptr;
  *m_textDocument = readJsonDocument(storyFilePath(options.scriptFolder, "text", "text.json"));
}

// A missing or unparsable file leaves the defaults.
void FrameWeave::loadEngineConfig() { loadEngineConfigFile(m_engineConfig); }

void FrameWeave::resetEngineConfig() { m_engineConfig = EngineConfig{}; }

void FrameWeave::fillViewListStyles(ViewListInputs& inputs) {
  const OverlayParams& overlay = m_engineConfig.overlay;
  inputs.overlayBoost = {overlay.overlayBoost.x, overlay.overlayBoost.y, overlay.overlayBoost.z, overlay.overlayBoost.w};
  inputs.overlayAverageColour = {overlay.averageColour.x, overlay.averageColour.y, overlay.averageColour.z,
                                 overlay.averageColour.w};
  inputs.blackBoostMult = overlay.blackBoostMult;
  inputs.overlayIntensity = overlay.intensity;
  for (int32_t layer = 0; layer < static_cast<int32_t>(inputs.choiceLayers.size()); ++layer) {
    const ChoiceLayerStyle& style = m_engineConfig.getChoiceLayerStyle(layer, inputs.easierReading);
    ChoiceLayerViewStyle& view = inputs.choiceLayers[layer];
    view.blurriness = style.blurriness;
    view.alpha = style.alpha;
    view.blurSampleOffsets = {style.blurSampleOffsets.x, style.blurSampleOffsets.y};
    view.overlayIntensity = {style.overlayIntensity.x, style.overlayIntensity.y, style.overlayIntensity.z,
                             style.overlayIntensity.w};
  }
}

void FrameWeave::setUpDesignSpace() {
  const bm::AppConfig* config = bm::instanceOf<bm::AppConfig>();
  const nlohmann::json* resolution =
      config != nullptr ? bm::resolveJsonPath(config->document(), kVideoResolutionPath) : nullptr;
  m_videoSize = {numberOr(resolution, "width", kFallbackVideoWidth), numberOr(resolution, "height", kFallbackVideoHeight)};
  setUpDesignMatrices();
}

// The two projections as named view matrices; the registry owns them.
void FrameWeave::createDesignBuffers() {
  m_orthographicBuffer = createConstantBuffer(m_orthographic.m, sizeof(m_orthographic.m));
  registerViewMatrix(kOrthographicViewMatrix, m_orthographicBuffer);
  m_perspectiveBuffer = createConstantBuffer(m_perspective.m, sizeof(m_perspective.m));
  registerViewMatrix(kPerspectiveViewMatrix, m_perspectiveBuffer);
}

// The choice layers' blur sample offsets when the settings name no layers.
void FrameWeave::addDefaultChoiceLayers() {
  if (!m_engineConfig.choiceLayers.empty()) return;
  constexpr bm::Vec2 kDefaultBlurOffsets[] = {{0.45f, 0.16f}, {0.86f, 0.1f}, {0.05f, 0.05f}, {0.65f, 0.25f}};
  for (const bm::Vec2& offsets : kDefaultBlurOffsets) {
    ChoiceLayerStyle style;
    style.blurSampleOffsets = offsets;
    m_engineConfig.choiceLayers.push_back(style);
  }
}

void FrameWeave::prepareRenderGraph() {
  m_interfaceFadeBuffer = createConstantBuffer(kInitialInterfaceFade, sizeof(kInitialInterfaceFade));
  buildViewList(m_storyWorld);
  m_renderGraph.lookUpFrameTarget();
}

void FrameWeave::requestSaveLoad(const AppOptions& options) {
  bm::SaveGame saveRequest;
  saveRequest.name = options.productName;
  m_saveGame.setStoryHooks(this);
  if (auto* sound = bm::instanceOf<WwiseSoundManager>()) {
    m_saveGame.setAudioEventSource(sound);
    sound->setAdditionalAudioScenes(registryAdditionalAudioScenes);
  }
  m_saveGame.init(saveRequest, storyFilePath(options.scriptFolder, "lua", "game_variables.json"));
  m_saveGame.requestLoad();
}

// The script load thread runs main.lua; the start waits for it, then starts
// the story unless the script already did. A failed load ends the wait and
// the engine runs without a story; so does a quit request, which interrupts
// a main script that never returns.
void FrameWeave::waitForStoryScript() {
  if (!waitForMainScript() || didScriptLoadFail()) return;
  if (!isScriptRunning()) startStoryScript("");
}

void FrameWeave::startSound() {
  // A start begins with no sound state, as a new process does: the first
  // main menu posts its own event.
  lastSoundState().clear();
  if (auto* sound = bm::instanceOf<WwiseSoundManager>()) {
    sound->loadGlobalBanks();
    sound->startGlobalLoops();
  }
}

void FrameWeave::preloadInterfaceTextures() { m_interfaceTextures = bm::loadInterfaceTextures(); }

void FrameWeave::releaseDesignBuffers() {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device != nullptr && m_interfaceFadeBuffer != nullptr) device->destroyBuffer(m_interfaceFadeBuffer);
  m_interfaceFadeBuffer = nullptr;
}

}  // namespace fv
