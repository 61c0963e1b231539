#include "app/main_loop.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "app/film_check.h"
#include "app/frame_pacer.h"
#include "app/frame_weave_app.h"
#include "engine/app_options.h"
#include "engine/frame_weave.h"
#include "framework/app_config.h"
#include "framework/film_failure.h"
#include "framework/input_state.h"
#include "framework/save_manager.h"
#include "framework/start_steps.h"
#include "gfx/graphics_context.h"
#include "gfx/opengl/gl_setup.h"
#include "platform/crash/crash_context.h"
#include "platform/display_loss.h"
#include "platform/event_pump.h"
#include "platform/huge_page_heap.h"
#include "platform/mutex_destroy_wait.h"
#include "platform/sdl_window.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/timer.h"

namespace bm {
namespace {

std::array<std::string, 4> deviceStringsOf(const gfx::Context& device) {
  const gfx::DeviceStrings* strings = device.getDeviceStrings();
  if (!strings) return {};
  return {strings->renderer, strings->vendor, strings->version, strings->shadingLanguageVersion};
}

// The frames drawn with the start's heap settings: the first frames make the
// menu's render targets, pipelines and font textures; later ones draw into them.
constexpr int kFramesOnStartHeap = 10;

// What a quit saves that needs no display, for a player whose display went
// away: the node save a busy save manager held back, and the save jobs
// still queued, which reach the disk on the job threads. Both waits share
// the exit's one bound: a save job that never finishes must not turn the end
// of the player into a hang.
void saveWithoutDisplay() {
  if (fv::FrameWeave* engine = instanceOf<fv::FrameWeave>()) engine->saveGame().finishWaitingProgress();
  if (SaveManager* saves = instanceOf<SaveManager>()) saves->waitUntilIdleAtExit();
}

// Told on the way out when a destroy had to wait for another thread's unlock
// (platform/mutex_destroy_wait.cpp): the software renderer's destroy of a
// fence whose rasterizer thread was still unlocking it, which without the
// wait would have corrupted the heap.
void tellMutexDestroyWaits() {
  const MutexDestroyWaits waits = mutexDestroyWaits();
  if (waits.waited == 0) return;
  std::fprintf(stderr,
               "tavro: %" PRIu64 " destroys of a mutex another thread held waited for its unlock"
               " (%" PRIu64 " of them in vain)\n",
               waits.waited, waits.outlasted);
}

}  // namespace

int runPlayer(int argc, char** argv, const PlayerLoopHooks& hooks) {
  // Before the first large block: the render device's memory comes from it.
  reserveHugePageHeap();
  initTimer();
  // First, so SIGINT and SIGTERM become a quit request from here on (the
  // event subsystem installs the handlers), and before the configuration, so
  // the centred window position sees the real monitor.
  initWindowSystem();
  setDisplayLostSaver(saveWithoutDisplay);

  AppDesc desc;
  createApplication(desc);
  std::unique_ptr<App> app(desc.app);

  setUserFolder(userFolderFor(desc.name));
  setDataFolder(executableFolder());
  // A player killed mid-write, or whose display went, left temporaries
  // beside the saves and settings; those no running writer holds go.
  removeStaleTemporaries(getUserFolder());
  // A film that cannot be played says so and ends here, before a window
  // opens on nothing.
  if (const std::string failure = findFilmFailure(fv::AppOptions {}.scriptFolder);
      !failure.empty()) {
    reportFilmFailure(failure);
    shutdownWindowSystem();
    return kFilmFailureStatus;
  }

  gfx::registerOpenGLBackend();

  initConfiguration(desc);
  instanceOf<AppConfig>()->setArgs(argc, argv);
  applyCommandLineToAppDesc(desc);
  markStartStep(StartStep::kConfiguration);

  // Renderers on the null device get no window (createAppWindow decides).
  if (rendererUsesOpenGL(desc.renderer)) clampWindowToMonitor(desc);
  void* window = createAppWindow(desc, [&] { gfx::setGlWindowAttributes(desc); });
  window = gfx::createGraphicsContext(window, desc);
  if (window) showAppWindow(desc);
  instanceOf<AppConfig>()->applyDeviceRules(deviceStringsOf(*gfx::getGraphicsContext()));
  markStartStep(StartStep::kWindowAndDevice);

  app->init();
  // The story's scripts load during the init: one that cannot be read, does
  // not compile or fails while it loads has been told, and ends the player.
  if (hasFilmFailed()) {
    app->shutdown();
    gfx::destroyGraphicsContext();
    shutdownWindowSystem();
    return kFilmFailureStatus;
  }
  if (hooks.afterInit) {
    gfx::makeGlContextCurrent();
    hooks.afterInit();
  }
  if (!isWindowFullscreen() && (desc.flags & kAppFlagFullscreen)) {
    setWindowFullscreen(true);
    instanceOf<AppConfig>()->setSettingString("settings/fullscreen", "on");
  }

  // The loop paces itself only when the device cannot wait for the display.
  FramePacer pacer(desc.refreshRate);
  const bool devicePacesFrames = gfx::isSwapIntervalActive();
  int framesDrawn = 0;
  while (pumpEvents(hooks.onEvent)) {
    if (++framesDrawn == kFramesOnStartHeap) restoreDefaultHeap();
    // A crash report names the frame it happened in.
    crash::noteFrame(static_cast<uint64_t>(framesDrawn));
    keepDisplayAwake(desc);
    gfx::makeGlContextCurrent();
    resizeBackBufferIfNeeded();
    app->tick();
    if (hooks.afterTick) hooks.afterTick();
    gfx::swapGlBuffers();
    endFrameInput();
    // What came while the frame before this one was still on screen is read
    // before this frame counts as shown: a click is judged by the picture the
    // viewer had in front of them when pressing, not by one drawn meanwhile.
    if (!pumpEvents(hooks.onEvent)) break;
    markFrameShown();
    if (!devicePacesFrames) pacer.waitForNextFrame();
  }

  if (hooks.beforeShutdown) hooks.beforeShutdown();
  app->shutdown();
  gfx::destroyGraphicsContext();
  shutdownWindowSystem();
  tellMutexDestroyWaits();
  return 0;
}

}  // namespace bm
