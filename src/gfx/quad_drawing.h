#pragma once
// The shared per-frame rings (vertices, quad indices, constants) and the
// small drawing helpers that append one quad to them and draw it with the
// caller's pipeline, textures and pass. Main thread only.
#include <cstdint>

#include "gfx/context.h"
#include "gfx/dynamic_buffer.h"

namespace bm::gfx {

inline constexpr uint64_t kVertexRingBytes = 6144;
inline constexpr uint64_t kIndexRingBytes = 768;
inline constexpr uint64_t kConstantRingBytes = 1024;

// Vertex of the quad helpers and the built-in geometries.
struct QuadVertex {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
  float u = 0.0f, v = 0.0f;
};

// Made by createBuiltinStates, released by destroyRenderConfig.
void createSharedRings();
void releaseSharedRings();

DynamicBuffer& sharedVertexRing();
DynamicBuffer& sharedIndexRing();
DynamicBuffer& sharedConstantRing();

// One quad covering clip space, v = 0 at the top.
void drawFullscreenQuad(Context* device);
// One clip-space quad showing content of the given aspect inside the
// viewport without distortion (bars above and below, or at the sides).
void drawAspectFitQuad(Context* device, float viewportWidth, float viewportHeight,
                       float contentWidth, float contentHeight);
// A textured rectangle, coordinates from (u, v) to (u + du, v + dv); the
// texture goes to pixel slot 0 with the built-in "clampLinear" sampler.
void drawTexturedQuad(Context* device, Texture_t* texture, float x, float y, float width,
                      float height, float u, float v, float du, float dv);
// The same over the whole texture, with a constant block at slot 2 for the
// vertex and pixel stages.
void drawTexturedQuadWithConstants(Context* device, Texture_t* texture, BufferData constants,
                                   float x, float y, float width, float height);

}  // namespace bm::gfx
