#include "platform/quit.h"

#include <SDL.h>

#include <array>

namespace bm {

void requestQuit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  SDL_PushEvent(&event);
}

bool isQuitPending() {
  SDL_PumpEvents();
  if (SDL_HasEvent(SDL_QUIT)) return true;
  // A window close request stays queued as the main loop would see it.
  std::array<SDL_Event, 256> windowEvents;
  const int count = SDL_PeepEvents(windowEvents.data(), static_cast<int>(windowEvents.size()), SDL_PEEKEVENT,
                                   SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  for (int index = 0; index < count; ++index) {
    if (windowEvents[static_cast<size_t>(index)].window.event == SDL_WINDOWEVENT_CLOSE) return true;
  }
  return false;
}

}  // namespace bm
