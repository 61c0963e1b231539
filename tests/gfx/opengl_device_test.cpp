// The OpenGL device as the process-wide device, and its constant answers.
#include "gfx/graphics_context.h"
#include "opengl_fixture.h"

namespace bm::gfx::testing {
namespace {

using OpenGLDeviceTest = OpenGLTest;

TEST_F(OpenGLDeviceTest, NativeDeviceIsTheWindowRecordOfTheCurrentContext) {
  const auto* record = static_cast<const GlWindowRecord*>(device().getNativeDevice());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->window, window());
  // The record must name the context that is current now, since makeGlContextCurrent relies on it.
  EXPECT_EQ(record->glContext, SDL_GL_GetCurrentContext());
}

TEST_F(OpenGLDeviceTest, DeviceStringsComeFromTheDriverInTheirOrder) {
  const DeviceStrings* strings = device().getDeviceStrings();
  ASSERT_NE(strings, nullptr);
  // Each field is compared with its own driver query, so two swapped fields would fail. The
  // comparison is by content, because the fields are strings and not the driver's pointers.
  EXPECT_EQ(strings->renderer, reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  EXPECT_EQ(strings->vendor, reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
  EXPECT_EQ(strings->version, reinterpret_cast<const char*>(glGetString(GL_VERSION)));
  EXPECT_EQ(strings->shadingLanguageVersion,
            reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));
  EXPECT_EQ(device().getDeviceStrings(), strings);  // built once
}

// OpenGL requires the offset of a uniform buffer range to be a multiple of this value. If a driver
// reports 256, a block placed after one of 100 bytes has to start at 256.
TEST_F(OpenGLDeviceTest, ConstantBufferAlignmentIsTheDriversOffsetAlignment) {
  GLint alignment = 0;
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
  EXPECT_EQ(device().getConstantBufferAlignment(), static_cast<uint32_t>(alignment));
}

TEST_F(OpenGLDeviceTest, EveryGpuRendererReachesThisBackEndAndGetsTheSameWindow) {
  registerOpenGLBackend();
  for (RendererId renderer : {kRendererAuto, kRendererDirect3D11, kRendererOpenGL}) {
    SCOPED_TRACE(renderer);
    AppDesc desc;
    desc.renderer = renderer;
    desc.flags = 0xF;
    EXPECT_EQ(createGraphicsContext(window(), desc), window());
    ASSERT_NE(getGraphicsContext(), nullptr);
    EXPECT_EQ(getGraphicsContext()->getBackendId(), kBackendOpenGL);
    // The device has a real window record here, so both calls act on the fixture's window.
    makeGlContextCurrent();
    swapGlBuffers();
    destroyGraphicsContext();
  }
  EXPECT_FALSE(isSwapIntervalActive());  // no device
  // The factory is global and would otherwise stay installed after this test.
  setOpenGLContextFactory(nullptr);
}

TEST_F(OpenGLDeviceTest, SwapIntervalFollowsTheVerticalSyncFlag) {
  registerOpenGLBackend();
  AppDesc desc;
  desc.renderer = kRendererOpenGL;
  // Clears the one flag and keeps the other low bits, so vertical sync is the only difference
  // between the two halves of the test.
  desc.flags = 0xF & ~kAppFlagVsync;
  createGraphicsContext(window(), desc);
  EXPECT_FALSE(isSwapIntervalActive());
  EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);
  destroyGraphicsContext();

  desc.flags = 0xF;
  createGraphicsContext(window(), desc);
  // Whether the driver takes it depends on the display; the answer must
  // match what SDL reports.
  EXPECT_EQ(isSwapIntervalActive(), SDL_GL_GetSwapInterval() != 0);
  destroyGraphicsContext();
  setOpenGLContextFactory(nullptr);
}

TEST_F(OpenGLDeviceTest, NoWindowGivesNoDevice) {
  AppDesc desc;
  // Called directly, without the process-wide device. A factory that hands over such a null makes
  // createGraphicsContext fall back to the null device.
  EXPECT_EQ(createOpenGLContext(nullptr, desc), nullptr);
}

}  // namespace
}  // namespace bm::gfx::testing
