// The start's deferred work: when its steps run and the frames it owes, as a
// state machine without an engine, and the note of its step a crash report
// reads; and what the render graph draws of the views it holds and warms up,
// on the recording device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/frame_weave.h"
#include "engine/start_work.h"
#include "framework/hash_id.h"
#include "platform/crash/crash_context.h"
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

// The player's note of the step it is at, as a crash report would read it.
std::string startWorkNote() {
  bm::crash::CrashMessage message;
  bm::crash::copyCrashContext(message);
  return std::string(message.startWork, strnlen(message.startWork, sizeof message.startWork));
}

// A crash report tells which step the start was at, by number and name,
// whether it had returned, and when no step is left; a step the first story
// node takes at once is noted like one taken after a menu frame.
TEST(StartWorkNote, NamesTheStepWhileItRunsAndOnceItIsDone) {
  StartWork work;
  std::vector<std::string> notesWhileRunning;
  std::deque<StartWork::Step> steps;
  for (const char* name : {"interface textures", "menu world: pause_menu", "view released: gui"})
    steps.push_back({name, [&notesWhileRunning] { notesWhileRunning.push_back(startWorkNote()); }});
  work.begin(std::move(steps), {});
  EXPECT_EQ(startWorkNote(), "");

  work.frameDrawn(true);
  work.doOneStepAfterMenuFrame();
  EXPECT_EQ(startWorkNote(), "step 1 of 3, \"interface textures\", done");
  work.finish();
  EXPECT_EQ(notesWhileRunning, (std::vector<std::string>{"step 1 of 3, \"interface textures\", running",
                                                         "step 2 of 3, \"menu world: pause_menu\", running",
                                                         "step 3 of 3, \"view released: gui\", running"}));
  EXPECT_EQ(startWorkNote(), "all 3 steps done");
  work.reset();
  EXPECT_EQ(startWorkNote(), "") << "a reset leaves nothing waiting";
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
