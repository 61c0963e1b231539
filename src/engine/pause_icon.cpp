// The pause icon in the top right corner: it appears while the pause-icon
// value is above 0, stays fully shown for a while and then fades away.
#include "engine/frame_weave.h"
#include "framework/hash_id.h"

namespace fv {
namespace {

constexpr const char* kPauseIconTexture = "data/textures/pause_icon.dds";
constexpr float kPauseIconFadeSpeed = 2.0f;  // per second: half a second from shown to gone
constexpr float kPauseIconHoldSeconds = 3.0f;
// The icon's half size and its margin from the corner, as parts of the video height.
constexpr float kPauseIconHalfSize = 0.05f;
constexpr float kPauseIconMargin = 0.01f;

}  // namespace

void FrameWeave::updatePauseIcon(float dt) {
  bm::SmoothedValue& value = m_pauseIconOpacity;
  float& hold = m_overlay.pauseIcon.holdTimer;
  value.setSpeed(kPauseIconFadeSpeed);
  hold = value.current >= 1.0f ? hold + dt : 0.0f;
  if (hold >= kPauseIconHoldSeconds) value.setTarget(0.0f);

  World& world = m_storyWorld;
  // An icon below the active range (made in a free slot under a shown menu)
  // still counts: a second one is never made beside it.
  bool haveIcon = false;
  bool tinted = false;
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    if ((world.states[index] & kEntityAllocated) == 0 || (world.masks[index] & kCmpPauseRemoved) == 0) continue;
    haveIcon = true;
    if (index < m_firstActiveEntity || tinted) continue;
    world.drawCallData[index].values[23] = value.current;
    tinted = true;
  }

  if (value.current > 0.0f && !haveIcon) {
    const uint64_t icon = world.createEntity();
    world.masks[icon] = kCmpPauseRemoved | kCmpGuiOverlay;
    world.makeTexturedQuad(icon, kPauseIconTexture);
    // Drawn by the overlay's views, not with the story's main pass.
    world.masks[icon] &= ~uint64_t {kCmpRenderMain};
    world.drawIds[icon] = bm::hashId("texture_tint");
    CmpDrawCallData& data = world.drawCallData[icon];
    data.values[20] = data.values[21] = data.values[22] = 1.0f;
    data.values[23] = value.current;
    const float size = kPauseIconHalfSize * m_videoSize.y;
    const float margin = kPauseIconMargin * m_videoSize.y;
    world.positions[icon] = bm::Vec3 {m_videoSize.x - size - margin, margin + size, 0.0f};
    world.scales[icon] = bm::Vec3 {size, size, 1.0f};
    world.rotations[icon] = bm::Quat {};
  } else if (value.current <= 0.0f) {
    for (uint64_t index = world.highWater(); index-- > 0;) {
      if ((world.states[index] & kEntityAllocated) != 0 && (world.masks[index] & kCmpPauseRemoved) != 0)
        world.destroyEntity(index);
    }
  }
}

}  // namespace fv
