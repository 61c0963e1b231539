// The sample film played from its main menu to its closing menu on the null
// device: the lighthouse road, the swipe scene, the timed choice, the
// mechanics tour (scrubbed, panned, wiped and focused with synthetic drags
// and taps; the piano waited out, as the film has no key regions yet), the
// coda, the credits with the keeper's achievement unlocked in the stand-in's
// file, and their exit prompt, which closes the film on its main menu.
#include <fstream>

#include "playthrough_fixture.h"

namespace bm::test {
namespace {

// The save file in the user folder: the product's name, no extension.
constexpr const char* kSaveFileName = "Tavro";

class PlaythroughTour : public Playthrough {
 protected:

  bool achieved(const std::string& name) {
    std::ifstream file(std::filesystem::path(userFolder.path()) / kSteamStateFileName);
    const nlohmann::json state = nlohmann::json::parse(file, nullptr, false);
    if (!state.is_object()) return false;
    for (const nlohmann::json& entry : state.value("achievements", nlohmann::json::array())) {
      if (entry.is_object() && entry.value("name", "") == name) return entry.value("achieved", false);
    }
    return false;
  }

  bool entityWith(uint64_t bits) {
    fv::World& world = engine().storyWorld();
    for (uint64_t index = engine().firstActiveEntity(); index < world.highWater(); ++index) {
      if ((world.states[index] & fv::kEntityActive) != 0 && (world.masks[index] & bits) == bits) return true;
    }
    return false;
  }
};

TEST_P(PlaythroughTour, TheLighthouseRoadThroughTheMechanicsToTheCodaCreditsAndClosingMenu) {
  // A film seen once before: the credits offer their exit at once instead of
  // after their full length.
  std::ofstream(std::filesystem::path(userFolder.path()) / kSaveFileName) << R"({"playthrough":1})";
  if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  clickMenu("node_intro");
  ASSERT_TRUE(waitForNode("node_shore"));
  ASSERT_TRUE(stepUntil([&] { return storyChoice(0) >= 0; }));
  click(storyChoice(0));
  ASSERT_TRUE(waitForNode("node_lighthouse"));

  // The swipe scene: a quick drag to the right from the caption's place.
  ASSERT_TRUE(waitForNode("node_hint_swipe"));
  ASSERT_TRUE(waitForNodeReady());
  ASSERT_TRUE(actUntilNode("node_hint_timed", [&] { drag(windowPoint(0.3f, 0.6f), windowPoint(0.7f, 0.6f), 3); }));

  // The timed choice is picked before its time runs out.
  ASSERT_TRUE(waitForNodeReady());
  ASSERT_TRUE(stepUntil([&] { return storyChoice(0) >= 0; }));
  EXPECT_TRUE(engine().hasFlags(fv::kEngineNodeReady));
  click(storyChoice(0));

  // The tour: the lamp is scrubbed round by drags across the picture.
  ASSERT_TRUE(waitForNode("node_scrub"));
  ASSERT_TRUE(waitForNodeReady());
  EXPECT_TRUE(entityWith(fv::kCmpClip | fv::kCmpScrubbing));
  const uint64_t scrubStart = framesStepped;
  ASSERT_TRUE(actUntilNode("node_harbour_rope",
                           [&] { drag(windowPoint(0.1f, 0.5f), windowPoint(0.9f, 0.5f), 8); }));
  // The scrubbing ended the node, not its 20 s (600 frames) of waiting.
  EXPECT_LT(framesStepped - scrubStart, 600u);

  // The rope is pulled along its curve from one end to the other.
  ASSERT_TRUE(waitForNodeReady());
  EXPECT_TRUE(entityWith(fv::kCmpDrag));
  const uint64_t ropeStart = framesStepped;
  ASSERT_TRUE(actUntilNode("node_harbour_pan",
                           [&] { drag(windowPoint(0.25f, 0.65f), windowPoint(0.75f, 0.40f), 20); }));
  // The pull ended the node, not its 15 s (450 frames) of waiting.
  EXPECT_LT(framesStepped - ropeStart, 450u);

  // The harbour is panned for the node's time.
  ASSERT_TRUE(waitForNodeReady());
  EXPECT_TRUE(entityWith(fv::kCmpClip | fv::kCmpPanning));
  ASSERT_TRUE(actUntilNode("node_fog_wipe", [&] { drag(windowPoint(0.7f, 0.5f), windowPoint(0.3f, 0.5f), 6); }));

  // Strokes over the fogged window. On the null device they do not bring the
  // wipe to its end, and the node waits out its 20 s.
  ASSERT_TRUE(waitForNodeReady());
  EXPECT_TRUE(entityWith(fv::kCmpWiping));
  float row = 0.1f;
  ASSERT_TRUE(actUntilNode("node_focus", [&] {
    drag(windowPoint(0.05f, row), windowPoint(0.95f, row), 10);
    row = row > 0.85f ? 0.1f : row + 0.1f;
  }));

  // Focus is pulled with taps on the picture for the node's time.
  ASSERT_TRUE(waitForNodeReady());
  EXPECT_TRUE(entityWith(fv::kCmpDepthOfField));
  ASSERT_TRUE(actUntilNode("node_Passive_S20_f85332", [&] { drag(windowPoint(0.5f, 0.7f), windowPoint(0.5f, 0.7f), 1); }));

  // The piano's melody is played by holding the button on each key's band
  // (the keys run as 13 bands down the picture): 6, 8, 11, 8.
  ASSERT_TRUE(waitForNodeReady());
  const uint64_t pianoStart = framesStepped;
  ASSERT_TRUE(actUntilNode("node_fog_choice", [&] {
    for (int band : {6, 8, 11, 8}) {
      holdAt(windowPoint(0.5f, (static_cast<float>(band) + 0.5f) / 13.0f), 4);
    }
    for (int frame = 0; frame < 30; ++frame) step();
  }));
  // The melody ended the node, not its 30 s (900 frames) of waiting.
  EXPECT_LT(framesStepped - pianoStart, 900u);

  // In the fog, the first choice is taken; the ending node shows the coda.
  ASSERT_TRUE(waitForNodeReady());
  ASSERT_TRUE(stepUntil([&] { return storyChoice(0) >= 0; }));
  click(storyChoice(0));
  ASSERT_TRUE(waitForNode("node_a24c3e"));
  EXPECT_FALSE(achieved("T01"));
  ASSERT_TRUE(stepUntil([&] { return engine().hasFlags(fv::kEngineCodaFade); }));
  ASSERT_TRUE(stepUntil([&] { return engine().hasFlags(fv::kEngineCreditsShown); }));
  EXPECT_TRUE(achieved("T01"));

  // The credits' exit prompt closes the film on its main menu.
  // A click before the node is ready is taken and does nothing, as designed.
  ASSERT_TRUE(waitForMenuChoice("credits-exit"));
  ASSERT_TRUE(waitForNodeReady());
  click(menuChoice("credits-exit"));
  ASSERT_TRUE(waitForNode(kMainMenuNode)) << "at " << fv::getLastFunction();
  EXPECT_TRUE(waitForMenuChoice("exit-game"));
}

INSTANTIATE_TEST_SUITE_P(Renderers, PlaythroughTour, ::testing::Values(kRendererNone),
                         [](const ::testing::TestParamInfo<RendererId>&) { return std::string("NullDevice"); });

}  // namespace
}  // namespace bm::test
