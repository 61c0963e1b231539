#pragma once
// Bringing the OpenGL back-end up on an SDL window. The order matters:
//   1. registerOpenGLBackend() once at start-up, so renderers "auto",
//      "direct3D11" and "openGL" reach this back-end;
//   2. setGlWindowAttributes(desc) before the window is made with
//      SDL_WINDOW_OPENGL (SDL reads the attributes when it picks the
//      window's visual);
//   3. createGraphicsContext(window, desc) makes the context on that window.
// Afterwards isSwapIntervalActive() tells the main loop whether the driver
// paces frames or the loop must wait out the rest of each frame itself.
#include <memory>

#include "framework/app_desc.h"
#include "gfx/graphics_context.h"

struct SDL_Window;

namespace bm::gfx {

class OpenGLContext;

// Core profile 4.5 (creation retries 4.3), double buffered, 8 bits a colour
// channel; 24 depth and 8 stencil bits with flag 0x2; multisampling only for
// a sample count above 1.
void setGlWindowAttributes(const bm::AppDesc& desc);

// Makes the GL context on the window, loads the GL functions, sets the swap
// interval from flag 0x8 and builds the device on it. Null, with the window
// left as it was, when no OpenGL 4.3 core context can be had.
std::unique_ptr<OpenGLContext> createOpenGLContext(SDL_Window* window, const bm::AppDesc& desc);

// Installs the factory createGraphicsContext uses for the GPU renderers.
void registerOpenGLBackend();

// True when the process-wide device is this back-end and the driver accepted
// a non-zero swap interval; false otherwise, and then the main loop paces.
bool isSwapIntervalActive();

}  // namespace bm::gfx
