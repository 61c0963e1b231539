// The software cursor: a quad that follows the pointer, grows while the left
// button holds something and fades out when the pointer rests where nothing
// can be touched.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

#include "engine/design_matrices.h"
#include "engine/draw_buffers.h"
#include "engine/frame_weave.h"
#include "framework/hash_id.h"
#include "framework/input_state.h"
#include "gfx/graphics_context.h"
#include "gfx/render_config.h"
#include "mechanics/scrubbing_mechanic.h"
#include "platform/sdl_window.h"

namespace fv {
namespace {

constexpr float kCursorSize = 40.0f;  // pixels, at rest
constexpr float kCursorPressedSize = 60.0f;
constexpr float kCursorGrabSize = 200.0f;  // grows out of sight while it holds something
constexpr float kFastRate = 20.0f;         // per second: a snap over a few frames
constexpr float kGrabAlphaRate = 10.0f;
constexpr float kRestingDistance = 0.2f;   // pixels a frame below which the pointer rests
constexpr float kMovingSeconds = 0.25f;    // a rest shorter than this still counts as motion
constexpr float kRestingShare = 0.3f;      // the slowest pointer's share of the full size
constexpr int kLeftButton = 1;
constexpr uint64_t kCursorMask = kCmpSoftwareCursor | kCmpGuiOverlay | kCmpTransform | kCmpTexturedQuad;
// Choices, choice texts, scrubbing, panning, swipes, wiping and the pause icon.
constexpr uint64_t kInteractiveMask = 0x10049e870ull;
constexpr uint64_t kGrabbedMechanics = kCmpPanning | kCmpSwipeParent | kCmpWiping;
constexpr uint64_t kClickable = 0x8;  // choice "m_flags": can be clicked
// Nodes where the cursor follows motion although something can be touched,
// and nodes where it keeps pointing although nothing can.
constexpr uint32_t kMotionNodeWithInteraction = bm::hashId("node_Interaction_S01_31bf8a");
constexpr uint32_t kPointingNodes[] = {bm::hashId("node_Interaction_S01_91f627"), bm::hashId("node_Passive_S34_50_35"),
                                      bm::hashId("node_Interaction_S01_cdb6f4")};

bool isLiveAndUnfrozen(const World& world, uint64_t index) {
  return (world.states[index] & kEntityAllocated) != 0 && (world.states[index] & kEntityFrozen) == 0;
}

}  // namespace

bool FrameWeave::pointerGrabsSomething(std::optional<bm::Vec2> windowPointer) {
  // The pause corner is a window-pixel test, so it sees the pointer before
  // the window-to-video mapping; a pointer outside the window is in no corner.
  const bool inPauseCorner = windowPointer.has_value() && isPauseCorner(*windowPointer);
  const World& world = m_storyWorld;
  for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
    if (!isLiveAndUnfrozen(world, index)) continue;
    const uint64_t mask = world.masks[index];
    if ((world.states[index] & kEntityPicked) != 0) {
      const vesk::Choice* choice = World::getChoice(world, index);
      if (choice != nullptr && (choice->m_flags & kClickable) != 0) return true;
    }
    if ((mask & kCmpScrubbing) != 0 && world.scrubbings[index] && world.scrubbings[index]->isGripping()) return true;
    if ((mask & kGrabbedMechanics) != 0) return true;
    if ((mask & kCmpPauseRemoved) != 0 && inPauseCorner) return true;
  }
  return false;
}

void FrameWeave::updateCursor(float dt) {
  if ((m_flags & kEngineSoftwareCursor) == 0) return;
  World& world = m_storyWorld;
  CursorState& cursor = m_overlay.cursor;

  // One cursor entity at the end of the world, unless the overlay is up.
  bool haveCursor = false;
  for (uint64_t index = m_firstActiveEntity; index < world.highWater() && !haveCursor; ++index)
    haveCursor = (world.states[index] & kEntityAllocated) != 0 && (world.masks[index] & kCmpSoftwareCursor) != 0;
  if (!haveCursor && (m_flags & kEngineMenuOverlay) == 0) {
    for (uint64_t index = world.highWater(); index-- > 0;) {
      if ((world.states[index] & kEntityAllocated) != 0 && (world.masks[index] & kCmpSoftwareCursor) != 0)
        world.destroyEntity(index);
    }
    world.recomputeHighWater();
    const uint64_t entity = world.insertEntities(world.highWater(), 1);
    world.masks[entity] = kCursorMask;
    world.drawBuffers[entity] = createDrawConstantBuffer(bm::gfx::getGraphicsContext());
    world.renderables[entity] = bm::gfx::findGeometry(bm::hashId("unit_quad_textured"));
    world.localBounds[entity] = CmpAABB {{-1.0f, -1.0f}, {1.0f, 1.0f}};
    world.drawIds[entity] = bm::hashId("cursor");
    std::fill(world.drawCallData[entity].values.begin() + 20, world.drawCallData[entity].values.begin() + 24, 1.0f);
    world.scales[entity] = bm::Vec3 {kCursorSize, kCursorSize, 1.0f};
    world.rotations[entity] = bm::Quat {};
  }

  // The pointer in video pixels; a pointer outside the window
  // stands where the cursor was last placed.
  const bm::PointerPosition mouse = bm::getMousePosition();
  bm::Vec2 pointer = cursor.shownAt;
  std::optional<bm::Vec2> windowPointer;
  if (mouse.x != FLT_MAX && mouse.y != FLT_MAX) {
    windowPointer = bm::Vec2 {mouse.x, mouse.y};
    const bm::Vec4 mapped = transformPoint(m_windowToVideo, {mouse.x, mouse.y, 0.0f, 1.0f});
    pointer = bm::Vec2 {mapped.x, mapped.y};
  }
  if (!cursor.targetsSet) {
    cursor.targetSize = cursor.size;
    cursor.targetAlpha = cursor.alpha;
    cursor.targetsSet = true;
  }

  // Targets.
  if ((m_flags & kEngineCodaFade) != 0) {
    cursor.size = kCursorSize;
    cursor.sizeRate = cursor.alphaRate = kFastRate;
    cursor.targetAlpha = 0.0f;
  } else {
    bool interactive = false;
    for (uint64_t index = m_firstActiveEntity; index < world.highWater() && !interactive; ++index)
      interactive = isLiveAndUnfrozen(world, index) && (world.masks[index] & kInteractiveMask) != 0;
    const uint32_t node = bm::hashId(getLastFunction());
    const bool pointingNode = std::find(std::begin(kPointingNodes), std::end(kPointingNodes), node) != std::end(kPointingNodes);
    const bool motionRule = interactive ? node == kMotionNodeWithInteraction : !pointingNode;

    bool pointing = true;
    if (motionRule) {
      const float distance = std::hypot(pointer.x - cursor.lastPointer.x, pointer.y - cursor.lastPointer.y);
      cursor.lastPointer = pointer;
      bool moving = true;
      if (distance < kRestingDistance) {
        cursor.motionTimer = std::max(0.0f, cursor.motionTimer - dt);
        moving = cursor.motionTimer > 0.0f;
      } else {
        cursor.motionTimer = kMovingSeconds;
      }
      const float speed = 2.0f * distance * dt;
      cursor.targetSize = kCursorSize * std::min(1.0f, kRestingShare * (1.0f - speed) + speed);
      if (!moving) {
        cursor.size = kCursorSize;
        cursor.sizeRate = cursor.alphaRate = kFastRate;
        cursor.targetAlpha = 0.0f;
        pointing = false;
      }
    } else {
      cursor.targetSize = kCursorSize;
    }
    if (pointing) {
      cursor.targetAlpha = 1.0f;
      if (bm::getMouseButtonState(kLeftButton) != 0) {
        cursor.targetSize = kCursorPressedSize;
        if (pointerGrabsSomething(windowPointer)) {
          cursor.targetSize = kCursorGrabSize;
          cursor.sizeRate = kFastRate;
          cursor.alphaRate = kGrabAlphaRate;
          cursor.targetAlpha = 0.0f;
        }
      } else {
        cursor.sizeRate = cursor.alphaRate = kFastRate;
      }
    }
  }

  // Smoothing, without overshooting on a long frame.
  const float sizeStep = std::min(1.0f, cursor.sizeRate * dt);
  const float alphaStep = std::min(1.0f, cursor.alphaRate * dt);
  cursor.size = (1.0f - sizeStep) * cursor.size + sizeStep * cursor.targetSize;
  cursor.alpha = (1.0f - alphaStep) * cursor.alpha + alphaStep * cursor.targetAlpha;

  for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
    if ((world.states[index] & kEntityAllocated) == 0 || (world.masks[index] & kCmpSoftwareCursor) == 0) continue;
    std::array<float, 32>& values = world.drawCallData[index].values;
    values[16] = 0.3f;
    values[17] = cursor.size / kCursorSize * 5.0f / kCursorSize;
    values[18] = 0.0f;
    values[19] = cursor.alpha;
    world.scales[index] = bm::Vec3 {cursor.size, cursor.size, world.scales[index].z};
    world.positions[index] = bm::Vec3 {pointer.x, pointer.y, world.positions[index].z};
  }
  cursor.shownAt = pointer;
}

}  // namespace fv
