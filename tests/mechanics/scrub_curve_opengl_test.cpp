// A scrub curve drawn by the sample film's "scrub_curve" pipeline on the
// OpenGL device: the stroke lies along the curve's points at half the video
// resolution, and nothing is drawn away from it.
#include <memory>

#include "engine/film_opengl_fixture.h"
#include "mechanics/scrub_curve.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_properties.h"
#include "mechanics/timeline_test_support.h"

namespace fv {
namespace {

class ScrubCurveOpenGLTest : public testing::FilmOpenGLTest {
 protected:
  void SetUp() override {
    FilmOpenGLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    timelines = bm::createManagerInstance<TimelineManager>();
    ASSERT_TRUE(timelines->init());
    std::vector<AnimFloats> rows(3);
    const float xs[] = {0.05f, 0.25f, 0.45f};
    for (size_t i = 0; i < 3; ++i) {
      rows[i][0] = xs[i];
      rows[i][1] = 0.25f;
    }
    test::addTimeline(*timelines, kTimelineGuiPos, 0, {{0, 0}, {0.5f, 0}, {1, 0}}, {}, rows);
  }
  void TearDown() override {
    ScrubCurve::releaseSharedBuffers();
    if (timelines != nullptr) {
      timelines->shutdown();
      bm::destroyManagerInstance<TimelineManager>();
    }
    FilmOpenGLTest::TearDown();
  }
  // Draws a curve along the set-up's horizontal GuiPos timeline, at a
  // quarter of the height (window row 90) through x = 0.05, 0.25 and 0.45 of
  // the video, into the cleared back buffer, and reads the window back.
  // Without a published engine the video is 1280 x 720: the half-resolution
  // viewport is 640 x 360, of which the 320 x 180 window shows the top left.
  void drawHorizontalCurve(const ScrubCurveDesc& desc) {
    std::unique_ptr<ScrubCurve, void (*)(ScrubCurve*)> curve(ScrubCurve::create(desc), ScrubCurve::destroy);
    ScrubCurve::buildFromTimeline(curve.get(), 0, kTimelineGuiPos, {1280, 720});
    ASSERT_TRUE(curve->drawable);
    ScrubCurve::uploadSharedBuffers();

    const uint32_t setId = bm::hashId("backbuffer");
    bm::gfx::RenderTargetSet_t* backBuffer = bm::gfx::findRenderTargetSet(setId);
    device().beginPass(backBuffer);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    bm::gfx::Pipeline_t* pipeline = bm::gfx::getPipeline(&device(), bm::hashId("scrub_curve"), backBuffer, setId);
    ASSERT_NE(pipeline, nullptr);
    ScrubCurve::draw(curve.get(), pipeline);
    pixels.assign(kVideoWidth * kVideoHeight * 4, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kVideoWidth, kVideoHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    device().endPass();
  }

  int red(int x, int rowFromTop) const {
    return static_cast<int>(pixels[((kVideoHeight - 1 - rowFromTop) * kVideoWidth + x) * 4]);
  }

  TimelineManager* timelines = nullptr;
  std::vector<uint8_t> pixels;
};

TEST_F(ScrubCurveOpenGLTest, StrokeFollowsTheCurveAtHalfResolution) {
  ScrubCurveDesc desc;
  desc.m_startWidth = 0.02f;  // 25.6 video pixels
  desc.m_maxWidth = 0.03f;
  desc.m_taper = 0.1f;
  desc.m_startPoint = 0;
  desc.m_endPoint = 63;
  drawHorizontalCurve(desc);
  if (HasFatalFailure()) return;

  for (int x : {80, 160, 240}) {
    EXPECT_GT(red(x, 90), 200) << "on the curve at " << x;
    EXPECT_LT(red(x, 40), 10) << "above the curve at " << x;
    EXPECT_LT(red(x, 150), 10) << "below the curve at " << x;
  }
}

// Across its width the stroke is a line, whatever its sharpness: solid over
// most of its width, clear a little past it, with soft pixels at its edges
// rather than a haze that thins from the middle outwards.
TEST_F(ScrubCurveOpenGLTest, StrokeIsSolidWithSoftEdges) {
  constexpr float kHalfWidth = 9.6f;  // window pixels: 38.4 video pixels wide
  for (float sharpness : {0.0f, 0.5f, 1.0f}) {
    SCOPED_TRACE(::testing::Message() << "sharpness " << sharpness);
    ScrubCurveDesc desc;
    desc.m_startWidth = 0.03f;
    desc.m_maxWidth = 0.03f;
    desc.m_taper = 0.05f;
    desc.m_sharpness = sharpness;
    desc.m_startPoint = 0;
    desc.m_endPoint = 63;
    drawHorizontalCurve(desc);
    if (HasFatalFailure()) return;

    for (int x : {120, 160, 200}) {
      for (int side : {-1, 1}) {
        const int core = 90 + side * static_cast<int>(0.6f * kHalfWidth);
        EXPECT_GT(red(x, core), 230) << "inside the stroke at " << x << ", row " << core;
        const int clear = 90 + side * static_cast<int>(1.5f * kHalfWidth + 1.0f);
        EXPECT_LT(red(x, clear), 10) << "past the stroke at " << x << ", row " << clear;
        int soft = 0;
        for (int offset = static_cast<int>(0.7f * kHalfWidth); offset <= static_cast<int>(1.3f * kHalfWidth) + 1;
             ++offset) {
          const int value = red(x, 90 + side * offset);
          if (value > 16 && value < 240) ++soft;
        }
        EXPECT_GE(soft, 1) << "no soft edge at " << x << " on side " << side;
      }
    }
  }
}

// Where a range ends the stroke dims over a few pixels rather than being cut
// off square.
TEST_F(ScrubCurveOpenGLTest, StrokeDimsGraduallyWhereItsRangeEnds) {
  ScrubCurveDesc desc;
  desc.m_startWidth = 0.03f;
  desc.m_maxWidth = 0.03f;
  desc.m_taper = 0.05f;
  desc.m_fade = 0.0f;  // outside the range nothing shows
  desc.m_startPoint = 0;
  desc.m_endPoint = 31;
  drawHorizontalCurve(desc);
  if (HasFatalFailure()) return;

  int bright = 0;
  int dark = 0;
  int between = 0;
  for (int x = 100; x <= 220; ++x) {
    const int value = red(x, 90);
    if (value >= 235) ++bright;
    else if (value <= 20) ++dark;
    else ++between;
  }
  EXPECT_GT(bright, 0);
  EXPECT_GT(dark, 0);
  EXPECT_GE(between, 4) << "the stroke stops within a pixel or two";
}

}  // namespace
}  // namespace fv
