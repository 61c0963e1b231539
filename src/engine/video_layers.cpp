// The video-layer system: starts clips and announces them, follows their
// progress, binds the decoded frames and moves each layer's camera from its
// timelines. Every live player is updated every frame, described clips
// included, so each one gets its output texture.
#include "engine/video_layers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/clip_layers.h"
#include "engine/engine_events.h"
#include "engine/frame_weave.h"
#include "engine/zoom_component.h"
#include "framework/clip_resource.h"
#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "gfx/context.h"
#include "gfx/dynamic_buffer.h"
#include "mechanics/scrubbing_mechanic.h"
#include "mechanics/timeline_manager.h"
#include "media/video_player.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/timer.h"

namespace fv {
namespace {


// Entity state bits of this system.
constexpr uint64_t kStateDescribedNoUpdate = 0x10000;
// Lives within one pass of updateVideoLayers: the start step sets it and the step right after
// clears it, once a scrubbing on the entity has been reset to the clip's range.
constexpr uint64_t kStateClipJustStarted = 0x80000;
// A loop mode this system leaves alone: the script drives that clip.
constexpr int32_t kLoopModeExternal = 3;
// Timeline properties read here.
constexpr int64_t kPropertyTransparency = 0;
constexpr int64_t kPropertyZoom = 1;
constexpr int64_t kPropertyClipPos = 44;
// Layers 0 to 15 have their timelines stepped by stepLayerTimelines and a name slot of their own
// in layerDoneString.
constexpr int32_t kLayerSlots = 16;
// "Special Effect Intensity", then "Special Effect Param 1" to 3.
constexpr int64_t kPropertySpecialEffectFirst = 28;
// The owners a special-effect value is looked for in: the node's global
// timelines (-1), then layers 0 to 5.
constexpr int32_t kSpecialEffectLastOwner = 5;

// Null when the entity has no clip, the clip no payload or the payload no player, so callers must
// test the result.
bm::VideoPlayer* playerOf(const World& world, uint64_t index) {
  Clip_t* clip = world.clips[index] ? world.clips[index].payload() : nullptr;
  return clip != nullptr ? clip->player : nullptr;
}

const ClipDesc* descOf(const World& world, uint64_t index) {
  Clip_t* clip = world.clips[index] ? world.clips[index].payload() : nullptr;
  return clip != nullptr ? clip->desc : nullptr;
}

// Without a zoom timeline for this owner the camera stays untouched. The timeline gives both the
// scale and, in its floats, the point the scaling is centred on; without floats a default Vec2
// serves.
void applyTimelineZoom(const TimelineManager& timelines, ZoomComponent& camera, int32_t owner, bm::Vec2 video) {
  if (!timelines.hasTimeline(kPropertyZoom, owner)) return;
  const AnimFloats* point = timelines.getPropertyFloats(kPropertyZoom, owner);
  const bm::Vec2 about = point != nullptr ? bm::Vec2 {(*point)[0], (*point)[1]} : bm::Vec2 {};
  camera.scaleAboutPoint(timelines.getValue(kPropertyZoom, owner), about, video);
}

// The first owner with such a timeline wins, so a global one hides those of the layers, and layer
// 2 is read only when -1, 0 and 1 have none. Without any the value is 1.
float specialEffectValue(const TimelineManager* timelines, int64_t property) {
  if (timelines == nullptr) return 1.0f;
  for (int32_t owner = -1; owner <= kSpecialEffectLastOwner; ++owner) {
    if (timelines->hasTimeline(property, owner)) return timelines->getValue(property, owner);
  }
  return 1.0f;
}

}  // namespace

SpecialEffectBlock makeSpecialEffectBlock(float targetWidth, float targetHeight, float seconds,
                                          const TimelineManager* timelines) {
  SpecialEffectBlock block;
  block.targetWidth = targetWidth;
  block.targetHeight = targetHeight;
  // A target of unknown size comes in as 0 and gets an inverse of 0 instead of a division by zero.
  block.inverseWidth = targetWidth != 0.0f ? 1.0f / targetWidth : 0.0f;
  block.inverseHeight = targetHeight != 0.0f ? 1.0f / targetHeight : 0.0f;
  block.sinTime = std::sin(seconds);
  block.cosTime = std::cos(seconds);
  block.time = seconds;
  // Moves the noise from -1..1 to 0..1; a noise of 0 gives 0.5.
  block.noise = simplexNoise1D(seconds) * 0.5f + 0.5f;
  block.intensity = specialEffectValue(timelines, kPropertySpecialEffectFirst);
  // Reads properties 29, 30 and 31, which follow the intensity's 28.
  for (int64_t k = 0; k < 3; ++k) block.params[k] = specialEffectValue(timelines, kPropertySpecialEffectFirst + 1 + k);
  return block;
}

uint64_t setSpecialEffectUniforms(bm::gfx::Context& device, bm::gfx::DynamicBuffer& ring,
                                  bm::gfx::Texture_t* target) {
  // Both stay 0 when there is no target or the device has no description of it; the block is still
  // appended, with inverses of 0.
  float width = 0.0f, height = 0.0f;
  if (target != nullptr) {
    if (const bm::gfx::TextureDesc* desc = device.getTextureDesc(target)) {
      width = static_cast<float>(desc->width);
      height = static_cast<float>(desc->height);
    }
  }
  const float seconds = static_cast<float>(bm::getElapsedMs()) / 1000.0f;
  const SpecialEffectBlock block = makeSpecialEffectBlock(width, height, seconds, bm::instanceOf<TimelineManager>());
  return ring.append(&block, sizeof block);
}

// A scrubStart within 0..1 is already a fraction, so 1 means the end of the range and not frame 1.
// Any other value is a frame number: with frames 100 to 300, 150 gives (150 - 100) / 200 = 0.25. A
// negative value or NaN falls back to the start frame, which gives 0. The divisor is at least 1,
// so an empty range does not divide by zero.
float scrubStartFraction(float scrubStart, int32_t startFrame, int32_t endFrame, int32_t frameCount) {
  const float b = static_cast<float>(std::max(startFrame, 0));
  const float e = static_cast<float>(endFrame < 0 ? frameCount : endFrame);
  float s = scrubStart;
  if (!(s >= 0.0f && s <= 1.0f)) s = ((s > 0.0f ? s : b) - b) / std::max(e - b, 1.0f);
  return std::clamp(s, 0.0f, 1.0f);
}

// scale holds half extents, hence the doubling. The picture shrinks, aspect kept, only when its
// width overflows the video and by more than its height does. Scale (1280, 500) in a 1920 x 1080
// video is 2560 x 1000 and becomes 1920 x 750, returned as (960, 375). A fitted width no longer
// overflows, so calling this again every frame changes nothing more.
bm::Vec3 fitStillToVideo(bm::Vec3 scale, bm::Vec2 videoSize) {
  float w = 2.0f * scale.x;
  float h = 2.0f * scale.y;
  if (w - videoSize.x > 0.0f && w - videoSize.x > h - videoSize.y) {
    h = videoSize.x * h / w;
    w = videoSize.x;
  }
  return {w / 2.0f, h / 2.0f, scale.z};
}

bool isPlayerAtEnd(bm::VideoPlayer& player) {
  if (!player.isStarted()) return false;
  // A negative end frame means the clip runs to its last frame: 99 for a clip of 100 frames.
  const int32_t end = player.getEndFrame() >= 0 ? player.getEndFrame() : player.getFrameCount() - 1;
  return player.getCurrentFrame() >= end || player.isEnded();
}

// The pointer leads into a static string, so it outlives the call, but a later call for the same
// slot rewrites that string. Layers outside 0 to 15 share the extra last slot.
const char* layerDoneString(int32_t layer) {
  static std::array<std::string, kLayerSlots + 1> names;
  const size_t slot = layer >= 0 && layer < kLayerSlots ? static_cast<size_t>(layer) : kLayerSlots;
  char text[32];
  std::snprintf(text, sizeof text, "layer_%d_done", layer);
  names[slot] = text;
  return names[slot].c_str();
}

void FrameWeave::updateVideoLayers(float dt) {
  World& world = m_storyWorld;
  const TimelineManager* timelines = bm::instanceOf<TimelineManager>();

  // Pictures described by scene files are made once their file exists.
  bool made = false;
  for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
    if ((world.states[index] & kEntityActive) == 0 || !world.stillClips[index]) continue;
    // A copy, so that what makeClipEntity receives does not depend on what it does to this
    // entity's own record.
    const ClipDesc desc = *world.stillClips[index];
    const bool still = (desc.flags & kClipStillImage) != 0;
    bool toMake = false;
    if (still) {
      // The file is looked for again in each frame until the picture is made, so one that appears
      // late is still picked up.
      toMake = !desc.name.empty() && !world.textures[index] && bm::fileExists(desc.name, bm::kPathData);
      world.scales[index] = fitStillToVideo(world.scales[index], m_videoSize);
    } else {
      toMake = !desc.name.empty() && !world.clips[index] &&
               bm::fileExists(bm::resolveClipPath(desc.name), bm::kPathData);
    }
    if (toMake) {
      makeClipEntity(desc, index);
      made = true;
    } else {
      // An entity not made in this pass is kept out of the start and camera steps below; a player
      // it already has is still updated.
      world.states[index] |= kStateDescribedNoUpdate;
      world.masks[index] &= ~uint64_t {kCmpZoom};
    }
  }
  // Sorting waits for the end of the walk, so that no entity changes place under the loop's index.
  if (made) sortEntitiesByLayer(world);

  // One active clip without a player, or with a player not yet started, turns this false. With no
  // clips at all it stays true.
  bool layersReady = true;
  for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
    uint64_t& state = world.states[index];
    if ((state & kEntityActive) == 0) continue;
    const uint64_t mask = world.masks[index];
    bm::VideoPlayer* player = playerOf(world, index);
    const ClipDesc* desc = descOf(world, index);
    const bool described = (state & kStateDescribedNoUpdate) != 0;

    // While the resource is not ready the pending bit stays set, so the start is tried again next
    // frame.
    if (!described && (state & kEntityClipStartPending) != 0 && (mask & kCmpClip) != 0 && world.clips[index] &&
        player != nullptr && world.clips[index]->hasFlags(bm::kResourceReady)) {
      const std::string stem = clipFileStem(world.clips[index]->name);
      bm::postEvent(kClipPlayed, {stem.c_str(), int32_t {0}});
      state &= ~uint64_t {kEntityClipStartPending};
      // A script-driven clip is announced like the others, but its range and position are left
      // alone.
      if (player->getLoopMode() != kLoopModeExternal) {
        if ((mask & kCmpPackedVideo) == 0 && desc != nullptr) {
          player->setStartFrame(std::max(desc->startFrame, 0));
          player->setEndFrame(desc->endFrame);
          if (desc->startFrame > 0) player->seekToFrame(desc->startFrame);
        }
        // Comes after the range and the seek, so that the first step is taken from the clip's own
        // start.
        player->stepFrame();
      }
      state |= kStateClipJustStarted;
    }
    if (!described && (state & kStateClipJustStarted) != 0 && player != nullptr) {
      if ((mask & kCmpScrubbing) != 0 && world.scrubbings[index] && desc != nullptr) {
        const int32_t first = std::max(desc->startFrame, 0);
        // The same reading of a negative end as in scrubStartFraction, so the fraction and the
        // frame range passed on agree.
        const int32_t last = desc->endFrame < 0 ? player->getFrameCount() : desc->endFrame;
        world.scrubbings[index]->resetForClip(
            scrubStartFraction(desc->scrubStartFrame, desc->startFrame, desc->endFrame, player->getFrameCount()),
            first, last, static_cast<int32_t>(world.layers[index]), &m_lastTouch);
      }
      state &= ~uint64_t {kStateClipJustStarted};
    }
    if ((mask & kCmpClip) != 0) {
      if (player == nullptr) {
        layersReady = false;
        continue;
      }
      // Runs before the started test, so a player that starts in this update counts as ready in
      // the same frame.
      player->update();
      if (!player->isStarted()) {
        layersReady = false;
        continue;
      }
      if (isPlayerAtEnd(*player)) {
        // Posted in every frame in which the player stands at its end, not just the first.
        bm::postEvent(kProgressAction, {layerDoneString(static_cast<int32_t>(world.layers[index]))});
      }
      // The texture's own sampling (repeat, nearest) would wrap the far edge
      // into the picture's border and alias a scaled picture.
      world.textureBindings[index].textures[0] = player->getOutputTexture();
      world.textureBindings[index].samplers[0] = m_renderGraph.clampLinearSampler();
    }
    if (described) continue;
    if ((mask & (kCmpClip | kCmpFullscreenTexture)) != 0 && (mask & kCmpLayer) != 0 && world.zooms[index]) {
      ZoomComponent& camera = *world.zooms[index];
      const int32_t layer = static_cast<int32_t>(world.layers[index]);
      // The view is built anew each frame; otherwise the zooms and the shift below would pile up
      // from frame to frame.
      camera.view = bm::Mat4 {};
      world.positions[index] = {m_videoSize.x / 2.0f, m_videoSize.y / 2.0f, 0.0f};
      // Half extents around the centre: a 1920 x 1080 video gives position and scale (960, 540).
      world.scales[index] = {m_videoSize.x / 2.0f, m_videoSize.y / 2.0f, 1.0f};
      if (timelines != nullptr) {
        // The global zoom comes first, then the layer's own, then the shift. Each works on the
        // view the one before left, so the order affects the picture.
        applyTimelineZoom(*timelines, camera, -1, m_videoSize);
        applyTimelineZoom(*timelines, camera, layer, m_videoSize);
        if (const AnimFloats* pos = timelines->getCurrentValues(kPropertyClipPos, layer)) {
          // The timeline holds fractions of the video: 0.25 of a width of 1920 shifts by 480
          // pixels.
          camera.translate({(*pos)[0] * m_videoSize.x, (*pos)[1] * m_videoSize.y, 0.0f});
        }
      }
      camera.compose(camera.view, dt, m_videoSize);
      // Without a transparency timeline the four values keep what they last held.
      if (timelines != nullptr && timelines->hasTimeline(kPropertyTransparency, layer)) {
        auto& values = world.drawCallData[index].values;
        values[20] = values[21] = values[22] = 1.0f;
        values[23] = timelines->getValue(kPropertyTransparency, layer);
      }
    }
  }

  // The clip views wait until every layer has started.
  if (m_firstActiveEntity == 0) {
    for (const char* name : {"clips", "panning_clips"}) m_renderGraph.setViewEnabled(bm::hashId(name), -1, layersReady);
    m_clipViewsOn = layersReady;
  }
}

// Steps each layer's timelines by the progress of the scrubbing or clip on it. Timelines of owner
// -1 are not advanced here.
void FrameWeave::stepLayerTimelines() {
  auto* timelines = bm::instanceOf<TimelineManager>();
  if (timelines == nullptr) return;
  const World& world = m_storyWorld;
  for (int32_t layer = 0; layer < kLayerSlots; ++layer) {
    // Below 0 means that no source was found, and the layer's timelines then stay where they are;
    // a progress of exactly 0 still steps them.
    float progress = -1.0f;
    bool scrubbing = false;
    for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
      const uint64_t mask = world.masks[index];
      if ((mask & kCmpLayer) == 0 || static_cast<int32_t>(world.layers[index]) != layer) continue;
      if ((mask & (kCmpGuiOverlay | kCmpScrubbing)) == kCmpScrubbing && world.scrubbings[index]) {
        // The scrubbing mechanic's own progress wins.
        progress = world.scrubbings[index]->progress;
        // Keeps a clip met later in the walk from overwriting the scrubbing's progress; a
        // scrubbing met after a clip replaces the clip's. Among several of one kind the last
        // counts.
        scrubbing = true;
      } else if (!scrubbing && (mask & kCmpClip) != 0) {
        if (bm::VideoPlayer* player = playerOf(world, index)) progress = std::clamp(player->getProgress(), 0.0f, 1.0f);
      }
    }
    if (progress >= 0.0f) timelines->advanceTimelines(layer, progress);
  }
}

}  // namespace fv
