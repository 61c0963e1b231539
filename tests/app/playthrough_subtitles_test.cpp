// The sample film's subtitles as a viewer with them on sees them. The
// lighthouse's line is timed by its node's own script timer, not by a clip:
// it shows while the node plays and goes with it, also on a machine that
// draws few frames a second, whose timer jumps a long step each frame.
// Played on the null device: the lines are what the engine hands its
// subtitle labels.
#include <set>
#include <string>
#include <vector>

#include "playthrough_fixture.h"

namespace bm::test {
namespace {

class PlaythroughSubtitles : public Playthrough {
 protected:
  RendererId renderer() const override { return kRendererNone; }

  // The lines the frame shows.
  static std::vector<std::string> shownLines() {
    const auto* texts = instanceOf<LocalizationManagerImplementation>();
    if (texts == nullptr || !texts->areSubtitlesEnabled()) return {};
    return texts->getShownSubtitles();
  }
};

TEST_F(PlaythroughSubtitles, TheLighthousesLineShowsInItsNodeAndGoesWithItAtAnyFrameRate) {
  struct Case {
    const char* name;
    float frameStep;
  };
  // Two frames a second leave the lamp timer's last time before its node's
  // end (1.5 s) inside the line.
  const Case cases[] = {{"30 frames a second", 1.0f / 30.0f}, {"2 frames a second", 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frameStep = kFrameStep;
    writeFirstGameSaveAt("node_shore", 1, 0, {{"subtitles", {{"value", "on"}}}});
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitForNode(kMainMenuNode));
    clickMenu("continue-game");
    ASSERT_TRUE(waitForNode("node_shore"));
    // The shore's own line has run out before the pick.
    ASSERT_TRUE(stepUntil([&] { return storyChoice(0) >= 0 && shownLines().empty(); }));
    click(storyChoice(0));
    frameStep = c.frameStep;

    std::vector<std::string> lighthouseLines;
    ASSERT_TRUE(stepUntil([&] {
      if (atNode("node_lighthouse") && lighthouseLines.empty()) lighthouseLines = shownLines();
      return atNode("node_hint_swipe");
    })) << "at " << fv::getLastFunction();
    EXPECT_EQ(lighthouseLines.size(), 1u) << "the lighthouse showed no line of its own";
    // The shutters' clip has no lines of its own.
    std::set<std::string> linesAfter;
    for (int frame = 0; frame < 10; ++frame) {
      step();
      for (const std::string& line : shownLines()) linesAfter.insert(line);
    }
    EXPECT_EQ(linesAfter, std::set<std::string> {}) << "lines left on screen after the lighthouse";
    stop();
  }
}

}  // namespace
}  // namespace bm::test
