#pragma once
// The main loop's message pump: drains SDL's event queue through the input
// translation and carries out what window events ask for.
#include <functional>

#include "platform/input_translation.h"

namespace bm {

// Handles every pending event. Returns false as soon as the quit event is
// seen (closing the window with nobody listening, requestQuit, SIGINT or
// SIGTERM); the events behind it are left unread. An observer (a developer
// GUI) sees each event before it is handled.
bool pumpEvents(const std::function<void(const SDL_Event&)>& observer = {});

// Carries out one event: the input state is updated, a size change posts
// "windowResize", a close request posts "attemptedClose" when someone listens
// and quits otherwise. Returns false for the quit event.
bool dispatchEvent(const SDL_Event& event);

// The translator state of the main window (held buttons, leave tracking,
// client size).
InputTranslatorState& windowInputTranslator();

}  // namespace bm
