#pragma once
// Draw lists: coloured geometry drawn into the back buffer with the util
// pipeline "draw_list" once per frame, and the per-frame flushes the
// application tick calls. Main thread only.
#include <array>
#include <cstdint>

#include "gfx/context.h"
#include "gfx/dynamic_buffer.h"

namespace bm::gfx {

enum DrawListFlags : uint32_t {
  kDrawListSkip = 0x1,
  kDrawListKeepVertices = 0x2,  // the vertices stay for the next frame
};

// Vertex in the layout of "vp_vertex_colour" of "data/shaders/util".
struct DrawListVertex {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
  float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};

inline constexpr uint64_t kDrawListConstantBytes = 64;

struct DrawList {
  uint32_t flags = 0;  // DrawListFlags
  uint32_t renderTargetSetId = 0;
  uint64_t vertexCount = 0;
  DynamicBuffer vertices;
  Buffer_t* constantBuffer = nullptr;
  std::array<uint8_t, kDrawListConstantBytes> constants = {};  // a row-major view-projection
  ScissorRect scissor;
};

// A list drawn into the render-target set of that id (e.g. hashId("backbuffer"));
// owned by the module until destroyDrawList or releaseDrawLists.
DrawList* createDrawList(uint32_t renderTargetSetId);
void addDrawListVertices(DrawList& list, const DrawListVertex* vertices, uint64_t count);
void destroyDrawList(DrawList* list);
// Releases every list (render configuration teardown).
void releaseDrawLists();

// Draws every pending draw list into the current pass.
void flushDrawLists();

// Uploads the shared constant ring, then the vertex ring, and retires replaced
// buffers; after the back-buffer pass, before present. Defined beside the
// rings, in quad_drawing.cpp.
void flushFrameBuffers();

}  // namespace bm::gfx
