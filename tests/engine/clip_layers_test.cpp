/*
 * Checks the functions that manage pictures on layers directly on a small World, with no engine,
 * renderer or script running. Each world test fills the world through ClipWorld, calls one
 * function and then reads the world's parallel arrays (masks, states, layers, ids, zooms) by
 * entity index. Sorting and switching layers move entities between indices, so an index taken
 * before such a call may name another entity afterwards, and those tests follow the ids instead.
 * The end of a clip is observed from outside, through a subscriber to the event manager, which
 * must exist before a clip is taken off its layer.
 */
#include "engine/clip_layers.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/world.h"
#include "engine/zoom_component.h"
#include "framework/clip_resource.h"
#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "support/inert_video_player.h"

namespace fv {
namespace {

struct ClipWorld {
  World world;
  ClipWorld() { world.init(64); }
  uint64_t addPicture(uint32_t layer, uint64_t mask = kCmpClip, bool active = true) {
    const uint64_t index = world.createEntity();
    world.masks[index] = mask | kCmpLayer | kCmpZoom;
    world.layers[index] = layer;
    // The first picture of a new world gets index 1, so on layer 1 its tag is 101; a second one on
    // layer 2 gets 202.
    world.ids[index] = static_cast<int32_t>(layer * 100 + index);  // a tag that moves with the entity
    world.zooms[index] = makeOwned<ZoomComponent>();
    // Clears just the active bit: the entity stays allocated, with its mask and layer, so searches
    // still come across it.
    if (!active) world.states[index] &= ~uint64_t {kEntityActive};
    return index;
  }
  std::vector<uint32_t> pictureLayers() const {
    std::vector<uint32_t> layers;
    for (uint64_t i = 0; i < world.highWater(); ++i) {
      // Layers are listed in index order, inactive pictures included, so the result shows how the
      // entities are arranged.
      if ((world.masks[i] & (kCmpClip | kCmpFullscreenTexture)) != 0) layers.push_back(world.layers[i]);
    }
    return layers;
  }
};

// The stem needs both separators. Without a "/" or without any "." the whole name comes back,
// while a "." that occurs only in a folder name still leaves the part after the last "/".
TEST(ClipLayers, ClipFileStemTable) {
  struct Case {
    const char* name;
    const char* stem;
  };
  const Case cases[] = {
      {"data/videos/e01/s02/intro.mp4", "intro"},
      {"videos/a.b/clip", "clip"},         // the last "." comes before the last "/"
      {"clip.mp4", "clip.mp4"},            // no "/"
      {"data/videos/clip", "data/videos/clip"},  // no "."
      {"a/b.c.mp4", "b.c"},
      {"a/.mp4", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(clipFileStem(c.name), c.stem) << c.name;
}

// A start or end of -1 stands for the clip's own first or last frame. At 10 s and 240 frames a
// frame lasts 41.67 ms, so 239 steps at progress 0.5 give 4979.17, cut to 4979, and frames 48 to
// 96 give 48 * 41.67 * 0.5 = 1000. A zero duration or frame count gives 0.
TEST(ClipLayers, PlayedMillisecondsCountTheFramesPlayedBetweenStartAndEnd) {
  struct Case {
    float duration;
    int32_t frames;
    int32_t start;
    int32_t end;
    float progress;
    uint32_t expected;
  };
  const Case cases[] = {
      {10.0f, 240, -1, -1, 0.5f, 4979},   // 239 frame steps at 24 fps, half of them
      {10.0f, 240, 0, 239, 1.0f, 9958},
      {10.0f, 240, 48, 96, 0.5f, 1000},   // a trimmed clip reports its own time
      {10.0f, 240, 96, 48, 0.5f, 0},      // an empty range
      {0.0f, 240, -1, -1, 0.5f, 0},
      {10.0f, 0, -1, -1, 0.5f, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(playedMilliseconds(c.duration, c.frames, c.start, c.end, c.progress), c.expected)
        << c.start << ".." << c.end;
  }
}

// The hidden picture has the lowest index, so the search has to pass over it to reach the first
// active one. The still on the same layer stays active, which means one call takes off one
// picture.
TEST(ClipLayers, ClearVideoLayerDeactivatesOnlyTheFirstActivePictureOfTheLayer) {
  ClipWorld w;
  const uint64_t hidden = w.addPicture(2, kCmpClip, false);
  const uint64_t first = w.addPicture(2);
  const uint64_t second = w.addPicture(2, kCmpFullscreenTexture);
  const uint64_t other = w.addPicture(3);
  clearVideoLayer(w.world, 2);
  EXPECT_EQ(w.world.states[first] & kEntityActive, 0u);
  EXPECT_NE(w.world.states[second] & kEntityActive, 0u);
  EXPECT_NE(w.world.states[other] & kEntityActive, 0u);
  EXPECT_NE(w.world.states[hidden] & kEntityAllocated, 0u);
  clearVideoLayer(w.world, 7);  // no picture: nothing happens
}

TEST(ClipLayers, HideClipsDeactivatesClipsAndStillsOnly) {
  ClipWorld w;
  const uint64_t clip = w.addPicture(0);
  const uint64_t still = w.addPicture(1, kCmpFullscreenTexture);
  const uint64_t text = w.world.createEntity();
  w.world.masks[text] = kCmpText;
  hideClips(w.world);
  EXPECT_EQ(w.world.states[clip] & kEntityActive, 0u);
  EXPECT_EQ(w.world.states[still] & kEntityActive, 0u);
  EXPECT_NE(w.world.states[text] & kEntityActive, 0u);
}

// A clip that has played to its last frame, ready in a resource outside any cache.
class PlayedToItsEndPlayer : public bm::testing::InertVideoPlayer {
 public:
  bool isReady() override { return true; }
  bool isStarted() override { return true; }
  bool isEnded() override { return true; }
  float getDuration() override { return 10.0f; }
  // Progress 1 over 239 frame steps of a 10 s, 240 frame clip is 239 * 10000 / 240 = 9958 ms, the
  // time the log expects.
  float getProgress() override { return 1.0f; }
  int32_t getEndFrame() override { return 239; }
  int32_t getCurrentFrame() override { return 239; }
  int32_t getFrameCount() override { return 240; }
};

struct EndedClipResource : bm::TypedResource<Clip_t*> {
  explicit EndedClipResource(const char* fileName) {
    // This one reference belongs to the test, so the count does not reach zero when the world lets
    // go of its own.
    refCount = 1;
    name = fileName;
    // The clip points at the player and the payload at the clip, both inside this object, so it
    // must stay where it was built; a copy would still point into the first one.
    clip.player = &player;
    payload = &clip;
    setFlags(bm::kResourceReady);
  }
  bool create() override { return true; }
  void poll() override {}
  bm::ResourceRef<Clip_t*> ref() {
    // The reference handed out is counted here by hand, before it is wrapped.
    ++refCount;
    return bm::ResourceRef<Clip_t*>(this);
  }
  PlayedToItsEndPlayer player;
  Clip_t clip;
};

struct ClipEndLog : bm::EventResponder {
  void onEvent(bm::EventId, const bm::EventArgs& args) override {
    ended.emplace_back(args.textAt(0), args.uintAt(1));
  }
  std::vector<std::pair<std::string, uint32_t>> ended;
};

// A clip that leaves its layer ends its sound and its subtitle lines, also
// when it had already ended by itself; a jump's hiding of every clip tells
// nobody (the jump stopped the sounds and cleared the subtitles before).
TEST(ClipLayers, ClearingALayerPostsClipEndedOnceEvenForAnEndedClipHidingClipsPostsNothing) {
  using TakeOff = void (*)(World&);
  struct Way {
    const char* label;
    TakeOff takeOff;
    std::vector<std::pair<std::string, uint32_t>> posted;
  };
  const Way ways[] = {
      {"clearVideoLayer", [](World& world) { clearVideoLayer(world, 0); }, {{"shore_walk", 9958}}},
      {"hideClips", [](World& world) { hideClips(world); }, {}},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.label);
    bm::createEventManager();
    ClipEndLog log;
    bm::instanceOf<bm::EventManager>()->subscribe(bm::hashId("clipEnded"), &log);
    // Declared outside the inner block so that the resources outlive the world that refers to
    // them. The log is compared after that world is gone, so an event posted during its
    // destruction would show up too.
    EndedClipResource ended("data/videos/e01/shore_walk.mp4");
    EndedClipResource alreadyHidden("data/videos/e01/hidden.mp4");
    {
      ClipWorld w;
      const uint64_t clip = w.addPicture(0);
      w.world.clips[clip] = ended.ref();
      const uint64_t hidden = w.addPicture(0, kCmpClip, false);
      w.world.clips[hidden] = alreadyHidden.ref();
      w.addPicture(0, kCmpFullscreenTexture);  // a still posts nothing
      way.takeOff(w.world);
      // With clearVideoLayer the first call takes the clip and this one takes the still, the next
      // active picture on layer 0. The expected single entry therefore shows that neither the
      // still nor the hidden clip posts.
      way.takeOff(w.world);
      EXPECT_EQ(w.world.states[clip] & kEntityActive, 0u);
    }
    EXPECT_EQ(log.ended, way.posted);
    bm::destroyEventManager();
  }
}

// The list of layers would read 1, 2, 3 even if nothing had happened, so the tags are the real
// proof: 101, 202, 303 become 202, 101, 303.
TEST(ClipLayers, SwitchLayersExchangesTwoLayersAndKeepsTheOrder) {
  ClipWorld w;
  w.addPicture(1);
  w.addPicture(2);
  w.addPicture(3);
  switchLayers(w.world, 1, 2);
  EXPECT_EQ(w.pictureLayers(), (std::vector<uint32_t> {1, 2, 3}));
  // The entity that was on layer 2 (tag 202) now leads on layer 1.
  EXPECT_EQ(w.world.ids[1], 202);
  EXPECT_EQ(w.world.ids[2], 101);
  EXPECT_EQ(w.world.ids[3], 303);
}

// Pictures on layers 5, 3, 0 and 3 sit at indices 1, 2, 4 and 5, with the text at 3. The sort
// fills those same four slots with 0, 3, 3, 5 and steps around the text.
TEST(ClipLayers, SortMovesInactivePicturesAndWholeEntities) {
  ClipWorld w;
  w.addPicture(5);
  w.addPicture(3, kCmpClip, false);
  const uint64_t text = w.world.createEntity();
  w.world.masks[text] = kCmpText;
  w.addPicture(0, kCmpFullscreenTexture);
  w.addPicture(3);
  sortEntitiesByLayer(w.world);
  EXPECT_EQ(w.pictureLayers(), (std::vector<uint32_t> {0, 3, 3, 5}));
  // The text entity is not a picture and keeps its index.
  EXPECT_EQ(w.world.masks[text], uint64_t {kCmpText});
  // The inactive clip moved with its state.
  int inactive = 0;
  for (uint64_t i = 0; i < w.world.highWater(); ++i) {
    if ((w.world.masks[i] & kCmpClip) != 0 && (w.world.states[i] & kEntityActive) == 0) {
      ++inactive;
      EXPECT_EQ(w.world.layers[i], 3u);
    }
    // The zoom component is held by an owning pointer, so a move that left it behind would give an
    // entity whose mask promises a zoom it lacks.
    if ((w.world.masks[i] & kCmpZoom) != 0) {
      EXPECT_TRUE(w.world.zooms[i]);
    }
  }
  EXPECT_EQ(inactive, 1);
}

TEST(ClipLayers, LayerFrameNumberIsZeroUntilTheNodesClipsAreReady) {
  ClipWorld w;
  w.addPicture(1);
  EXPECT_EQ(getLayerFrameNumber(w.world, 0, 1, false), 0);
  EXPECT_EQ(getLayerFrameNumber(w.world, 0, 1, true), 0);  // no clip resource
}

// A pan target is the position times the video size, so (0.3, 0.4) becomes (300, 200). A duration
// of 0 also moves the base to the target at once; a glide leaves the base alone, and as no update
// runs between the two events, it is still (0, 0) after two glides.
TEST(CameraEvent, PanEventPairs) {
  const bm::Vec2 video {1000.0f, 500.0f};
  struct Case {
    const char* label;
    float firstDuration;
    float secondDuration;
    bm::Vec2 expectedBase;
  };
  // Positions (0.1, 0.2) then (0.3, 0.4) of a 1000 x 500 video.
  const Case cases[] = {
      {"snap then glide: the glide starts from the first target", 0.0f, 2.0f, {100.0f, 100.0f}},
      {"glide then glide: the second starts from the pan base", 2.0f, 2.0f, {0.0f, 0.0f}},
      {"glide then snap: the base jumps to the target", 2.0f, 0.0f, {300.0f, 200.0f}},
  };
  for (const Case& c : cases) {
    ClipWorld w;
    const uint64_t clip = w.addPicture(0);
    applyCameraEvent(w.world, 0, -1, kCameraPan, c.firstDuration, {}, 0.0f, {0.1f, 0.2f}, video);
    applyCameraEvent(w.world, 0, -1, kCameraPan, c.secondDuration, {}, 0.0f, {0.3f, 0.4f}, video);
    const ZoomComponent& camera = *w.world.zooms[clip];
    EXPECT_FLOAT_EQ(camera.panBase.x, c.expectedBase.x) << c.label;
    EXPECT_FLOAT_EQ(camera.panBase.y, c.expectedBase.y) << c.label;
    EXPECT_FLOAT_EQ(camera.panTarget.x, 300.0f) << c.label;
    EXPECT_FLOAT_EQ(camera.panTarget.y, 200.0f) << c.label;
  }
}

// An event for layer 4 reaches layers 4 and 5 but not 6. Layer -1 reaches the pictures up to layer
// 32 and leaves the one on 33 untouched.
TEST(CameraEvent, LayerRangeAndZoom) {
  ClipWorld w;
  std::vector<uint64_t> clips;
  for (uint32_t layer : {0u, 4u, 5u, 6u, 32u, 33u}) clips.push_back(w.addPicture(layer));
  // The duration of 0 makes the current zoom take the value immediately, so it can be read without
  // advancing time.
  applyCameraEvent(w.world, 0, 4, kCameraZoom, 0.0f, {0.25f, 0.75f}, 0.5f, {}, {100.0f, 100.0f});
  const std::vector<float> afterFour = {0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f};
  for (size_t i = 0; i < clips.size(); ++i) EXPECT_FLOAT_EQ(w.world.zooms[clips[i]]->zoom.current, afterFour[i]) << i;
  EXPECT_FLOAT_EQ(w.world.zooms[clips[1]]->anchor.x, 0.25f);

  applyCameraEvent(w.world, 0, -1, kCameraZoom, 0.0f, {}, 1.0f, {}, {100.0f, 100.0f});
  const std::vector<float> afterAll = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f};
  for (size_t i = 0; i < clips.size(); ++i) EXPECT_FLOAT_EQ(w.world.zooms[clips[i]]->zoom.current, afterAll[i]) << i;

  applyCameraEvent(w.world, 0, -1, 7, 0.0f, {}, 3.0f, {0.5f, 0.5f}, {100.0f, 100.0f});  // unknown type
  EXPECT_FLOAT_EQ(w.world.zooms[clips[0]]->zoom.current, 1.0f);
}

}  // namespace
}  // namespace fv
