#pragma once
// The shader libraries the render configuration and the video composite draw
// with, reached through the resource cache.
#include <cstdint>
#include <string_view>

#include "gfx/shader_library.h"

namespace bm::gfx {

// The cached library of that folder ("data/shaders/util"), loaded at once on
// first request. Never null: without a resource cache, or when the library's
// description failed to load, the answer is a library of no techniques.
// Libraries are kept persistent: pipeline descriptions hold their shaders
// for the rest of the run.
PmfxLibrary_t* acquirePmfxLibrary(std::string_view folder);

}  // namespace bm::gfx
