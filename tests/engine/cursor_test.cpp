/*
 * Steps the engine's cursor update by hand and checks the size, opacity and quad that come out of
 * it. A test sets the global input state and places entities in the story world, then calls run or
 * moveBy, which pass one fixed time step to updateCursor for each frame. Results are read back
 * from the overlay's CursorState and from the world's arrays at the cursor entity's index. Size
 * and opacity move over several frames, so checks made on the way use bounds or tolerances.
 */
#include <gtest/gtest.h>

#include "framework/input_state.h"
#include "overlay_test_support.h"

namespace fv::testing {
namespace {

class CursorTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    // The input state is global, so a button or pointer position left by another test would
    // otherwise steer this one.
    bm::inputState() = bm::InputState {};
    engine.setFlags(kEngineSoftwareCursor);
  }
  void TearDown() override {
    bm::inputState() = bm::InputState {};
    OverlayTest::TearDown();
  }
  void run(int frames) {
    for (int frame = 0; frame < frames; ++frame) engine.updateCursor(kFrameStep);
  }
  void moveBy(float dx) {
    bm::inputState().pointerX += dx;
    engine.updateCursor(kFrameStep);
  }
  void holdLeftButton(bool held) { bm::inputState().mouseButtons[bm::kMouseRowHeld + 1] = held ? 1 : 0; }
  std::vector<uint64_t> cursors() {
    std::vector<uint64_t> found;
    World& world = engine.storyWorld();
    // Slots below highWater can be free, so the mask counts only for an allocated one.
    for (uint64_t index = 0; index < world.highWater(); ++index) {
      if (world.isAllocated(index) && (world.masks[index] & kCmpSoftwareCursor) != 0) found.push_back(index);
    }
    return found;
  }
  // A clickable choice under the pointer.
  uint64_t pickedChoice() {
    const uint64_t owner = storyEntity(kCmpChoice | kCmpTransform);
    engine.storyWorld().choices[owner] = makeOwned<vesk::Choice>();
    engine.storyWorld().choices[owner]->m_flags = 0x8;
    // The pick is set by hand, because these tests step updateCursor alone.
    engine.storyWorld().states[owner] |= kEntityPicked;
    return owner;
  }
  const CursorState& cursor() { return engine.overlayState().cursor; }
};

TEST_F(CursorTest, OneCursorQuadAtTheEndOfTheWorldButNoneUnderTheOverlay) {
  storyEntity(kCmpTransform);
  engine.setFlags(kEngineMenuOverlay);
  run(2);
  EXPECT_TRUE(cursors().empty());
  engine.clearFlags(kEngineMenuOverlay);
  run(3);
  const std::vector<uint64_t> made = cursors();
  ASSERT_EQ(made.size(), 1u);
  World& world = engine.storyWorld();
  EXPECT_EQ(made[0], world.highWater() - 1);
  EXPECT_EQ(world.masks[made[0]], kCmpSoftwareCursor | kCmpGuiOverlay | kCmpTransform | kCmpTexturedQuad);
  EXPECT_EQ(world.drawIds[made[0]], bm::hashId("cursor"));
  EXPECT_FLOAT_EQ(world.drawCallData[made[0]].values[16], 0.3f);

  // The flag goes first: with it still set, the next update would make a new quad in place of the
  // destroyed one.
  engine.clearFlags(kEngineSoftwareCursor);
  world.destroyEntity(made[0]);
  run(2);
  EXPECT_TRUE(cursors().empty()) << "only while the engine draws the cursor";
}

TEST_F(CursorTest, HoldingTheButtonOverAClickableChoiceGrowsTheCursorTo200WhileItFadesAndReleasingBringsItBack) {
  pickedChoice();
  holdLeftButton(true);
  run(60);
  EXPECT_GT(cursor().size, 195.0f);
  EXPECT_LT(cursor().alpha, 0.01f);
  const uint64_t quad = cursors().at(0);
  // The quad must carry the same numbers as the cursor state: size as its scale, alpha in draw
  // value 19.
  EXPECT_FLOAT_EQ(engine.storyWorld().scales[quad].x, cursor().size);
  EXPECT_FLOAT_EQ(engine.storyWorld().drawCallData[quad].values[19], cursor().alpha);

  holdLeftButton(false);
  run(60);
  EXPECT_NEAR(cursor().size, 40.0f, 0.5f);
  EXPECT_NEAR(cursor().alpha, 1.0f, 0.01f);
}

TEST_F(CursorTest, HoldingTheButtonOverNothingToGrabOnlyGrowsItTo60) {
  storyEntity(kCmpChoice);  // something interactive, but not picked
  holdLeftButton(true);
  run(600);  // the button keeps the slow rates it found
  EXPECT_NEAR(cursor().size, 60.0f, 0.5f);
  EXPECT_NEAR(cursor().alpha, 1.0f, 0.01f);
}

TEST_F(CursorTest, HoldingTheButtonOnThePauseIconGrowsTheCursorOnlyInsideThePauseCorner) {
  // The window is 1280 x 720 like the video, so the corner is the window's
  // top-right corner and reaches 144 pixels from it.
  struct Case {
    const char* name;
    bool icon;
    float x, y;  // window pixels
    uint64_t firstActive;
    const char* node;
    float size;
  };
  // The corner starts at x = 1280 - 144 = 1136, so 1270 lies inside and 1100 outside. Each later
  // row changes one condition of the first, and that alone must bring the size from 200 down to
  // 60.
  const Case cases[] = {
      {"icon, pointer in the corner", true, 1270.0f, 10.0f, 0, "node_story", 200.0f},
      {"icon, pointer just outside the corner", true, 1100.0f, 10.0f, 0, "node_story", 60.0f},
      {"pointer in the corner, no icon", false, 1270.0f, 10.0f, 0, "node_story", 60.0f},
      {"menu appended over the story", true, 1270.0f, 10.0f, 1, "node_story", 60.0f},
      {"menu node", true, 1270.0f, 10.0f, 0, "node_88f390_b5f42b", 60.0f},
  };
  for (const Case& c : cases) {
    // Each row gets a new world and cursor state, or the icon and the grown size of the row before
    // would carry over.
    engine.storyWorld().reset();
    engine.storyWorld().init(64);
    engine.overlayState().cursor = CursorState {};
    engine.setFirstActiveEntity(0);
    storyEntity(kCmpTransform);  // stands below a menu's first entity
    storyEntity(kCmpChoice);     // something to point at, not picked
    if (c.icon) storyEntity(kCmpPauseRemoved | kCmpGuiOverlay);
    engine.setFirstActiveEntity(c.firstActive);
    engine.currentNode = c.node;
    bm::inputState().pointerX = c.x;
    bm::inputState().pointerY = c.y;
    holdLeftButton(true);
    run(600);  // the pressed size is reached at the slow rate
    EXPECT_NEAR(cursor().size, c.size, 0.5f) << c.name;
  }
  engine.setFirstActiveEntity(0);
}

// A picked choice and a held button would grow the cursor to 200; the coda flag overrides them, so
// the size stays at 40 and only the opacity moves.
TEST_F(CursorTest, TheCodaFadesTheCursorOutAtItsRestingSize) {
  pickedChoice();
  holdLeftButton(true);
  engine.setFlags(kEngineCodaFade);
  run(30);
  EXPECT_FLOAT_EQ(cursor().size, 40.0f);
  EXPECT_LT(cursor().alpha, 0.01f);
}

TEST_F(CursorTest, OnANodeWithNothingToTouchARestingPointerFadesAndAMovingOneShowsItSmaller) {
  bm::inputState().pointerX = 400.0f;
  bm::inputState().pointerY = 300.0f;
  run(30);  // resting
  EXPECT_LT(cursor().alpha, 0.01f);

  for (int frame = 0; frame < 10; ++frame) moveBy(1.0f);  // slowly
  EXPECT_GT(cursor().alpha, 0.9f);
  EXPECT_LT(cursor().size, 20.0f);

  for (int frame = 0; frame < 30; ++frame) moveBy(0.0f);
  EXPECT_LT(cursor().alpha, 0.01f) << "at rest again after a quarter second";

  engine.currentNode = "node_Passive_S34_50_35";  // a node where the cursor keeps pointing
  // The pointer still rests, so the changed node name alone brings the opacity back.
  run(60);
  EXPECT_GT(cursor().alpha, 0.99f);
}

}  // namespace
}  // namespace fv::testing
