#pragma once
// One timeline as a file reader found it, before it is made in a world. The
// readers collect a whole set first, so a set that turns out to be malformed
// changes nothing.
#include <cstdint>
#include <vector>

#include "framework/math_types.h"
#include "mechanics/timeline_props.h"

namespace fv {

struct TimelineSource {
  int64_t id = -1;     // TimelineProperty
  int32_t owner = -1;  // -1 the node's global timelines, else a clip layer
  vesk::TimelineProps props;
  std::vector<float> propertyFloats;  // at most eight are kept
  std::vector<bm::Vec2> graph;        // {time, value} per control point
  std::vector<AnimFloats> values;     // keyframe values, row j for control point j
};

}  // namespace fv
