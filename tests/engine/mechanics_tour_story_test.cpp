// The sample film's mechanics tour played headless with the engine's own
// update and its timelines: the rope on the quay (a drag target with its
// curve, its two texts and the history overlay, pulled by a synthetic drag),
// the piano's key regions played by a held pointer, and the choice in the fog
// with its smoke tuned by the node's file.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/component_mask.h"
#include "engine/design_matrices.h"
#include "engine/engine_state_flags.h"
#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "framework/input_state.h"
#include "framework/resource_manager.h"
#include "mechanics/particle_emitter.h"
#include "mechanics/scrub_curve.h"
#include "mechanics/scrubbing_mechanic.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/wiping_mechanic.h"
#include "sample_film_script_fixture.h"
#include "scripting/script_files.h"
#include "scripting/script_loading.h"
#include "scripting/signals.h"
#include "support/pointer_event.h"

namespace fv::testing {
namespace {

constexpr int64_t kGuiPos = 39;
constexpr int64_t kClipPos = 44;

// The texts of the events posted under one name, in order.
class PostedTextLog : public bm::EventResponder {
 public:
  void onEvent(bm::EventId, const bm::EventArgs& args) override { texts.emplace_back(args.textAt(0)); }
  int count(const std::string& text) const {
    int n = 0;
    for (const std::string& seen : texts) n += seen == text ? 1 : 0;
    return n;
  }
  std::vector<std::string> texts;
};

class MechanicsTourStoryTest : public SampleFilmScriptTest {
 protected:
  void SetUp() override {
    SampleFilmScriptTest::SetUp();
    // The texts of the film itself (the fixture began a load from its
    // temporary folder); reading a text waits for the load.
    localization->load("data/subtitles/loc_strings");
    timelines = bm::createManagerInstance<TimelineManager>();
    ASSERT_TRUE(timelines->init());
    bm::EventManager* events = bm::instanceOf<bm::EventManager>();
    events->subscribe(bm::hashId("progressAction"), &actions);
    events->subscribe(bm::hashId("playAudioClip"), &notes);
    bm::inputState() = bm::InputState {};
  }

  void TearDown() override {
    bm::inputState() = bm::InputState {};
    engine->storyWorld().reset();
    timelines->shutdown();
    bm::destroyManagerInstance<TimelineManager>();
    if (bm::ResourceManager::instance() != nullptr) bm::destroyResourceManager();
    SampleFilmScriptTest::TearDown();
  }


  // The timeline sets the nodes load are resources of the cache. (Without a
  // cache, the builders wait for no font and the clips need no loading.)
  void loadTimelineSets() {
    bm::createResourceManager();
    ASSERT_TRUE(timelines->loadTimelineFiles("maple_script"));
  }

  // The cache here has no loader: the node's clips count as loaded, so the
  // engine lifts its overlay and runs the node (their pictures stay empty).
  void markClipsLoaded() {
    for (uint64_t index = 0; index < world().highWater(); ++index) {
      if ((world().masks[index] & kCmpClip) != 0 && world().clips[index]) world().clips[index]->setFlags(bm::kResourceReady);
    }
  }

  // One frame as the application runs it: input, the script, the engine,
  // each given the whole frame time.
  void runFrames(int count, float frameTime = kFrameTime) {
    for (int frame = 0; frame < count; ++frame) {
      bm::InputState& input = bm::inputState();
      engine->handleInput(input.events);
      manager->update(frameTime);
      markClipsLoaded();
      engine->update(frameTime);
      input.events.clear();
      ++input.frameNumber;
    }
  }

  World& world() { return engine->storyWorld(); }

  std::vector<uint64_t> activeWith(uint64_t bits) {
    std::vector<uint64_t> found;
    for (uint64_t index = 0; index < world().highWater(); ++index) {
      if ((world().states[index] & kEntityActive) != 0 && (world().masks[index] & bits) == bits) found.push_back(index);
    }
    return found;
  }

  // A point of the picture (video pixels) in window pixels.
  bm::Vec2 toWindow(bm::Vec2 video) {
    const bm::Vec4 window =
        transformPoint(bm::invertMat4(engine->windowToVideoMatrix()), {video.x, video.y, 0.0f, 1.0f});
    return {window.x, window.y};
  }

  void pointAt(bm::Vec2 video, bool held) {
    const bm::Vec2 window = toWindow(video);
    bm::InputState& input = bm::inputState();
    input.pointerX = window.x;
    input.pointerY = window.y;
    input.mouseButtons[bm::kMouseRowHeld + bm::kButtonLeft] = held ? 1 : 0;
  }

  // The viewer presses at `from`, drags to `to` over `steps` frames and lets go.
  void drag(bm::Vec2 from, bm::Vec2 to, int steps) {
    bm::InputState& input = bm::inputState();
    const bm::Vec2 start = toWindow(from);
    input.events.push_back(bm::test::pointerEvent(bm::kPointerDown, start.x, start.y));
    runFrames(1);
    for (int step = 1; step <= steps; ++step) {
      const float t = static_cast<float>(step) / static_cast<float>(steps);
      const bm::Vec2 point = toWindow({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
      input.events.push_back(bm::test::pointerEvent(bm::kPointerMove, point.x, point.y));
      runFrames(1);
    }
    const bm::Vec2 end = toWindow(to);
    input.events.push_back(bm::test::pointerEvent(bm::kPointerUp, end.x, end.y));
    runFrames(1);
  }

  // The centre of the key region whose choice index is `region`.
  bm::Vec2 keyRegionCentre(int32_t region) {
    for (uint64_t owner : activeWith(kCmpSpanOwner | kCmpHoverScaled)) {
      if (world().ids[owner] != region) continue;
      const std::vector<bm::Vec2> corners = world().collectPolygonPoints(owner + 1);
      bm::Vec2 centre {0.0f, 0.0f};
      for (const bm::Vec2& corner : corners) {
        centre.x += corner.x / static_cast<float>(corners.size());
        centre.y += corner.y / static_cast<float>(corners.size());
      }
      return centre;
    }
    ADD_FAILURE() << "no key region " << region;
    return {0.0f, 0.0f};
  }

  // A click on a key region, the button down and up within one frame; the
  // move that brings the pointer there comes in an earlier frame, or in the
  // same one (from a rest over the top of the picture).
  void tapKeyWithinOneFrame(int32_t region, bool withTheMove) {
    bm::InputState& input = bm::inputState();
    if (withTheMove) {
      pointAt({640.0f, 10.0f}, false);
      runFrames(3);
      const bm::Vec2 key = toWindow(keyRegionCentre(region));
      input.pointerX = key.x;
      input.pointerY = key.y;
      input.events.push_back(bm::test::pointerEvent(bm::kPointerMove, key.x, key.y));
      input.events.push_back(bm::test::pointerEvent(bm::kPointerDown, key.x, key.y));
      input.events.push_back(bm::test::pointerEvent(bm::kPointerUp, key.x, key.y));
    } else {
      pointAt(keyRegionCentre(region), false);
      runFrames(2);
    }
    input.mouseButtons[bm::kMouseRowPressed + bm::kButtonLeft] = 1;
    input.mouseButtons[bm::kMouseRowReleased + bm::kButtonLeft] = 1;
    runFrames(1);
    input.mouseButtons[bm::kMouseRowPressed + bm::kButtonLeft] = 0;
    input.mouseButtons[bm::kMouseRowReleased + bm::kButtonLeft] = 0;
    runFrames(4);
  }

  // A key press: the pointer held over the region, then let go elsewhere.
  void playKey(int32_t region) {
    pointAt(keyRegionCentre(region), true);
    runFrames(4);
    pointAt({-100.0f, -100.0f}, false);
    runFrames(4);
  }

  TimelineManager* timelines = nullptr;
  PostedTextLog actions;
  PostedTextLog notes;
};

TEST_F(MechanicsTourStoryTest, TheRopeIsADragTargetWithItsCurveTextsAndHistoryOverlayAndFollowsADrag) {
  loadTimelineSets();
  startStory();
  sendGotoSignal("node_harbour_rope", false);
  ASSERT_EQ(manager->getCurrentNode(), "node_harbour_rope");
  runFrames(2);

  // One drag entity for the GuiPos timeline of layer 0, with its curve (the
  // handle) from the node file: two ranges, so two ends.
  const std::vector<uint64_t> drags = activeWith(kCmpDrag);
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(world().ids[drags[0]], kGuiPos);
  const std::vector<uint64_t> curves = activeWith(kCmpScrubCurve | kCmpLayer);
  ASSERT_EQ(curves.size(), 1u);
  const uint64_t curve = curves[0];
  EXPECT_EQ(world().parents[curve], drags[0]);
  ASSERT_TRUE(world().scrubCurves[curve]);
  const ScrubCurve& path = *world().scrubCurves[curve];
  EXPECT_TRUE(path.twoRanges);
  EXPECT_TRUE(path.drawable);
  EXPECT_EQ(path.desc.m_startPoint2, 40);

  // The history overlay was rebuilt: an indicator at the path's start, an
  // emitter at each end, and the two scrub texts laid out beside the ends.
  EXPECT_FALSE(engine->hasFlags(kEngineHistoryOverlayDirty));
  EXPECT_TRUE(engine->hasFlags(kEngineScrubCurvesDirty));
  std::vector<uint64_t> indicators;
  std::vector<std::string> labels;
  uint64_t secondEnd = 0;
  for (uint64_t child : World::getChildren(world(), drags[0])) {
    const uint64_t mask = world().masks[child];
    if ((mask & kCmpScrubIndicator) != 0) indicators.push_back(child);
    if ((mask & kCmpScrubIndicator) == 0 && (mask & (kCmpHistoryEmitter | kCmpOverlayHistory)) ==
                                               (kCmpHistoryEmitter | kCmpOverlayHistory))
      secondEnd = child;
    if ((mask & (kCmpText | kCmpInstanced | kCmpOverlayHistory)) == (kCmpText | kCmpInstanced | kCmpOverlayHistory)) {
      ASSERT_TRUE(world().texts[child]);
      labels.push_back(world().texts[child]->text);
      EXPECT_EQ(world().drawIds[child], bm::hashId("swipe_char"));
    }
  }
  ASSERT_EQ(indicators.size(), 1u);
  EXPECT_FLOAT_EQ(world().positions[indicators[0]].x, 0.25f * 1280.0f);
  EXPECT_FLOAT_EQ(world().positions[indicators[0]].y, 0.65f * 720.0f);
  EXPECT_NE(secondEnd, 0u);
  EXPECT_TRUE(world().particleEmitters[secondEnd]);
  EXPECT_TRUE(world().particleEmitters[curve]);
  EXPECT_EQ(labels, (std::vector<std::string> {"Pull", "Moor"}));

  // No loop-mode-3 clip: a stand-alone scrubber drives the layer's ClipPos.
  const std::vector<uint64_t> scrubbers = activeWith(kCmpScrubbing | kCmpLayer);
  ASSERT_EQ(scrubbers.size(), 1u);
  EXPECT_EQ(world().masks[scrubbers[0]] & kCmpClip, 0u);
  const uint64_t rope = scrubbers[0];
  EXPECT_FLOAT_EQ(world().scrubbings[rope]->progress, 0.0f);

  // The viewer pulls the rope halfway along its path and lets go: the
  // picture's ClipPos and the drag target's GuiPos follow the pull, and the
  // indicator moves on along the path.
  const bm::Vec2 start {0.25f * 1280.0f, 0.65f * 720.0f};
  const bm::Vec2 middle {0.5f * 1280.0f, 0.5f * 720.0f};
  const bm::Vec2 end {0.75f * 1280.0f, 0.4f * 720.0f};
  drag(start, middle, 10);
  runFrames(2);
  ASSERT_EQ(manager->getCurrentNode(), "node_harbour_rope");
  const float pulled = world().scrubbings[rope]->progress;
  EXPECT_GT(pulled, 0.2f);
  EXPECT_LT(pulled, 0.9f);
  EXPECT_FLOAT_EQ(timelines->getProgress(kClipPos, 0), pulled);
  // The layer's other timelines take the progress as the frame begins.
  EXPECT_NEAR(timelines->getProgress(kGuiPos, 0), pulled, 0.1f);
  EXPECT_EQ(world().states[indicators[0]] & kEntityHidden, 0u);
  EXPECT_GT(world().positions[indicators[0]].x, start.x);

  // Pulled to the end of its path, the rope hands on to the harbour.
  drag(middle, end, 10);
  runFrames(2);
  EXPECT_EQ(manager->getCurrentNode(), "node_harbour_pan");
  // The node cleared its interface and its timelines on the way out.
  EXPECT_TRUE(activeWith(kCmpDrag).empty());
  EXPECT_FALSE(timelines->hasTimeline(kGuiPos, 0));
}

// The lamp as a viewer turns it: the white handle pressed where it is drawn
// on its rail and dragged along the rail at a hand's pace, a short move every
// fifth of a second. The scrub follows the handle and ends the node long
// before its 30 s wait runs out.
TEST_F(MechanicsTourStoryTest, TheLampTurnsUnderItsHandleDraggedAlongTheRailAtAHandsPace) {
  loadTimelineSets();
  startStory();
  sendGotoSignal("node_scrub", false);
  ASSERT_EQ(manager->getCurrentNode(), "node_scrub");
  runFrames(2);

  const std::vector<uint64_t> handles = activeWith(kCmpScrubIndicator);
  ASSERT_EQ(handles.size(), 1u);
  const std::vector<uint64_t> scrubbed = activeWith(kCmpClip | kCmpScrubbing);
  ASSERT_EQ(scrubbed.size(), 1u);
  const ScrubbingMechanic& lamp = *world().scrubbings[scrubbed[0]];
  const bm::Vec2 handle = toWindow({world().positions[handles[0]].x, world().positions[handles[0]].y});

  // The pointer comes to the handle, and the button goes down on it.
  bm::InputState& input = bm::inputState();
  input.pointerX = handle.x;
  input.pointerY = handle.y;
  input.events.push_back(bm::test::pointerEvent(bm::kPointerMove, handle.x, handle.y, 0));
  input.events.push_back(bm::test::pointerEvent(bm::kPointerDown, handle.x, handle.y));
  runFrames(1);

  // 20 window pixels every sixth frame (a fifth of a second).
  constexpr float kMovePixels = 20.0f;
  constexpr int kFramesPerMove = 6;
  constexpr int kWaitFrames = 30 * 30;  // the node's wait, 30 s of frames
  int frames = 1;
  float x = handle.x;
  float progressAfterFirstMoves = -1.0f;
  for (int move = 1; move <= 60 && manager->getCurrentNode() == "node_scrub"; ++move) {
    x += kMovePixels;
    input.pointerX = x;
    input.events.push_back(bm::test::pointerEvent(bm::kPointerMove, x, handle.y));
    runFrames(kFramesPerMove);
    frames += kFramesPerMove;
    if (move == 3 && manager->getCurrentNode() == "node_scrub") {
      EXPECT_TRUE(lamp.isGripping()) << "the handle pressed where it is drawn does not hold the scrub";
      progressAfterFirstMoves = lamp.progress;
    }
  }
  input.events.push_back(bm::test::pointerEvent(bm::kPointerUp, x, handle.y));
  runFrames(1);

  // Three moves (60 of the rail's 512 pixels) turned the lamp about as far.
  EXPECT_GT(progressAfterFirstMoves, 0.08f);
  EXPECT_LT(progressAfterFirstMoves, 0.25f);
  EXPECT_EQ(manager->getCurrentNode(), "node_scrub_hover") << "the drag did not turn the lamp round";
  EXPECT_LT(frames, kWaitFrames / 2);
}

// A drag along a node's guide path at a steady hand's pace, the whole path in
// `seconds`, on machines drawing 3 to 60 frames a second: the dragged clip
// keeps with the hand, neither running ahead of it nor held behind it by its
// top speed (a share of the path a frame), and the drag itself ends the node,
// the button still down. The rope keeps with the hand along its whole path;
// the lamp's light runs ahead of it by design (its rail is longer than the
// hand needs), so only its end is judged.
TEST_F(MechanicsTourStoryTest, ADragAlongItsPathEndsTheRopeAndTheLampAtEveryFrameRate) {
  struct DragCase {
    const char* node;
    std::vector<bm::Vec2> path;  // video pixels
    float seconds;
    bool judgedAlong;    // whether the clip must keep with the hand all along
    bool pressOnHandle;  // taken where its handle is drawn (it rocks near the path's start)
  };
  const DragCase cases[] = {
      {"node_harbour_rope",
       {{0.25f * 1280.0f, 0.65f * 720.0f}, {0.5f * 1280.0f, 0.5f * 720.0f}, {0.75f * 1280.0f, 0.4f * 720.0f}},
       3.0f,
       true,
       false},
      // Past the handle's travel to the tip of the rail's arrow, as a viewer
      // drags on until the lamp turns.
      {"node_scrub",
       {{0.3f * 1280.0f, 0.7f * 720.0f}, {0.5f * 1280.0f, 0.7f * 720.0f}, {0.85f * 1280.0f, 0.7f * 720.0f}},
       3.0f,
       false,
       true},
  };
  // How far the rope may lag or lead the hand's share of the path.
  constexpr float kKeepsWith = 0.2f;
  loadTimelineSets();
  startStory();
  bm::InputState& input = bm::inputState();
  for (const DragCase& drag : cases) {
    std::vector<bm::Vec2> path = drag.path;
    const float firstLeg = std::hypot(path[1].x - path[0].x, path[1].y - path[0].y);
    const float secondLeg = std::hypot(path[2].x - path[1].x, path[2].y - path[1].y);
    // The hand's point once it has covered `share` of the path.
    const auto along = [&](float share) {
      const float covered = share * (firstLeg + secondLeg);
      const int leg = covered <= firstLeg ? 0 : 1;
      const float t = leg == 0 ? covered / firstLeg : (covered - firstLeg) / secondLeg;
      return bm::Vec2 {path[leg].x + (path[leg + 1].x - path[leg].x) * t,
                       path[leg].y + (path[leg + 1].y - path[leg].y) * t};
    };
    for (const int framesPerSecond : {3, 8, 15, 30, 60}) {
      SCOPED_TRACE(std::string(drag.node) + " at " + std::to_string(framesPerSecond) + " frames a second");
      const float frameTime = 1.0f / static_cast<float>(framesPerSecond);
      sendGotoSignal(drag.node, false);
      ASSERT_EQ(manager->getCurrentNode(), drag.node);
      runFrames(2, frameTime);
      const std::vector<uint64_t> scrubbers = activeWith(kCmpScrubbing | kCmpLayer);
      ASSERT_EQ(scrubbers.size(), 1u);
      const uint64_t dragged = scrubbers[0];
      ASSERT_LT(world().scrubbings[dragged]->progress, 0.05f) << "the clip is not at its start";
      if (drag.pressOnHandle) {
        // Handles of earlier scrubs stay drawn in the history overlay: the
        // lamp's is the one on its rail.
        std::optional<bm::Vec2> handle;
        for (const uint64_t index : activeWith(kCmpScrubIndicator)) {
          const bm::Vec2 at {world().positions[index].x, world().positions[index].y};
          if (std::abs(at.y - path[0].y) < 20.0f && std::abs(at.x - path[0].x) < 100.0f) handle = at;
        }
        ASSERT_TRUE(handle.has_value()) << "no handle on the rail";
        path[0] = *handle;
      }

      const bm::Vec2 press = toWindow(path[0]);
      input.pointerX = press.x;
      input.pointerY = press.y;
      input.events.push_back(bm::test::pointerEvent(bm::kPointerMove, press.x, press.y, 0));
      input.events.push_back(bm::test::pointerEvent(bm::kPointerDown, press.x, press.y));
      runFrames(1, frameTime);
      const int frames = static_cast<int>(drag.seconds * static_cast<float>(framesPerSecond));
      float endedAtShare = -1.0f;
      for (int frame = 1; frame <= frames && endedAtShare < 0.0f; ++frame) {
        const float share = static_cast<float>(frame) / static_cast<float>(frames);
        const bm::Vec2 point = toWindow(along(share));
        input.pointerX = point.x;
        input.pointerY = point.y;
        input.events.push_back(bm::test::pointerEvent(bm::kPointerMove, point.x, point.y));
        runFrames(1, frameTime);
        if (manager->getCurrentNode() != drag.node) {
          endedAtShare = share;
          break;
        }
        const float progress = world().scrubbings[dragged]->progress;
        if (drag.judgedAlong) {
          EXPECT_NEAR(progress, share, kKeepsWith) << "the clip at " << progress << " with the hand " << share
                                                   << " along its path";
        }
      }
      // The script sees the drag's end in the frame after it.
      if (endedAtShare < 0.0f) {
        runFrames(1, frameTime);
        if (manager->getCurrentNode() != drag.node) endedAtShare = 1.0f;
      }
      EXPECT_GT(endedAtShare, 0.5f) << "the drag did not end the node before it was let go";
      const bm::Vec2 release = toWindow(path[2]);
      input.events.push_back(bm::test::pointerEvent(bm::kPointerUp, release.x, release.y));
      runFrames(2, frameTime);
      // The node, or the one it led to, goes with all it drew before the next
      // rate's drag.
      sendGotoSignal("node_harbour_pan", false);
      runFrames(framesPerSecond * 2, frameTime);
    }
  }
}

// The fogged window rubbed at a steady hand's pace on machines drawing 8 and
// 60 frames a second: the wipe takes the hand's speed in the viewer's time,
// not over the engine's capped step.
TEST_F(MechanicsTourStoryTest, TheFogWipeTakesTheHandsSpeedAtEveryFrameRate) {
  startStory();
  constexpr float kHandSpeed = 400.0f;  // window pixels a second
  bm::InputState& input = bm::inputState();
  for (const int framesPerSecond : {8, 60}) {
    SCOPED_TRACE(std::to_string(framesPerSecond) + " frames a second");
    const float frameTime = 1.0f / static_cast<float>(framesPerSecond);
    sendGotoSignal("node_fog_wipe", false);
    ASSERT_EQ(manager->getCurrentNode(), "node_fog_wipe");
    runFrames(2, frameTime);
    const std::vector<uint64_t> wipes = activeWith(kCmpWiping);
    ASSERT_EQ(wipes.size(), 1u);
    const WipingMechanic& wipe = *world().wipings[wipes[0]];
    const float scale = toWindow({1.0f, 0.0f}).x - toWindow({0.0f, 0.0f}).x;  // window pixels a video pixel
    const bm::Vec2 start = toWindow({200.0f, 360.0f});
    input.events.push_back(bm::test::pointerEvent(bm::kPointerDown, start.x, start.y));
    runFrames(1, frameTime);
    for (int frame = 1; frame <= framesPerSecond / 2; ++frame) {
      const float x = start.x + kHandSpeed * frameTime * static_cast<float>(frame);
      input.events.push_back(bm::test::pointerEvent(bm::kPointerMove, x, start.y));
      runFrames(1, frameTime);
      ASSERT_NEAR(wipe.averageSpeed * scale, kHandSpeed, kHandSpeed * 0.01f) << "frame " << frame;
    }
    input.events.push_back(bm::test::pointerEvent(bm::kPointerUp, start.x, start.y));
    runFrames(1, frameTime);
  }
}

// The rope's guide is a bent path: a straight sideways drag from its start
// leaves the path and stops pulling, short of the end.
TEST_F(MechanicsTourStoryTest, AStraightDragAcrossTheRopeLeavesItsPathAndDoesNotCompleteIt) {
  loadTimelineSets();
  startStory();
  sendGotoSignal("node_harbour_rope", false);
  ASSERT_EQ(manager->getCurrentNode(), "node_harbour_rope");
  runFrames(2);
  const std::vector<uint64_t> scrubbers = activeWith(kCmpScrubbing | kCmpLayer);
  ASSERT_EQ(scrubbers.size(), 1u);

  const bm::Vec2 start {0.25f * 1280.0f, 0.65f * 720.0f};
  drag(start, {0.75f * 1280.0f, start.y}, 20);
  runFrames(40);
  EXPECT_EQ(manager->getCurrentNode(), "node_harbour_rope");
  EXPECT_LT(world().scrubbings[scrubbers[0]]->progress, 0.9f);
}

// The lamp's beam is followed with the mouse alone; only motion on the beam
// turns it, not the same motion well beside it.
TEST_F(MechanicsTourStoryTest, TheBeamTurnsOnlyForAPointerFollowingIt) {
  loadTimelineSets();
  startStory();
  // The viewer clicked on the way here (the lamp before is dragged): the
  // last touch the engine saw is a release, not a finger still down.
  bm::inputState().events.push_back(bm::test::pointerEvent(bm::kPointerDown, 10.0f, 10.0f));
  bm::inputState().events.push_back(bm::test::pointerEvent(bm::kPointerUp, 10.0f, 10.0f));
  runFrames(1);
  sendGotoSignal("node_scrub_hover", false);
  ASSERT_EQ(manager->getCurrentNode(), "node_scrub_hover");
  runFrames(2);
  const std::vector<uint64_t> scrubbers = activeWith(kCmpScrubbing | kCmpLayer);
  ASSERT_EQ(scrubbers.size(), 1u);

  // Along the beam's path (the middle of the picture from a quarter to three
  // quarters of its width), but 150 pixels below it, back and forth.
  const auto sweep = [this](float y) {
    for (int pass = 0; pass < 2; ++pass) {
      for (int step = 0; step <= 40; ++step) {
        const float t = static_cast<float>(pass == 0 ? step : 40 - step) / 40.0f;
        pointAt({(0.25f + 0.5f * t) * 1280.0f, y}, false);
        runFrames(1);
      }
    }
  };
  sweep(0.5f * 720.0f + 150.0f);
  runFrames(30);
  EXPECT_EQ(manager->getCurrentNode(), "node_scrub_hover");
  EXPECT_LT(world().scrubbings[scrubbers[0]]->progress, 0.1f);

  // On the beam it turns, and the tour moves on.
  sweep(0.5f * 720.0f + 20.0f);
  runFrames(2);
  EXPECT_EQ(manager->getCurrentNode(), "node_harbour_rope");
}

// The quay's focus follows the hovering mouse. Pulled off the lantern (the
// nearest thing in the depth map, where the focus starts) out to the sea
// behind it and rested there, it ends the node within a few seconds, long
// before the node's 20 s wait; resting anywhere else ends nothing. A pointer
// already on the sea as the node begins pulled nothing: it counts once it has
// left and come back.
TEST_F(MechanicsTourStoryTest, TheFocusPulledOffTheLanternOntoTheSeaEndsTheNodeLongBeforeItsWait) {
  constexpr int kWaitFrames = 20 * 30;  // the node's wait, 20 s of frames
  const bm::Vec2 lantern {0.5f * 1280.0f, 0.45f * 720.0f};
  const bm::Vec2 seaLeft {0.2f * 1280.0f, 0.45f * 720.0f};
  const bm::Vec2 seaRight {0.8f * 1280.0f, 0.45f * 720.0f};
  const bm::Vec2 planks {0.5f * 1280.0f, 0.85f * 720.0f};
  struct Case {
    const char* what;
    bm::Vec2 before;  // where the pointer rests as the node begins
    std::vector<bm::Vec2> rests;  // where it rests for two seconds each, leaving the node waiting
    bm::Vec2 sea;  // where it is pulled to at last
  };
  const Case cases[] = {
      {"from the lantern to the sea on the left", lantern, {lantern, planks}, seaLeft},
      {"from the planks to the sea on the right", planks, {planks}, seaRight},
      {"on the sea from the start, then away and back", seaLeft, {seaLeft}, seaLeft},
  };
  startStory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pointAt(c.before, false);
    sendGotoSignal("node_focus", false);
    ASSERT_EQ(manager->getCurrentNode(), "node_focus");
    runFrames(2);
    ASSERT_EQ(activeWith(kCmpDepthOfField).size(), 1u);
    int frames = 2;
    for (const bm::Vec2& rest : c.rests) {
      pointAt(rest, false);
      runFrames(60);
      frames += 60;
      ASSERT_EQ(manager->getCurrentNode(), "node_focus") << "a rest at " << rest.x << ", " << rest.y << " ended it";
    }
    if (c.rests.back().x == c.sea.x && c.rests.back().y == c.sea.y) {
      pointAt(lantern, false);
      runFrames(10);
      frames += 10;
    }
    pointAt(c.sea, false);
    const int pulledAt = frames;
    while (manager->getCurrentNode() == "node_focus" && frames < kWaitFrames + 30) {
      runFrames(1);
      ++frames;
    }
    EXPECT_EQ(manager->getCurrentNode(), "node_Passive_S20_f85332");
    // Soon after the pull, when the focus has had the time to settle out there.
    EXPECT_LT(frames - pulledAt, 3 * 30);
    EXPECT_LT(frames, kWaitFrames - 60);
    // The sea's regions go with the node: only the piano's keys are left.
    EXPECT_EQ(activeWith(kCmpSpanOwner | kCmpHoverScaled).size(), 13u);
  }
}

TEST_F(MechanicsTourStoryTest, PianoKeyRegionsPlayTheirNotesUnderAHeldPointerAndTheMelodyMovesOn) {
  startStory();
  sendGotoSignal("node_Passive_S20_f85332", false);
  ASSERT_EQ(manager->getCurrentNode(), "node_Passive_S20_f85332");
  runFrames(2);

  // Thirteen key regions (area choices 1 to 13) on the seek mechanic's clip.
  const std::vector<uint64_t> regions = activeWith(kCmpSpanOwner | kCmpHoverScaled);
  ASSERT_EQ(regions.size(), 13u);
  for (size_t i = 0; i < regions.size(); ++i) EXPECT_EQ(world().ids[regions[i]], static_cast<int32_t>(i + 1));
  ASSERT_EQ(activeWith(kCmpClip | kCmpSeek).size(), 1u);

  // A wrong key first: its note plays once, however long it is held.
  playKey(9);
  EXPECT_EQ(notes.texts, std::vector<std::string> {"s020_1037_d_l0_press_top_c"});
  EXPECT_EQ(actions.count("played_single_note"), 1);

  // The melody 6, 8, 11, 8: regions 11, 4, 13, 4.
  for (int32_t region : {11, 4, 13, 4}) playKey(region);
  EXPECT_EQ(notes.texts, (std::vector<std::string> {"s020_1037_d_l0_press_top_c", "s020_1019_d_l0_press_f_sharp",
                                                     "s020_1025_d_l0_press_e", "s020_1034_d_l0_press_c_sharp",
                                                     "s020_1025_d_l0_press_e"}));
  EXPECT_EQ(actions.count("played_single_note"), 5);
  // A key region never counts as a story choice.
  EXPECT_EQ(manager->getSelectedChoice(), -1);

  // A second after the last note the script hears the right notes.
  runFrames(40);
  EXPECT_GE(actions.count("played_right_notes"), 1);
  EXPECT_EQ(manager->getCurrentNode(), "node_fog_choice");
}

// A click on a key, the button down and up within one frame, plays it as a
// held press does.
TEST_F(MechanicsTourStoryTest, APianoKeyTappedWithinOneFramePlaysItsNote) {
  startStory();
  sendGotoSignal("node_Passive_S20_f85332", false);
  ASSERT_EQ(manager->getCurrentNode(), "node_Passive_S20_f85332");
  runFrames(2);

  for (int32_t region : {11, 4}) tapKeyWithinOneFrame(region, false);
  EXPECT_EQ(notes.texts, (std::vector<std::string> {"s020_1019_d_l0_press_f_sharp", "s020_1025_d_l0_press_e"}));
  EXPECT_EQ(actions.count("played_single_note"), 2);
}

// A quick hand on a slow machine: the pointer comes from elsewhere, and its
// move, the press and the release all arrive within one frame.
TEST_F(MechanicsTourStoryTest, APianoKeyReachedPressedAndReleasedWithinOneFramePlaysItsNote) {
  startStory();
  sendGotoSignal("node_Passive_S20_f85332", false);
  ASSERT_EQ(manager->getCurrentNode(), "node_Passive_S20_f85332");
  runFrames(2);

  for (int32_t region : {11, 4}) tapKeyWithinOneFrame(region, true);
  EXPECT_EQ(notes.texts, (std::vector<std::string> {"s020_1019_d_l0_press_f_sharp", "s020_1025_d_l0_press_e"}));
}

TEST_F(MechanicsTourStoryTest, TheFogChoiceRevealsItsTextThroughSmokeTunedByItsNodeFile) {
  startStory();
  sendGotoSignal("node_fog_choice", false);
  ASSERT_EQ(manager->getCurrentNode(), "node_fog_choice");
  EXPECT_TRUE(engine->hasFlags(kEngineSmokeClear));

  // One smoke emitter for the two choices, tuned by the node file's smoke.
  std::vector<uint64_t> smoke;
  for (uint64_t index : activeWith(kCmpHistoryEmitter)) {
    if (world().particleEmitters[index] && world().particleEmitters[index]->m_type == vesk::kParticleSmoke)
      smoke.push_back(index);
  }
  ASSERT_EQ(smoke.size(), 1u);
  const ParticleEmitter& tuned = *world().particleEmitters[smoke[0]];
  EXPECT_FLOAT_EQ(tuned.m_smoke.m_particleSize, 0.02f);
  EXPECT_FLOAT_EQ(tuned.m_smoke.m_particleOpacity, 0.3f);
  EXPECT_FLOAT_EQ(tuned.m_smoke.m_lifeRangeMax, 1.0f);

  // The viewer picks a choice; the tour hands on to the story's ending.
  runFrames(3);
  EXPECT_EQ(manager->getCurrentNode(), "node_fog_choice");

  // Neither choice lies over the lighthouse, whose white bands would leave
  // its white letters unreadable: the tower stands in the middle of the
  // picture from a fifth of its height down to the ground.
  const bm::Vec2 video = engine->getVideoSize();
  const CmpAABB tower {{0.44f * video.x, 0.2f * video.y}, {0.56f * video.x, 0.71f * video.y}};
  int choices = 0;
  for (uint64_t index : activeWith(kCmpChoice)) {
    if (!world().ownsChoice(index)) continue;
    ++choices;
    const CmpAABB& box = world().screenBounds[index];
    SCOPED_TRACE("choice " + std::to_string(world().ids[index]));
    EXPECT_TRUE(box.max.x < tower.min.x || box.min.x > tower.max.x || box.max.y < tower.min.y ||
                box.min.y > tower.max.y);
  }
  EXPECT_EQ(choices, 2);
  manager->setSelectedChoice(0);
  runFrames(2);
  EXPECT_EQ(manager->getCurrentNode(), "node_a24c3e");
}

// The viewer leaves a mechanic node through the pause menu's "Back To Main
// Menu": nothing the node drew or set up stays over the main menu, and the
// next game's intro, shore and village show nothing of it; the village's
// swipes still take the viewer on.
TEST_F(MechanicsTourStoryTest, LeavingAMechanicNodeForTheMainMenuLeavesNothingOfItBehind) {
  // What the story's interface and mechanics are made of.
  constexpr uint64_t kStoryInterface = kCmpWiping | kCmpWipePrompt | kCmpPanning | kCmpPulsePhaseFromTime |
                                       kCmpScrubbing | kCmpDrag | kCmpScrubCurve | kCmpScrubIndicator | kCmpSeek |
                                       kCmpDepthOfField | kCmpSwipe | kCmpSwipeParent | kCmpTimeoutBar |
                                       kCmpHistoryEmitter;
  struct Case {
    const char* node;
    uint64_t shown;  // an entity the node's mechanic shows
  };
  const Case cases[] = {
      {"node_harbour_pan", kCmpPulsePhaseFromTime | kCmpGuiOverlay},  // the pan-limit glows
      {"node_fog_wipe", kCmpWipePrompt},                              // the brush ring
      {"node_harbour_rope", kCmpScrubIndicator},                      // the rope's handle
      {"node_focus", kCmpSpanOwner | kCmpHoverScaled},                // the sea's regions
  };
  // The nodes entered; the event manager outlives the test body.
  static PostedTextLog entered;
  entered.texts.clear();
  bm::instanceOf<bm::EventManager>()->subscribe(bm::hashId("activateNode"), &entered);
  loadTimelineSets();
  startStory();
  auto leftovers = [this](uint64_t bits) {
    std::vector<uint64_t> found;
    for (uint64_t index = 1; index < world().highWater(); ++index) {
      if ((world().states[index] & kEntityAllocated) != 0 && (world().masks[index] & bits) != 0) found.push_back(index);
    }
    return found;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    sendGotoSignal(c.node, false);
    ASSERT_EQ(manager->getCurrentNode(), c.node);
    runFrames(3);
    ASSERT_FALSE(activeWith(c.shown).empty());

    // Escape, then "Back To Main Menu": the pause menu asks for the main menu.
    engine->pauseGame(true);
    runFrames(2);
    ASSERT_TRUE(engine->isPauseMenuOpen());
    const size_t enteredBefore = entered.texts.size();
    engine->requestGotoNode("node_88f390_b5f42b");
    runFrames(3);
    ASSERT_EQ(engine->getLastFunction(), "node_88f390_b5f42b");
    ASSERT_EQ(entered.texts.size(), enteredBefore + 1);  // the main menu's node
    EXPECT_EQ(leftovers(kStoryInterface | kCmpChoice), std::vector<uint64_t> {});

    // A new game: the intro shows its own prompt and nothing of the last game.
    sendGotoSignal("node_intro", false);
    ASSERT_EQ(manager->getCurrentNode(), "node_intro");
    runFrames(3);
    EXPECT_EQ(leftovers(kStoryInterface), std::vector<uint64_t> {});
    bm::postEvent(bm::hashId("progressAction"), {"layer_0_done"});
    runFrames(2);
    ASSERT_EQ(manager->getCurrentNode(), "node_shore");
    EXPECT_EQ(leftovers(kStoryInterface), std::vector<uint64_t> {});
    manager->setSelectedChoice(1);
    runFrames(2);
    ASSERT_EQ(manager->getCurrentNode(), "node_village");
    runFrames(30);  // the swipe hints fade in
    EXPECT_EQ(leftovers(kStoryInterface & ~(kCmpSwipe | kCmpSwipeParent | kCmpHistoryEmitter | kCmpPulsePhaseFromTime)),
              std::vector<uint64_t> {});
    EXPECT_EQ(activeWith(kCmpSwipeParent).size(), 2u);

    // A flick to the right takes the viewer down to the cellar.
    for (int attempt = 0; attempt < 5 && manager->getCurrentNode() == "node_village"; ++attempt) {
      drag({0.3f * 1280.0f, 0.55f * 720.0f}, {0.7f * 1280.0f, 0.55f * 720.0f}, 3);
      runFrames(5);
    }
    EXPECT_EQ(manager->getCurrentNode(), "node_cellar");
    engine->requestGotoNode("node_88f390_b5f42b");
    runFrames(3);
  }
}

}  // namespace
}  // namespace fv::testing
