#include "gfx/opengl/gl_setup.h"

#include <GL/glew.h>
#include <SDL.h>

#include "gfx/opengl/opengl_context.h"

namespace bm::gfx {
namespace {

constexpr int kMajorVersion = 4;
constexpr int kPreferredMinorVersion = 5;
constexpr int kFallbackMinorVersion = 3;
constexpr int kContextAttempts = 3;
constexpr Uint32 kContextRetryDelayMs = 100;

SDL_GLContext createCoreContext(SDL_Window* window) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, kMajorVersion);
  for (int minor : {kPreferredMinorVersion, kFallbackMinorVersion}) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
    if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
      return context;
    }
  }
  return nullptr;
}

void releaseContext(SDL_Window* window, SDL_GLContext context) {
  SDL_GL_MakeCurrent(window, nullptr);
  SDL_GL_DeleteContext(context);
}

// A current core context of at least 4.3 with GLEW's entry points loaded, or
// null.
SDL_GLContext createLoadedContext(SDL_Window* window) {
  SDL_GLContext context = createCoreContext(window);
  if (context == nullptr) {
    return nullptr;
  }
  if (SDL_GL_MakeCurrent(window, context) != 0) {
    releaseContext(window, context);
    return nullptr;
  }
  // Core profiles hide extensions from GLEW's old query; without this the
  // newer entry points stay unloaded.
  glewExperimental = GL_TRUE;
  const GLenum loaded = glewInit();
  // glewInit's own extension query leaves an error behind on core profiles.
  while (glGetError() != GL_NO_ERROR) {
  }
  if (loaded != GLEW_OK || !GLEW_VERSION_4_3) {
    // Left in SDL's error so that a caller falling back can say why.
    if (loaded != GLEW_OK) {
      SDL_SetError("GLEW: %s", reinterpret_cast<const char*>(glewGetErrorString(loaded)));
    } else {
      SDL_SetError("OpenGL %s is below 4.3", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    }
    releaseContext(window, context);
    return nullptr;
  }
  return context;
}

}  // namespace

void setGlWindowAttributes(const bm::AppDesc& desc) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, kMajorVersion);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kPreferredMinorVersion);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  const bool depthStencil = (desc.flags & kAppFlagDepthStencil) != 0;
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthStencil ? 24 : 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, depthStencil ? 8 : 0);
  const bool multisampled = desc.sampleCount > 1;
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, multisampled ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES,
                      multisampled ? static_cast<int>(desc.sampleCount) : 0);
  // The window's framebuffer is always written without sRGB encoding.
  SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 0);
}

std::unique_ptr<OpenGLContext> createOpenGLContext(SDL_Window* window, const bm::AppDesc& desc) {
  if (window == nullptr) {
    return nullptr;
  }
  // A busy X server now and then refuses a context it gives on the next try;
  // only a refusal that repeats leaves the caller without OpenGL, and SDL's
  // error then says why.
  SDL_GLContext context = nullptr;
  for (int attempt = 0; attempt < kContextAttempts && context == nullptr; ++attempt) {
    if (attempt > 0) SDL_Delay(kContextRetryDelayMs);
    context = createLoadedContext(window);
  }
  if (context == nullptr) {
    return nullptr;
  }

  bool swapIntervalActive = false;
  if ((desc.flags & kAppFlagVsync) != 0) {
    swapIntervalActive = SDL_GL_SetSwapInterval(1) == 0 && SDL_GL_GetSwapInterval() != 0;
  } else {
    SDL_GL_SetSwapInterval(0);
  }

  int width = 0;
  int height = 0;
  SDL_GL_GetDrawableSize(window, &width, &height);
  GlWindowRecord record{window, context};
  return std::make_unique<OpenGLContext>(
      record, static_cast<uint32_t>(width), static_cast<uint32_t>(height), swapIntervalActive,
      [window, context] { releaseContext(window, context); });
}

void registerOpenGLBackend() {
  setOpenGLContextFactory([](void* windowHandle, const bm::AppDesc& desc) {
    OpenGLContextCreation creation;
    creation.context = createOpenGLContext(static_cast<SDL_Window*>(windowHandle), desc);
    creation.windowHandle = windowHandle;
    return creation;
  });
}

bool isSwapIntervalActive() {
  const auto* context = dynamic_cast<const OpenGLContext*>(getGraphicsContext());
  return context != nullptr && context->isSwapIntervalActive();
}

}  // namespace bm::gfx
