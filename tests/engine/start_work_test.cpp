// The start's deferred work: when its steps run and the frames it owes, as a
// state machine without an engine; and what the render graph draws of the
// views it holds and warms up, on the recording device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame_weave.h"
#include "engine/start_work.h"
#include "framework/hash_id.h"
#include "render_graph_fixture.h"

namespace fv {
namespace {

class StartWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::deque<StartWork::Step> steps;
    for (const char* name : {"a", "b", "c"}) steps.push_back({name, [this, name] { done.push_back(name); }});
    work.begin(std::move(steps), {1, 2});
  }
  StartWork work;
  std::vector<std::string> done;
};

TEST_F(StartWorkTest, NothingRunsUntilAFrameShowingAMenuIsDrawnThenOneStepAFrame) {
  EXPECT_TRUE(work.holdsAverageColour());
  work.doOneStepAfterMenuFrame();
  work.frameDrawn(false);  // a frame without a menu changes nothing
  work.doOneStepAfterMenuFrame();
  EXPECT_TRUE(done.empty());
  EXPECT_TRUE(work.holdsAverageColour());

  work.frameDrawn(true);
  EXPECT_FALSE(work.holdsAverageColour());
  work.doOneStepAfterMenuFrame();
  EXPECT_EQ(done, (std::vector<std::string>{"a"}));
  work.doOneStepAfterMenuFrame();
  work.doOneStepAfterMenuFrame();
  work.doOneStepAfterMenuFrame();
  EXPECT_EQ(done, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(work.hasWorkWaiting());
}

TEST_F(StartWorkTest, TheFirstStoryNodeAloneWarmsEverythingUpAndOwesOneUnreadyFrame) {
  ASSERT_TRUE(work.beginStoryWarmUp());
  work.finish();
  work.warmUpAllViews({1, 2, 5});
  EXPECT_EQ(done, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(work.holdsViews());
  EXPECT_TRUE(work.warmsUpView(5));
  EXPECT_TRUE(work.warmsUpMips());
  EXPECT_TRUE(work.takeWarmUpFrame());
  EXPECT_FALSE(work.takeWarmUpFrame());
  work.endWarmUp();
  EXPECT_FALSE(work.warmsUpMips());
  EXPECT_FALSE(work.beginStoryWarmUp()) << "a second story node warms up again";
}

// Views drawn by the render graph, told by the target set each one's pass
// begins on: every view of the fixture draws the world into a target of its
// own.
class HeldViewsTest : public testing::RenderGraphTest {
 protected:
  void SetUp() override {
    RenderGraphTest::SetUp();
    graph.lookUpFrameTarget();
    graph.initConstantRings();
    addView("story", "video");
    addView("unseen_story", "overlay", true);  // skipped: a menu overlay hides it
    addView("menu", "scratch");
  }

  void addView(const char* name, const char* target, bool skipped = false) {
    graph.readView(view(target, "render_world"), {name, -1, {}});
    graph.views().back().skipped = skipped;
    m_names.push_back(name);
  }

  // The views one frame draws, in order.
  std::vector<std::string> drawFrame() {
    device().clearCalls();
    graph.render(engine, false, 64, 32);
    std::vector<std::string> drawn;
    for (const bm::gfx::RecordedCall& call : device().calls()) {
      if (call.operation != "beginPass") continue;
      for (size_t index = 0; index < graph.views().size(); ++index)
        if (call.objects[0] == graph.views()[index].targetSet) drawn.push_back(m_names[index]);
    }
    return drawn;
  }

  void holdViews(std::deque<StartWork::Step> steps = {}) {
    engine.startWork().begin(std::move(steps), {bm::hashId("story"), bm::hashId("unseen_story")});
  }

  FrameWeave engine;

 private:
  std::vector<std::string> m_names;
};

using Drawn = std::vector<std::string>;

// A held view draws nothing, whatever the view list says, frame after frame.
// Released, it draws from the next frame on; a skipped one is drawn all the
// same in that one frame (its warm-up, unseen under the menu), and no more.
// A view never held has no warm-up to give.
TEST_F(HeldViewsTest, AHeldViewDrawsNothingUntilReleasedAndThenWarmsUpForOneFrame) {
  holdViews();
  EXPECT_EQ(drawFrame(), (Drawn {"menu"}));
  EXPECT_EQ(drawFrame(), (Drawn {"menu"}));

  engine.startWork().releaseView(bm::hashId("story"));
  EXPECT_EQ(drawFrame(), (Drawn {"story", "menu"}));
  engine.startWork().releaseView(bm::hashId("unseen_story"));
  graph.setViewSkipped(bm::hashId("menu"), -1, true);
  engine.startWork().releaseView(bm::hashId("menu"));  // never held
  EXPECT_EQ(drawFrame(), (Drawn {"story", "unseen_story"})) << "the warm-up frame";
  EXPECT_EQ(drawFrame(), (Drawn {"story"})) << "after the warm-up";
}

// A reset ends the hold of every view, with no warm-up, and drops every step
// without doing it.
TEST_F(HeldViewsTest, AResetEndsTheHoldAndDropsTheSteps) {
  std::vector<std::string> done;
  holdViews({{"a", [&done] { done.push_back("a"); }}, {"b", [&done] { done.push_back("b"); }}});
  engine.startWork().setLoadingMenuWorlds(true);
  EXPECT_EQ(drawFrame(), (Drawn {"menu"}));

  engine.startWork().reset();
  EXPECT_EQ(drawFrame(), (Drawn {"story", "menu"}));
  engine.startWork().frameDrawn(true);
  engine.startWork().doOneStepAfterMenuFrame();
  engine.startWork().finish();
  EXPECT_TRUE(done.empty()) << "a step dropped by the reset ran";
  EXPECT_FALSE(engine.startWork().hasWorkWaiting());
  EXPECT_FALSE(engine.startWork().loadingMenuWorlds()) << "view-list rebuilds are still left out";
  EXPECT_TRUE(engine.startWork().beginStoryWarmUp()) << "the first story node after a reset warms everything up again";
}

}  // namespace
}  // namespace fv
