// The monitor number on the settings page's "set-monitor" choice follows the
// window from monitor to monitor.
#include <string>

#include "engine/frame_weave.h"
#include "framework/hash_id.h"
#include "framework/window.h"

namespace fv {
namespace {

constexpr uint32_t kSetMonitorTarget = bm::hashId("set-monitor");

}  // namespace

void FrameWeave::updateMonitorLabel() {
  if (!isOnSettingsNode() && !isPauseMenuOpen()) return;
  const int32_t monitor = bm::getCurrentMonitorIndex();
  const uint32_t node = bm::hashId(getLastFunction());
  MonitorLabelState& label = m_overlay.monitorLabel;
  if (monitor == label.monitor && node == label.node) return;

  World& world = m_storyWorld;
  for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpText) == 0 || world.texts[index].get() == nullptr) continue;
    const vesk::Choice* choice = World::getChoice(world, index);
    if (choice == nullptr || bm::hashId(choice->m_target) != kSetMonitorTarget) continue;
    world.texts[index]->text = std::to_string(monitor + 1);
    // The choices are rebuilt with the new text by the next update.
    m_flags |= kEngineWorldDirty;
    label.monitor = monitor;
    label.node = node;
  }
}

}  // namespace fv
