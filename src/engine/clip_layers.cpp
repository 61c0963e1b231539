/*
 * Scans the entity columns of a World for clips and stills by layer, then changes their layer,
 * active bit, player or camera. Nothing maps a layer to its entities, so the functions walk up to
 * the high water mark, some from a given first entity that leaves those below it untouched.
 * Clearing a layer also posts how much of the clip was played, while hiding posts nothing.
 * Reordering swaps whole entities, so an index held across it may then name another entity.
 */
#include "engine/clip_layers.h"

#include <algorithm>
#include <cmath>

#include "engine/frame_weave.h"
#include "engine/world.h"
#include "engine/zoom_component.h"
#include "framework/clip_resource.h"
#include "framework/event_manager.h"
#include "media/video_player.h"

namespace fv {
namespace {

constexpr uint64_t kPictureBits = kCmpClip | kCmpFullscreenTexture;
// "All layers" of a camera event.
constexpr int32_t kLastCameraLayer = 32;

const bm::EventId kClipEnded = bm::hashId("clipEnded");

// Effect clips draw additively; a clip without the multiplied-alpha flag
// is premultiplied.
constexpr uint32_t kClipMultiplyAlpha = 0x8;
constexpr uint32_t kClipEffect = 0x2000;

bool isPicture(const World& world, uint64_t index) { return (world.masks[index] & kPictureBits) != 0; }

// Null for an entity without a clip, such as a plain still, and for a clip whose resource is not
// ready or has no player. Callers take null as nothing to do.
bm::VideoPlayer* readyPlayer(const World& world, uint64_t index) {
  const auto& clip = world.clips[index];
  if (!clip || !clip->hasFlags(bm::kResourceReady)) return nullptr;
  Clip_t* payload = clip.payload();
  return payload != nullptr ? payload->player : nullptr;
}

}  // namespace

// "video/intro.mp4" gives "intro" and "a.b/intro" gives "intro", but "intro.mp4" without a slash
// keeps its extension.
std::string clipFileStem(std::string_view name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  if (slash == std::string_view::npos || dot == std::string_view::npos) return std::string(name);
  if (dot < slash) return std::string(name.substr(slash + 1));
  return std::string(name.substr(slash + 1, dot - slash - 1));
}

// A negative or too large endFrame means the last frame. With 10 s, 250 frames, start 50, end -1
// and progress 0.5, the range is 50 to 249: 199 * 0.5 * 0.04 s gives 3980 ms. An empty or reversed
// range gives 0.
uint32_t playedMilliseconds(float durationSeconds, int32_t frameCount, int32_t startFrame, int32_t endFrame,
                            float progress) {
  if (frameCount <= 0 || durationSeconds <= 0.0f) return 0;
  const int32_t first = startFrame < 0 ? 0 : startFrame;
  const int32_t last = endFrame < 0 || endFrame >= frameCount ? frameCount - 1 : endFrame;
  if (last <= first) return 0;
  const double secondsPerFrame = static_cast<double>(durationSeconds) / frameCount;
  const double played = static_cast<double>(last - first) * std::clamp(progress, 0.0f, 1.0f) * secondsPerFrame;
  return static_cast<uint32_t>(played * 1000.0 + 0.5);
}

namespace {

// A clip that leaves its layer, whether it still plays or has ended by
// itself, tells the sound and the subtitles so that its sound and its lines
// (whose track may lag the clip) end with it.
void postClipEnded(World& world, uint64_t index) {
  bm::VideoPlayer* player = readyPlayer(world, index);
  if (player == nullptr) return;
  const std::string stem = clipFileStem(world.clips[index]->name);
  const uint32_t played = playedMilliseconds(player->getDuration(), player->getFrameCount(), player->getStartFrame(),
                                             player->getEndFrame(), player->getProgress());
  bm::postEvent(kClipEnded, {stem.c_str(), played});
}

}  // namespace

void clearVideoLayer(World& world, int32_t layer) {
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    if (!isPicture(world, index) || static_cast<int32_t>(world.layers[index]) != layer) continue;
    if ((world.states[index] & kEntityActive) == 0) continue;
    postClipEnded(world, index);
    world.states[index] &= ~uint64_t {kEntityActive};
    // One picture is cleared per call; a second active one on the same layer stays until the next
    // call.
    return;
  }
}

// Tells nobody: a jump, which hides every clip, has stopped the sounds and
// cleared the subtitle tracks before.
void hideClips(World& world) {
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    if (isPicture(world, index)) world.states[index] &= ~uint64_t {kEntityActive};
  }
}

uint32_t clipDrawId(uint32_t clipFlags) {
  // The effect bit is tested first, so it wins when both bits are set: 0x2008 draws additively.
  if ((clipFlags & kClipEffect) != 0) return bm::hashId("video_mvp_additive");
  if ((clipFlags & kClipMultiplyAlpha) == 0) return bm::hashId("video_mvp_premultiplied");
  return bm::hashId("video_mvp");
}

// Each i is swapped with the first later picture of a lower layer, and passes repeat until one
// makes no swap. Layers 3, 1, 2 become 1, 3, 2 and then 1, 2, 3 in the first pass; the second
// confirms it. The strict comparison never swaps two equal layers with each other, which lets the
// loop end, but their relative order may change: 2, 2, 1 puts the first 2 last.
void sortEntitiesByLayer(World& world) {
  const uint64_t count = world.highWater();
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (uint64_t i = 0; i < count; ++i) {
      if (!isPicture(world, i)) continue;
      for (uint64_t j = i + 1; j < count; ++j) {
        if (isPicture(world, j) && world.layers[j] < world.layers[i]) {
          world.swapEntities(i, j);
          swapped = true;
          break;
        }
      }
    }
  }
}

void switchLayers(World& world, int32_t a, int32_t b) {
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    if (!isPicture(world, index)) continue;
    // Read once before either write, so a picture moved from a to b is not moved back in the same
    // step.
    const int32_t layer = static_cast<int32_t>(world.layers[index]);
    if (layer == a) {
      world.layers[index] = static_cast<uint32_t>(b);
    } else if (layer == b) {
      world.layers[index] = static_cast<uint32_t>(a);
    }
  }
  sortEntitiesByLayer(world);
}

void setClipsPaused(World& world, bool paused) {
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpClip) == 0) continue;
    if (bm::VideoPlayer* player = readyPlayer(world, index)) player->setPaused(paused);
  }
}

void setLayerVideoSpeed(World& world, int32_t layer, float rate) {
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpClip) == 0 || static_cast<int32_t>(world.layers[index]) != layer) continue;
    if (bm::VideoPlayer* player = readyPlayer(world, index)) player->setPlaybackRate(rate);
  }
}

int32_t getLayerFrameNumber(const World& world, uint64_t first, int32_t layer, bool clipsReady) {
  if (!clipsReady) return 0;
  for (uint64_t index = first; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpClip) == 0 || static_cast<int32_t>(world.layers[index]) != layer) continue;
    Clip_t* payload = world.clips[index] ? world.clips[index].payload() : nullptr;
    // The first clip found on the layer decides: without a player it gives 0, and later clips are
    // not tried.
    return payload != nullptr && payload->player != nullptr ? payload->player->getCurrentFrame() : 0;
  }
  return 0;
}

// The bounds belong to the upper step: 999 gives 0.5, 1000 gives 0.777 and 5000 gives 0.85.
float audioRouteReducedRate(int64_t latestSubtitleStart) {
  if (latestSubtitleStart < 0) return 0.85f;
  if (latestSubtitleStart < 1000) return 0.5f;
  if (latestSubtitleStart < 5000) return 0.777f;
  return 0.85f;
}

void applyAudioRouteClipRates(World& world, uint64_t first, float routeClock, float window, float reducedRate) {
  for (uint64_t index = first; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpClip) == 0) continue;
    Clip_t* payload = world.clips[index] ? world.clips[index].payload() : nullptr;
    bm::VideoPlayer* player = payload != nullptr ? payload->player : nullptr;
    if (player == nullptr) continue;
    // With a route clock of 4.0 and a window of 0.5, a player at 3.5 trails by exactly the window
    // and runs at 1.0; one at 3.75 runs at the reduced rate.
    const float rate = routeClock - player->getCurrentTime() >= window ? 1.0f : reducedRate;
    if (player->getLoopMode() == 0 && player->getAlphaTexture() == nullptr) player->setPlaybackRate(rate);
  }
}

void FrameWeave::updateAudioRouteClipRates(float dt) {
  if (!m_audioRoute) return;
  applyAudioRouteClipRates(m_storyWorld, m_firstActiveEntity, m_routeClock, m_routeWindow,
                           audioRouteReducedRate(m_latestSubtitleStart));
  // Advanced after the rates are set, so the players are compared with the clock as it stood
  // before this dt. It stands still while no audio route is on.
  m_routeClock += dt;
}

void applyCameraEvent(World& world, uint64_t first, int32_t firstLayer, int32_t type, float duration,
                      bm::Vec2 anchor, float zoom, bm::Vec2 position, bm::Vec2 videoSize) {
  if (type != kCameraZoom && type != kCameraPan) return;
  const int32_t low = firstLayer < 0 ? 0 : firstLayer;
  // Both bounds are inclusive: a firstLayer of 3 reaches layers 3 and 4.
  const int32_t high = firstLayer < 0 ? kLastCameraLayer : firstLayer + 1;
  const bm::Vec2 target {position.x * videoSize.x, position.y * videoSize.y};
  for (uint64_t index = first; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpZoom) == 0 || !world.zooms[index]) continue;
    const int32_t layer = static_cast<int32_t>(world.layers[index]);
    if (layer < low || layer > high) continue;
    ZoomComponent& camera = *world.zooms[index];
    if (type == kCameraZoom) {
      camera.zoom.moveTo(zoom, duration);
      camera.anchor = anchor;
      continue;
    }
    camera.panTarget = target;
    camera.panBlend.snapTo(0.0f);
    camera.panBlend.moveTo(1.0f, duration);
    // c is 0 for a positive duration: the picture moves from the pan base.
    const float c = camera.panBlend.current;
    // At c = 0 the base stays where it was; at c = 1 it lands on the target at once.
    camera.panBase = {camera.panBase.x * (1.0f - c) + target.x * c, camera.panBase.y * (1.0f - c) + target.y * c};
  }
}

}  // namespace fv
