// How each scrubbing variant turns finger motion into the raw delta of a
// frame, and the grip and path-drag steps they share.
#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>

#include "mechanics/curve_evaluation.h"
#include "mechanics/engine_access.h"
#include "mechanics/scrubbing_math.h"
#include "mechanics/scrubbing_mechanic.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_properties.h"

namespace fv {

namespace {

// The time a pixel of the relative variant's finger motion counts for: the
// longest step the engine hands the mechanics (a thirtieth of a second).
constexpr float kRelativePixelSeconds = 1.0f / 30.0f;

}  // namespace

bool ScrubbingMechanic::testGripRegion(FingerSlot& slot, int32_t layer, int32_t region) {
  const TimelineManager* timelines = bm::instanceOf<TimelineManager>();
  const AnimFloats* current =
      timelines != nullptr ? timelines->getCurrentValues(kTimelineGripRegion + region, layer) : nullptr;
  if (current == nullptr || !slot.active) return slot.inGripRegion;

  // Once held, the region grows to its second size (f4, f5).
  AnimFloats values = *current;
  if (slot.inGripRegion) {
    values[2] = values[4];
    values[3] = values[5];
  }
  if (gripRegionContains(values, engineVideoSize(), slot.currentPosition)) {
    slot.inGripRegion = true;
    slot.gripRegionIndex = region;
  } else {
    slot.inGripRegion = false;
    slot.gripRegionIndex = -1;
  }
  return slot.inGripRegion;
}

void ScrubbingMechanic::updateGrip(int32_t layer) {
  grip = 0.0f;
  const TimelineManager* timelines = bm::instanceOf<TimelineManager>();
  const bool regions = timelines != nullptr && timelines->hasTimeline(kTimelineGripRegion, layer);
  const bool grips = regions ? testGripRegion(fingers[0], layer, 0) : fingers[0].active;
  if (grips) {
    grip = 1.0f;
    gripDelta = fingers[0].delta;
  }
}

float ScrubbingMechanic::dragAlongPath(const FingerSlot& slot, int64_t propertyId, int32_t layer) const {
  const TimelineManager* timelines = bm::instanceOf<TimelineManager>();
  if (timelines == nullptr || !timelines->hasTimeline(propertyId, layer)) return 0.0f;
  const std::vector<AnimFloats> values = timelines->getControlPointValues(propertyId, layer);
  const std::vector<bm::Vec2> times = timelines->getControlPointPoints(propertyId, layer);
  const AnimFloats* current = timelines->getCurrentValues(propertyId, layer);
  if (values.empty() || current == nullptr) return 0.0f;

  const bm::Vec2 videoSize = engineVideoSize();
  const bm::Vec2 at = pathPoint(*current);
  const bm::Vec2 moved = slot.currentPosition - slot.previousPosition;
  const bm::Vec2 drag{moved.x / videoSize.x, moved.y / videoSize.y};
  const float dragLength = length(drag);

  const int64_t count = static_cast<int64_t>(values.size());
  std::deque<int64_t> queue{timelines->getCurrentControlPointIndex(propertyId, layer)};
  float result = 0.0f;
  int64_t steps = 0;
  while (!queue.empty()) {
    const int64_t i = queue.front();
    queue.pop_front();
    if (i < 0 || i >= count - 1) continue;
    if (steps >= count) break;
    ++steps;

    const bm::Vec2 a = pathPoint(values[static_cast<size_t>(i)]);
    const bm::Vec2 b = pathPoint(values[static_cast<size_t>(i + 1)]);
    const float segmentLength = length(b - a);
    const bm::Vec2 unit = normalizedOrZero(b - a);
    const float projection = dot(unit, drag);
    const float side = projection > 0.0f ? 1.0f : -1.0f;
    // Lenience lets motion across the path count towards motion along it.
    const float along = (1.0f - m_absoluteLenience) * projection + m_absoluteLenience * side * dragLength;
    const float t = dot(at + unit * along - a, unit);
    float advance = along;
    if (t > segmentLength) {
      advance = length(b - at);
      queue.push_back(i + 1);
      if (advance == 0.0f) return std::numeric_limits<float>::quiet_NaN();
    } else if (t < 0.0f) {
      advance = -length(a - at);
      queue.push_back(i - 1);
      if (advance == 0.0f) return std::numeric_limits<float>::quiet_NaN();
    }
    if (segmentLength > 0.0f) {
      const float duration = times[static_cast<size_t>(i + 1)].x - times[static_cast<size_t>(i)].x;
      result += advance / segmentLength * duration;
    }
  }
  return result;
}

float ScrubbingMechanic::circularRadius() const {
  const float radius = m_circularRadius * engineVideoSize().x;
  return grip == 1.0f ? radius * m_circularGripExpand : radius;
}

// ---- variants

float AbsoluteScrubbing::scrubDelta(int32_t layer, float dt) {
  updateGrip(layer);
  const float drag = grip > 0.0f ? dragAlongPath(fingers[0], kTimelineDirection, layer) : 0.0f;
  fingers[0].previousPosition = fingers[0].currentPosition;
  return drag / dt;
}

float RelativeScrubbing::scrubDelta(int32_t layer, float dt) {
  updateGrip(layer);
  if (isZero(direction) || !(dt > 0.0f)) return 0.0f;
  // Each pixel the finger moves along the path counts for the same time
  // whatever the frame rate: the drive is that motion as a speed over this
  // frame's step, so a pixel moves the scrub a hundred-and-fiftieth (its
  // factors aside) at every frame rate. Counted for the frame's own step
  // instead, the same hand would turn the scrub half as far on a machine
  // drawing sixty frames a second as on one drawing thirty or fewer.
  const float pixels = dot(gripDelta, directionSegment) / directionLength;
  return pixels / 5.0f * kRelativePixelSeconds / dt;
}

float LerpScrubbing::scrubDelta(int32_t layer, float dt) {
  updateGrip(layer);
  if (grip > 0.0f) lerpTarget = m_lerpTarget;
  const float step = lerpTarget > progress ? m_lerpSpeed : 0.0f;
  fingers[0].previousPosition = fingers[0].currentPosition;
  return step / dt;
}

float CircularScrubbing::scrubDelta(int32_t layer, float dt) {
  const TimelineManager* timelines = bm::instanceOf<TimelineManager>();
  const std::vector<AnimFloats> regions =
      timelines != nullptr ? timelines->getControlPointValues(kTimelineGripRegion, layer) : std::vector<AnimFloats>{};
  if (regions.empty()) return 0.0f;

  const bm::Vec2 videoSize = engineVideoSize();
  const bm::Vec2 centre{regions[0][0] * videoSize.x, regions[0][1] * videoSize.y};
  const FingerSlot& finger = fingers[0];
  const bm::Vec2 offset = finger.currentPosition - centre;
  float change = 0.0f;
  if (finger.active && length(offset) < circularRadius()) {
    constexpr float pi = std::numbers::pi_v<float>;
    const float angle = (std::atan2(offset.y, offset.x) + pi) / (2.0f * pi);
    if (circularPreviousAngle < kNoCircularAngle) {
      // Crossing the seam at a half turn keeps the short way round.
      if (angle < 0.1f && circularPreviousAngle > 0.9f) {
        change = angle + 1.0f - circularPreviousAngle;
      } else if (angle > 0.9f && circularPreviousAngle < 0.1f) {
        change = angle - (circularPreviousAngle + 1.0f);
      } else {
        change = angle - circularPreviousAngle;
      }
    }
    circularPreviousAngle = angle;
    grip = 1.0f;
  } else {
    grip = 0.0f;
  }
  return change * m_cirularSpeed / dt;
}

float PinchScrubbing::scrubDelta(int32_t layer, float dt) {
  const TimelineManager* timelines = bm::instanceOf<TimelineManager>();
  const bm::Vec2 videoSize = engineVideoSize();

  // The bounding box of each of the two direction paths.
  struct Box {
    bool empty = true;
    bm::Vec2 low, high;
  } boxes[2];
  for (int k = 0; k < 2 && timelines != nullptr; ++k) {
    for (const AnimFloats& point : timelines->getControlPointValues(kTimelineGripRegionDirection + k, layer)) {
      const bm::Vec2 p = pathPoint(point);
      if (boxes[k].empty) {
        boxes[k] = {false, p, p};
      } else {
        boxes[k].low = bm::minVec2(boxes[k].low, p);
        boxes[k].high = bm::maxVec2(boxes[k].high, p);
      }
    }
  }

  int tests = 0;
  for (FingerSlot& slot : fingers) {
    if (slot.inGripRegion) continue;
    for (int region = 0; region < 2; ++region) {
      if (timelines == nullptr || !timelines->hasTimeline(kTimelineGripRegion + region, layer)) continue;
      ++tests;
      if (testGripRegion(slot, layer, region)) break;
    }
  }

  // Without grip regions each finger takes the direction path nearest to it.
  if (tests == 0) {
    for (FingerSlot& slot : fingers) {
      if (!slot.active || slot.inGripRegion) continue;
      const bm::Vec2 at{slot.currentPosition.x / videoSize.x, slot.currentPosition.y / videoSize.y};
      int nearest = -1;
      float nearestDistance = 0.0f;
      for (int k = 0; k < 2; ++k) {
        if (boxes[k].empty) continue;
        const bm::Vec2 clamped{std::clamp(at.x, boxes[k].low.x, boxes[k].high.x),
                               std::clamp(at.y, boxes[k].low.y, boxes[k].high.y)};
        const float distance = length(at - clamped);
        if (nearest < 0 || distance < nearestDistance) {
          nearest = k;
          nearestDistance = distance;
        }
      }
      if (nearest >= 0) {
        slot.inGripRegion = true;
        slot.gripRegionIndex = nearest;
      }
    }
  }

  int assigned = 0;
  float drag = 0.0f;
  for (const FingerSlot& slot : fingers) {
    if (!slot.inGripRegion) continue;
    ++assigned;
    const float slotDrag = dragAlongPath(slot, kTimelineGripRegionDirection + slot.gripRegionIndex, layer);
    if (assigned == 1 || std::fabs(slotDrag) > std::fabs(drag)) drag = slotDrag;
  }
  for (FingerSlot& slot : fingers) slot.previousPosition = slot.currentPosition;

  if (assigned == 1) {
    grip = 1.0f;
    return drag / dt;
  }
  grip = 0.0f;
  gripDelta = {};
  return 0.0f;
}

}  // namespace fv
