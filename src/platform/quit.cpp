#include "platform/quit.h"

#include <SDL.h>

namespace bm {

void requestQuit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  SDL_PushEvent(&event);
}

}  // namespace bm
