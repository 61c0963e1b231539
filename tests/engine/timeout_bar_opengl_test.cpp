// The timeout bar of a node with a decision time limit on the OpenGL device:
// drawn with the sample film's swipe shape into the overlay, opaque when the
// node starts, draining like a clock face while the time runs, and gone once
// its time has run out.
#include <algorithm>

#include "film_opengl_fixture.h"
#include "story/hint_entities.h"
#include "story/node_desc.h"

namespace fv::testing {
namespace {


class TimeoutBarOpenGLTest : public FilmOpenGLTest {
 protected:
  void SetUp() override {
    FilmOpenGLTest::SetUp();
    if (!m_ready) return;
    // The engine's start keeps the interface textures resident; the bar only looks its texture up.
    m_shape = bm::ResourceManager::instance()->loadTexture(kSwipeShapeTexture);
    ASSERT_NE(m_shape.payload(), nullptr);
  }
  void TearDown() override {
    m_shape = {};
    FilmOpenGLTest::TearDown();
  }

  // Red of the pixel at the bar's centre, 0.8 and 0.9 of the picture, or
  // `offset` pixels to its right (left when negative).
  static int barRed(const std::vector<uint8_t>& pixels, int offset = 0) {
    const size_t x = static_cast<size_t>(static_cast<int>(0.8f * kVideoWidth) + offset);
    const size_t y = static_cast<size_t>(0.9f * kVideoHeight);
    return pixels[(y * kVideoWidth + x) * 4];
  }

  bm::ResourceRef<bm::gfx::Texture_t*> m_shape;
};

TEST_F(TimeoutBarOpenGLTest, BarIsOpaqueAtTheStartAndGoneAfterItsTime) {
  NodeDesc node;
  node.nodeName = "node_hint_timed";
  node.timeout = 2;
  engine().enterNode(node);

  // The swipe shape is an orange disc on black.
  const int start = barRed(runFrames(1));
  EXPECT_GT(start, 200);
  const int half = barRed(runFrames(30));
  EXPECT_LT(half, start);
  EXPECT_GT(half, 60);
  EXPECT_LT(barRed(runFrames(40)), 8);
}

// Halfway through its time the bar shows which share is left: one half of
// the disc still whole, the other spent; at the start both are whole.
TEST_F(TimeoutBarOpenGLTest, BarDrainsLikeAClockFaceAsItsTimeRuns) {
  NodeDesc node;
  node.nodeName = "node_hint_timed";
  node.timeout = 2;
  engine().enterNode(node);

  const std::vector<uint8_t> start = runFrames(1);
  EXPECT_GT(barRed(start, -5), 150);
  EXPECT_GT(barRed(start, 5), 150);
  const std::vector<uint8_t> half = runFrames(30);
  const int brighter = std::max(barRed(half, -5), barRed(half, 5));
  const int dimmer = std::min(barRed(half, -5), barRed(half, 5));
  EXPECT_GT(brighter, 60) << "the share left is drawn";
  EXPECT_LT(dimmer * 2, brighter) << "the spent share is not drawn as the share left";
}

// On a slow machine (8 frames a second) the bar still runs out with its
// time, and while the story is paused it holds what it shows.
TEST_F(TimeoutBarOpenGLTest, BarRunsOutWithItsTimeOnASlowMachineAndHoldsWhileThePauseLasts) {
  constexpr float kSlowFrame = 1.0f / 8.0f;
  NodeDesc node;
  node.nodeName = "node_hint_timed";
  node.timeout = 2;
  engine().enterNode(node);

  EXPECT_GT(barRed(runFrames(1, kSlowFrame)), 200);
  engine().setFlags(kEnginePaused);
  EXPECT_GT(barRed(runFrames(16, kSlowFrame)), 200) << "the bar drained during two seconds of pause";
  engine().clearFlags(kEnginePaused);
  const int half = barRed(runFrames(7, kSlowFrame));
  EXPECT_LT(half, 200);
  EXPECT_GT(half, 60);
  EXPECT_LT(barRed(runFrames(9, kSlowFrame)), 8) << "the bar outlasted its two seconds";
}

}  // namespace
}  // namespace fv::testing
