/*
 * Holds a process-wide set of vertex lists that callers fill between flushes; flushDrawLists
 * uploads and draws them in creation order. Release them while the graphics context still exists,
 * because each constant buffer is destroyed through it. The shared set has no lock.
 */
#include "gfx/draw_lists.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "framework/hash_id.h"
#include "framework/window.h"
#include "gfx/graphics_context.h"
#include "gfx/render_config.h"

namespace bm::gfx {
namespace {

constexpr uint32_t kDrawListConstantSlot = 1;

// Lists are held by pointer so that addresses given to callers stay valid when the vector grows.
std::vector<std::unique_ptr<DrawList>>& drawLists() {
  static std::vector<std::unique_ptr<DrawList>> lists;
  return lists;
}

void releaseDrawList(DrawList& list) {
  list.vertices.release();
  if (Context* device = getGraphicsContext(); device != nullptr && list.constantBuffer != nullptr)
    device->destroyBuffer(list.constantBuffer);
  list.constantBuffer = nullptr;
}

}  // namespace

DrawList* createDrawList(uint32_t renderTargetSetId) {
  auto list = std::make_unique<DrawList>();
  list->renderTargetSetId = renderTargetSetId;
  list->vertices.init(0, kBufferVertex, kCpuAccessWrite, kDynamicBufferDeferred);
  if (Context* device = getGraphicsContext()) {
    BufferDesc desc;
    desc.data = list->constants.data();
    desc.size = kDrawListConstantBytes;
    desc.cpuAccess = kCpuAccessWrite;
    desc.flags = kBufferConstant;
    list->constantBuffer = device->createBuffer(desc);
  }
  drawLists().push_back(std::move(list));
  return drawLists().back().get();
}

void addDrawListVertices(DrawList& list, const DrawListVertex* vertices, uint64_t count) {
  // Appends by byte offset: with 6 vertices held, 3 more start at 6 * sizeof(DrawListVertex) and
  // the count becomes 9.
  list.vertices.write(vertices, count * sizeof(DrawListVertex), list.vertexCount * sizeof(DrawListVertex));
  list.vertexCount += count;
}

void destroyDrawList(DrawList* list) {
  auto& lists = drawLists();
  const auto found = std::find_if(lists.begin(), lists.end(),
                                  [list](const auto& owned) { return owned.get() == list; });
  // Only addresses are compared, so a null or already removed pointer is ignored.
  if (found == lists.end()) return;
  releaseDrawList(**found);
  lists.erase(found);
}

void releaseDrawLists() {
  for (const auto& list : drawLists()) releaseDrawList(*list);
  drawLists().clear();
}

void flushDrawLists() {
  Context* device = getGraphicsContext();
  if (device == nullptr) return;
  const uint32_t pipelineId = hashId("draw_list");
  for (const auto& owned : drawLists()) {
    DrawList& list = *owned;
    // A skipped list keeps its vertices, as the reset below is not reached.
    if (list.vertexCount == 0 || (list.flags & kDrawListSkip) != 0) continue;
    list.vertices.flush();
    device->updateBuffer(list.constantBuffer, BufferData{list.constants.data(), kDrawListConstantBytes}, 0, true);
    RenderTargetSet_t* set = findRenderTargetSet(list.renderTargetSetId);
    // The set only helps choose the pipeline; no pass is begun here.
    device->bindPipeline(getPipeline(device, pipelineId, set, list.renderTargetSetId));
    // Both depth limits are 0, so everything drawn lands at depth 0.
    device->setViewport(Viewport{0.0f, 0.0f, static_cast<float>(getWindowWidth()),
                                 static_cast<float>(getWindowHeight()), 0.0f, 0.0f});
    device->setScissor(list.scissor);
    device->bindBuffer(list.vertices.gpuBuffer, 0, kBufferVertex, 0, 0);
    device->bindBuffer(list.constantBuffer, kDrawListConstantSlot, kBufferConstant | kBufferStageVertex, 0, 0);
    device->draw(static_cast<uint32_t>(list.vertexCount), 0);
    // Resetting the count makes the next append overwrite from offset 0; kept vertices are drawn
    // again next flush.
    if ((list.flags & kDrawListKeepVertices) == 0) list.vertexCount = 0;
  }
}

}  // namespace bm::gfx
