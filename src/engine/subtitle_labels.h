#pragma once
// Where the subtitle system puts its lines (subtitle_labels.cpp).
#include <cstddef>

#include "framework/math_types.h"

namespace fv {

// Line i of count, with a font of fontSize pixels: the lines stand centred,
// their block around 85 % of the video height, one font size apart.
bm::Vec3 subtitleLinePosition(bm::Vec2 videoSize, float fontSize, size_t count, size_t line);

}  // namespace fv
