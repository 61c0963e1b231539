// The timeout-bar system: the bar of a node with a decision time limit fades
// from opaque to transparent over that time.
#include <algorithm>

#include "engine/frame_weave.h"

namespace fv {

void FrameWeave::updateTimeoutBar(float dt) {
  World& world = m_storyWorld;
  m_hints.timeoutClock += dt;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  for (uint64_t index = 0; index < end; ++index) {
    if ((world.masks[index] & kCmpTimeoutBar) == 0 || !world.isAllocated(index)) continue;
    const float duration = static_cast<float>(world.ids[index]);
    auto& values = world.drawCallData[index].values;
    std::fill_n(values.begin() + 20, 3, 1.0f);
    // A bar is only built for a time above 0; one that says otherwise is spent.
    values[23] = duration > 0.0f ? std::clamp((duration - m_hints.timeoutClock) / duration, 0.0f, 1.0f) : 0.0f;
    return;
  }
  m_hints.timeoutClock = 0.0f;
}

}  // namespace fv
