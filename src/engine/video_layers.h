#pragma once
// Helpers of the per-frame video-layer system (video_layers.cpp).
#include <cstdint>

#include "framework/math_types.h"

namespace fv {

// The scrub position a scrubbing layer restarts at when its clip starts:
// a value in 0..1 is a fraction already; anything else is a frame number
// (0 or below: the start frame) placed in start..end. Clamped to 0..1.
float scrubStartFraction(float scrubStart, int32_t startFrame, int32_t endFrame, int32_t frameCount);

// A still wider than the video (and wider in excess than taller) is fitted
// to the video width with its aspect kept. scale holds half extents.
bm::Vec3 fitStillToVideo(bm::Vec3 scale, bm::Vec2 videoSize);

// "layer_<n>_done".
const char* layerDoneString(int32_t layer);

}  // namespace fv
