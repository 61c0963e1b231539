/*
 * Checks the life of the pause icon, an entity in the story world driven by one smoothed opacity
 * value. A frame steps that value and then lets the engine make, keep or destroy the icon from it,
 * so the checks read both the value and the marked entities. Time passes only in these explicit
 * steps, which makes the hold and the fade countable in frames.
 */
#include <gtest/gtest.h>

#include "overlay_test_support.h"

namespace fv::testing {
namespace {

class PauseIconTest : public OverlayTest {
 protected:
  std::vector<uint64_t> icons() {
    std::vector<uint64_t> found;
    World& world = engine.storyWorld();
    for (uint64_t index = 0; index < world.highWater(); ++index) {
      // Slots below the high-water mark can be free, so a slot counts only when it is allocated as
      // well as marked.
      if (world.isAllocated(index) && (world.masks[index] & kCmpPauseRemoved) != 0) found.push_back(index);
    }
    return found;
  }
  // One update as the frame runs it: the smoothed values step first.
  void frame(float dt) {
    engine.pauseIconOpacity().step(dt);
    engine.updatePauseIcon(dt);
  }
};

TEST_F(PauseIconTest, AppearsAsTheValueRisesHoldsThreeSecondsThenFadesAndGoes) {
  frame(0.1f);
  EXPECT_TRUE(icons().empty());

  engine.pauseIconOpacity().setTarget(1.0f);  // the pause corner was touched
  frame(0.1f);
  ASSERT_EQ(icons().size(), 1u) << "made as soon as the value is above 0";
  const uint64_t icon = icons()[0];
  World& world = engine.storyWorld();
  EXPECT_EQ(world.masks[icon] & (kCmpPauseRemoved | kCmpGuiOverlay), kCmpPauseRemoved | kCmpGuiOverlay);
  EXPECT_EQ(world.masks[icon] & kCmpRenderMain, 0u);
  EXPECT_EQ(world.drawIds[icon], bm::hashId("texture_tint"));
  // 5 % of the height half size, 1 % margin, in the top right corner.
  EXPECT_FLOAT_EQ(world.positions[icon].x, 1280.0f - 36.0f - 7.2f);
  EXPECT_FLOAT_EQ(world.positions[icon].y, 7.2f + 36.0f);
  EXPECT_FLOAT_EQ(world.scales[icon].x, 36.0f);
  // One step of 0.1 s takes the opacity from 0 to 0.2, so five steps reach 1.
  EXPECT_FLOAT_EQ(world.drawCallData[icon].values[23], 0.2f);

  for (int i = 0; i < 4; ++i) frame(0.1f);  // fully shown after half a second
  EXPECT_FLOAT_EQ(engine.pauseIconOpacity().current, 1.0f);
  for (int i = 0; i < 28; ++i) frame(0.1f);  // held for 2.9 s
  EXPECT_FLOAT_EQ(engine.pauseIconOpacity().target, 1.0f) << "still held";
  // Two frames cross the 3 s mark, from 2.9 to 3.1, so rounding in the summed frame times does not
  // decide the result.
  frame(0.1f);
  frame(0.1f);
  EXPECT_FLOAT_EQ(engine.pauseIconOpacity().target, 0.0f) << "released after 3 s";
  EXPECT_EQ(icons().size(), 1u);
  EXPECT_EQ(icons()[0], icon) << "the same icon all along";

  while (engine.pauseIconOpacity().current > 0.0f) {
    EXPECT_EQ(icons().size(), 1u);
    frame(0.1f);
  }
  EXPECT_TRUE(icons().empty()) << "destroyed in the frame it reaches 0";
}

TEST_F(PauseIconTest, AnIconBelowAShownMenuIsNotMadeTwice) {
  engine.pauseIconOpacity().snapTo(0.5f);
  engine.updatePauseIcon(0.0f);
  ASSERT_EQ(icons().size(), 1u);
  // Puts the icon's index below the first active entity, where a search starting at that entity
  // would miss it and make another icon.
  engine.setFirstActiveEntity(engine.storyWorld().highWater());
  for (int i = 0; i < 3; ++i) engine.updatePauseIcon(0.0f);
  EXPECT_EQ(icons().size(), 1u);
  engine.setFirstActiveEntity(0);
}

}  // namespace
}  // namespace fv::testing
