#include "app/frame_weave_app.h"

#include "app/video_decode_setup.h"

#include "engine/editable_text_manager.h"
#include "engine/frame_weave.h"
#include "engine/story_script_functions.h"
#include "framework/app_config.h"
#include "framework/event_manager.h"
#include "framework/json_path.h"
#include "framework/input_state.h"
#include "framework/localization_manager.h"
#include "framework/resource_manager.h"
#include "framework/save_manager.h"
#include "framework/start_steps.h"
#include "framework/system_manager.h"
#include "framework/thread_manager.h"
#include "framework/window.h"
#include "gfx/draw_lists.h"
#include "gfx/graphics_context.h"
#include "gfx/render_config.h"
#include "media/sound_manager.h"
#include "media/video_player_v2.h"
#include "mechanics/timeline_manager.h"
#include "platform/timer.h"
#include "scripting/lua_manager.h"
#include "scripting/lua_state.h"
#include "services/analytics_manager.h"
#include "services/crash_handler_manager.h"
#include "services/game_center_manager.h"

namespace bm {

namespace {
constexpr const char* kOnDemandContentKey = "on_demand_content";
}  // namespace

AppDesc& createApplication(AppDesc& desc) {
  // The analytics keys are settings of the runtime configuration, read by the
  // analytics manager when it starts; only the build label is fixed here.
  configureAnalytics("Tavro Release", "", "");
  initSteamworks();
  auto* app = new FrameWeaveApp();
  desc = AppDesc{};
  desc.app = app;
  return desc;
}

bool FrameWeaveApp::init() {
  SystemManager* system = instanceOf<SystemManager>();
  system->addManager(createEventManager());
  system->addManager(createThreadManager());
  system->addManager(createResourceManager());
  gfx::createBuiltinStates();
  installVideoDecodeShaders();
  fv::installStoryScriptFunctions();
  fv::createLuaState();
  system->addManager(createSaveManager());
  system->addManager(createLocalizationManager());
  system->addManager(createAnalyticsManager());
  system->addManager(createCrashHandlerManager());
  system->addManager(createGameCenterManager());
  system->addManager(createSoundManager());
  system->addManager(fv::createLuaManager());
  system->addManager(createManagerInstance<fv::TimelineManager>());
  system->addManager(createManagerInstance<fv::FrameWeave>());
  system->addManager(fv::createEditableTextManager());

  // A manager whose init fails stays registered; start-up goes on regardless.
  system->init();
  // The kit reads the global sound banks while the render configuration loads
  // and the engine starts; the engine's start loads them in their place.
  if (auto* sound = instanceOf<WwiseSoundManager>()) sound->startReadingGlobalBanks();
  markStartStep(StartStep::kManagers);
  const bool renderConfigLoaded = gfx::loadRenderConfig(kRenderConfigPath);
  startEngine();
  return renderConfigLoaded;
}

void FrameWeaveApp::startEngine() {
  m_options.optionBits |= fv::kOptionCodaChecks;
  // A film whose clips may arrive late says so in its runtime configuration;
  // the engine then swaps a long wait's frozen picture for the loading menu.
  if (const AppConfig* config = instanceOf<AppConfig>()) {
    const nlohmann::json* onDemand = resolveJsonPath(config->document(), kOnDemandContentKey);
    if (onDemand != nullptr && onDemand->is_boolean() && onDemand->get<bool>())
      m_options.optionBits |= fv::kOptionOnDemandContent;
  }
  if (fv::FrameWeave* engine = instanceOf<fv::FrameWeave>()) engine->startEngine(m_options);
}

void FrameWeaveApp::tick() {
  gfx::Context* device = gfx::getGraphicsContext();

  // The first frame's step is exactly 0.
  const uint64_t nowMs = getTimeMs();
  if (!m_haveFrameTime) {
    m_previousFrameMs = nowMs;
    m_haveFrameTime = true;
  }
  const float dt = static_cast<float>(nowMs - m_previousFrameMs) / 1000.0f;
  m_previousFrameMs = nowMs;

  SystemManager* system = instanceOf<SystemManager>();
  system->handleInput(copyInputEvents());
  system->update(dt);
  system->render();

  device->beginPass(gfx::findRenderTargetSet(hashId("backbuffer")));
  const gfx::Viewport viewport{0.0f, 0.0f, static_cast<float>(getWindowWidth()),
                               static_cast<float>(getWindowHeight()), 0.0f, 1.0f};
  device->setViewport(viewport);
  system->renderToBackbuffer();
  gfx::flushDrawLists();
  device->endPass();
  gfx::flushFrameBuffers();
  device->present();
}

void FrameWeaveApp::shutdown() {
  instanceOf<SystemManager>()->shutdown();
  fv::destroyLuaManager();
  destroyManagerInstance<fv::TimelineManager>();
  destroyManagerInstance<fv::FrameWeave>();
  fv::destroyEditableTextManager();
  destroyEventManager();
  destroySaveManager();
  destroyLocalizationManager();
  deleteAnalyticsManager();
  deleteCrashHandlerManager();
  deleteGameCenterManager();
  destroySoundManager();
  destroyResourceManager();
  destroyThreadManager();
  // Players the cache closed may still have workers finishing; they must be
  // gone before the render configuration and the device.
  shutdownVideoPlayers();
  gfx::destroyRenderConfig();
  fv::closeLuaState();
}

void FrameWeaveApp::enterBackground() { instanceOf<SystemManager>()->enterBackground(); }
void FrameWeaveApp::leaveBackground() { instanceOf<SystemManager>()->leaveBackground(); }

}  // namespace bm
