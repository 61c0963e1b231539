// The prompt icon in the corner of the picture (an exit icon that acts as a
// choice, or a hand icon) and the timeout bar of a node with a decision time
// limit, a pulsing quad with a particle trail.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/draw_buffers.h"
#include "engine/frame_weave.h"
#include "framework/hash_id.h"
#include "framework/resource_manager.h"
#include "gfx/graphics_context.h"
#include "gfx/render_config.h"
#include "story/hint_entities.h"

namespace fv {
namespace {

constexpr uint64_t kPromptIconState = 0x100000;
constexpr uint64_t kPromptIconMask = kCmpChoice | kCmpGuiOverlay | kCmpAreaRegion;
// Exit icon: 0x4000, input action 0x20, selectable 0x8.
constexpr uint64_t kExitIconFlags = 0x4028;
// The hit area is one and a half times the icon.
constexpr float kIconHitScale = 1.5f;

constexpr uint64_t kTimeoutBarMask =
    kCmpTransform | kCmpTimeoutBar | kCmpTexturedQuad | kCmpHistoryEmitter | kCmpOverlayHistory | kCmpPulse;

}  // namespace

bool isPromptIcon(const World& world, uint64_t index) {
  const uint64_t mask = world.masks[index];
  return (mask & kPromptIconMask) == kPromptIconMask && (mask & (kCmpText | kCmpSpanOwner)) == 0 &&
         (world.states[index] & kPromptIconState) != 0;
}

void FrameWeave::makePromptIcon(NodeDesc& node) {
  if (node.promptKind) makePromptIcon(static_cast<int32_t>(*node.promptKind));
}

void FrameWeave::makePromptIcon(int32_t kind) {
  World& world = m_storyWorld;
  const uint64_t index = world.createEntity();
  world.states[index] |= kPromptIconState;
  world.masks[index] = kPromptIconMask;
  world.choices[index] = makeOwned<vesk::Choice>();
  if (kind == kPromptExitIcon) {
    world.choices[index]->m_flags = kExitIconFlags;
    world.ids[index] = 1;
    world.makeTexturedQuad(index, kExitIconTexture);
  } else if (kind == kPromptHandIcon) {
    world.makeTexturedQuad(index, kHandIconTexture);
  }
  world.drawIds[index] = bm::hashId("texture_tint");
  std::fill_n(world.drawCallData[index].values.begin() + 20, 4, 1.0f);
  world.masks[index] &= ~uint64_t {kCmpRenderMain};
  CmpAABB& bounds = world.localBounds[index];
  bounds.min.x *= kIconHitScale;
  bounds.min.y *= kIconHitScale;
  bounds.max.x *= kIconHitScale;
  bounds.max.y *= kIconHitScale;

  const float m = std::min(m_videoSize.x, m_videoSize.y);
  const float u = textureAspect(world.textures[index].payload()) * m * 0.05f;
  world.positions[index] = {m_videoSize.x - u - 0.1f * m, m_videoSize.y - 0.15f * m, 0.0f};
  world.scales[index] = {u, 0.05f * m, 1.0f};
  world.rotations[index] = {};
}

void FrameWeave::buildTimeoutBar(int32_t timeout) {
  // No time limit, no bar (and nothing ever divides by the timeout).
  if (timeout <= 0) return;
  World& world = m_storyWorld;
  const uint64_t index = world.createEntity();
  const float width = m_videoSize.x;
  const float height = m_videoSize.y;
  world.masks[index] |= kTimeoutBarMask;
  world.ids[index] = timeout;
  if (bm::ResourceManager* cache = bm::ResourceManager::instance())
    world.textures[index] = cache->findResource<bm::gfx::Texture_t*>(bm::hashId(kSwipeShapeTexture));
  const float aspect = textureAspect(world.textures[index].payload());
  world.scales[index] = {0.05f * width * aspect, -0.05f * width, 1.0f};
  world.positions[index] = {0.8f * width, 0.9f * height, 0.0f};
  // Pointing left like a swipe of direction (-1, 0): a full turn about z.
  world.rotations[index] = bm::quatFromEuler(std::atan2(0.0f, -1.0f) + std::numbers::pi_v<float>, 0.0f, 0.0f);
  world.drawIds[index] = bm::hashId("timeout_bar");
  world.renderables[index] = bm::gfx::findGeometry(bm::hashId("unit_quad_textured"));
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  world.drawBuffers[index] = createDrawConstantBuffer(device);
  world.times[index] = 0.0f;
  vesk::Pulse pulse;
  pulse.m_centre = {1.5f, 0.5f};
  pulse.m_period = 3.0f;
  pulse.m_range = 2.0f;
  pulse.m_width = 0.25f;
  pulse.m_lower = 0.25f;
  pulse.m_upper = 0.95f;
  pulse.m_alpha = 1.0f;
  world.pulses[index] = makeOwned<vesk::Pulse>(pulse);
  std::fill_n(world.drawCallData[index].values.begin() + 20, 4, 1.0f);

  const bm::Vec3 position = world.positions[index];
  const bm::Vec3 trailStart {position.x + world.scales[index].x, position.y, 0.0f};
  world.particleEmitters[index] = Owned<ParticleEmitter>(
      createHintTrailEmitter(hintTrailEmitterDesc(trailStart, {-1.0f, 0.0f}), &m_particleWorld, index),
      &ParticleEmitter::destroy);
}

}  // namespace fv
