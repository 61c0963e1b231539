#pragma once
// Plain records of one timeline: its settings, its eight keyframe values and
// the eight integers each timeline entity carries.
#include <cstdint>

namespace fv {

// Eight values per control point (keyframe values), per sample (current
// values) and per root (the timeline's property floats).
struct AnimFloats {
  float values[8] = {};
  float& operator[](int index) { return values[index]; }
  float operator[](int index) const { return values[index]; }
};

struct AnimInts {
  int32_t values[8] = {};
};

enum TimelineWrapType : int32_t {
  kWrapClamp = 0,
  kWrapRepeat = 1,
  kWrapMirroredRepeat = 2,
};

}  // namespace fv

namespace vesk {

struct TimelineRange {
  float m_min = -1.0f;
  float m_max = 1.0f;
};

// The settings of one timeline. m_index, m_inherit, m_range, m_resets and
// m_wrapType come from the files and are carried without a reader.
struct TimelineProps {
  int32_t m_startControlPoint = 0;
  uint32_t m_colour = 0;  // replaced by the property's hue when the timeline is made
  float m_duration = 0.0f;  // seconds
  bool m_globalTime = false;
  int32_t m_index = 0;
  bool m_inherit = false;
  TimelineRange m_range;
  bool m_resets = false;
  int32_t m_wrapType = fv::kWrapClamp;
  bool m_inherited = false;  // kept over a node change: the sample is no longer refreshed on load
};

}  // namespace vesk
