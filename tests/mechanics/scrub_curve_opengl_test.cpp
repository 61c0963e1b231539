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
  }
  void TearDown() override {
    ScrubCurve::releaseSharedBuffers();
    if (timelines != nullptr) {
      timelines->shutdown();
      bm::destroyManagerInstance<TimelineManager>();
    }
    FilmOpenGLTest::TearDown();
  }
  TimelineManager* timelines = nullptr;
};

TEST_F(ScrubCurveOpenGLTest, StrokeFollowsTheCurveAtHalfResolution) {
  // Without a published engine the video is 1280 x 720: the half-resolution
  // viewport is 640 x 360, of which the 320 x 180 window shows the top left.
  // A horizontal curve at a quarter of the height lies on window row 90.
  std::vector<AnimFloats> rows(3);
  const float xs[] = {0.05f, 0.25f, 0.45f};
  for (size_t i = 0; i < 3; ++i) {
    rows[i][0] = xs[i];
    rows[i][1] = 0.25f;
  }
  test::addTimeline(*timelines, kTimelineGuiPos, 0, {{0, 0}, {0.5f, 0}, {1, 0}}, {}, rows);

  ScrubCurveDesc desc;
  desc.m_startWidth = 0.02f;  // 25.6 video pixels
  desc.m_maxWidth = 0.03f;
  desc.m_taper = 0.1f;
  desc.m_startPoint = 0;
  desc.m_endPoint = 63;
  std::unique_ptr<ScrubCurve, void (*)(ScrubCurve*)> curve(ScrubCurve::create(desc), ScrubCurve::destroy);
  ScrubCurve::buildFromTimeline(curve.get(), 0, kTimelineGuiPos, {1280, 720});
  ASSERT_TRUE(curve->drawable);
  ScrubCurve::uploadSharedBuffers();

  const uint32_t setId = bm::hashId("backbuffer");
  bm::gfx::RenderTargetSet_t* backBuffer = bm::gfx::findRenderTargetSet(setId);
  device().beginPass(backBuffer);
  bm::gfx::Pipeline_t* pipeline = bm::gfx::getPipeline(&device(), bm::hashId("scrub_curve"), backBuffer, setId);
  ASSERT_NE(pipeline, nullptr);
  ScrubCurve::draw(curve.get(), pipeline);
  std::vector<uint8_t> pixels(kVideoWidth * kVideoHeight * 4);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, kVideoWidth, kVideoHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  device().endPass();

  const auto red = [&pixels](int x, int rowFromTop) {
    return static_cast<int>(pixels[((kVideoHeight - 1 - rowFromTop) * kVideoWidth + x) * 4]);
  };
  for (int x : {80, 160, 240}) {
    EXPECT_GT(red(x, 90), 200) << "on the curve at " << x;
    EXPECT_LT(red(x, 40), 10) << "above the curve at " << x;
    EXPECT_LT(red(x, 150), 10) << "below the curve at " << x;
  }
}

}  // namespace
}  // namespace fv
