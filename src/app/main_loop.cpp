#include "app/main_loop.h"

#include <SDL.h>

#include <array>
#include <memory>
#include <string>

#include "app/frame_pacer.h"
#include "app/frame_weave_app.h"
#include "framework/app_config.h"
#include "framework/input_state.h"
#include "gfx/graphics_context.h"
#include "platform/paths.h"
#include "platform/timer.h"

namespace bm {
namespace {

std::array<std::string, 4> deviceStringsOf(const gfx::Context& device) {
  const gfx::DeviceStrings* strings = device.getDeviceStrings();
  if (!strings) return {};
  return {strings->renderer, strings->vendor, strings->version, strings->shadingLanguageVersion};
}

// Drains the pending events; false once a quit request has arrived.
bool drainEvents() {
  bool keepRunning = true;
  SDL_Event event;
  while (SDL_PollEvent(&event))
    if (event.type == SDL_QUIT) keepRunning = false;
  return keepRunning;
}

}  // namespace

int runPlayer(int argc, char** argv) {
  initTimer();

  AppDesc desc;
  createApplication(desc);
  std::unique_ptr<App> app(desc.app);

  setUserFolder(userFolderFor(desc.name));
  setDataFolder(executableFolder());

  initConfiguration(desc);
  instanceOf<AppConfig>()->setArgs(argc, argv);
  applyCommandLineToAppDesc(desc);

  // The event subsystem also turns SIGINT and SIGTERM into a quit request.
  SDL_Init(SDL_INIT_EVENTS);

  void* window = gfx::createGraphicsContext(nullptr, desc);
  (void)window;
  gfx::Context* device = gfx::getGraphicsContext();
  instanceOf<AppConfig>()->applyDeviceRules(deviceStringsOf(*device));

  app->init();

  FramePacer pacer(desc.refreshRate);
  const bool devicePacesFrames = false;
  while (drainEvents()) {
    gfx::makeGlContextCurrent();
    app->tick();
    gfx::swapGlBuffers();
    endFrameInput();
    if (!devicePacesFrames) pacer.waitForNextFrame();
  }

  app->shutdown();
  gfx::destroyGraphicsContext();
  SDL_Quit();
  return 0;
}

}  // namespace bm
