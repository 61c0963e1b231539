#pragma once
// Helpers of the per-frame video-layer system (video_layers.cpp).
#include <cstdint>

#include "framework/math_types.h"

namespace bm {
class VideoPlayer;
}  // namespace bm

namespace bm::gfx {
class Context;
struct DynamicBuffer;
struct Texture_t;
}  // namespace bm::gfx

namespace fv {

class TimelineManager;

// The constants of the special-effect pass, as its shaders read them at
// constant slot 2.
struct SpecialEffectBlock {
  float targetWidth = 0.0f;
  float targetHeight = 0.0f;
  float inverseWidth = 0.0f;   // 0 for an unknown target
  float inverseHeight = 0.0f;
  float sinTime = 0.0f;
  float cosTime = 1.0f;
  float time = 0.0f;           // seconds since start
  float noise = 0.5f;          // simplexNoise1D(time) moved into 0..1
  float intensity = 1.0f;      // "Special Effect Intensity"
  float params[3] = {1.0f, 1.0f, 1.0f};  // "Special Effect Param 1" to 3
};
static_assert(sizeof(SpecialEffectBlock) == 48, "the special-effect block is 48 bytes");

// The block for a target of the given size at the given time. Each of the
// four timeline values comes from the first owner among -1, 0, 1 ... 5 that
// has that timeline, else 1.0.
SpecialEffectBlock makeSpecialEffectBlock(float targetWidth, float targetHeight, float seconds,
                                          const TimelineManager* timelines);

// Appends the block for the target texture (its size from the device) at
// the current time to the ring; returns the offset it was written at.
uint64_t setSpecialEffectUniforms(bm::gfx::Context& device, bm::gfx::DynamicBuffer& ring,
                                  bm::gfx::Texture_t* target);

// The scrub position a scrubbing layer restarts at when its clip starts:
// a value in 0..1 is a fraction already; anything else is a frame number
// (0 or below: the start frame) placed in start..end. Clamped to 0..1.
float scrubStartFraction(float scrubStart, int32_t startFrame, int32_t endFrame, int32_t frameCount);

// A still wider than the video (and wider in excess than taller) is fitted
// to the video width with its aspect kept. scale holds half extents.
bm::Vec3 fitStillToVideo(bm::Vec3 scale, bm::Vec2 videoSize);

// A started player standing on its clip's last frame (or past it): its
// layer is done.
bool isPlayerAtEnd(bm::VideoPlayer& player);

// "layer_<n>_done".
const char* layerDoneString(int32_t layer);

}  // namespace fv
