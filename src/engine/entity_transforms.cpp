// The transform system: local and world matrices of the active range, the
// three boxes (local, transformed corners, screen rectangle) and their merge
// into the parents; and the geometry of one label text.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "engine/design_matrices.h"
#include "engine/draw_buffers.h"
#include "engine/frame_weave.h"
#include "engine/zoom_component.h"
#include "gfx/font.h"
#include "gfx/graphics_context.h"
#include "gfx/text_geometry.h"
#include "gfx/text_layout.h"

namespace fv {
namespace {

// T x R x S with the rotation normalised; row-major for column vectors.
bm::Mat4 composeLocalMatrix(const bm::Vec3& translation, const bm::Quat& rotation, const bm::Vec3& scale) {
  // The formula holds for a unit quaternion, so the caller normalises the rotation first.
  const float x = rotation.x, y = rotation.y, z = rotation.z, w = rotation.w;
  bm::Mat4 matrix;
  const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                      2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                      2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
  const float s[3] = {scale.x, scale.y, scale.z};
  // Each scale factor multiplies a whole column, so scaling acts before rotation: a scale.x of 2
  // doubles m[0], m[4] and m[8].
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) matrix.m[row * 4 + column] = r[row * 3 + column] * s[column];
  }
  matrix.m[3] = translation.x;
  matrix.m[7] = translation.y;
  matrix.m[11] = translation.z;
  return matrix;
}

// A quaternion of length zero becomes the default one, which avoids dividing by zero; (0, 0, 0, 2)
// becomes (0, 0, 0, 1).
void normalise(bm::Quat& rotation) {
  const float length =
      std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z + rotation.w * rotation.w);
  if (length <= 0.0f) {
    rotation = bm::Quat {};
    return;
  }
  rotation = bm::Quat {rotation.x / length, rotation.y / length, rotation.z / length, rotation.w / length};
}

// The camera's view is kept about the centre of the picture, where a clip
// quad sits, so its scale grows the quad in place and its translation moves
// it; the quad's own position is left for the next frame's layout.
void applyCamera(const bm::Mat4& view, bm::Vec3& translation, bm::Vec3& scale) {
  // The length of the view's first column is its scale even if the view is rotated. It is applied
  // to x and y alike, so the view is taken to scale evenly; its rotation is not carried over.
  const float s = std::sqrt(view.m[0] * view.m[0] + view.m[4] * view.m[4] + view.m[8] * view.m[8]);
  scale.x *= s;
  scale.y *= s;
  translation.x += view.m[3];
  translation.y += view.m[7];
}

// Grows the first box until it encloses both. An inverted box, with min above max, adds nothing
// and takes on the first real box merged into it.
void mergeBox(CmpAABB& into, const CmpAABB& box) {
  into.min = bm::Vec2 {std::min(into.min.x, box.min.x), std::min(into.min.y, box.min.y)};
  into.max = bm::Vec2 {std::max(into.max.x, box.max.x), std::max(into.max.y, box.max.y)};
}

}  // namespace

// Works in passes that depend on each other: matrices, full-screen boxes, each entity's own
// corners and screen box, then the merge into parents. updateTexts calls it twice, because
// applyAlignments reads the merged childBounds of the first call and moves positions, which the
// second call turns into matrices and boxes.
void FrameWeave::updateTransforms() {
  World& world = m_storyWorld;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if ((world.masks[index] & kCmpTransform) == 0) continue;
    normalise(world.rotations[index]);
    // Position and scale are copied, so the camera is not added to the stored values again on the
    // second call of an update.
    bm::Vec3 translation = world.positions[index];
    bm::Vec3 scale {world.scales[index].x, world.scales[index].y, world.scales[index].z};
    if ((world.masks[index] & kCmpZoom) != 0 && world.zooms[index]) {
      applyCamera(world.zooms[index]->view, translation, scale);
    }
    world.localMatrices[index] = composeLocalMatrix(translation, world.rotations[index], scale);
    // Entity 0 is the root and takes a default matrix, whatever its own position. Others multiply
    // by their parent's world matrix, so a parent needs a lower index than its children to be up
    // to date here; a parent out of range falls back to the root.
    if (index == 0) {
      world.worldMatrices[index] = bm::Mat4 {};
    } else {
      const uint64_t parent = world.parents[index] < world.capacity() ? world.parents[index] : 0;
      world.worldMatrices[index] = multiplyMat4(world.worldMatrices[parent], world.localMatrices[index]);
    }
    // The world matrix fills values 0 to 15 of the draw constants; updateEntityAnimations writes
    // the animation frame at 16 and the pulse from 24.
    std::copy_n(world.worldMatrices[index].m, 16, world.drawCallData[index].values.begin());
  }

  // Set again on each call, since the merge below may have grown this box through a child.
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if ((world.masks[index] & kCmpFullscreenTexture) != 0) {
      world.localBounds[index] = CmpAABB {{0.0f, 0.0f}, {m_videoSize.x, m_videoSize.y}};
    }
  }

  const float width = std::trunc(m_videoSize.x);
  const float height = std::trunc(m_videoSize.y);
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    // Without a transform the local box serves as the corners, and the screen box is left as it
    // was.
    if ((world.masks[index] & kCmpTransform) == 0) {
      world.childBounds[index] = world.localBounds[index];
      continue;
    }
    const bm::Mat4& matrix = world.worldMatrices[index];
    const CmpAABB& local = world.localBounds[index];
    // Two opposite corners are transformed and the other two are pieced together from their
    // coordinates, which fits a matrix that scales and moves.
    const bm::Vec4 a = transformPoint(matrix, {local.min.x, local.min.y, 0.0f, 1.0f});
    const bm::Vec4 b = transformPoint(matrix, {local.max.x, local.max.y, 0.0f, 1.0f});
    CmpAABB& corners = world.childBounds[index];
    corners = CmpAABB {{a.x, a.y}, {b.x, b.y}};
    // Starts inverted so that the first projected point sets both min and max.
    CmpAABB screen {{FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX}};
    const bm::Vec2 points[4] = {corners.min, {corners.max.x, corners.min.y}, corners.max, {corners.min.x, corners.max.y}};
    for (const bm::Vec2& point : points) {
      const bm::Vec4 clip = transformPoint(m_perspective, {point.x, point.y, 0.0f, 1.0f});
      // A w of zero is replaced by 1 to avoid dividing by zero. Screen y runs downwards: with a
      // height of 1080, a clip.y / w of 0.5 gives 1080 - 810 = 270.
      const float w = clip.w != 0.0f ? clip.w : 1.0f;
      const float x = (clip.x / w * 0.5f + 0.5f) * width;
      const float y = height - (clip.y / w * 0.5f + 0.5f) * height;
      screen.min = bm::Vec2 {std::min(screen.min.x, x), std::min(screen.min.y, y)};
      screen.max = bm::Vec2 {std::max(screen.max.x, x), std::max(screen.max.y, y)};
    }
    world.screenBounds[index] = screen;
  }

  // Runs from the highest index down, so a child has gathered its own children's boxes before it
  // is merged into its parent. The decrement inside the test lets the unsigned index reach 0
  // without wrapping.
  for (uint64_t index = end; index-- > 0;) {
    if (index == 0 || (world.masks[index] & kCmpTransform) == 0) continue;
    const uint64_t parent = world.parents[index];
    if (parent >= world.capacity() || parent == index) continue;
    // A drag parent keeps its own local box, while its corner and screen boxes still grow unless
    // its state forbids that.
    if ((world.masks[parent] & kCmpDrag) == 0) mergeBox(world.localBounds[parent], world.localBounds[index]);
    if ((world.states[parent] & kEntityBoundsNotMerged) == 0) {
      mergeBox(world.childBounds[parent], world.childBounds[index]);
      mergeBox(world.screenBounds[parent], world.screenBounds[index]);
    }
  }
}

// Replaces the entity's text mesh, its local box and its bindings. Without a device, font or text
// the renderable stays empty and the old local box remains.
void FrameWeave::buildLabelGeometry(uint64_t entity, bm::Font* font, uint32_t fontId, float wrapFactor) {
  World& world = m_storyWorld;
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  bm::hlg::Renderable& renderable = world.renderables[entity];
  // A renderable the entity does not own (a shared geometry such as the
  // unit quad) stays alive; only text buffers built here are destroyed.
  if (device != nullptr && world.ownsRenderableBuffers(entity)) {
    if (renderable.vertexBuffer != nullptr) device->destroyBuffer(renderable.vertexBuffer);
    if (renderable.indexBuffer != nullptr) device->destroyBuffer(renderable.indexBuffer);
  }
  // Cleared at once so that no pointer to a destroyed buffer survives if nothing is built below.
  renderable = bm::hlg::Renderable {};
  world.masks[entity] |= kCmpOwnsRenderable;
  const EditableText* text = world.texts[entity].get();
  if (device != nullptr && font != nullptr && text != nullptr) {
    bm::TextLayout layout;
    layout.font = font;
    layout.horizontalAlignment = bm::kAlignCentre;
    layout.verticalAlignment = bm::kAlignBaseline;
    // The wrap width is a share of the picture's width: a factor of 0.9 on 1920 wraps at 1728.
    layout.maximumWidth = wrapFactor * m_videoSize.x;
    const bm::TextGeometry geometry = bm::buildTextGeometry(*device, layout, text->text);
    renderable = bm::hlg::Renderable {geometry.vertexBuffer, geometry.indexBuffer, geometry.firstIndex,
                                      geometry.indexCount, 0, geometry.indexFormat};
    world.markOwnRenderable(entity);
    world.localBounds[entity] =
        CmpAABB {{geometry.boundsMin.x, geometry.boundsMin.y}, {geometry.boundsMax.x, geometry.boundsMax.y}};
  }
  world.textureBindings[entity].textures[0] = font != nullptr ? font->getTexture() : nullptr;
  world.textureBindings[entity].samplers[0] = m_renderGraph.clampLinearSampler();
  // updateEntityTextStep treats a label with a draw id of 0 as changed, so a non-zero id here
  // keeps it from being rebuilt on every update.
  world.drawIds[entity] = fontId;
  // The constant buffer does not depend on the text, so it is made once and kept through later
  // rebuilds.
  if (world.drawBuffers[entity] == nullptr) {
    world.drawBuffers[entity] = createDrawConstantBuffer(device);
    world.markOwnDrawBuffer(entity);
  }
}

}  // namespace fv
