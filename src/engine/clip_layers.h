#pragma once
// The clip and still entities of the numbered video layers: clearing,
// hiding, ordering, reordering and querying them, and the camera events.
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/math_types.h"

namespace fv {

class World;

// The text after the last "/" up to the last "."; to the end when that "."
// comes before the "/"; the whole name when either character is missing.
std::string clipFileStem(std::string_view name);

// Milliseconds of a clip played from its start frame to its current
// progress: the frames actually in start..end, at the file's frame rate.
uint32_t playedMilliseconds(float durationSeconds, int32_t frameCount, int32_t startFrame, int32_t endFrame,
                            float progress);

// Deactivates the first active clip or still of the layer (index order);
// a ready clip with a player posts "clipEnded" with its stem and the
// milliseconds played. The next sweep destroys the entity.
void clearVideoLayer(World& world, int32_t layer);

// Deactivates every clip and still of the world, posting nothing.
void hideClips(World& world);

// The draw of a clip (not a still) by its flag bits: effect clips draw
// additively, the others premultiplied unless their alpha is multiplied.
uint32_t clipDrawId(uint32_t clipFlags);

// Bubbles clip and still entities (active or not) into ascending layer
// order, swapping whole entities.
void sortEntitiesByLayer(World& world);

// Exchanges layers a and b for every clip and still, then sorts.
void switchLayers(World& world, int32_t a, int32_t b);

// Pauses or plays the player of every ready clip, active or not.
void setClipsPaused(World& world, bool paused);

// Sets the playback rate of every ready clip of the layer.
void setLayerVideoSpeed(World& world, int32_t layer, float rate);

// The current frame of the first clip of the layer in [first, high water);
// 0 while the node's clips are not ready or when the layer has none.
int32_t getLayerFrameNumber(const World& world, uint64_t first, int32_t layer, bool clipsReady);

// The reduced playback rate of clips that run ahead of a compensated audio
// route, chosen by the latest subtitle start the node's clips announced
// (negative: none).
float audioRouteReducedRate(int64_t latestSubtitleStart);

// Clips of [first, high water) whose player trails the route clock by the
// window or more play at 1.0, the others at the reduced rate. Only clips
// that do not loop and carry no separate alpha video are changed.
void applyAudioRouteClipRates(World& world, uint64_t first, float routeClock, float window, float reducedRate);

enum CameraEventType : int32_t {
  kCameraZoom = 0,
  kCameraPan = 1,
};

// firstLayer < 0 reaches layers 0..32, otherwise firstLayer and the next.
// position is in fractions of the video (scaled here); anchor is normalised.
void applyCameraEvent(World& world, uint64_t first, int32_t firstLayer, int32_t type, float duration,
                      bm::Vec2 anchor, float zoom, bm::Vec2 position, bm::Vec2 videoSize);

}  // namespace fv
