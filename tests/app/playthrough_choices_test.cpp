// The sample film's story choices as a viewer meets them: the shore's choices
// stay shown for as long as the story waits for a pick, also after the shore's
// clip has played out, and once a node has been left its choices are no
// longer drawn, not even after the pause menu has come and gone.
#include <cmath>
#include <sstream>

#include "playthrough_fixture.h"
#include "scripting/script_timers.h"

namespace bm::test {
namespace {

class StoryChoices : public Playthrough {
 protected:
  // Steps until the condition holds, for at most the given number of frames
  // (frames, not wall time: the wait is counted in the story's own time).
  bool stepFramesUntil(int frames, const std::function<bool()>& condition) {
    for (int frame = 0; frame < frames && !condition(); ++frame) step();
    return condition();
  }
  float alphaOf(int64_t entity) {
    return entity < 0 ? 0.0f : engine().storyWorld().choices[static_cast<uint64_t>(entity)]->m_fadeInOutAmount;
  }
  // The story's own choices (no menu, no interface icon) that are drawn:
  // active and not faded out.
  std::vector<int64_t> drawnStoryChoices() {
    std::vector<int64_t> drawn;
    fv::World& world = engine().storyWorld();
    for (uint64_t index = engine().firstActiveEntity(); index < world.highWater(); ++index) {
      if ((world.masks[index] & fv::kCmpChoice) == 0 || !world.choices[index]) continue;
      if ((world.masks[index] & fv::kCmpGuiOverlay) != 0 || !world.choices[index]->m_target.empty()) continue;
      if ((world.states[index] & fv::kEntityActive) == 0) continue;
      if (world.choices[index]->m_fadeInOutAmount > 0.0f) drawn.push_back(static_cast<int64_t>(index));
    }
    return drawn;
  }
  std::string describe(const std::vector<int64_t>& choices) {
    std::ostringstream text;
    for (const int64_t entity : choices) {
      const fv::World& world = engine().storyWorld();
      const fv::EditableText* label = world.texts[static_cast<uint64_t>(entity)].get();
      text << " \"" << (label != nullptr ? label->text : std::string()) << "\" alpha " << alphaOf(entity);
    }
    return text.str();
  }
  // Escape opens the pause menu, its "Resume" closes it again.
  void pauseAndResume() {
    pressEscape();
    ASSERT_TRUE(waitForMenuChoice("clear-menu"));
    clickMenu("clear-menu");
    ASSERT_TRUE(stepUntil([&] { return !engine().isPauseMenuOpen(); }));
    for (int frame = 0; frame < 45; ++frame) step();  // what comes back has faded in
  }
  // The share of the backdrop round a choice that is light: the band of the
  // last frame a dozen pixels wide about the choice's screen box. White
  // letters read only on a backdrop darker than they are.
  double lightBackdropShare(int64_t entity) {
    const fv::CmpAABB& box = engine().storyWorld().screenBounds[static_cast<uint64_t>(entity)];
    const Mat4 videoToWindow = invertMat4(engine().windowToVideoMatrix());
    const Vec4 a = fv::transformPoint(videoToWindow, {box.min.x, box.min.y, 0.0f, 1.0f});
    const Vec4 b = fv::transformPoint(videoToWindow, {box.max.x, box.max.y, 0.0f, 1.0f});
    const int left = static_cast<int>(std::min(a.x, b.x)), right = static_cast<int>(std::max(a.x, b.x));
    const int top = static_cast<int>(std::min(a.y, b.y)), bottom = static_cast<int>(std::max(a.y, b.y));
    constexpr int kBand = 12;
    const int width = static_cast<int>(getWindowWidth());
    const int height = static_cast<int>(getWindowHeight());
    int light = 0, all = 0;
    for (int y = std::max(0, top - kBand); y < std::min(height, bottom + kBand); ++y) {
      for (int x = std::max(0, left - kBand); x < std::min(width, right + kBand); ++x) {
        if (x >= left && x < right && y >= top && y < bottom) continue;
        const uint8_t* p = &m_lastFrame[(static_cast<size_t>(height - 1 - y) * width + x) * 3];  // rows run bottom up
        light += std::min({p[0], p[1], p[2]}) >= 150 ? 1 : 0;
        ++all;
      }
    }
    return all > 0 ? static_cast<double>(light) / all : 0.0;
  }
  // Light pixels over the given choices; 0 on the null device.
  int lightPixelsOver(const std::vector<int64_t>& choices) {
    int count = 0;
    for (const int64_t entity : choices) count += lightPixelsIn(entity);
    return count;
  }
};

TEST_P(StoryChoices, WaitedForChoicesStayShownAndLeftNodesLeaveNoChoiceDrawn) {
  if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  clickMenu("node_intro");
  ASSERT_TRUE(waitForNode("node_shore"));
  ASSERT_TRUE(stepUntil([&] { return storyChoice(0) >= 0 && storyChoice(1) >= 0; }));

  // The shore waits for its pick past the end of its first clip (whose
  // length the choices learn once it is ready) and past its queued clips.
  const uint64_t lighthouse = static_cast<uint64_t>(storyChoice(0));
  fv::World& world = engine().storyWorld();
  ASSERT_TRUE(stepFramesUntil(3000, [&] {
    const vesk::Choice& choice = *world.choices[lighthouse];
    return choice.m_fadeOutEnd > 0.0f && world.times[lighthouse] > choice.m_fadeOutEnd + 2.0f;
  }));
  EXPECT_FLOAT_EQ(alphaOf(storyChoice(0)), 1.0f) << "the lighthouse choice faded while the shore waits";
  EXPECT_FLOAT_EQ(alphaOf(storyChoice(1)), 1.0f) << "the village choice faded while the shore waits";
  EXPECT_TRUE(screenshot("shore_after_its_clip"));
  if (openGL()) {
    // The lighthouse choice lies over the green of the shore's picture.
    EXPECT_GT(lightPixelsIn(storyChoice(0)), 50) << "no text on the lighthouse choice";
    for (const int32_t id : {0, 1}) {
      EXPECT_LT(lightBackdropShare(storyChoice(id)), 0.25) << "the shore's choice " << id << " stands on a light backdrop";
    }
  }
  click(storyChoice(0));
  ASSERT_TRUE(waitForNode("node_lighthouse"));
  ASSERT_TRUE(waitForNodeReady());
  pauseAndResume();
  EXPECT_EQ(describe(drawnStoryChoices()), "") << "the shore's choices in the lighthouse";
  EXPECT_EQ(lightPixelsOver(drawnStoryChoices()), 0);

  // The swipe scene, then the timed choice is picked.
  ASSERT_TRUE(waitForNode("node_hint_swipe"));
  ASSERT_TRUE(waitForNodeReady());
  const Vec2 from = windowPoint(0.3f, 0.6f);
  const Vec2 to = windowPoint(0.7f, 0.6f);
  ASSERT_TRUE(actUntilNode("node_hint_timed", [&] { drag(from, to, 3); }));
  ASSERT_TRUE(waitForNodeReady());
  ASSERT_TRUE(stepUntil([&] { return storyChoice(0) >= 0; }));
  click(storyChoice(0));

  // The scrubbing node that follows shows none of them, before and after a
  // pause.
  ASSERT_TRUE(waitForNode("node_scrub"));
  ASSERT_TRUE(waitForNodeReady());
  for (int frame = 0; frame < 45; ++frame) step();
  EXPECT_EQ(describe(drawnStoryChoices()), "") << "the timed node's choices in the scrubbing node";
  pauseAndResume();
  EXPECT_EQ(describe(drawnStoryChoices()), "") << "the timed node's choices after a pause";
  EXPECT_TRUE(screenshot("scrub_after_pause"));
  EXPECT_EQ(lightPixelsOver(drawnStoryChoices()), 0);
}

// A choice the story waits for only so long shows its countdown: the timeout
// bar, counting the node's own wait, in the timed node and in the fog. No
// pixels are judged: the null device plays it.
class TimedChoices : public StoryChoices {};

TEST_P(TimedChoices, EveryChoiceWithATimeLimitShowsItsCountdown) {
  const auto timeoutBars = [&] {
    std::vector<int32_t> seconds;
    const fv::World& world = engine().storyWorld();
    for (uint64_t index = engine().firstActiveEntity(); index < world.highWater(); ++index) {
      if (world.isAllocated(index) && (world.states[index] & fv::kEntityActive) != 0 &&
          (world.masks[index] & fv::kCmpTimeoutBar) != 0)
        seconds.push_back(world.ids[index]);
    }
    return seconds;
  };
  const struct {
    const char* node;
    int32_t seconds;
  } timedNodes[] = {{"node_hint_timed", 8}, {"node_fog_choice", 20}};
  for (const auto& timed : timedNodes) {
    SCOPED_TRACE(timed.node);
    writeLighthouseRoadSaveAt(timed.node, 2);
    if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
    ASSERT_TRUE(waitForNode(kMainMenuNode));
    clickMenu("continue-game");
    ASSERT_TRUE(waitForNode(timed.node));
    ASSERT_TRUE(waitForNodeReady());
    EXPECT_EQ(timeoutBars(), std::vector<int32_t> {timed.seconds});
    stop();
  }
}

// The countdown tells the time left: at any frame rate it has drained the
// share of the node's wait that has passed (the script's own timer), and it
// holds still while the pause menu holds the story. The slow frame rates are
// those of a busy machine, the fast one that of a quiet one.
TEST_P(TimedChoices, TheCountdownDrainsWithTheNodesWaitAtAnyFrameRateAndHoldsThroughAPause) {
  // The drained share of the timeout bar, or -1 with none. Under the pause
  // menu the story's entities lie before the active range: all are searched.
  const auto dialDrained = [&] {
    const fv::World& world = engine().storyWorld();
    for (uint64_t index = 0; index < world.highWater(); ++index) {
      if (world.isAllocated(index) && (world.masks[index] & fv::kCmpTimeoutBar) != 0)
        return 1.0f - world.drawCallData[index].values[23];
    }
    return -1.0f;
  };
  const struct {
    const char* node;
    const char* timer;  // the script's timer the node waits on
    float seconds;
  } timedNodes[] = {{"node_hint_timed", "decision", 8.0f}, {"node_fog_choice", "fog", 20.0f}};
  for (const auto& timed : timedNodes) {
    for (const int framesPerSecond : {8, 15, 30, 60}) {
      SCOPED_TRACE(::testing::Message() << timed.node << " at " << framesPerSecond << " frames a second");
      frameStep = 1.0f / static_cast<float>(framesPerSecond);
      // The bar comes with the node in the frame the script starts its timer,
      // which counts from the next frame on: the two may be a frame apart.
      const float frameShare = frameStep / timed.seconds + 1e-4f;
      const auto waitDrained = [&] { return fv::getScriptTimerValue(timed.timer) / timed.seconds; };
      float largestGap = 0.0f;
      const auto compare = [&] {
        const float dial = dialDrained();
        if (dial >= 0.0f && fv::hasScriptTimer(timed.timer)) largestGap = std::max(largestGap, std::fabs(dial - waitDrained()));
      };

      writeLighthouseRoadSaveAt(timed.node, 2);
      if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
      ASSERT_TRUE(waitForNode(kMainMenuNode));
      clickMenu("continue-game");
      ASSERT_TRUE(waitForNode(timed.node));
      ASSERT_TRUE(stepUntil([&] { return dialDrained() >= 0.0f && fv::hasScriptTimer(timed.timer); }));

      // A third of the wait, then the pause menu for two seconds of frames.
      ASSERT_TRUE(stepUntil([&] { return compare(), waitDrained() >= 0.33f; }));
      ASSERT_TRUE(openPauseMenu());
      ASSERT_TRUE(waitForMenuChoice("clear-menu"));
      const float dialPaused = dialDrained();
      const float waitPaused = waitDrained();
      ASSERT_GE(dialPaused, 0.0f) << "no countdown under the pause menu";
      for (int frame = 0; frame < 2 * framesPerSecond; ++frame) step();
      EXPECT_EQ(dialDrained(), dialPaused) << "the countdown ran under the pause menu";
      EXPECT_EQ(waitDrained(), waitPaused) << "the node's wait ran under the pause menu";
      clickMenu("clear-menu");
      ASSERT_TRUE(stepUntil([&] { return compare(), !engine().isPauseMenuOpen(); }));

      // On to the node's end: the countdown has drained with the wait.
      float lastDial = 0.0f;
      ASSERT_TRUE(stepUntil([&] {
        compare();
        if (!fv::hasScriptTimer(timed.timer)) return true;
        lastDial = std::max(lastDial, dialDrained());
        return false;
      }));
      EXPECT_LE(largestGap, frameShare) << "the countdown and the node's wait drained apart";
      EXPECT_GE(lastDial, 1.0f - 2.0f * frameShare) << "the node ran out before its countdown";
      stop();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, StoryChoices, ::testing::Values(kRendererNone, kRendererOpenGL),
                         [](const ::testing::TestParamInfo<RendererId>& info) {
                           return info.param == kRendererOpenGL ? std::string("OpenGL") : std::string("NullDevice");
                         });

INSTANTIATE_TEST_SUITE_P(Renderers, TimedChoices, ::testing::Values(kRendererNone),
                         [](const ::testing::TestParamInfo<RendererId>&) { return std::string("NullDevice"); });

}  // namespace
}  // namespace bm::test
