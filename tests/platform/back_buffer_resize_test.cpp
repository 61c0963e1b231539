/*
 * Checks that the device's back buffer is resized only when the wanted size differs from the one
 * last applied. The fixture swaps in a window with a settable client size and a device that
 * records its calls, so a test sets a size, calls resizeBackBufferIfNeeded twice and counts the
 * resizes. The applied size is remembered between calls, hence the reset around each test.
 */
#include <gtest/gtest.h>

#include <memory>

#include "framework/window.h"
#include "gfx/graphics_context.h"
#include "platform/sdl_window.h"
#include "support/recording_context.h"

namespace bm {
namespace {

// A window whose client size the test sets.
class SizedWindow final : public WindowBackend {
 public:
  uint32_t width = 800, height = 600;
  uint32_t clientWidth() const override { return width; }
  uint32_t clientHeight() const override { return height; }
  WindowRect windowRect() const override { return {}; }
  float dpiScale() const override { return 1.0f; }
  bool isMaximised() const override { return false; }
  bool isMinimised() const override { return false; }
  int32_t monitorCount() const override { return 1; }
  WindowRect monitorRect(int32_t) const override { return {0, 0, 1920, 1080}; }
  int32_t currentMonitorIndex() const override { return 0; }
};

class BackBufferResizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    destroyAppWindow();  // the remembered device size starts at 0 x 0
    setWindowBackend(&window);
    device = gfx::installRecordingContext();
  }
  void TearDown() override {
    gfx::removeRecordingContext();
    // The backend is a member of this fixture, so the global pointer to it must be cleared before
    // the fixture is destroyed.
    setWindowBackend(nullptr);
    destroyAppWindow();
  }

  SizedWindow window;
  gfx::RecordingContext* device = nullptr;
};

TEST_F(BackBufferResizeTest, FirstFrameResizesOnceThenOnlyWhenTheClientSizeChanges) {
  ASSERT_NE(device, nullptr);
  resizeBackBufferIfNeeded();
  resizeBackBufferIfNeeded();
  // Two calls but one resize: the second found the size unchanged. An assertion, because lastCall
  // is dereferenced next.
  ASSERT_EQ(device->countCalls("resize"), 1u);
  EXPECT_EQ(device->lastCall("resize")->values, (std::vector<uint64_t>{800, 600}));

  window.width = 1024;
  window.height = 768;
  resizeBackBufferIfNeeded();
  resizeBackBufferIfNeeded();
  // The recorder's count runs on, so this is one more than before.
  ASSERT_EQ(device->countCalls("resize"), 2u);
  EXPECT_EQ(device->lastCall("resize")->values, (std::vector<uint64_t>{1024, 768}));
}

TEST_F(BackBufferResizeTest, WithoutAWindowTheDeviceGets1280By720Once) {
  setWindowBackend(nullptr);
  resizeBackBufferIfNeeded();
  resizeBackBufferIfNeeded();
  ASSERT_EQ(device->countCalls("resize"), 1u);
  EXPECT_EQ(device->lastCall("resize")->values, (std::vector<uint64_t>{1280, 720}));
}

}  // namespace
}  // namespace bm
