// The intro, interrupted as a viewer may. A pause goes on as if it had never
// happened, whether the viewer resumes with the pause menu's Resume or with
// Escape: the intro's clip plays on to its end (the click on Resume is not
// the intro's skip), the shore then shows its own picture alone, and the save
// names the shore. A click ends the intro (the hand prompt in its corner says
// so): one on its picture, and one on the frozen picture while its clip
// loads, which the intro hears once it plays. Clicks on the main menu as it
// fades out are the menu's: the jump to the intro leaves them behind.
#include "engine/clip_layers.h"
#include "framework/clip_resource.h"
#include "playthrough_fixture.h"
#include "story/hint_entities.h"

namespace bm::test {
namespace {

// The milliseconds each clip had played when it left its layer, by stem.
class ClipEndings : public EventResponder {
 public:
  void onEvent(EventId, const EventArgs& args) override { played[args.textAt(0)] = args.uintAt(1); }
  std::map<std::string, uint32_t> played;
};

constexpr const char* kIntroClip = "s001_0010_a";
// The intro's clip: 144 frames at 24 a second; played to its last frame it
// reports 143 frame steps.
constexpr uint32_t kIntroPlayedToItsEndMs = 143 * 1000 / 24;
// Frames a click takes to reach the story script and its node to change.
constexpr int kFramesForAClickToAct = 5;

enum class Resume { kClickOnResume, kEscape };

class PlaythroughIntro : public Playthrough {
 protected:
  void clickOnThePicture() {
    const Vec2 at = windowPoint(0.5f, 0.85f);
    inputState().events.push_back(pointerEvent(kPointerDown, at.x, at.y));
    inputState().events.push_back(pointerEvent(kPointerUp, at.x, at.y));
  }
  bool introShown() {
    return atNode("node_intro") && engine().hasFlags(fv::kEngineNodeReady) &&
           !engine().hasFlags(fv::kEngineMenuOverlay);
  }
  // The event manager lives as long as the application, the log as long as
  // the test.
  void listenForClipEndings() { instanceOf<EventManager>()->subscribe(hashId("clipEnded"), &endings); }
  void expectTheIntroPlayedToItsEnd() {
    ASSERT_EQ(endings.played.count(kIntroClip), 1u) << "the intro's clip did not leave its layer";
    EXPECT_GE(endings.played[kIntroClip], kIntroPlayedToItsEndMs * 9 / 10) << "the intro was cut short";
  }
  // The stems of the active clips on the screen's layers, in entity order.
  std::vector<std::string> clipsShown() {
    std::vector<std::string> stems;
    fv::World& world = engine().storyWorld();
    for (uint64_t index = 0; index < world.highWater(); ++index) {
      if ((world.states[index] & fv::kEntityActive) == 0 || (world.masks[index] & fv::kCmpClip) == 0) continue;
      if (world.clips[index]) stems.push_back(fv::clipFileStem(world.clips[index]->name));
    }
    return stems;
  }
  int promptIconsShown() {
    fv::World& world = engine().storyWorld();
    int count = 0;
    for (uint64_t index = 0; index < world.highWater(); ++index) {
      if ((world.states[index] & fv::kEntityActive) != 0 && fv::isPromptIcon(world, index)) ++count;
    }
    return count;
  }
  std::string savedNode() {
    std::ifstream file(std::filesystem::path(userFolder.path()) / kSaveFileName);
    const nlohmann::json save = nlohmann::json::parse(file, nullptr, false);
    return save.is_object() ? save.value("luaFunction", std::string()) : std::string();
  }
  // The story never plays a frame under the pause menu: while the menu is
  // up, the engine stays paused (the script runs only when it is not).
  bool storyHeldWhileThePauseMenuIsUp() { return !engine().isPauseMenuOpen() || engine().hasFlags(fv::kEnginePaused); }

  void pauseTheIntroAndResume(Resume resume) {
    listenForClipEndings();
    ASSERT_TRUE(waitForNode(kMainMenuNode));
    clickMenu("node_intro");
    ASSERT_TRUE(waitForNode("node_intro"));
    ASSERT_TRUE(openPauseMenu());
    ASSERT_TRUE(waitForMenuChoice("clear-menu"));
    // A while in the pause menu: the intro waits in it.
    for (int frame = 0; frame < 60; ++frame) {
      step();
      ASSERT_TRUE(storyHeldWhileThePauseMenuIsUp());
    }
    EXPECT_TRUE(atNode("node_intro"));

    if (resume == Resume::kClickOnResume) {
      clickMenu("clear-menu");
    } else {
      pressEscape();
    }
    EXPECT_TRUE(storyHeldWhileThePauseMenuIsUp()) << "the story plays on under the pause menu";
    ASSERT_TRUE(stepUntil([&] {
      EXPECT_TRUE(storyHeldWhileThePauseMenuIsUp()) << "the story plays on under the pause menu";
      return !engine().isPauseMenuOpen();
    }));

    // The intro plays on to its end and hands on to the shore by itself.
    ASSERT_TRUE(waitForNode("node_shore"));
    ASSERT_NO_FATAL_FAILURE(expectTheIntroPlayedToItsEnd());

    // The shore's own picture, with nothing of the intro or of the menu left.
    ASSERT_TRUE(waitForNodeReady());
    ASSERT_TRUE(stepUntil([&] { return storyChoice(1) >= 0; }));
    EXPECT_EQ(engine().firstActiveEntity(), 0u);
    EXPECT_TRUE(engine().shownMenus().empty());
    const std::vector<std::string> clips = clipsShown();
    EXPECT_EQ(clips.size(), 1u);
    EXPECT_EQ(std::count(clips.begin(), clips.end(), kIntroClip), 0) << "the intro's clip is still on the screen";
    EXPECT_EQ(promptIconsShown(), 0) << "the intro's prompt stayed on the shore";
    EXPECT_TRUE(stepUntil([&] { return savedNode() == "node_shore"; })) << "the save names " << savedNode();
  }

  ClipEndings endings;
};

TEST_P(PlaythroughIntro, APauseInTheIntroResumedByAClickOnResumeLeavesTheIntroAsIfNeverPaused) {
  if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
  pauseTheIntroAndResume(Resume::kClickOnResume);
}

TEST_P(PlaythroughIntro, APauseInTheIntroResumedByEscapeLeavesTheIntroAsIfNeverPaused) {
  if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
  pauseTheIntroAndResume(Resume::kEscape);
}

// The jump to the intro drops what the main menu's script was told.
TEST_P(PlaythroughIntro, ClicksOnTheFadingMainMenuLeaveTheIntroToItsEnd) {
  if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
  listenForClipEndings();
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  clickMenu("node_intro");
  // A click every frame until the jump to the intro.
  ASSERT_TRUE(stepUntil([&] {
    if (!atNode(kMainMenuNode)) return true;
    clickOnThePicture();
    return false;
  }));
  ASSERT_TRUE(waitForNode("node_shore"));
  expectTheIntroPlayedToItsEnd();
}

// A click on the frozen picture while the intro's clip loads waits for the
// intro, and ends it as soon as it plays.
TEST_P(PlaythroughIntro, AClickOnTheFrozenPictureWhileTheIntroLoadsEndsItAsItShows) {
  if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
  listenForClipEndings();
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  clickMenu("node_intro");
  ASSERT_TRUE(waitForNode("node_intro"));
  ASSERT_FALSE(introShown()) << "no frozen picture before the intro";
  clickOnThePicture();
  ASSERT_TRUE(waitForNode("node_shore"));
  ASSERT_EQ(endings.played.count(kIntroClip), 1u) << "the intro's clip did not leave its layer";
  EXPECT_LT(endings.played[kIntroClip], kIntroPlayedToItsEndMs / 2) << "the intro was not ended by the click";
}

TEST_P(PlaythroughIntro, AClickOnTheIntrosPictureEndsIt) {
  if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  clickMenu("node_intro");
  ASSERT_TRUE(stepUntil([&] { return introShown(); }));
  clickOnThePicture();
  for (int frame = 0; frame < kFramesForAClickToAct && !atNode("node_shore"); ++frame) step();
  EXPECT_TRUE(atNode("node_shore")) << "at " << fv::getLastFunction();
}

INSTANTIATE_TEST_SUITE_P(Renderers, PlaythroughIntro, ::testing::Values(kRendererNone),
                         [](const ::testing::TestParamInfo<RendererId>&) { return std::string("NullDevice"); });

}  // namespace
}  // namespace bm::test
