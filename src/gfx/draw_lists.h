#pragma once
// Per-frame flushes of the draw lists and the shared dynamic-buffer rings.

namespace bm::gfx {

// Draws every queued draw list into the current pass.
void flushDrawLists();

// Uploads the shared constant, vertex and index rings and retires replaced buffers.
void flushFrameBuffers();

}  // namespace bm::gfx
