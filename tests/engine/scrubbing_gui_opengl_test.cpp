// The scrub interface on the OpenGL device: a node with a drag target along
// a GuiPos timeline, once the viewer has idled long enough for the prompt,
// shows the curve's stroke: "render_scrubbing_gui" draws it into the curve
// target and the history overlay's animation quad brings it onto the picture.
#include "film_opengl_fixture.h"
#include "engine/render_functions.h"
#include "mechanics/scrub_curve.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_properties.h"
#include "mechanics/timeline_test_support.h"
#include "story/node_desc.h"

namespace fv::testing {
namespace {

// The prompt's fade block as the engine's start makes it.
constexpr float kInitialFade[4] = {0.0f, 0.01f, 0.0f, 0.0f};

class HistoryEngine : public FrameWeave {
 public:
  using FrameWeave::setupHistoryOverlay;
};

class ScrubbingGuiOpenGLTest : public FilmOpenGLTest {
 protected:
  std::unique_ptr<FrameWeave> makeEngine() override { return std::make_unique<HistoryEngine>(); }

  void SetUp() override {
    FilmOpenGLTest::SetUp();
    if (!m_ready) return;
    resetScrubbingGuiClear();
    timelines = bm::createManagerInstance<TimelineManager>();
    ASSERT_TRUE(timelines->init());
    engine().setInterfaceFadeBufferForTests(constantBuffer(kInitialFade, sizeof(kInitialFade)));
    static_cast<HistoryEngine&>(engine()).setupHistoryOverlay();
  }
  void TearDown() override {
    if (m_ready) {
      world().reset();
      ScrubCurve::releaseSharedBuffers();
    }
    if (timelines != nullptr) {
      timelines->shutdown();
      bm::destroyManagerInstance<TimelineManager>();
    }
    FilmOpenGLTest::TearDown();
  }

  static int red(const std::vector<uint8_t>& pixels, int x, int y) {
    return pixels[(static_cast<size_t>(y) * kVideoWidth + static_cast<size_t>(x)) * 4];
  }

  TimelineManager* timelines = nullptr;
};

TEST_F(ScrubbingGuiOpenGLTest, IdleScrubNodeShowsTheCurvesStroke) {
  // A horizontal path across the middle of the picture, on layer 0.
  std::vector<AnimFloats> rows(3);
  const float xs[] = {0.2f, 0.5f, 0.8f};
  for (size_t i = 0; i < 3; ++i) {
    rows[i][0] = xs[i];
    rows[i][1] = 0.5f;
  }
  test::addTimeline(*timelines, kTimelineGuiPos, 0, {{0, 0}, {0.5f, 0}, {1, 0}}, {}, rows);

  NodeDesc node;
  node.nodeName = "node_scrub";
  ScrubCurveDesc curve;
  curve.m_startWidth = 0.01f;  // of the larger video side
  curve.m_maxWidth = 0.015f;
  curve.m_taper = 0.02f;
  curve.m_startPoint = 0;
  curve.m_endPoint = 63;
  node.scrubCurves.push_back(curve);
  engine().enterNode(node);

  // Before the prompt the curve target stays clear.
  std::vector<uint8_t> pixels = runFrames(2);
  EXPECT_LT(red(pixels, 160, 90), 8);
  uint64_t curveEntity = 0;
  for (uint64_t index = 0; index < world().highWater(); ++index)
    if ((world().masks[index] & kCmpScrubCurve) != 0 && world().scrubCurves[index]) curveEntity = index;
  ASSERT_NE(curveEntity, 0u);
  ASSERT_TRUE(world().scrubCurves[curveEntity]->drawable);

  // Idle past the prompt delay (its timer runs every second frame while the
  // prompt is off), then long enough for the prompt's fade-in.
  runFrames(310);
  ASSERT_TRUE(engine().hasFlags(kEnginePromptShown));
  pixels = runFrames(110);
  for (int x : {96, 160, 224}) {
    EXPECT_GT(red(pixels, x, 90), 150) << "on the curve at " << x;
    EXPECT_LT(red(pixels, x, 60), 8) << "above the curve at " << x;
    EXPECT_LT(red(pixels, x, 120), 8) << "below the curve at " << x;
  }
  // The redraw request was consumed by the drawing.
  EXPECT_FALSE(engine().hasFlags(kEngineScrubCurvesDirty));
}

}  // namespace
}  // namespace fv::testing
