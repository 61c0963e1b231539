// The scrub interface on the OpenGL device: a node with a drag target along
// a GuiPos timeline, once the viewer has idled long enough for the prompt,
// shows the curve's stroke: "render_scrubbing_gui" draws it into the curve
// target and the history overlay's animation quad brings it onto the picture.
// The sample film's own paths (the lamp, its beam, the rope) read as strokes
// a few pixels wide and stay while the viewer drags them, and their handle
// shows where the scrub stands once the viewer lets go of it.
#include <algorithm>
#include <string>

#include "engine/render_functions.h"
#include "mechanics/scrubbing_mechanic.h"
#include "scrub_node_opengl_fixture.h"
#include "support/pointer_event.h"

namespace fv::testing {
namespace {

class ScrubbingGuiOpenGLTest : public ScrubNodeOpenGLTest {
 protected:
  // Published, as the player's engine is: the mechanics map the pointer into
  // the video through it.
  std::unique_ptr<FrameWeave> makeEngine() override {
    return std::unique_ptr<FrameWeave>(bm::createManagerInstance<FrameWeave>());
  }

  static int red(const std::vector<uint8_t>& pixels, int x, int y) {
    return pixels[(static_cast<size_t>(y) * kVideoWidth + static_cast<size_t>(x)) * 4];
  }

  // The film's node entered as the story enters it (its node file and
  // timeline set), with the relative scrubber its script sets up on layer 0,
  // once the prompt shows.
  uint64_t enterFilmScrubNode(const std::string& nodeName, const std::string& timelineSet) {
    EXPECT_TRUE(timelines->loadTimelineFiles("maple_script"));
    timelines->loadTimelines(timelineSet, {});
    EXPECT_TRUE(timelines->hasTimeline(kTimelineGuiPos, 0));
    const uint64_t scrubber = world().createEntity();
    world().masks[scrubber] = kCmpLayer | kCmpScrubbing;
    world().layers[scrubber] = 0;
    vesk::ScrubbingMechanicDesc desc;
    desc.m_scrubType = vesk::kScrubRelative;
    world().scrubbings[scrubber] = adoptOwned(ScrubbingMechanic::create(desc));
    NodeDesc node;
    node.nodeName = nodeName;
    node.scrubbing = std::make_unique<vesk::ScrubbingMechanicDesc>(desc);
    engine().enterNode(node);
    runFrames(310);
    EXPECT_TRUE(engine().hasFlags(kEnginePromptShown));
    return scrubber;
  }

  // The path's point at a progress, in video pixels.
  bm::Vec2 pathPoint(float progress) const {
    const std::vector<float> point = timelines->evaluateAt(kTimelineGuiPos, 0, progress, 2);
    if (point.size() < 2) return {};
    return {point[0] * kVideoWidth, point[1] * kVideoHeight};
  }
  // The viewer's finger at a point of the video, through the player's
  // 1280 x 720 window over the test's smaller video.
  void touch(int32_t phase, bm::Vec2 video) {
    constexpr float kWindowScale = 1280.0f / kVideoWidth;
    engine().handleInput({bm::test::pointerEvent(phase, video.x * kWindowScale, video.y * kWindowScale)});
  }

  // The film's own path of a node reads as a stroke along its guide once the
  // prompt shows (bright on the guide's points, clear a little to their
  // side) and stays while the viewer drags it past half its length.
  void checkFilmPath(const std::string& nodeName, const std::string& timelineSet,
                     const std::vector<bm::Vec2>& guide) {
    const uint64_t scrubber = enterFilmScrubNode(nodeName, timelineSet);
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

    // The viewer holds the scrubber four fifths of the way along, the finger
    // on its handle.
    ScrubbingMechanic& scrubbing = *world().scrubbings[scrubber];
    for (int frame = 0; frame < 10; ++frame) {
      scrubbing.setProgress(0.8f);
      touch(frame == 0 ? bm::kPointerDown : bm::kPointerMove, pathPoint(0.8f));
      engine().update(1.0f / 30.0f);
    }
    ASSERT_TRUE(scrubbing.isGripping());
    ASSERT_FLOAT_EQ(timelines->getProgress(kTimelineGuiPos, 0), 0.8f);
    EXPECT_TRUE(engine().hasFlags(kEnginePromptShown));
    pixels = runFrames(0);
    expectStroke("dragged");
  }

  // Where the handle of the path stands: the path's point at the scrub's
  // progress.
  bm::Vec2 handlePoint() const { return pathPoint(timelines->getProgress(kTimelineGuiPos, 0)); }
  // The handle's dot is lit a little above the path, where the path's own
  // stroke leaves the picture dark.
  static int redAboveHandle(const std::vector<uint8_t>& pixels, bm::Vec2 handle) {
    const int x = std::clamp(static_cast<int>(handle.x), 0, kVideoWidth - 1);
    const int y = std::clamp(static_cast<int>(handle.y) - 12, 0, kVideoHeight - 1);
    return red(pixels, x, y);
  }

  // The viewer takes the handle, drags it about half-way along the path and
  // lets go. While dragged the handle is hidden under the finger; once let
  // go it shows where the scrub stands, so the viewer sees where to press to
  // carry on.
  void checkHandleAfterLettingGo(const std::string& nodeName, const std::string& timelineSet) {
    const uint64_t scrubber = enterFilmScrubNode(nodeName, timelineSet);
    ScrubbingMechanic& scrubbing = *world().scrubbings[scrubber];
    uint64_t indicator = 0;
    for (uint64_t index = 0; index < world().highWater(); ++index)
      if ((world().masks[index] & kCmpScrubIndicator) != 0) indicator = index;
    ASSERT_NE(indicator, 0u);
    std::vector<uint8_t> pixels = runFrames(0);
    EXPECT_GT(redAboveHandle(pixels, handlePoint()), 80) << "the handle at rest";

    bm::Vec2 finger = handlePoint();
    touch(bm::kPointerDown, finger);
    // The finger takes the handle along the path, frame by frame, and the
    // scrub goes with it (how far a finger's move carries the scrub depends
    // on the picture's size, which this test's small video changes).
    for (float along = 0.02f; along <= 0.5f; along += 0.02f) {
      scrubbing.setProgress(along);
      finger = pathPoint(along);
      touch(bm::kPointerMove, finger);
      engine().update(1.0f / 30.0f);
    }
    ASSERT_GE(scrubbing.progress, 0.45f) << "the drag took the scrub half-way";
    EXPECT_TRUE(scrubbing.isGripping());
    EXPECT_NE(world().states[indicator] & kEntityHidden, 0u) << "hidden while dragged";

    touch(bm::kPointerUp, finger);
    pixels = runFrames(15);
    EXPECT_FALSE(scrubbing.isGripping());
    EXPECT_GT(scrubbing.progress, 0.3f) << "the scrub rests well along its path";
    EXPECT_EQ(world().states[indicator] & kEntityHidden, 0u);
    const bm::Vec2 handle = handlePoint();
    EXPECT_NEAR(world().positions[indicator].x, handle.x, 0.5f);
    EXPECT_NEAR(world().positions[indicator].y, handle.y, 0.5f);
    EXPECT_GT(redAboveHandle(pixels, handle), 80) << "the handle where the scrub stands, at " << handle.x << ", "
                                                  << handle.y;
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

TEST_F(ScrubbingGuiOpenGLTest, LampHandleShowsWhereTheScrubStandsOnceLetGo) {
  checkHandleAfterLettingGo("node_scrub", "node_lighthouse");
}

TEST_F(ScrubbingGuiOpenGLTest, RopeHandleShowsWhereTheScrubStandsOnceLetGo) {
  checkHandleAfterLettingGo("node_harbour_rope", "node_harbour_rope");
}

}  // namespace
}  // namespace fv::testing
