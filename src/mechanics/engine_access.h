#pragma once
// What the mechanics read of the running engine: the video size and the
// window-to-video matrix. Without an engine (tools, some tests) the video is
// the 1280 x 720 design size and window pixels are video pixels.
#include "framework/math_types.h"

namespace fv {

bm::Vec2 engineVideoSize();
const bm::Mat4& engineWindowToVideo();
// A window position through rows 0 and 1 of the window-to-video matrix.
bm::Vec2 windowToVideo(float x, float y);

}  // namespace fv
