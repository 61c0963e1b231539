// The start's deferred work as a state machine, without an engine: when its
// steps run, which views it holds and warms up, and the frames it owes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/start_work.h"

namespace fv {
namespace {

class StartWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::deque<StartWork::Step> steps;
    for (const char* name : {"a", "b", "c"}) steps.emplace_back([this, name] { done.push_back(name); });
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

TEST_F(StartWorkTest, AHeldViewDrawsNothingUntilReleasedAndThenWarmsUpForOneFrame) {
  EXPECT_TRUE(work.holdsView(1));
  EXPECT_FALSE(work.holdsView(3));
  work.releaseView(1);
  work.releaseView(3);  // never held: no warm-up
  EXPECT_FALSE(work.holdsView(1));
  EXPECT_TRUE(work.warmsUpView(1));
  EXPECT_FALSE(work.warmsUpView(3));
  EXPECT_TRUE(work.holdsViews());
  work.endWarmUp();
  EXPECT_FALSE(work.warmsUpView(1));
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

TEST_F(StartWorkTest, AResetDropsTheStepsAndEndsTheHold) {
  work.setLoadingMenuWorlds(true);
  work.reset();
  work.frameDrawn(true);
  work.doOneStepAfterMenuFrame();
  EXPECT_TRUE(done.empty());
  EXPECT_FALSE(work.hasWorkWaiting());
  EXPECT_FALSE(work.holdsViews());
  EXPECT_FALSE(work.loadingMenuWorlds());
  EXPECT_TRUE(work.beginStoryWarmUp());
}

}  // namespace
}  // namespace fv
