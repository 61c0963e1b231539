#pragma once
// The entity world of the timelines. A timeline with n control points is a
// run of n + 2 entities: its root, its control points in file order, and a
// sample holding the current progress, graph value and values. Entity 0 is a
// placeholder that is never a timeline: roots record parent 0, so no root
// may sit at index 0, where the following timelines would be taken for its
// descendants.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/world_base.h"
#include "framework/math_types.h"
#include "mechanics/curve_evaluation.h"
#include "mechanics/timeline_props.h"

namespace fv {

// The kind column.
enum TimelineEntityKind : uint64_t {
  kTimelineRoot = 0x2,
  kTimelineControlPoint = 0x8,
  kTimelineSample = 0x10,
};

// The display colour of every timeline of a property: a hue taken from the
// MurmurHash2A of the id's eight little-endian bytes, as opaque ARGB.
uint32_t timelineHue(int64_t id);

class TimelineEntityWorld : public WorldBase {
 public:
  // The start-up loader reserves this many entities (room for twice as many).
  static constexpr uint64_t kStartCapacity = 512;

  TimelineEntityWorld();

  // Every column is emptied and every index freed, then the placeholder is
  // made again, so no timeline can ever take index 0.
  void reset() override;

  // Builds one timeline after the last entity and returns its root, or -1
  // when the graph has no control point (such a timeline has no bracket to
  // evaluate). count grows by the number of entities made.
  int64_t createTimeline(int64_t id, int32_t owner, const vesk::TimelineProps& props,
                         std::span<const float> propertyFloats, std::span<const bm::Vec2> graph,
                         std::span<const AnimFloats> values, int32_t& count);

  // The timeline's control points in order, for the curve evaluation.
  std::vector<ControlPointView> controlPoints(uint64_t root) const;
  // Entity indexes of the control points of root, in order.
  std::vector<uint64_t> controlPointIndexes(uint64_t root) const;
  // The sample of root (the last sample among its descendants), or -1.
  int64_t sampleOf(uint64_t root) const;
  // Deletes the root's settings record and erases the timeline's entities.
  void eraseTimeline(uint64_t root);

  // Columns, by entity.
  uint64_t& kind(uint64_t index) { return m_kind[index]; }
  uint64_t kind(uint64_t index) const { return m_kind[index]; }
  int64_t& propertyId(uint64_t index) { return m_propertyId[index]; }
  int64_t propertyId(uint64_t index) const { return m_propertyId[index]; }
  int32_t& owner(uint64_t index) { return m_owner[index]; }
  int32_t owner(uint64_t index) const { return m_owner[index]; }
  bm::Vec2& point(uint64_t index) { return m_point[index]; }
  const bm::Vec2& point(uint64_t index) const { return m_point[index]; }
  vesk::TimelineProps* props(uint64_t index) const { return m_props[index].get(); }
  uint32_t colour(uint64_t index) const { return m_colour[index]; }
  AnimFloats& values(uint64_t index) { return m_values[index]; }
  const AnimFloats& values(uint64_t index) const { return m_values[index]; }
  float& progress(uint64_t index) { return m_progress[index]; }
  float progress(uint64_t index) const { return m_progress[index]; }

  static constexpr uint64_t kColumnCount = 13;

 private:
  ComponentArray<uint64_t> m_kind;
  ComponentArray<uint64_t> m_state;
  ComponentArray<uint64_t> m_parent;
  ComponentArray<int64_t> m_propertyId;
  ComponentArray<int32_t> m_owner;
  ComponentArray<bm::Vec2> m_point;
  ComponentArray<bm::Vec2> m_secondPoint;  // kept zero
  ComponentArray<bm::Vec4> m_vector;       // kept zero
  ComponentArray<std::unique_ptr<vesk::TimelineProps>> m_props;  // roots only
  ComponentArray<uint32_t> m_colour;
  ComponentArray<AnimFloats> m_values;
  ComponentArray<AnimInts> m_integers;  // kept zero
  ComponentArray<float> m_progress;     // roots only
};

}  // namespace fv
