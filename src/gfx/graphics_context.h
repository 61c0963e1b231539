#pragma once
// The one render device of the process: made once by the application shell
// after the window exists, reached everywhere through getGraphicsContext, and
// destroyed once at shutdown after the application has released its GPU
// objects. A device always exists between the two calls: renderers without a
// back-end here run windowless on the null device.
#include <functional>
#include <memory>

#include "framework/app_desc.h"
#include "gfx/context.h"

struct SDL_Window;

namespace bm::gfx {

// What getNativeDevice returns on the OpenGL back-end: the window its context
// draws into and the context itself (an SDL_GLContext).
struct GlWindowRecord {
  SDL_Window* window = nullptr;
  void* glContext = nullptr;
};

// What the OpenGL back-end's set-up hands back: the device (null when no GL
// context could be made) and the window handle the shell uses from then on,
// which may be a window made for the context. A set-up that fails returns no
// context and leaves the given window as it found it.
struct OpenGLContextCreation {
  std::unique_ptr<Context> context;
  void* windowHandle = nullptr;
};

using OpenGLContextFactory =
    std::function<OpenGLContextCreation(void* windowHandle, const bm::AppDesc& desc)>;

// Installed by the OpenGL back-end; renderers "auto", "direct3D11" and
// "openGL" use it. An empty factory removes it, and without one those
// renderers run on the null device.
void setOpenGLContextFactory(OpenGLContextFactory factory);

// Creates the device the descriptor's renderer asks for, makes it the
// process-wide instance (replacing any earlier one) and returns the window
// handle to use from then on.
void* createGraphicsContext(void* windowHandle, const bm::AppDesc& desc);

// Null before creation and after destruction.
Context* getGraphicsContext();

// Deletes the instance (an OpenGL device releases its GL context with it) and
// clears it. GPU objects still alive are not released one by one.
void destroyGraphicsContext();

// Called by the main loop before and after each frame's tick; they act only
// when the instance is the OpenGL back-end.
void makeGlContextCurrent();
void swapGlBuffers();

}  // namespace bm::gfx
