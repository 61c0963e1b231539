#include "framework/smoothed_value.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace bm {

namespace {

// Function-local so that values constructed during static initialisation
// still find their set.
std::set<SmoothedValue*>& registry(bool secondary) {
  static std::set<SmoothedValue*> primaryValues;
  static std::set<SmoothedValue*> secondaryValues;
  return secondary ? secondaryValues : primaryValues;
}

// Closer than this counts as arrived, so rounding never leaves a value creeping.
constexpr float kArrivalDistance = 1e-4f;

}  // namespace

SmoothedValue::SmoothedValue(bool secondary) : m_secondary(secondary) {
  registry(m_secondary).insert(this);
}

SmoothedValue::~SmoothedValue() { registry(m_secondary).erase(this); }

void SmoothedValue::moveTo(float value, float duration) {
  if (duration <= 0.0f) {
    snapTo(value);
    return;
  }
  speed = std::fabs(value - current) / duration;
  target = value;
}

void SmoothedValue::step(float dt) {
  if (std::fabs(current - target) <= kArrivalDistance) {
    current = target;
  } else if (current > target) {
    current = std::max(current - dt * speed, target);
  } else if (current < target) {
    current = std::min(current + dt * speed, target);
  }
}

void stepSmoothedValues(float dt) {
  for (SmoothedValue* value : registry(false)) {
    value->step(dt);
  }
}

void stepSecondarySmoothedValues(float dt) {
  for (SmoothedValue* value : registry(true)) {
    value->step(dt);
  }
}

}  // namespace bm
