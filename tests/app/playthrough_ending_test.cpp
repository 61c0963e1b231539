// The film's ending seen for the first time, reached by continuing a save
// made at the last choice of the mechanics tour: the coda, the credits and,
// once they have run, their exit prompt, then the end survey, which asks its
// question with its answers; any answer closes the film on its main menu.
#include <set>

#include "playthrough_fixture.h"

namespace bm::test {
namespace {

// The ending runs for well over a minute of film time, frame by frame: on the
// null device, where frames cost little (its pictures are the engine tests').
class PlaythroughEnding : public Playthrough {};

TEST_P(PlaythroughEnding, AFirstEndingRunsTheCreditsThenItsExitPromptAndTheSurveyLeadToTheMainMenu) {
  writeLighthouseRoadSaveAt("node_fog_choice", 2);
  if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  clickMenu("continue-game");
  ASSERT_TRUE(waitForNode("node_fog_choice"));
  ASSERT_TRUE(waitForNodeReady());
  ASSERT_TRUE(stepUntil([&] { return storyChoice(0) >= 0; }));
  click(storyChoice(0));
  ASSERT_TRUE(waitForNode("node_a24c3e"));
  ASSERT_TRUE(stepUntil([&] { return engine().hasFlags(fv::kEngineCodaFade); }));
  ASSERT_TRUE(stepUntil([&] { return engine().hasFlags(fv::kEngineCreditsShown); }));

  // The credits picture keeps playing while they run, and the exit prompt
  // comes once they have run their length.
  const uint64_t creditsStart = framesStepped;
  ASSERT_TRUE(waitForMenuChoice("credits-exit"));
  EXPECT_GT(framesStepped - creditsStart, 80u * 30u) << "the exit prompt came before the credits ran";
  ASSERT_TRUE(waitForNodeReady());
  click(menuChoice("credits-exit"));

  // The end survey follows a first ending: a question and its three answers,
  // each of which leads on to the main menu; none gives the credits back.
  ASSERT_TRUE(waitForMenuChoice(kMainMenuNode));
  for (int frame = 0; frame < 30; ++frame) step();
  const fv::World& world = engine().storyWorld();
  std::set<int32_t> answers;  // a choice's owner and its text carry the same id
  bool asked = false;
  for (uint64_t index = engine().firstActiveEntity(); index < world.highWater(); ++index) {
    if (!world.isAllocated(index)) continue;
    if ((world.masks[index] & fv::kCmpChoice) != 0 && world.choices[index] &&
        world.choices[index]->m_target == kMainMenuNode)
      answers.insert(world.ids[index]);
    if ((world.masks[index] & fv::kCmpLabel) != 0 && world.textIds[index] == hashId("menu-survey-question"))
      asked = true;
  }
  EXPECT_TRUE(asked) << "the survey asks no question";
  EXPECT_EQ(answers, (std::set<int32_t> {0, 1, 2}));
  click(menuChoice(kMainMenuNode));
  ASSERT_TRUE(waitForNode(kMainMenuNode)) << "at " << fv::getLastFunction();
  EXPECT_TRUE(waitForMenuChoice("exit-game"));
  EXPECT_EQ(menuChoice("credits-exit"), -1);
}

INSTANTIATE_TEST_SUITE_P(Renderers, PlaythroughEnding, ::testing::Values(kRendererNone),
                         [](const ::testing::TestParamInfo<RendererId>&) { return std::string("NullDevice"); });

}  // namespace
}  // namespace bm::test
