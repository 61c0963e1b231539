// What the start makes before the first frame that shows the main menu, and
// what it leaves for the frames after: the story's passes and the other
// menus wait, and a new game started at once still makes no pipeline in its
// first story frame.
#include "framework/clip_resource.h"
#include "framework/resource_manager.h"
#include "gfx/render_keys.h"
#include "gfx/render_registry.h"
#include "playthrough_fixture.h"
#include "scripting/signals.h"

namespace bm::test {
namespace {

// The story's passes that stand in the view list while the main menu shows,
// each with the pipeline it draws with.
constexpr const char* kStoryPasses[] = {"coda_fade", "choice_combine_upsample"};

class StartOrder : public Playthrough {
 protected:
  bool mainMenuShown() {
    for (const fv::World* shown : engine().shownMenus()) {
      for (const auto& [id, world] : engine().menuCache()) {
        const auto name = engine().menuNames().find(id);
        if (world.get() == shown && name != engine().menuNames().end() && name->second.starts_with("main_menu"))
          return true;
      }
    }
    return false;
  }
  // Whether the view's pipeline was made for its render targets.
  bool pipelineMade(const char* viewName) {
    const fv::View* view = engine().renderGraph().findView(hashId(viewName), -1);
    return view != nullptr && gfx::renderConfigRegistries().pipelineCache.contains(
                                  gfx::pipelineCacheKey(view->pipelineId, view->targetSetSignature));
  }
  size_t pipelinesMade() { return gfx::renderConfigRegistries().pipelineCache.entries.size(); }
  size_t cachedMenus() {
    size_t cached = 0;
    for (const std::string& name : engine().menuList()) cached += engine().menuCache().contains(hashId(name)) ? 1 : 0;
    return cached;
  }
  bool firstStoryFrameShown() {
    return atNode("node_intro") && engine().hasFlags(fv::kEngineNodeReady) &&
           !engine().hasFlags(fv::kEngineMenuOverlay);
  }
  // Starts a new game and checks that its first story frame makes no
  // pipeline: the start's work and the story's passes were done before it.
  void newGameFindsTheRestMade() {
    fv::sendGotoSignal("node_intro", false);
    size_t madeBefore = 0;
    ASSERT_TRUE(stepUntil([&] {
      if (firstStoryFrameShown()) return true;
      madeBefore = pipelinesMade();
      return false;
    })) << "at " << fv::getLastFunction();

    EXPECT_FALSE(engine().startWork().hasWorkWaiting());
    EXPECT_EQ(cachedMenus(), engine().menuList().size());
    EXPECT_FALSE(engine().startWork().holdsViews());
    if (openGL()) {
      EXPECT_EQ(pipelinesMade(), madeBefore) << "pipelines made in the first story frame";
    }
  }
};

TEST_P(StartOrder, TheFirstMenuFrameMakesOnlyWhatTheMenuDrawsAndANewGameAtOnceFindsTheRestMade) {
  if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
  ASSERT_TRUE(stepUntil([&] { return mainMenuShown(); }));

  if (openGL()) {
    for (const char* pass : kStoryPasses) {
      ASSERT_NE(engine().renderGraph().findView(hashId(pass), -1), nullptr) << pass;
      EXPECT_FALSE(pipelineMade(pass)) << pass << " made for the first menu frame";
    }
  }
  EXPECT_LT(cachedMenus(), engine().menuList().size()) << "every menu loaded for the first menu frame";
  EXPECT_TRUE(engine().startWork().hasWorkWaiting());
  // The frame's average colour is nobody's picture: its mip chain waits for
  // the frames after the menu's first (the colour keeps its start value).
  if (openGL()) {
    EXPECT_EQ(engine().renderGraph().averageColour()[3], 0.0f) << "the average colour read before the first menu frame";
  }

  // A new game at once, as the menu's choice asks for it, before the frames
  // after the menu have made anything.
  newGameFindsTheRestMade();
}

// A fast machine has the intro's clip decoded by the time the node looks for
// it; the frame that makes the story's pipelines still comes before the
// story shows.
TEST_P(StartOrder, ANewGameWhoseClipIsAlreadyAtHandStillFindsTheRestMade) {
  if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
  ASSERT_TRUE(stepUntil([&] { return mainMenuShown(); }));
  fv::ClipDesc intro;
  intro.name = bm::resolveClipPath("s001/s001_0010_a.mp4");
  const auto clip = bm::ResourceManager::instance()->loadClip(intro);
  ASSERT_TRUE(stepUntil([&] { return clip->isSettled(); }));
  ASSERT_TRUE(clip->hasFlags(bm::kResourceReady));

  newGameFindsTheRestMade();
}

// Standing on the main menu brings the rest in, frame by frame, with no
// story node asking for it.
TEST_P(StartOrder, TheFramesTheMainMenuStandsForFinishTheStart) {
  if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
  ASSERT_TRUE(stepUntil([&] { return mainMenuShown(); }));
  EXPECT_TRUE(engine().startWork().hasWorkWaiting());
  // The menu's options are drawn through the choice layers' passes: the menus
  // the start loads meanwhile are not on screen and leave the list alone.
  const auto choicePassesListed = [&] { return engine().renderGraph().findView(hashId("choice_layer"), 0) != nullptr; };
  ASSERT_TRUE(stepUntil(choicePassesListed));
  int framesWithoutThem = 0;
  ASSERT_TRUE(stepUntil([&] {
    if (!choicePassesListed()) ++framesWithoutThem;
    return !engine().startWork().hasWorkWaiting();
  }));
  EXPECT_EQ(framesWithoutThem, 0) << "frames whose view list left out the shown menu's choice passes";
  step();
  EXPECT_TRUE(mainMenuShown());
  EXPECT_EQ(cachedMenus(), engine().menuList().size());
  EXPECT_FALSE(engine().startWork().holdsViews());
  if (openGL()) {
    for (const char* pass : kStoryPasses) EXPECT_TRUE(pipelineMade(pass)) << pass << " not drawn while the menu stood";
    EXPECT_GT(engine().renderGraph().averageColour()[3], 0.0f) << "the average colour never read while the menu stood";
  }
}

// The main menu posts its sound as it first shows, as it does on every later
// return: the banks are in by then, so the sound engine takes the event (the
// menu's state and its sting) from them.
TEST_P(StartOrder, TheFirstMainMenuSoundsAsEveryLaterOneDoes) {
  if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
  ASSERT_TRUE(stepUntil([&] { return mainMenuShown(); }));
  const sound::SoundEngine* sound = soundEngine();
  ASSERT_NE(sound, nullptr);
  const auto& posted = sound->postedEvents();
  const auto menu = std::ranges::find(posted, std::string("MainMenu"), &sound::SoundEngine::PostedEvent::name);
  ASSERT_NE(menu, posted.end()) << "the main menu posted no sound";
  EXPECT_TRUE(menu->inLoadedBank);
  EXPECT_NE(menu->playingId, sound::kInvalidPlayingId);
  EXPECT_EQ(sound->currentState("menu"), "main");
  // The loops play under it from the start.
  for (const AudioEventState& loop : {instanceOf<WwiseSoundManager>()->globalLoopStates()[0],
                                      instanceOf<WwiseSoundManager>()->globalLoopStates()[1]}) {
    EXPECT_NE(loop.playingId, sound::kInvalidPlayingId) << loop.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, StartOrder, ::testing::Values(kRendererNone, kRendererOpenGL),
                         [](const ::testing::TestParamInfo<RendererId>& info) {
                           return std::string(info.param == kRendererOpenGL ? "OpenGL" : "NullDevice");
                         });

}  // namespace
}  // namespace bm::test
