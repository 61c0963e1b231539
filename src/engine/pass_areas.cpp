/*
 * Works out on the CPU, from entity data and view parameters, how much of a target a pass can
 * affect. Every answer falls back to the costly side: when a case is not recognised, the result is
 * no rectangle or false, and the caller must assume the whole target changes. drawnArea() and
 * historyTargetEndsClear() both walk the active entities and use drawnBy() to decide which ones
 * count, while addsOnlyWhereSlotZeroHolds() looks only at the view's name and parameter block.
 */
#include "engine/pass_areas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/design_matrices.h"
#include "engine/frame_weave.h"
#include "engine/history_overlay.h"
#include "engine/render_function_access.h"
#include "engine/view_parameters.h"
#include "framework/hash_id.h"

namespace fv {
namespace {

namespace access = render_access;

// Combines that add their sharp layer alone while the float holding their
// blurred copy's weight is zero.
constexpr const char* kSharpLayerCombines[] = {"choice_combine_upsample", "choice_combine_upsample_darkening"};

// Floats of a glyph instance's record (the "blurry_char" vertex shader): the
// world matrix by rows, then the glyph rectangle x0, y0, width, height/width.
constexpr size_t kGlyphRectFloat = 16;

// The entity must share at least one mask bit with renderMask and none with excludeMask; a view
// layer of -1 accepts every layer. A pipeline must come from the view or from the entity's own
// draw id. Rejecting an entity that the pass does draw would make the rectangle of drawnArea() too
// small.
bool drawnBy(const World& world, uint64_t index, const View& view) {
  if ((access::state(world, index) & (kEntityHidden | kEntityNotDrawn)) != 0) return false;
  const uint64_t mask = access::mask(world, index);
  if ((mask & view.renderMask) == 0 || (mask & view.excludeMask) != 0) return false;
  if (view.layer != -1 && static_cast<int64_t>(access::layer(world, index)) != view.layer) return false;
  const bm::hlg::Renderable& renderable = access::renderable(world, index);
  return renderable.vertexBuffer != nullptr && renderable.indexCount != 0 &&
         (view.pipelineId != 0 || access::drawId(world, index) != 0);
}

bm::Mat4 matrixOf(const CmpDrawCallData& data) {
  bm::Mat4 matrix;
  std::copy_n(data.values.begin(), 16, matrix.m);
  return matrix;
}

// The pixel box, in the viewport's top-left pixels, of points placed by a
// world matrix and the projection. False when a point lies behind the eye.
class PixelBox {
 public:
  PixelBox(const bm::Mat4& projection, const bm::gfx::Viewport& viewport)
      : m_projection(projection), m_viewport(viewport) {}

  // All four corners are projected, because under rotation or perspective any of them can be the
  // outermost. After a false return the box may hold only some of the corners, so it must be
  // discarded.
  bool add(const bm::Mat4& worldMatrix, float x0, float y0, float x1, float y1) {
    const float xs[2] = {x0, x1};
    const float ys[2] = {y0, y1};
    for (float x : xs) {
      for (float y : ys) {
        const bm::Vec4 clip = transformPoint(m_projection, transformPoint(worldMatrix, {x, y, 0.0f, 1.0f}));
        // Written as a negation so that a NaN w is refused along with zero and negative values.
        if (!(clip.w > 0.0f)) return false;
        const float px = m_viewport.x + (clip.x / clip.w * 0.5f + 0.5f) * m_viewport.width;
        // Clip y points up while pixel rows run down, hence the subtraction. In a viewport at 0
        // with height 1080, y / w = 1 lands on row 0 and -1 on row 1080.
        const float py = m_viewport.y + m_viewport.height - (clip.y / clip.w * 0.5f + 0.5f) * m_viewport.height;
        if (!std::isfinite(px) || !std::isfinite(py)) return false;
        m_minX = std::min(m_minX, px);
        m_maxX = std::max(m_maxX, px);
        m_minY = std::min(m_minY, py);
        m_maxY = std::max(m_maxY, py);
      }
    }
    return true;
  }

  bm::gfx::ScissorRect rect() const {
    bm::gfx::ScissorRect rect;
    // The limits start inverted, at 1e30 and -1e30, and stay so until the first point is added.
    if (m_minX > m_maxX) return rect;  // nothing drawn
    // Clamping happens before the cast, since converting a float outside the range of int32_t is
    // undefined.
    const auto clamp = [](float value, float low, float high) {
      return static_cast<int32_t>(std::clamp(value, low, high));
    };
    const float left = m_viewport.x, top = m_viewport.y;
    const float right = left + m_viewport.width, bottom = top + m_viewport.height;
    // Edges are rounded outward before the margin is added: x from 10.4 to 20.2 gives left 10 - 2
    // = 8 and right 21 + 2 = 23.
    rect.left = clamp(std::floor(m_minX) - kChangedAreaMargin, left, right);
    rect.top = clamp(std::floor(m_minY) - kChangedAreaMargin, top, bottom);
    rect.right = clamp(std::ceil(m_maxX) + kChangedAreaMargin, left, right);
    rect.bottom = clamp(std::ceil(m_maxY) + kChangedAreaMargin, top, bottom);
    // A box wholly outside the viewport has both sides clamped to the same edge; it becomes the
    // same default rectangle as a box without points.
    if (rect.right <= rect.left || rect.bottom <= rect.top) rect = {};
    return rect;
  }

 private:
  bm::Mat4 m_projection;
  bm::gfx::Viewport m_viewport;
  float m_minX = 1e30f, m_minY = 1e30f, m_maxX = -1e30f, m_maxY = -1e30f;
};

}  // namespace

std::optional<bm::gfx::ScissorRect> drawnArea(const FrameWeave& engine, const View& view) {
  // The corners are projected with perspectiveMatrix(), so a view bound to another buffer would
  // have its entities placed wrongly.
  if (view.viewMatrix == nullptr || view.viewMatrix != engine.perspectiveBuffer()) return std::nullopt;
  static const uint32_t glyphPipeline = bm::hashId("blurry_char");
  static const uint32_t textPipeline = bm::hashId("sdf_tint_font");
  const World& world = engine.storyWorld();
  PixelBox box(engine.perspectiveMatrix(), view.viewport);
  const uint64_t end = access::highWater(world);
  for (uint64_t index = engine.firstActiveEntity(); index < end; ++index) {
    if (!drawnBy(world, index, view)) continue;
    // The view's pipeline takes precedence over the entity's draw id, so the same entity can be
    // measurable in one view and not in another.
    const uint32_t pipeline = view.pipelineId != 0 ? view.pipelineId : access::drawId(world, index);
    const bool instanced = (access::mask(world, index) & kCmpInstanced) != 0;
    if (instanced && pipeline == glyphPipeline) {
      const CmpInstancedDrawCall& call = world.instancedDrawCalls[index];
      // Added in 64 bits so that a large start plus count cannot wrap around and pass the test.
      // The glyph records are read from consecutive slots starting at that entity.
      if (uint64_t {call.firstInstanceEntity} + call.instanceCount > world.capacity()) return std::nullopt;
      for (uint32_t glyph = 0; glyph < call.instanceCount; ++glyph) {
        const CmpDrawCallData& record = world.drawCallData[call.firstInstanceEntity + glyph];
        const float* rect = record.values.data() + kGlyphRectFloat;
        const float width = rect[2];
        // The fourth float is a ratio, not a length: a width of 20 with a ratio of 1.5 gives a
        // height of 30.
        const float height = rect[2] * rect[3];
        if (!box.add(matrixOf(record), rect[0], rect[1], rect[0] + width, rect[1] + height)) return std::nullopt;
      }
    } else if (!instanced && pipeline == textPipeline) {
      const CmpAABB& bounds = world.localBounds[index];
      if (!box.add(matrixOf(world.drawCallData[index]), bounds.min.x, bounds.min.y, bounds.max.x, bounds.max.y))
        return std::nullopt;
    } else {
      // One entity of unknown shape spoils the whole result, as its pixels could lie outside the
      // box.
      return std::nullopt;
    }
  }
  return box.rect();
}

bool addsOnlyWhereSlotZeroHolds(const View& view) {
  for (const char* name : kSharpLayerCombines) {
    if (view.nameId != bm::hashId(name)) continue;
    // The float's last byte must lie inside the block, hence the + 1: float 2, for instance, needs
    // 12 bytes. A block that is too short counts as not provable.
    if ((kCombineBlurrinessFloat + 1) * sizeof(float) > view.parameterBlock.size()) return false;
    float blurriness = 0.0f;
    std::memcpy(&blurriness, view.parameterBlock.data() + kCombineBlurrinessFloat * sizeof(float), sizeof(float));
    return blurriness <= 0.0f;  // NaN compares false: the whole target
  }
  return false;
}

bool historyTargetEndsClear(const FrameWeave& engine, const View& view, bool curvesHoldStrokes) {
  if (curvesHoldStrokes) return false;
  static const uint32_t clearingQuad = bm::hashId("history_fade");
  const World& world = engine.storyWorld();
  const uint64_t end = access::highWater(world);
  // Set by any clearing quad met during the walk, wherever it stands among the entities; a single
  // disqualifying entity still returns false at once.
  bool cleared = false;
  for (uint64_t index = engine.firstActiveEntity(); index < end; ++index) {
    const ParticleEmitter* emitter = access::particleEmitter(world, index);
    // Tested before drawnBy() because an emitter using this texture matters whichever view draws
    // it. One without instances is ignored.
    if (emitter != nullptr && emitter->texture == view.targetTexture && emitter->instanceCount != 0) return false;
    if (!drawnBy(world, index, view)) continue;
    if (!isHistoryOverlayQuad(world, index) || (access::mask(world, index) & kCmpHistoryBlend) != 0) return false;
    // The clearing quad writes transparent black over the whole target; the
    // curve animation adds only where the curve target holds a stroke.
    cleared |= access::drawId(world, index) == clearingQuad;
  }
  // Without its clearing quad the pass would leave the target's old picture.
  return cleared;
}

}  // namespace fv
