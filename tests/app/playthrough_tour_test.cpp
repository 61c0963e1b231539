// The sample film played from its main menu to its closing menu on the null
// device: the intro's camera closing in, the lighthouse road, the swipe
// scene, the timed choice, the mechanics tour (scrubbed by drags and by the
// hovering mouse with a pause in the middle, a boat picked by panning the
// view onto it, the fog wiped, the focus led out to sea by the hovering
// mouse, the piano's melody played), the coda, the credits with the keeper's
// achievement unlocked in the stand-in's file, and their exit prompt, which
// closes the film on its main menu.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "mechanics/depth_mechanic.h"
#include "mechanics/scrubbing_mechanic.h"
#include "playthrough_fixture.h"

namespace bm::test {
namespace {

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

  bool entityWith(uint64_t bits) { return firstEntityWith(bits) >= 0; }
  // The first active entity with the bits, or -1.
  int64_t firstEntityWith(uint64_t bits) {
    fv::World& world = engine().storyWorld();
    for (uint64_t index = engine().firstActiveEntity(); index < world.highWater(); ++index) {
      if ((world.states[index] & fv::kEntityActive) != 0 && (world.masks[index] & bits) == bits) {
        return static_cast<int64_t>(index);
      }
    }
    return -1;
  }
  // The picture's width on screen: the x scale of the layer's clip entity.
  float clipWidth() {
    const int64_t clip = firstEntityWith(fv::kCmpClip | fv::kCmpZoom);
    return clip >= 0 ? engine().storyWorld().worldMatrices[static_cast<uint64_t>(clip)].m[0] : 0.0f;
  }
  float scrubProgress() {
    const int64_t scrubbed = firstEntityWith(fv::kCmpClip | fv::kCmpScrubbing);
    return scrubbed >= 0 ? engine().storyWorld().scrubbings[static_cast<uint64_t>(scrubbed)]->progress : -1.0f;
  }
  // A point of the picture (video pixels) in window pixels.
  Vec2 windowOf(Vec2 video) {
    const Vec4 window = fv::transformPoint(invertMat4(engine().windowToVideoMatrix()), {video.x, video.y, 0.0f, 1.0f});
    return {window.x, window.y};
  }
  Vec2 videoPoint(Vec2 window) {
    const Vec4 video = fv::transformPoint(engine().windowToVideoMatrix(), {window.x, window.y, 0.0f, 1.0f});
    return {video.x, video.y};
  }
  // The events of the film's banks that start the looping scrub sound, whose
  // level and pitch the scrubbing's speed and direction drive.
  static std::set<std::string> scrubLoopEvents() {
    std::set<std::string> events;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(FW_BIN_DIR) + "/data/soundbanks")) {
      if (entry.path().extension() != ".bnk") continue;
      std::ifstream file(entry.path());
      const nlohmann::json bank = nlohmann::json::parse(file, nullptr, false);
      if (!bank.is_object() || !bank.contains("events")) continue;
      for (const auto& [name, actions] : bank["events"].items()) {
        for (const nlohmann::json& action : actions) {
          if (action.value("type", "") == "play" && action.value("sound", "") == "scrub" && action.value("loop", false))
            events.insert(name);
        }
      }
    }
    return events;
  }
  // A scrub loop the film posted is playing now.
  bool scrubLoopPlaying() {
    sound::SoundEngine* sound = soundEngine();
    if (sound == nullptr) return false;
    const std::set<std::string> loops = scrubLoopEvents();
    for (const sound::SoundEngine::PostedEvent& posted : sound->postedEvents()) {
      int32_t positionMs = 0;
      if (loops.contains(posted.name) && posted.playingId != sound::kInvalidPlayingId &&
          sound->getSourcePlayPosition(posted.playingId, positionMs, false) == sound::Result::Success)
        return true;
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

  // The intro's camera closes in on its picture as the clip plays.
  ASSERT_TRUE(waitForNode("node_intro"));
  ASSERT_TRUE(waitForNodeReady());
  const float introStartWidth = clipWidth();
  EXPECT_FLOAT_EQ(introStartWidth, 640.0f);
  float introWidest = introStartWidth;
  ASSERT_TRUE(stepUntil([&] {
    if (atNode("node_intro")) introWidest = std::max(introWidest, clipWidth());
    return atNode("node_shore");
  }));
  EXPECT_GT(introWidest, introStartWidth * 1.15f);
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

  // The tour: the lamp is turned as a viewer turns it, its handle pressed
  // where it is drawn on its rail and dragged along the rail.
  ASSERT_TRUE(waitForNode("node_scrub"));
  ASSERT_TRUE(waitForNodeReady());
  EXPECT_TRUE(entityWith(fv::kCmpClip | fv::kCmpScrubbing));
  // Each of the tour's drags plays the scrub loop: the lamp, the beam and
  // the rope.
  EXPECT_TRUE(scrubLoopPlaying()) << "the lamp's drag is silent";
  const uint64_t scrubStart = framesStepped;
  ASSERT_TRUE(actUntilNode("node_scrub_hover", [&] {
    const int64_t handle = firstEntityWith(fv::kCmpScrubIndicator);
    if (handle < 0) return step();
    const Vec3& at = engine().storyWorld().positions[static_cast<uint64_t>(handle)];
    const Vec2 grip = windowOf({at.x, at.y});
    inputState().pointerX = grip.x;
    inputState().pointerY = grip.y;
    drag(grip, {grip.x + 0.45f * static_cast<float>(getWindowWidth()), grip.y}, 30);
  }));
  // The scrubbing ended the node, not its 20 s (600 frames) of waiting.
  EXPECT_LT(framesStepped - scrubStart, 600u);

  // The beam is followed with the mouse alone, along its path across the
  // middle of the picture; the film is paused half way and resumed.
  ASSERT_TRUE(waitForNodeReady());
  EXPECT_TRUE(engine().scrubOnHover());
  EXPECT_TRUE(scrubLoopPlaying()) << "the beam's drag is silent";
  const uint64_t beamStart = framesStepped;
  hover(windowPoint(0.25f, 0.5f), windowPoint(0.4f, 0.5f), 6);
  const float halfWay = scrubProgress();
  EXPECT_GT(halfWay, 0.0f);
  EXPECT_LT(halfWay, 0.95f);
  pressEscape();
  ASSERT_TRUE(stepUntil([&] { return engine().isPauseMenuOpen(); }));
  ASSERT_TRUE(atNode("node_scrub_hover"));
  pressEscape();
  ASSERT_TRUE(stepUntil([&] { return !engine().isPauseMenuOpen(); }));
  ASSERT_TRUE(actUntilNode("node_harbour_rope", [&] {
    hover(windowPoint(0.4f, 0.5f), windowPoint(0.75f, 0.5f), 10);
    hover(windowPoint(0.75f, 0.5f), windowPoint(0.4f, 0.5f), 1);
  }));
  // Hovering ended the node, not its 10 s (300 frames) of waiting.
  EXPECT_LT(framesStepped - beamStart, 300u);

  // The rope is pulled along its curve from one end to the other.
  ASSERT_TRUE(waitForNodeReady());
  EXPECT_TRUE(entityWith(fv::kCmpDrag));
  EXPECT_TRUE(scrubLoopPlaying()) << "the rope's drag is silent";
  const uint64_t ropeStart = framesStepped;
  ASSERT_TRUE(actUntilNode("node_harbour_pan",
                           [&] { drag(windowPoint(0.25f, 0.65f), windowPoint(0.75f, 0.40f), 20); }));
  // The pull ended the node, not its 15 s (450 frames) of waiting.
  EXPECT_LT(framesStepped - ropeStart, 450u);

  // The harbour is panned until a boat is in the middle of the view; the
  // rope's loop went with the rope.
  ASSERT_TRUE(waitForNodeReady());
  EXPECT_FALSE(scrubLoopPlaying()) << "the rope's scrub loop plays on at the harbour";
  EXPECT_TRUE(entityWith(fv::kCmpClip | fv::kCmpPanning));
  EXPECT_EQ(engine().getSelectedArea(), -1);  // the view opens between the boats
  const uint64_t panStart = framesStepped;
  ASSERT_TRUE(actUntilNode("node_fog_wipe", [&] { drag(windowPoint(0.6f, 0.5f), windowPoint(0.4f, 0.5f), 6); }));
  // Looking at a boat ended the node, not its 8 s (240 frames) of waiting.
  EXPECT_LT(framesStepped - panStart, 240u);

  // Strokes over the fogged window. On the null device they do not bring the
  // wipe to its end, and the node waits out its 20 s.
  ASSERT_TRUE(waitForNodeReady());
  EXPECT_TRUE(entityWith(fv::kCmpWiping));
  float row = 0.1f;
  ASSERT_TRUE(actUntilNode("node_focus", [&] {
    drag(windowPoint(0.05f, row), windowPoint(0.95f, row), 10);
    row = row > 0.85f ? 0.1f : row + 0.1f;
  }));

  // The focus follows the mouse as it moves over the picture, no button held.
  // Led off the lantern out to the sea beside it and rested there, it ends
  // the node.
  ASSERT_TRUE(waitForNodeReady());
  const int64_t depthEntity = firstEntityWith(fv::kCmpDepthOfField);
  ASSERT_GE(depthEntity, 0);
  const fv::DepthMechanic& depth = *engine().storyWorld().depths[static_cast<uint64_t>(depthEntity)];
  hover(windowPoint(0.2f, 0.3f), windowPoint(0.8f, 0.7f), 8);
  EXPECT_EQ(depth.capturedPointer, 1);
  EXPECT_NEAR(depth.touchPosition.x, videoPoint(windowPoint(0.8f, 0.7f)).x, 1.0f);
  EXPECT_NEAR(depth.touchPosition.y, videoPoint(windowPoint(0.8f, 0.7f)).y, 1.0f);
  const uint64_t focusStart = framesStepped;
  hover(windowPoint(0.8f, 0.7f), windowPoint(0.5f, 0.45f), 6);
  hover(windowPoint(0.5f, 0.45f), windowPoint(0.2f, 0.45f), 6);
  ASSERT_TRUE(actUntilNode("node_Passive_S20_f85332", [&] { step(); }));
  // The pull ended the node, not its 20 s (600 frames) of waiting.
  EXPECT_LT(framesStepped - focusStart, 200u);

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

// The harbour opens on the place's name, whole: the dark band it stands on
// lies below the top edge of the opening view, with sky above it.
class HarbourView : public PlaythroughTour {
 protected:
  // Pixels of the last frame in the box as dark as the name's band (the sky,
  // the letters and the pan-limit glows are all lighter).
  int bandPixels(int left, int top, int right, int bottom) {
    const int width = static_cast<int>(getWindowWidth());
    const int height = static_cast<int>(getWindowHeight());
    int count = 0;
    for (int y = std::max(0, top); y < std::min(height, bottom); ++y) {
      for (int x = std::max(0, left); x < std::min(width, right); ++x) {
        const uint8_t* p = &m_lastFrame[(static_cast<size_t>(height - 1 - y) * width + x) * 3];  // rows run bottom up
        count += p[0] + p[1] + p[2] < 3 * 100 ? 1 : 0;
      }
    }
    return count;
  }
};

TEST_P(HarbourView, TheHarbourOpensOnItsWholeName) {
  writeLighthouseRoadSaveAt("node_harbour_pan", 2);
  if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  clickMenu("continue-game");
  ASSERT_TRUE(waitForNode("node_harbour_pan"));
  ASSERT_TRUE(waitForNodeReady());
  for (int frame = 0; frame < 30; ++frame) step();
  EXPECT_TRUE(screenshot("harbour_opening_view"));
  // The middle half of the view above the roofs, either side of the glow
  // at the middle of the top edge.
  const int width = static_cast<int>(getWindowWidth());
  const int height = static_cast<int>(getWindowHeight());
  const int sides[][2] = {{width / 4, width * 42 / 100}, {width * 58 / 100, width * 3 / 4}};
  int atTheTopEdge = 0, below = 0;
  for (const auto& side : sides) {
    atTheTopEdge += bandPixels(side[0], 0, side[1], 3);
    below += bandPixels(side[0], 3, side[1], height / 4);
  }
  EXPECT_GT(below, width / 4) << "the harbour's name is not in its opening view";
  EXPECT_EQ(atTheTopEdge, 0) << "the name's band runs off the top of the view";
}

INSTANTIATE_TEST_SUITE_P(Renderers, HarbourView, ::testing::Values(kRendererOpenGL),
                         [](const ::testing::TestParamInfo<RendererId>&) { return std::string("OpenGL"); });

INSTANTIATE_TEST_SUITE_P(Renderers, PlaythroughTour, ::testing::Values(kRendererNone),
                         [](const ::testing::TestParamInfo<RendererId>&) { return std::string("NullDevice"); });

}  // namespace
}  // namespace bm::test
