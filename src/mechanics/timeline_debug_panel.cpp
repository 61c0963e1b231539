// The timeline manager's debug panel, drawn with Dear ImGui by a developer
// host between the GUI frame's begin and end.
#include <imgui.h>

#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_properties.h"

namespace fv {

void TimelineManager::drawDebugWindow(bool* open) {
  if (ImGui::GetCurrentContext() == nullptr) return;
  // The title is the manager's name, which init sets; a window needs a title.
  const bool shown = ImGui::Begin(name[0] != '\0' ? name : "Timeline Manager", open);
  if (shown && m_world) {
    const TimelineEntityWorld& world = *m_world;
    int32_t number = 0;
    for (uint64_t index = 0; index < world.highWater(); ++index) {
      if (world.kind(index) != kTimelineRoot) continue;
      const vesk::TimelineProps* props = world.props(index);
      const char* property = timelinePropertyName(world.propertyId(index), true);
      ImGui::PushID(static_cast<int>(index));
      if (property != nullptr) {
        ImGui::Text("%d: %s", number, property);
      } else {
        ImGui::Text("%d: property %lld", number, static_cast<long long>(world.propertyId(index)));
      }
      ImGui::Value("Time", world.progress(index));
      ImGui::Value("Global Time", props != nullptr && props->m_globalTime);
      const float duration = props != nullptr ? props->m_duration : 0.0f;
      ImGui::Value("Duration", duration);
      ImGui::Value("Frame Duration", duration / kStep);
      ImGui::Separator();
      ImGui::PopID();
      ++number;
    }
  }
  ImGui::End();
}

}  // namespace fv
