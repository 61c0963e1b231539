// The sample film frees what a node no longer needs as the story moves on:
// each node's entry sweeps the clips that only earlier nodes used, so a film
// plays in bounded memory. The shore loads both of its roads' clips ahead;
// once the viewer has picked the village, the lighthouse's clip, the intro's
// and the shore's own players are closed.
#include "media/video_player_v2.h"
#include "playthrough_fixture.h"

namespace bm::test {
namespace {

class PlaythroughClipRelease : public Playthrough {};

TEST_P(PlaythroughClipRelease, ANodeClosesThePlayersOfTheNodesBeforeItAndOfTheRoadNotTaken) {
  if (!start()) SKIP_UNLESS_REQUIRED() << "no OpenGL context";
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  clickMenu("node_intro");
  ASSERT_TRUE(waitForNode("node_shore"));
  ASSERT_TRUE(stepUntil([&] { return storyChoice(1) >= 0; }));
  // The intro's and the shore's clips, and the two the shore loads ahead.
  EXPECT_GE(liveVideoPlayerCount(), 3);

  click(storyChoice(1));
  ASSERT_TRUE(waitForNode("node_village"));
  ASSERT_TRUE(waitForNodeReady());
  // The village shows one clip and loads none ahead.
  EXPECT_EQ(liveVideoPlayerCount(), 1) << "players of nodes left behind are still open";
}

// The mechanics tour plays its nodes one after another from a loop of its
// own: each of them frees the last one's clip too.
TEST_P(PlaythroughClipRelease, EachNodeOfTheMechanicsTourClosesThePlayerOfTheNodeBefore) {
  writeLighthouseRoadSaveAt("node_hint_timed", 1);
  if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  clickMenu("continue-game");
  ASSERT_TRUE(waitForNode("node_hint_timed"));
  // The timed choice, the lamp and its beam each end by their own time.
  for (const char* node : {"node_scrub", "node_scrub_hover", "node_harbour_rope"}) {
    ASSERT_TRUE(waitForNode(node));
    ASSERT_TRUE(waitForNodeReady());
    // The lamp and its beam share one clip; the rope has its own.
    EXPECT_EQ(liveVideoPlayerCount(), 1) << "at " << node << " players of nodes left behind are still open";
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, PlaythroughClipRelease, ::testing::Values(kRendererNone),
                         [](const ::testing::TestParamInfo<RendererId>&) { return std::string("NullDevice"); });

}  // namespace
}  // namespace bm::test
