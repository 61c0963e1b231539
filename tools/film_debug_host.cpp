// The developer host: the player with the developer GUI drawn over its
// picture. Each frame, after the film's frame and before the buffers are
// swapped, it draws the script manager's window "Lua" (with its popup
// "Jump To Node" and the walkers' switches) and the timeline manager's panel.
// Mouse and keyboard reach the GUI through the window layer's event pump.
// It is built beside the player so that it finds the sample film, but it is
// not the player: the film ships tavro.
//
//   film_debug_host [player arguments] [-debugFrames N]
//
// -debugFrames N quits after N frames (for scripted runs).
#include <SDL.h>

#include <charconv>
#include <cstdint>
#include <cstring>

#include "app/debug_gui_layer.h"
#include "app/main_loop.h"
#include "platform/quit.h"
#include "platform/sdl_window.h"

namespace {

constexpr const char* kFrameLimitArgument = "-debugFrames";

int64_t frameLimitOf(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], kFrameLimitArgument) != 0) continue;
    int64_t limit = -1;
    const char* text = argv[i + 1];
    const auto [end, error] = std::from_chars(text, text + std::strlen(text), limit);
    if (error == std::errc() && *end == '\0' && limit >= 0) return limit;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t frameLimit = frameLimitOf(argc, argv);
  int64_t frames = 0;
  bm::DebugGuiLayer layer;

  bm::PlayerLoopHooks hooks;
  hooks.afterInit = [&] { layer.init(bm::getSdlWindow(), SDL_GL_GetCurrentContext()); };
  hooks.onEvent = [&](const SDL_Event& event) { layer.processEvent(event); };
  hooks.afterTick = [&] {
    layer.drawFrame();
    if (frameLimit >= 0 && ++frames >= frameLimit) bm::requestQuit();
  };
  hooks.beforeShutdown = [&] { layer.shutdown(); };
  return bm::runPlayer(argc, argv, hooks);
}
