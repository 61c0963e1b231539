#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame_weave.h"
#include "render_graph_fixture.h"

namespace fv::testing {
namespace {

std::vector<std::string>& renderedViews() {
  static std::vector<std::string> names;
  return names;
}

void recordView(FrameWeave&, View& view) { renderedViews().push_back(view.name); }

class RenderPhaseTest : public RenderGraphTest {
 protected:
  void SetUp() override {
    RenderGraphTest::SetUp();
    renderedViews().clear();
    graph.lookUpFrameTarget();
    graph.initConstantRings();
  }

  void addView(const char* name, bool enabled = true, bool skipped = false) {
    graph.readView(view("scratch"), {name, -1, {}});
    graph.views().back().renderFunction = &recordView;
    graph.views().back().enabled = enabled;
    graph.views().back().skipped = skipped;
  }

  FrameWeave engine;
};

TEST_F(RenderPhaseTest, Render_CallsOnlyEnabledUnskippedViewsInOrder) {
  addView("first");
  addView("disabled", false);
  addView("skipped", true, true);
  addView("second");
  addView("both", false, true);
  addView("third");
  graph.setViewEnabled(bm::hashId("disabled"), -1, true);
  graph.setViewSkipped(bm::hashId("second"), -1, true);
  graph.setViewSkipped(bm::hashId("second"), -1, false);

  graph.render(engine, false, 64, 32);
  EXPECT_EQ(renderedViews(), (std::vector<std::string>{"first", "disabled", "second", "third"}));
}

// The average colour has no reader in most frames: a frame owes it, and the
// first reader after it builds the mips and reads it, once, from the frame
// target that still holds that frame.
TEST_F(RenderPhaseTest, Render_ReadsTheAverageColourFromTheSmallestCommonMipWhenAsked) {
  device().readbackFill = {51, 102, 153, 255};
  device().clearCalls();
  graph.render(engine, false, 64, 32);
  EXPECT_EQ(device().countCalls("generateMips"), 0u) << "mips built for a colour nobody asked for";
  EXPECT_EQ(device().countCalls("readTexture"), 0u) << "the colour read back before anyone asked";

  EXPECT_FLOAT_EQ(graph.averageColour()[0], 0.2f);
  const bm::gfx::RecordedCall* mips = device().lastCall("generateMips");
  ASSERT_NE(mips, nullptr);
  EXPECT_EQ(mips->objects[0], graph.frameTarget());
  const bm::gfx::RecordedCall* read = device().lastCall("readTexture");
  ASSERT_NE(read, nullptr);
  // 64 x 32 halves to 32 x 16, 16 x 8, 8 x 4, 4 x 2, 2 x 1: level 5.
  EXPECT_EQ(read->values[4], 5u);
  EXPECT_EQ(read->values[2], 1u);
  EXPECT_EQ(read->values[3], 1u);
  EXPECT_EQ(device().outstandingReadbacks(), 0u);
  EXPECT_FLOAT_EQ(graph.averageColour()[1], 0.4f);
  EXPECT_FLOAT_EQ(graph.averageColour()[2], 0.6f);
  EXPECT_FLOAT_EQ(graph.averageColour()[3], 1.0f);
  EXPECT_FLOAT_EQ(graph.averageColourRgb()[2], 0.6f);
  EXPECT_EQ(device().countCalls("readTexture"), 1u) << "one frame's colour read more than once";

  // Paused: no mips, no read-back, the colour keeps its value.
  device().readbackFill = {0, 0, 0, 0};
  device().clearCalls();
  graph.render(engine, true, 64, 32);
  EXPECT_FLOAT_EQ(graph.averageColour()[0], 0.2f);
  EXPECT_EQ(device().countCalls("generateMips"), 0u);
  EXPECT_EQ(device().countCalls("readTexture"), 0u);

  // A warm-up frame builds the chain once even while the colour is held
  // (the first frame that reads it then makes nothing new), and reads nothing.
  engine.startWork().warmUpAllViews({});
  device().clearCalls();
  graph.render(engine, true, 64, 32);
  graph.render(engine, true, 64, 32);
  EXPECT_EQ(device().countCalls("generateMips"), 1u);
  EXPECT_EQ(device().countCalls("readTexture"), 0u);
  EXPECT_FLOAT_EQ(graph.averageColour()[0], 0.2f);
}

// The colour owed by the last frame before a pause is read before the first
// paused frame draws over it, not from the paused frame's picture.
TEST_F(RenderPhaseTest, Render_AFrameThatHoldsTheColourFirstReadsTheColourOwed) {
  device().readbackFill = {51, 102, 153, 255};
  graph.render(engine, false, 64, 32);
  device().clearCalls();
  graph.render(engine, true, 64, 32);
  const std::vector<std::string> operations = device().operationNames();
  ASSERT_FALSE(operations.empty());
  EXPECT_EQ(operations.front(), "generateMips") << "the paused frame drew before the owed colour was read";
  device().readbackFill = {0, 0, 0, 0};
  EXPECT_FLOAT_EQ(graph.averageColour()[0], 0.2f);
}

// The reference reads the colour in every frame that does not hold it.
TEST_F(RenderPhaseTest, Render_TheReferenceReadsTheColourEveryFrame) {
  graph.setDrawEveryPass(true);
  device().readbackFill = {51, 102, 153, 255};
  device().clearCalls();
  graph.render(engine, false, 64, 32);
  EXPECT_EQ(device().countCalls("generateMips"), 1u);
  EXPECT_EQ(device().countCalls("readTexture"), 1u);
  device().clearCalls();
  graph.render(engine, true, 64, 32);
  EXPECT_EQ(device().countCalls("readTexture"), 0u);
}

TEST_F(RenderPhaseTest, RenderToBackbuffer_BindsTheBlitAndDrawsOnlyInTheRenderPhase) {
  device().clearCalls();
  graph.renderToBackbuffer(200, 100, 64, 32, false);
  EXPECT_EQ(device().operationNames(), (std::vector<std::string>{"setViewport", "bindPipeline"}));
  const bm::gfx::RecordedCall* viewport = device().lastCall("setViewport");
  EXPECT_EQ(viewport->floats, (std::vector<float>{0, 0, 200, 100, 0, 1}));

  device().clearCalls();
  graph.renderToBackbuffer(200, 100, 64, 32, true);
  const bm::gfx::RecordedCall* texture = device().lastCall("bindTexture");
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->objects[0], graph.frameTarget());
  EXPECT_EQ(texture->objects[1], graph.clampLinearSampler());
  EXPECT_EQ(texture->values[0], 0u);
  EXPECT_EQ(device().countCalls("drawIndexed"), 1u);
}

}  // namespace
}  // namespace fv::testing
