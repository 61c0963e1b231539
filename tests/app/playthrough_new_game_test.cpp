// A new game started over a saved one after the story was left mid-way: the
// main menu offers to continue, "New game" asks whether to start over the
// saved progress, and "Yes" plays the intro again before the shore.
#include "playthrough_fixture.h"

namespace bm::test {
namespace {

constexpr const char* kOverwriteConfirm = "save_overwrite_confirm";

TEST_P(Playthrough, ANewGameAfterLeavingTheStoryPlaysTheIntroAgainFromItsStart) {
  if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  clickMenu("node_intro");
  ASSERT_TRUE(waitForNode("node_intro"));
  ASSERT_TRUE(waitForNode("node_shore"));
  ASSERT_TRUE(waitForNodeReady());

  // Back to the main menu from the pause menu, and a new game over the save.
  ASSERT_TRUE(openPauseMenu());
  clickMenu(kMainMenuNode);
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  ASSERT_TRUE(waitForMenuChoice(kOverwriteConfirm));
  for (int frame = 0; frame < 30; ++frame) step();
  clickMenu(kOverwriteConfirm);
  ASSERT_TRUE(waitForMenuChoice("node_intro"));
  for (int frame = 0; frame < 30; ++frame) step();
  click(menuChoice("node_intro"));
  ASSERT_TRUE(waitForNode("node_intro")) << "at " << fv::getLastFunction();
  ASSERT_TRUE(waitForNodeReady());

  // The intro's clip, played to its end before, starts again from its start:
  // a second into its six the intro is still on. Clips play on the wall
  // clock, so the second is measured on it: on a busy machine thirty frames
  // can take longer than the whole clip.
  const uint64_t readyAt = getTimeMs();
  while (getTimeMs() - readyAt < 1000) {
    step();
    sleepMs(33);
  }
  EXPECT_TRUE(atNode("node_intro")) << "left the intro for " << fv::getLastFunction();
}

}  // namespace
}  // namespace bm::test
