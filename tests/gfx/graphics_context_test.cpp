/*
 * Checks how the process-wide graphics device is chosen, handed out and destroyed.
 * createGraphicsContext picks a device by the renderer in AppDesc and returns the window handle to
 * use from then on; getGraphicsContext gives the current device and destroyGraphicsContext removes
 * it. Most cases put a lambda in place of the OpenGL factory, so they need neither a display nor a
 * driver, while the last one opens a hidden SDL window. Device and factory are both global, so the
 * fixture clears them after each test.
 */
#include "gfx/graphics_context.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "support/recording_context.h"
#include "support/require.h"
#include "platform/sdl_window.h"

namespace bm::gfx {
namespace {

// Tells the test when the device object is deleted.
class WatchedContext : public RecordingContext {
 public:
  // The flag must outlive the device, because the destructor writes through this pointer.
  explicit WatchedContext(bool* deleted) : m_deleted(deleted) {}
  ~WatchedContext() override { *m_deleted = true; }

 private:
  bool* m_deleted;
};

class GraphicsContextTest : public ::testing::Test {
 protected:
  // Runs even when a failed ASSERT has left the test body early. The factories capture test locals
  // by reference, so one left installed would refer to dead variables in the next test.
  void TearDown() override {
    destroyGraphicsContext();
    setOpenGLContextFactory(nullptr);
  }

  // Takes a plain integer so that loops can pass values no renderer name stands for, such as 99 or
  // -100.
  static AppDesc descFor(int32_t renderer) {
    AppDesc desc;
    desc.renderer = static_cast<RendererId>(renderer);
    return desc;
  }

  // Windows are never touched by the devices under test; any distinct
  // pointer will do.
  void* const m_window = reinterpret_cast<void*>(0x5000);
  // Differs from m_window so that a test can tell whether a returned handle came from the factory
  // or from the caller.
  void* const m_glWindow = reinterpret_cast<void*>(0x6000);
};

TEST_F(GraphicsContextTest, NoDeviceBeforeCreation) {
  EXPECT_EQ(getGraphicsContext(), nullptr);
}

TEST_F(GraphicsContextTest, RendererNoneGivesTheNullDeviceAndTheGivenHandle) {
  // The null result is the caller's own null handle passed through, not a sign of failure; the
  // device exists all the same.
  EXPECT_EQ(createGraphicsContext(nullptr, descFor(kRendererNone)), nullptr);
  Context* context = getGraphicsContext();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->getBackendId(), kBackendNull);
  EXPECT_EQ(context->createTexture(TextureDesc{}), nullptr);
  EXPECT_EQ(context->createBuffer(BufferDesc{}), nullptr);
  // The capabilities are claimed although creation has just returned null, so a yes here does not
  // promise a usable resource.
  EXPECT_TRUE(context->hasCapability(kCapabilityCompute));
  EXPECT_TRUE(context->hasCapability(kCapabilityImmediateBufferUpload));
}

TEST_F(GraphicsContextTest, RenderersWithoutABackEndRunOnTheNullDevice) {
  // "none", "metal", and values no renderer name gives.
  for (int32_t renderer : {0, 4, 5, 99, -1, -100}) {
    SCOPED_TRACE(renderer);
    EXPECT_EQ(createGraphicsContext(m_window, descFor(renderer)), m_window);
    ASSERT_NE(getGraphicsContext(), nullptr);
    EXPECT_EQ(getGraphicsContext()->getBackendId(), kBackendNull);
    EXPECT_EQ(getGraphicsContext()->getShaderLanguage(), "null");
    // Without this, a device left from the previous round could satisfy the checks of the next
    // one.
    destroyGraphicsContext();
  }
}

TEST_F(GraphicsContextTest, DestroyClearsTheInstance) {
  createGraphicsContext(m_window, descFor(kRendererNone));
  ASSERT_NE(getGraphicsContext(), nullptr);
  destroyGraphicsContext();
  EXPECT_EQ(getGraphicsContext(), nullptr);
  destroyGraphicsContext();  // a second call finds nothing to do
  EXPECT_EQ(getGraphicsContext(), nullptr);
}

TEST_F(GraphicsContextTest, GpuRenderersFallBackToTheNullDeviceWithoutOpenGL) {
  // No factory is installed, so the GPU renderers end on the null device and keep the caller's
  // window. The rounds do not destroy the device, so each later create also has to cope with an
  // existing one.
  for (int32_t renderer : {1, 2, 3}) {
    SCOPED_TRACE(renderer);
    EXPECT_EQ(createGraphicsContext(m_window, descFor(renderer)), m_window);
    ASSERT_NE(getGraphicsContext(), nullptr);
    EXPECT_EQ(getGraphicsContext()->getBackendId(), kBackendNull);
  }
}

TEST_F(GraphicsContextTest, GpuRenderersCreateTheOpenGLDevice) {
  std::vector<std::pair<void*, int32_t>> requests;
  setOpenGLContextFactory([&](void* windowHandle, const AppDesc& desc) {
    requests.emplace_back(windowHandle, desc.renderer);
    OpenGLContextCreation created;
    created.context = std::make_unique<RecordingContext>();
    // The factory may answer with a window other than the one it was given, and
    // createGraphicsContext must then return that one.
    created.windowHandle = m_glWindow;
    return created;
  });

  for (int32_t renderer : {1, 2, 3}) {
    SCOPED_TRACE(renderer);
    EXPECT_EQ(createGraphicsContext(m_window, descFor(renderer)), m_glWindow);
    ASSERT_NE(getGraphicsContext(), nullptr);
    EXPECT_EQ(getGraphicsContext()->getBackendId(), kBackendOpenGL);
    destroyGraphicsContext();
  }
  // An ASSERT, because the indexing below would run past the end if a request were missing.
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.first, m_window);
  }
  // The renderer reaches the factory as requested: the first round's 1 arrives as kRendererAuto
  // and is not resolved to kRendererOpenGL beforehand.
  EXPECT_EQ(requests[0].second, kRendererAuto);
  EXPECT_EQ(requests[2].second, kRendererOpenGL);
}

TEST_F(GraphicsContextTest, WindowlessRenderersNeverAskForOpenGL) {
  int calls = 0;
  setOpenGLContextFactory([&](void*, const AppDesc&) {
    ++calls;
    return OpenGLContextCreation{std::make_unique<RecordingContext>(), m_glWindow};
  });
  for (int32_t renderer : {0, 4, 42}) {
    EXPECT_EQ(createGraphicsContext(m_window, descFor(renderer)), m_window);
    EXPECT_EQ(getGraphicsContext()->getBackendId(), kBackendNull);
  }
  // The back end id alone would not prove this, since a factory that was called and then ignored
  // would leave the same null device.
  EXPECT_EQ(calls, 0);
}

TEST_F(GraphicsContextTest, FailedOpenGLSetUpLeavesTheNullDeviceAndTheGivenWindow) {
  setOpenGLContextFactory([&](void*, const AppDesc&) {
    // A null device marks the failure. The window beside it must be ignored, so the caller gets
    // m_window back and not m_glWindow.
    return OpenGLContextCreation{nullptr, m_glWindow};
  });
  EXPECT_EQ(createGraphicsContext(m_window, descFor(kRendererOpenGL)), m_window);
  ASSERT_NE(getGraphicsContext(), nullptr);
  EXPECT_EQ(getGraphicsContext()->getBackendId(), kBackendNull);
}

TEST_F(GraphicsContextTest, DestroyDeletesTheDevice) {
  bool deleted = false;
  setOpenGLContextFactory([&](void* windowHandle, const AppDesc&) {
    return OpenGLContextCreation{std::make_unique<WatchedContext>(&deleted), windowHandle};
  });
  createGraphicsContext(m_window, descFor(kRendererOpenGL));
  EXPECT_FALSE(deleted);
  destroyGraphicsContext();
  EXPECT_TRUE(deleted);
}

TEST_F(GraphicsContextTest, CreatingAgainReplacesTheEarlierDevice) {
  bool deleted = false;
  setOpenGLContextFactory([&](void* windowHandle, const AppDesc&) {
    return OpenGLContextCreation{std::make_unique<WatchedContext>(&deleted), windowHandle};
  });
  createGraphicsContext(m_window, descFor(kRendererOpenGL));
  // This renderer does not use the factory, so no second WatchedContext is made and only the end
  // of the first device can set the flag.
  createGraphicsContext(m_window, descFor(kRendererNone));
  EXPECT_TRUE(deleted);
  EXPECT_EQ(getGraphicsContext()->getBackendId(), kBackendNull);
}

TEST_F(GraphicsContextTest, GlFrameCallsDoNothingWithoutAGlWindow) {
  makeGlContextCurrent();  // no device at all
  swapGlBuffers();

  createGraphicsContext(m_window, descFor(kRendererNone));
  makeGlContextCurrent();
  swapGlBuffers();

  // A device that says OpenGL but has no window record.
  setOpenGLContextFactory([&](void* windowHandle, const AppDesc&) {
    return OpenGLContextCreation{std::make_unique<RecordingContext>(), windowHandle};
  });
  createGraphicsContext(m_window, descFor(kRendererOpenGL));
  makeGlContextCurrent();
  swapGlBuffers();
  // There is no result to compare; the test passes by getting here without a crash.
  SUCCEED();
}

// Needs a display (run under xvfb-run); skipped where there is none.
TEST_F(GraphicsContextTest, GlFrameCallsUseTheDevicesWindowRecord) {
  if (!bm::startX11Video()) {
    SKIP_UNLESS_REQUIRED() << "no video device";
  }
  SDL_Window* window = SDL_CreateWindow("gl", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext glContext = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
  if (glContext == nullptr) {
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SKIP_UNLESS_REQUIRED() << "no OpenGL context";
  }
  // The device only points at this local record, so it has to be destroyed before the test
  // returns.
  GlWindowRecord record{window, glContext};
  setOpenGLContextFactory([&](void*, const AppDesc&) {
    auto context = std::make_unique<RecordingContext>();
    context->nativeDevice = &record;
    return OpenGLContextCreation{std::move(context), window};
  });
  // The caller passes null, so the window returned can only be the factory's.
  EXPECT_EQ(createGraphicsContext(nullptr, descFor(kRendererOpenGL)), window);

  // SDL makes a new context current when it creates it. It is released first, or the check after
  // makeGlContextCurrent would pass even if that call did nothing.
  SDL_GL_MakeCurrent(window, nullptr);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
  makeGlContextCurrent();
  EXPECT_EQ(SDL_GL_GetCurrentContext(), glContext);
  swapGlBuffers();

  // The device goes first because its record names the window and context deleted below.
  destroyGraphicsContext();
  SDL_GL_MakeCurrent(window, nullptr);
  SDL_GL_DeleteContext(glContext);
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace bm::gfx
