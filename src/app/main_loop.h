#pragma once
#include <functional>

union SDL_Event;

namespace bm {

// What a developer host adds to the player's frame loop; the player itself
// runs with none of them.
struct PlayerLoopHooks {
  // Once the application is initialised, with the window's GL context current.
  std::function<void()> afterInit;
  // Every window event, before the window layer handles it.
  std::function<void(const SDL_Event&)> onEvent;
  // Each frame after the application's tick, before the buffers are swapped.
  std::function<void()> afterTick;
  // Before the application shuts down.
  std::function<void()> beforeShutdown;
};

// The process: start-up, the frame loop until a quit request, and shutdown.
// Returns the exit status.
int runPlayer(int argc, char** argv, const PlayerLoopHooks& hooks = {});

}  // namespace bm
