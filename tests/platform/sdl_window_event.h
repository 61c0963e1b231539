#pragma once
// A window event as SDL queues it, for the tests that feed the player's event
// handling by hand.
#include <SDL.h>

#include <cstdint>

namespace bm::test {

inline SDL_Event windowEvent(uint8_t which, int32_t data1 = 0, int32_t data2 = 0) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = which;
  event.window.data1 = data1;
  event.window.data2 = data2;
  return event;
}

}  // namespace bm::test
