// The clip camera through the script and the engine's update: a camera event
// and the layer's timelines move the picture of the clip on screen, through
// the clip entity's world matrix that its draw constants carry.
#include <string>

#include "engine/component_mask.h"
#include "engine/zoom_component.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_properties.h"
#include "mechanics/timeline_test_support.h"
#include "script_functions_fixture.h"

namespace fv::testing {
namespace {

class ClipCameraTest : public ScriptFunctionsTest {
 protected:
  void SetUp() override {
    ScriptFunctionsTest::SetUp();
    timelines = bm::createManagerInstance<TimelineManager>();
    ASSERT_TRUE(timelines->init());
  }
  void TearDown() override {
    engine->storyWorld().reset();
    timelines->shutdown();
    bm::destroyManagerInstance<TimelineManager>();
    ScriptFunctionsTest::TearDown();
  }

  // A still picture on layer 0, as node entry makes it.
  uint64_t addPicture() {
    World& world = engine->storyWorld();
    const uint64_t index = world.createEntity();
    world.masks[index] = kCmpTransform | kCmpZoom | kCmpLayer | kCmpFullscreenTexture;
    world.layers[index] = 0;
    world.positions[index] = {640.0f, 360.0f, 0.0f};
    world.scales[index] = {640.0f, 360.0f, 1.0f};
    world.zooms[index] = makeOwned<ZoomComponent>();
    return index;
  }

  TimelineManager* timelines = nullptr;
};

TEST_F(ClipCameraTest, CameraEventZoomsThePictureAboutItsAnchor) {
  const uint64_t picture = addPicture();
  struct Case {
    const char* event;            // the camera event's zoom and anchor
    float halfWidth, halfHeight;  // the quad's scale in the world matrix
    float x, y;                   // its centre
  };
  const Case cases[] = {
      {"zoom = 1, anchorX = 0.5, anchorY = 0.5", 640.0f, 360.0f, 640.0f, 360.0f},
      {"zoom = 1.25, anchorX = 0.5, anchorY = 0.5", 800.0f, 450.0f, 640.0f, 360.0f},
      // About the point a quarter in from the right and the top, which stays put.
      {"zoom = 1.5, anchorX = 0.75, anchorY = 0.25", 960.0f, 540.0f, 480.0f, 450.0f},
  };
  for (const Case& c : cases) {
    run(std::string("cameraEvent({ eventType = 0, duration = 0, layer = -1, ") + c.event + " })");
    engine->update(1.0f / 60.0f);
    const bm::Mat4& matrix = engine->storyWorld().worldMatrices[picture];
    EXPECT_FLOAT_EQ(matrix.m[0], c.halfWidth) << c.event;
    EXPECT_FLOAT_EQ(matrix.m[5], c.halfHeight) << c.event;
    EXPECT_FLOAT_EQ(matrix.m[3], c.x) << c.event;
    EXPECT_FLOAT_EQ(matrix.m[7], c.y) << c.event;
    // The draw constants carry the same matrix to the picture's draw.
    EXPECT_FLOAT_EQ(engine->storyWorld().drawCallData[picture].values[0], c.halfWidth) << c.event;
  }
}

TEST_F(ClipCameraTest, ZoomAndClipPosTimelinesMoveThePicture) {
  const uint64_t picture = addPicture();
  // Zoom by a quarter about the centre; ClipPos moves a tenth of the width left.
  test::addTimeline(*timelines, kTimelineZoom, 0, {{0.0f, 0.25f}, {1.0f, 0.25f}}, {}, {}, {0.5f, 0.5f});
  AnimFloats moved {};
  moved[0] = -0.1f;
  test::addTimeline(*timelines, kTimelineClipPos, 0, {{0.0f, 0.0f}, {1.0f, 0.0f}}, {}, {moved, moved});
  // Half way through the layer's clip (a still has no clip to follow).
  timelines->advanceTimelines(0, 0.5f);
  engine->update(1.0f / 60.0f);
  const bm::Mat4& matrix = engine->storyWorld().worldMatrices[picture];
  EXPECT_FLOAT_EQ(matrix.m[0], 800.0f);
  EXPECT_FLOAT_EQ(matrix.m[5], 450.0f);
  EXPECT_FLOAT_EQ(matrix.m[3], 640.0f - 1.25f * 128.0f);
  EXPECT_FLOAT_EQ(matrix.m[7], 360.0f);
}

}  // namespace
}  // namespace fv::testing
