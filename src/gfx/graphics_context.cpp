#include "gfx/graphics_context.h"

#include <SDL.h>

#include <utility>

#include "gfx/null_context.h"

namespace bm::gfx {
namespace {

struct GraphicsState {
  std::unique_ptr<Context> instance;
  OpenGLContextFactory openGLFactory;
};

// Never destroyed: destroyGraphicsContext releases the device, and a
// destructor run by exit() after the display has gone would release a GL
// context over the dead X connection.
GraphicsState& state() {
  static GraphicsState& graphicsState = *new GraphicsState;
  return graphicsState;
}

const GlWindowRecord* currentGlWindow() {
  Context* context = state().instance.get();
  if (context == nullptr || context->getBackendId() != kBackendOpenGL) {
    return nullptr;
  }
  const auto* record = static_cast<const GlWindowRecord*>(context->getNativeDevice());
  if (record == nullptr || record->window == nullptr) {
    return nullptr;
  }
  return record;
}

}  // namespace

void setOpenGLContextFactory(OpenGLContextFactory factory) {
  state().openGLFactory = std::move(factory);
}

void* createGraphicsContext(void* windowHandle, const bm::AppDesc& desc) {
  GraphicsState& graphics = state();
  graphics.instance.reset();

  switch (desc.renderer) {
    // Direct3D 11 does not exist here: every renderer that would make a GPU
    // device gets the OpenGL one.
    case kRendererAuto:
    case kRendererDirect3D11:
    case kRendererOpenGL:
      if (graphics.openGLFactory) {
        OpenGLContextCreation created = graphics.openGLFactory(windowHandle, desc);
        if (created.context != nullptr) {
          graphics.instance = std::move(created.context);
          return created.windowHandle;
        }
      }
      break;
    default:
      break;
  }

  // "none", "metal", unknown values, and a GPU device that could not be made:
  // the rest of the system expects a device, so it gets one without a GPU.
  graphics.instance = std::make_unique<NullContext>();
  return windowHandle;
}

Context* getGraphicsContext() { return state().instance.get(); }

void destroyGraphicsContext() { state().instance.reset(); }

void makeGlContextCurrent() {
  if (const GlWindowRecord* record = currentGlWindow()) {
    SDL_GL_MakeCurrent(record->window, record->glContext);
  }
}

void swapGlBuffers() {
  if (const GlWindowRecord* record = currentGlWindow()) {
    SDL_GL_SwapWindow(record->window);
  }
}

}  // namespace bm::gfx
