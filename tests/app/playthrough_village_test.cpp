// The sample film's village road: from the shore the viewer goes to the
// village, which shows two swipe hints (indicator and caption each) and moves
// on with a flick: to the right down to the cellar, which waits for its own
// pick, to the left on towards the story's end. A run stopped in the village
// continues there in the next run and the flick still works. On OpenGL the
// village and the cellar are written as pictures.
#include "playthrough_fixture.h"

namespace bm::test {
namespace {

class PlaythroughVillage : public Playthrough {
 protected:
  // From the main menu through the intro and the shore's second choice.
  void walkToTheVillage() {
    ASSERT_TRUE(waitForNode(kMainMenuNode));
    clickMenu("node_intro");
    ASSERT_TRUE(waitForNode("node_shore"));
    ASSERT_TRUE(stepUntil([&] { return storyChoice(1) >= 0; }));
    click(storyChoice(1));
    ASSERT_TRUE(waitForNode("node_village"));
    ASSERT_TRUE(waitForNodeReady());
  }

  // The active swipe indicators and the texts of their captions.
  std::vector<std::string> shownSwipeCaptions() {
    fv::World& world = engine().storyWorld();
    std::vector<std::string> captions;
    for (uint64_t index = engine().firstActiveEntity(); index < world.highWater(); ++index) {
      if ((world.states[index] & fv::kEntityActive) == 0 || (world.masks[index] & fv::kCmpSwipe) == 0) continue;
      const uint64_t caption = index + 1;  // the indicator's sibling
      const bool hasText = caption < world.highWater() && (world.masks[caption] & fv::kCmpText) != 0 &&
                           static_cast<bool>(world.texts[caption]);
      captions.push_back(hasText ? world.texts[caption]->text : std::string());
    }
    return captions;
  }

  // A quick horizontal flick across the middle of the picture, repeated until
  // the node changes; the script hears of a flick in the frames after it.
  bool flickUntilNode(float fromX, float toX, const char* node) {
    return stepUntil([&] {
      if (atNode(node)) return true;
      drag(windowPoint(fromX, 0.55f), windowPoint(toX, 0.55f), 3);
      for (int frame = 0; frame < 5 && !atNode(node); ++frame) step();
      return atNode(node);
    });
  }

  // The caption entities of the shown swipes, in the order the script adds them.
  std::vector<uint64_t> shownCaptionEntities() {
    fv::World& world = engine().storyWorld();
    std::vector<uint64_t> captions;
    for (uint64_t index = engine().firstActiveEntity(); index < world.highWater(); ++index) {
      if ((world.states[index] & fv::kEntityActive) == 0 || (world.masks[index] & fv::kCmpSwipe) == 0) continue;
      captions.push_back(index + 1);  // the indicator's sibling
    }
    return captions;
  }

  // The window-pixel box of a caption's glyphs (each glyph a unit quad
  // through its world matrix), and how far apart the glyphs' centres stand
  // up and down, against the tallest glyph: a caption on one line has its
  // centres within a fraction of a glyph.
  struct CaptionExtent {
    int left = 0, top = 0, right = -1, bottom = -1;
    float centreSpread = 0.0f, tallestGlyph = 0.0f;
  };
  CaptionExtent captionExtent(uint64_t caption) {
    const fv::World& world = engine().storyWorld();
    const fv::CmpInstancedDrawCall& draw = world.instancedDrawCalls[caption];
    const Mat4 videoToWindow = invertMat4(engine().windowToVideoMatrix());
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f, lowCentre = 1e9f, highCentre = -1e9f;
    CaptionExtent extent;
    for (uint64_t glyph = draw.firstInstanceEntity; glyph < uint64_t {draw.firstInstanceEntity} + draw.instanceCount;
         ++glyph) {
      const float* m = world.worldMatrices[glyph].m;
      lowCentre = std::min(lowCentre, m[7]);
      highCentre = std::max(highCentre, m[7]);
      extent.tallestGlyph = std::max(extent.tallestGlyph, 2.0f * std::fabs(m[5]));
      for (const float cx : {-1.0f, 1.0f}) {
        for (const float cy : {-1.0f, 1.0f}) {
          const Vec4 corner = fv::transformPoint(videoToWindow, {m[0] * cx + m[1] * cy + m[3], m[4] * cx + m[5] * cy + m[7], 0.0f, 1.0f});
          minX = std::min(minX, corner.x);
          maxX = std::max(maxX, corner.x);
          minY = std::min(minY, corner.y);
          maxY = std::max(maxY, corner.y);
        }
      }
    }
    if (draw.instanceCount == 0) return extent;
    extent = {static_cast<int>(minX), static_cast<int>(minY), static_cast<int>(maxX), static_cast<int>(maxY),
              highCentre - lowCentre, extent.tallestGlyph};
    return extent;
  }

  // Pixels of the last frame inside the box in the indicators' warm yellow
  // (the captions' letters are pink, the village's lit windows lie elsewhere).
  int indicatorPixelsIn(const CaptionExtent& box) {
    const int width = static_cast<int>(getWindowWidth());
    const int height = static_cast<int>(getWindowHeight());
    int count = 0;
    for (int y = std::max(0, box.top); y <= std::min(height - 1, box.bottom); ++y) {
      for (int x = std::max(0, box.left); x <= std::min(width - 1, box.right); ++x) {
        const uint8_t* p = &m_lastFrame[(static_cast<size_t>(height - 1 - y) * width + x) * 3];  // rows run bottom up
        if (p[0] > 200 && p[1] > 150 && p[1] < 230 && p[2] < 120) ++count;
      }
    }
    return count;
  }

  int liveSwipeRoots() {
    fv::World& world = engine().storyWorld();
    int count = 0;
    for (uint64_t index = engine().firstActiveEntity(); index < world.highWater(); ++index) {
      if ((world.states[index] & fv::kEntityActive) != 0 && (world.masks[index] & fv::kCmpSwipeParent) != 0) ++count;
    }
    return count;
  }
};

TEST_P(PlaythroughVillage, TheVillageShowsBothRoadsAndAFlickRightReachesTheCellar) {
  if (!start()) SKIP_UNLESS_REQUIRED() << "no OpenGL context";
  ASSERT_NO_FATAL_FAILURE(walkToTheVillage());
  for (int frame = 0; frame < 45; ++frame) step();  // the hints fade in
  // Each road's caption, in the order the script adds them (the captions are
  // laid out glyph by glyph, without their spaces).
  const std::vector<std::string> captions = shownSwipeCaptions();
  ASSERT_EQ(captions.size(), 2u);
  EXPECT_NE(captions[0].find("walk"), std::string::npos) << captions[0];
  EXPECT_NE(captions[1].find("cellar"), std::string::npos) << captions[1];
  EXPECT_TRUE(screenshot("village_swipes"));
  // Each caption reads on one line, beside its indicator rather than across it.
  for (const uint64_t caption : shownCaptionEntities()) {
    const CaptionExtent extent = captionExtent(caption);
    ASSERT_GT(extent.tallestGlyph, 0.0f);
    EXPECT_LT(extent.centreSpread, 0.5f * extent.tallestGlyph) << "the caption wraps: " << engine().storyWorld().texts[caption]->text;
    if (openGL()) {
      EXPECT_EQ(indicatorPixelsIn(extent), 0) << "the caption lies across its indicator: " << engine().storyWorld().texts[caption]->text;
    }
  }
  ASSERT_TRUE(flickUntilNode(0.3f, 0.7f, "node_cellar"));
  EXPECT_EQ(gameVar("villageVisited"), 1);
  // The village's swipes went with it: none is left to fire in the cellar.
  ASSERT_TRUE(waitForNodeReady());
  EXPECT_EQ(liveSwipeRoots(), 0);

  // The cellar waits for its own pick (the shore's is not taken for it), with
  // both choices in words, and goes on once one is clicked.
  ASSERT_TRUE(stepUntil([&] { return storyChoice(0) >= 0 && storyChoice(1) >= 0; }));
  for (int frame = 0; frame < 45; ++frame) step();  // the choices fade in
  EXPECT_TRUE(atNode("node_cellar"));
  const fv::World& world = engine().storyWorld();
  for (int32_t id : {0, 1}) {
    const uint64_t owner = static_cast<uint64_t>(storyChoice(id));
    EXPECT_EQ(world.textIds[owner], hashId("choice_node_cellar_" + std::to_string(id))) << id;
  }
  EXPECT_TRUE(screenshot("cellar_choices"));
  if (openGL()) {
    EXPECT_GT(lightPixelsIn(storyChoice(0)), 50) << "no text on the cellar's first choice";
  }
  click(storyChoice(1));
  ASSERT_TRUE(waitForNode("node_hint_swipe"));
}

// The other road and the next run judge no pixels: the null device plays them.
class PlaythroughVillageRoads : public PlaythroughVillage {};

TEST_P(PlaythroughVillageRoads, AFlickLeftWalksOnTowardsTheEnd) {
  if (!start()) SKIP_UNLESS_REQUIRED() << "no OpenGL context";
  ASSERT_NO_FATAL_FAILURE(walkToTheVillage());
  ASSERT_TRUE(flickUntilNode(0.7f, 0.3f, "node_hint_swipe"));
  // The shutters' swipe is the only one left: the village's roads would fire
  // here again (a flick to the left would pass for the shutters' one).
  ASSERT_TRUE(waitForNodeReady());
  EXPECT_EQ(liveSwipeRoots(), 1);
}

TEST_P(PlaythroughVillageRoads, TheVillageContinuedInTheNextRunStillTakesAFlick) {
  if (!start()) SKIP_UNLESS_REQUIRED() << "no OpenGL context";
  ASSERT_NO_FATAL_FAILURE(walkToTheVillage());
  stop();

  ASSERT_TRUE(start());
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  clickMenu("continue-game");
  ASSERT_TRUE(waitForNode("node_village"));
  ASSERT_TRUE(waitForNodeReady());
  EXPECT_EQ(shownSwipeCaptions().size(), 2u);
  ASSERT_TRUE(flickUntilNode(0.3f, 0.7f, "node_cellar"));
}

INSTANTIATE_TEST_SUITE_P(Renderers, PlaythroughVillage, ::testing::Values(kRendererNone, kRendererOpenGL),
                         [](const ::testing::TestParamInfo<RendererId>& info) {
                           return info.param == kRendererOpenGL ? std::string("OpenGL") : std::string("NullDevice");
                         });

INSTANTIATE_TEST_SUITE_P(Renderers, PlaythroughVillageRoads, ::testing::Values(kRendererNone),
                         [](const ::testing::TestParamInfo<RendererId>&) { return std::string("NullDevice"); });

}  // namespace
}  // namespace bm::test
