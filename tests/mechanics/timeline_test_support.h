#pragma once
// Building timelines by hand for the timeline tests.
#include <vector>

#include "mechanics/timeline_manager.h"

namespace fv::test {

// Control point j gets the values {j + 1, 10 * (j + 1), ...} unless rows are given.
inline int64_t addTimeline(TimelineManager& manager, int64_t id, int32_t owner, std::vector<bm::Vec2> graph,
                           vesk::TimelineProps props = {}, std::vector<AnimFloats> rows = {},
                           std::vector<float> propertyFloats = {}) {
  if (rows.empty()) {
    for (size_t j = 0; j < graph.size(); ++j) {
      AnimFloats row;
      for (int slot = 0; slot < 8; ++slot) row[slot] = static_cast<float>((j + 1) * (slot == 0 ? 1 : 10 * slot));
      rows.push_back(row);
    }
  }
  int32_t count = 0;
  return manager.world()->createTimeline(id, owner, props, propertyFloats, graph, rows, count);
}

inline vesk::TimelineProps globalTime(float duration) {
  vesk::TimelineProps props;
  props.m_globalTime = true;
  props.m_duration = duration;
  return props;
}

}  // namespace fv::test
