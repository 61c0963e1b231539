// A continued game saves as a new one does: continued at the lamp, turned to
// its end, and left, the save resumes at the node entered last with the
// story's scene; and so again, run after run, whatever node the continued
// game moved on to.
#include <fstream>

#include <nlohmann/json.hpp>

#include "playthrough_fixture.h"

namespace bm::test {
namespace {

// The save a continued game leaves: its progress, once the run has ended.
nlohmann::json savedDocument(const TempFolder& folder) {
  std::ifstream file(std::filesystem::path(folder.path()) / kSaveFileName);
  return nlohmann::json::parse(file, nullptr, false);
}

class PlaythroughContinue : public Playthrough {
 protected:
  // The lamp's handle pressed where it is drawn and dragged along its rail,
  // until the lamp has turned to its end and the story moves on.
  bool turnTheLampToItsEnd() {
    return actUntilNode("node_scrub_hover", [&] {
      fv::World& world = engine().storyWorld();
      int64_t handle = -1;
      for (uint64_t index = engine().firstActiveEntity(); index < world.highWater() && handle < 0; ++index) {
        if ((world.states[index] & fv::kEntityActive) != 0 && (world.masks[index] & fv::kCmpScrubIndicator) != 0)
          handle = static_cast<int64_t>(index);
      }
      if (handle < 0) return step();
      const Vec3& at = world.positions[static_cast<uint64_t>(handle)];
      const Vec4 grip = fv::transformPoint(invertMat4(engine().windowToVideoMatrix()), {at.x, at.y, 0.0f, 1.0f});
      inputState().pointerX = grip.x;
      inputState().pointerY = grip.y;
      drag({grip.x, grip.y}, {grip.x + 0.45f * static_cast<float>(getWindowWidth()), grip.y}, 30);
    });
  }
};

TEST_P(PlaythroughContinue, AContinuedGameSavesEveryNodeItMovesOnToAndContinuesThereRunAfterRun) {
  // A new game on the lighthouse road left at the lamp: its save stands
  // there, in the lighthouse's scene.
  constexpr int kLighthouseScene = 2;
  writeLighthouseRoadSaveAt("node_scrub", 2);
  struct Run {
    const char* continuesAt;
    const char* movesOnTo;
  };
  // The lamp turned by the viewer; the beam and the rope left to their time.
  const Run runs[] = {
      {"node_scrub", "node_scrub_hover"},
      {"node_scrub_hover", "node_harbour_rope"},
      {"node_harbour_rope", "node_harbour_pan"},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.continuesAt);
    if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
    ASSERT_TRUE(waitForNode(kMainMenuNode));
    ASSERT_TRUE(waitForMenuChoice("continue-game")) << "the main menu offers no continue";
    clickMenu("continue-game");
    ASSERT_TRUE(waitForNode(run.continuesAt)) << "at " << fv::getLastFunction();
    ASSERT_TRUE(waitForNodeReady());
    if (std::string(run.continuesAt) == "node_scrub") {
      ASSERT_TRUE(turnTheLampToItsEnd());
    } else {
      ASSERT_TRUE(waitForNode(run.movesOnTo));
    }
    ASSERT_TRUE(waitForNodeReady());
    // The node moved on to is saved as progress, and the main menu would
    // offer to continue it.
    EXPECT_TRUE(engine().hasSavedGame());
    stop();

    const nlohmann::json saved = savedDocument(userFolder);
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved.value("luaFunction", ""), run.movesOnTo);
    EXPECT_EQ(saved.value("scene", -1), kLighthouseScene);
  }
  // The next run continues where the last one left.
  ASSERT_TRUE(start());
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  clickMenu("continue-game");
  EXPECT_TRUE(waitForNode("node_harbour_pan")) << "at " << fv::getLastFunction();
}

// A save naming a node the film does not have (a save from another cut of
// it) continues to the main menu, which offers its entries again.
TEST_P(PlaythroughContinue, ASaveAtANodeTheFilmDoesNotHaveContinuesToTheMainMenu) {
  writeLighthouseRoadSaveAt("node_of_another_cut", 2);
  if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  ASSERT_TRUE(waitForMenuChoice("continue-game")) << "the main menu offers no continue";
  clickMenu("continue-game");
  ASSERT_TRUE(stepUntil([&] { return menuChoice("continue-game") < 0; })) << "the main menu stayed";
  EXPECT_TRUE(waitForMenuChoice("continue-game")) << "the main menu did not come back, at " << fv::getLastFunction();
  EXPECT_EQ(fv::getLastFunction(), kMainMenuNode);
}

INSTANTIATE_TEST_SUITE_P(Renderers, PlaythroughContinue, ::testing::Values(kRendererNone),
                         [](const ::testing::TestParamInfo<RendererId>&) { return std::string("NullDevice"); });

}  // namespace
}  // namespace bm::test
