/*
 * Draws quads by appending four vertices to a shared ring and reusing one fixed set of six
 * indices. createSharedRings has to run before the first draw, since it sizes the rings and writes
 * those indices. Each draw then appends its vertices, binds the vertex ring at the returned offset
 * and issues an indexed draw with whatever pipeline the caller has set. flushFrameBuffers flushes
 * the two rings that the draws append to.
 */
#include "gfx/quad_drawing.h"

#include <array>

#include "framework/hash_id.h"
#include "gfx/draw_lists.h"
#include "gfx/render_config.h"

namespace bm::gfx {
namespace {

constexpr uint32_t kQuadIndexCount = 6;
// Triangles 0-1-2 and 2-3-0 share the diagonal between corners 0 and 2, so each vertex array must
// list its corners in order around the rectangle.
constexpr std::array<uint16_t, kQuadIndexCount> kQuadIndices = {0, 1, 2, 2, 3, 0};
constexpr uint32_t kRingUsage = kCpuAccessWrite;
constexpr uint32_t kQuadTextureSlot = 0;
constexpr uint32_t kQuadConstantSlot = 2;

struct SharedRings {
  DynamicBuffer vertices;
  DynamicBuffer indices;
  DynamicBuffer constants;
};

SharedRings& rings() {
  // Constructed on the first call and kept for the run, so references to the rings stay valid
  // across a release and a new create.
  static SharedRings sharedRings;
  return sharedRings;
}

void drawQuad(Context* device, const std::array<QuadVertex, 4>& vertices) {
  if (device == nullptr) return;
  DynamicBuffer& vertexRing = rings().vertices;
  // A quad takes 96 bytes, 4 vertices of 6 floats, so the 6144-byte ring has room for 64. Binding
  // at the returned offset lets indices 0 to 3 reach this quad wherever it landed.
  const uint64_t offset = vertexRing.append(vertices.data(), sizeof(vertices));
  device->bindBuffer(vertexRing.gpuBuffer, 0, kBufferVertex, offset, 0);
  device->drawIndexed(kQuadIndexCount, rings().indices.gpuBuffer, kIndex16, 0);
}

std::array<QuadVertex, 4> centredQuad(float extentX, float extentY) {
  return {{{-extentX, -extentY, 0, 1, 0, 1},
           {-extentX, extentY, 0, 1, 0, 0},
           {extentX, extentY, 0, 1, 1, 0},
           {extentX, -extentY, 0, 1, 1, 1}}};
}

}  // namespace

DynamicBuffer& sharedVertexRing() { return rings().vertices; }
DynamicBuffer& sharedIndexRing() { return rings().indices; }
DynamicBuffer& sharedConstantRing() { return rings().constants; }

void createSharedRings() {
  SharedRings& shared = rings();
  shared.vertices.init(kVertexRingBytes, kBufferVertex, kRingUsage, 0);
  shared.indices.init(kIndexRingBytes, kBufferIndex, kRingUsage, 0);
  shared.constants.init(kConstantRingBytes, kBufferConstant, kRingUsage, 0);
  // Written once, at offset 0. The quad draws start at index 0 of this ring, so its first 12 bytes
  // must keep these values; flushFrameBuffers leaves the ring out.
  shared.indices.write(kQuadIndices.data(), sizeof(kQuadIndices), 0);
  shared.vertices.flush();
  shared.indices.flush();
  shared.constants.flush();
}

void releaseSharedRings() {
  SharedRings& shared = rings();
  shared.vertices.release();
  shared.indices.release();
  shared.constants.release();
}

void flushFrameBuffers() {
  rings().constants.flush();
  rings().vertices.flush();
}

void drawFullscreenQuad(Context* device) { drawQuad(device, centredQuad(1.0f, 1.0f)); }

void drawAspectFitQuad(Context* device, float viewportWidth, float viewportHeight,
                       float contentWidth, float contentHeight) {
  const float viewportAspect = viewportWidth / viewportHeight;
  const float contentAspect = contentWidth / contentHeight;
  // The two ratios are reciprocals, so at most one is below 1. A 1280x720 viewport with 4:3
  // content gives narrower 1.333 and wider 0.75, and the quad spans x from -0.75 to 0.75. Equal
  // aspects leave both extents at 1.
  const float narrower = viewportAspect / contentAspect;
  const float wider = contentAspect / viewportAspect;
  float extentX = 1.0f, extentY = 1.0f;
  if (narrower < 1.0f) {
    extentY = narrower;  // bars above and below
  } else if (wider < 1.0f) {
    extentX = wider;  // bars at the sides
  }
  drawQuad(device, centredQuad(extentX, extentY));
}

void drawTexturedQuad(Context* device, Texture_t* texture, float x, float y, float width,
                      float height, float u, float v, float du, float dv) {
  if (device == nullptr) return;
  // Here v grows with y, the reverse of centredQuad. Positions go out untransformed, so their
  // units are those the bound vertex shader expects.
  const std::array<QuadVertex, 4> vertices = {{{x, y, 0, 1, u, v},
                                               {x, y + height, 0, 1, u, v + dv},
                                               {x + width, y + height, 0, 1, u + du, v + dv},
                                               {x + width, y, 0, 1, u + du, v}}};
  DynamicBuffer& vertexRing = rings().vertices;
  const uint64_t offset = vertexRing.append(vertices.data(), sizeof(vertices));
  device->bindBuffer(vertexRing.gpuBuffer, 0, kBufferVertex, offset, 0);
  // Looked up per draw: a pointer kept across calls would outlive a torn-down
  // configuration.
  device->bindTexture(texture, findSampler(hashId("clampLinear")), kQuadTextureSlot, kStagePixel);
  device->drawIndexed(kQuadIndexCount, rings().indices.gpuBuffer, kIndex16, 0);
}

void drawTexturedQuadWithConstants(Context* device, Texture_t* texture, BufferData constants,
                                   float x, float y, float width, float height) {
  // Tested before the append, so a call without a device uses up no constant space.
  if (device == nullptr) return;
  DynamicBuffer& constantRing = rings().constants;
  const uint64_t offset = constantRing.append(constants.data, constants.size);
  device->bindBuffer(constantRing.gpuBuffer, kQuadConstantSlot,
                     kBufferConstant | kBufferStageVertex | kBufferStagePixel, offset, constants.size);
  drawTexturedQuad(device, texture, x, y, width, height, 0.0f, 0.0f, 1.0f, 1.0f);
}

}  // namespace bm::gfx
