#pragma once
// The film's OpenGL fixture with the timelines a scrub node reads and the
// interface fade block the engine's start makes, and a scrub node whose one
// path runs straight across the middle of the picture.
#include <vector>

#include "film_opengl_fixture.h"
#include "mechanics/scrub_curve.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_properties.h"
#include "mechanics/timeline_test_support.h"
#include "story/node_desc.h"

namespace fv::testing {

class ScrubNodeOpenGLTest : public FilmOpenGLTest {
 protected:
  void SetUp() override {
    FilmOpenGLTest::SetUp();
    if (!m_ready) return;
    resetScrubbingGuiClear();
    timelines = bm::createManagerInstance<TimelineManager>();
    ASSERT_TRUE(timelines->init());
    engine().setInterfaceFadeBufferForTests(constantBuffer(kInitialFade, sizeof(kInitialFade)));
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

  // Enters a node whose path runs straight across the middle of the
  // picture on layer 0, as a stroke a little over a hundredth of the larger
  // video side wide.
  void enterStraightScrubNode() {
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
  }

  TimelineManager* timelines = nullptr;

 private:
  // The prompt's fade block as the engine's start makes it.
  static constexpr float kInitialFade[4] = {0.0f, 0.01f, 0.0f, 0.0f};
};

}  // namespace fv::testing
