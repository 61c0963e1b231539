#pragma once
// Shader libraries by folder path: loaded at once on first request, on the
// main thread, and kept until released at shutdown.
#include <cstdint>
#include <string_view>

#include "gfx/shader_library.h"

namespace bm::gfx {

// The library of that folder ("data/shaders/util"), loading it on first
// request with the current render device. Never null: a library whose
// description failed to load is kept (Failed) and answers empty techniques.
PmfxLibrary_t* acquirePmfxLibrary(std::string_view folder);

// Null when no library of that hashId(path) was requested.
PmfxLibrary_t* findPmfxLibrary(uint32_t pathId);

// Destroys every library and the device objects it owns.
void releasePmfxLibraries();

}  // namespace bm::gfx
