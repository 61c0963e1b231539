/*
 * Drains SDL's queue, letting translateEvent update the shared input state and reduce each event
 * to one window action, which is then carried out. False travels from dispatchEvent through
 * pumpEvents to stop the loop.
 */
#include "platform/event_pump.h"

#include <SDL.h>

#include "framework/event_manager.h"
#include "platform/quit.h"
#include "platform/sdl_window.h"

namespace bm {
namespace {

constexpr EventId kWindowResize = hashId("windowResize");
constexpr EventId kAttemptedClose = hashId("attemptedClose");

}  // namespace

InputTranslatorState& windowInputTranslator() {
  static InputTranslatorState translator;
  return translator;
}

bool dispatchEvent(const SDL_Event& event) {
  const WindowAction action = translateEvent(event, windowInputTranslator(), inputState());
  // Runs for any action kind, since a pointer move can come with kNone.
  if (action.pointerMoved) applyCursorRule();
  switch (action.kind) {
    case WindowActionKind::kResize:
      postEvent(kWindowResize, {action.sizeType, action.packedSize});
      break;
    case WindowActionKind::kClose: {
      EventManager* events = instanceOf<EventManager>();
      if (events != nullptr && events->hasListeners(kAttemptedClose)) {
        events->post(kAttemptedClose);
      } else {
        // Reached also when no EventManager exists. The function still returns true: pumping goes
        // on until a kQuit action comes through.
        requestQuit();
      }
      break;
    }
    case WindowActionKind::kQuit:
      return false;
    case WindowActionKind::kNone:
      break;
  }
  return true;
}

bool pumpEvents(const std::function<void(const SDL_Event&)>& observer) {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    if (observer) observer(event);
    if (!dispatchEvent(event)) return false;
  }
  return true;
}

}  // namespace bm
