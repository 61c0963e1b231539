// A story node's own sound (its node file's audio event) plays once as the
// node shows, whichever way the viewer came to it: from the main menu by New
// game or by Continue, or from the node before. Its scene's banks are in by
// then, so the sound engine takes the event from them and starts its sound.
#include <fstream>

#include "playthrough_fixture.h"

namespace bm::test {
namespace {

class PlaythroughNodeSounds : public Playthrough {
 protected:
  // The posts of the event so far.
  std::vector<sound::SoundEngine::PostedEvent> postsOf(const std::string& event) {
    std::vector<sound::SoundEngine::PostedEvent> found;
    const sound::SoundEngine* sound = soundEngine();
    if (sound == nullptr) return found;
    for (const sound::SoundEngine::PostedEvent& posted : sound->postedEvents())
      if (posted.name == event) found.push_back(posted);
    return found;
  }
  // The node shows and has posted its event once more than before, from a
  // loaded bank that started its sound.
  void expectSoundedOnceAsItShows(const char* node, const std::string& event, size_t postsBefore) {
    ASSERT_TRUE(waitForNode(node));
    ASSERT_TRUE(waitForNodeReady());
    for (int frame = 0; frame < 3; ++frame) step();
    const std::vector<sound::SoundEngine::PostedEvent> posts = postsOf(event);
    ASSERT_EQ(posts.size(), postsBefore + 1) << node << " posted its sound " << posts.size() - postsBefore
                                             << " times as it showed";
    EXPECT_TRUE(posts.back().inLoadedBank) << event << " was posted before its scene's banks were in";
    EXPECT_NE(posts.back().playingId, sound::kInvalidPlayingId) << event << " started no sound";
  }
};

TEST_P(PlaythroughNodeSounds, TheIntroChimesAfterNewGameAndTheShoreAfterTheIntro) {
  if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  clickMenu("node_intro");
  ASSERT_NO_FATAL_FAILURE(expectSoundedOnceAsItShows("node_intro", "Intro", 0));
  const size_t shoreBefore = postsOf("Shore").size();
  ASSERT_NO_FATAL_FAILURE(expectSoundedOnceAsItShows("node_shore", "Shore", shoreBefore));
}

TEST_P(PlaythroughNodeSounds, ANodeContinuedFromTheMainMenuSoundsItsOwnEvent) {
  struct Case {
    const char* node;
    int scene;  // the story's scene there, as the save records it
    const char* event;
  };
  const Case cases[] = {{"node_shore", 1, "Shore"}, {"node_lighthouse", 2, "Lighthouse"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    std::ofstream(std::filesystem::path(userFolder.path()) / kSaveFileName)
        << R"({"playthrough":0,"luaFunction":")" << c.node << R"(","scene":)" << c.scene
        << R"(,"vars":{"trust":1,"lighthouseVisited":0,"villageVisited":0,"ach_keeper_T01":0,"CodaToShow":0}})";
    if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
    ASSERT_TRUE(waitForNode(kMainMenuNode));
    clickMenu("continue-game");
    ASSERT_NO_FATAL_FAILURE(expectSoundedOnceAsItShows(c.node, c.event, 0));
    stop();
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, PlaythroughNodeSounds, ::testing::Values(kRendererNone),
                         [](const ::testing::TestParamInfo<RendererId>&) { return std::string("NullDevice"); });

}  // namespace
}  // namespace bm::test
