// The scrub interface on the OpenGL device: a node with a drag target along
// a GuiPos timeline, once the viewer has idled long enough for the prompt,
// shows the curve's stroke: "render_scrubbing_gui" draws it into the curve
// target and the history overlay's animation quad brings it onto the picture.
// The sample film's own paths (the lamp, its beam, the rope) read as strokes
// a few pixels wide and stay while the viewer drags them.
#include "engine/render_functions.h"
#include "mechanics/scrubbing_mechanic.h"
#include "scrub_node_opengl_fixture.h"

namespace fv::testing {
namespace {

class ScrubbingGuiOpenGLTest : public ScrubNodeOpenGLTest {
 protected:
  static int red(const std::vector<uint8_t>& pixels, int x, int y) {
    return pixels[(static_cast<size_t>(y) * kVideoWidth + static_cast<size_t>(x)) * 4];
  }

  // The film's own path of a node: its node file and timeline set, entered
  // as the story enters it, with the scrubber the node's script sets up on
  // layer 0. The path reads as a stroke along its guide once the prompt
  // shows (bright on the guide's points, clear a little to their side) and
  // stays while the viewer drags it past half its length.
  void checkFilmPath(const std::string& nodeName, const std::string& timelineSet,
                     const std::vector<bm::Vec2>& guide) {
    ASSERT_TRUE(timelines->loadTimelineFiles("maple_script"));
    timelines->loadTimelines(timelineSet, {});
    ASSERT_TRUE(timelines->hasTimeline(kTimelineGuiPos, 0));
    const uint64_t scrubber = world().createEntity();
    world().masks[scrubber] = kCmpLayer | kCmpScrubbing;
    world().layers[scrubber] = 0;
    world().scrubbings[scrubber] = adoptOwned(ScrubbingMechanic::create({}));
    NodeDesc node;
    node.nodeName = nodeName;
    node.scrubbing = std::make_unique<vesk::ScrubbingMechanicDesc>();
    engine().enterNode(node);
    runFrames(310);
    ASSERT_TRUE(engine().hasFlags(kEnginePromptShown));
    std::vector<uint8_t> pixels = runFrames(110);

    // A sixteenth of the larger video side is well past the edge of a stroke;
    // the faint ring round the handle at the path's start may pass there.
    const int aside = kVideoWidth / 16;
    constexpr int kClear = 32;
    const auto expectStroke = [&](const char* when) {
      for (const bm::Vec2 point : guide) {
        const int x = static_cast<int>(point.x * kVideoWidth);
        const int y = static_cast<int>(point.y * kVideoHeight);
        EXPECT_GT(red(pixels, x, y), 80) << when << ": on the guide at " << x << ", " << y;
        EXPECT_LT(red(pixels, x, y - aside), kClear) << when << ": above the guide at " << x << ", " << y;
        EXPECT_LT(red(pixels, x, y + aside), kClear) << when << ": below the guide at " << x << ", " << y;
      }
    };
    expectStroke("idle");

    // The viewer holds the scrubber four fifths of the way along.
    for (int frame = 0; frame < 10; ++frame) {
      world().scrubbings[scrubber]->setProgress(0.8f);
      engine().update(1.0f / 30.0f);
    }
    ASSERT_FLOAT_EQ(timelines->getProgress(kTimelineGuiPos, 0), 0.8f);
    EXPECT_TRUE(engine().hasFlags(kEnginePromptShown));
    pixels = runFrames(0);
    expectStroke("dragged");
  }
};

TEST_F(ScrubbingGuiOpenGLTest, IdleScrubNodeShowsTheCurvesStroke) {
  enterStraightScrubNode();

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

TEST_F(ScrubbingGuiOpenGLTest, LampPathIsAStrokeThatStaysWhileDragged) {
  checkFilmPath("node_scrub", "node_lighthouse", {{0.4f, 0.7f}, {0.5f, 0.7f}, {0.6f, 0.7f}});
}

TEST_F(ScrubbingGuiOpenGLTest, BeamPathIsAStrokeThatStaysWhileDragged) {
  checkFilmPath("node_scrub_hover", "node_scrub_hover", {{0.4f, 0.5f}, {0.5f, 0.5f}, {0.6f, 0.5f}});
}

TEST_F(ScrubbingGuiOpenGLTest, RopePathIsAStrokeThatStaysWhileDragged) {
  // The handle covers the rope's first guide point.
  checkFilmPath("node_harbour_rope", "node_harbour_rope", {{0.5f, 0.5f}, {0.75f, 0.4f}});
}

}  // namespace
}  // namespace fv::testing
