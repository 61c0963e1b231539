// The swipe system: judges each swipe gesture against what its
// swipe asks for, tells the story script through "progressAction", keeps the
// drag indicators on their timeline path and, once a swipe fired, hides the
// others and restarts its own pulse.
#include "engine/swipe_system.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/engine_events.h"
#include "engine/frame_weave.h"
#include "engine/swipe.h"
#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "mechanics/timeline_manager.h"

namespace fv {
namespace {

constexpr int32_t kSwipeGripRegionProperty = 45;
constexpr int32_t kGuiPosProperty = 39;
// Cosine of the widest angle between the gesture and the swipe's direction.
constexpr float kMinimumAlignment = 0.6f;

bool isLiveSwipe(const World& world, uint64_t index) {
  return (world.states[index] & (kEntityAllocated | kEntityActive)) == (kEntityAllocated | kEntityActive);
}

bm::Vec2 toVideo(const bm::Mat4& matrix, bm::Vec2 window) {
  const float* m = matrix.m;
  return {m[0] * window.x + m[1] * window.y + m[3], m[4] * window.x + m[5] * window.y + m[7]};
}

}  // namespace

SwipeVerdict judgeSwipeGesture(bm::Vec2 start, bm::Vec2 end, float seconds, bm::Vec2 videoSize, bm::Vec2 direction,
                               float minimumDistance, float minimumSpeed) {
  const bm::Vec2 d {(end.x - start.x) / videoSize.x, (end.y - start.y) / videoSize.y};
  const float distance = std::sqrt(d.x * d.x + d.y * d.y);
  if (distance <= minimumDistance) return SwipeVerdict::kNotYet;
  // A gesture within one clock tick has no measurable speed: its distance
  // alone decides.
  if (seconds > 0.0f && distance / seconds <= minimumSpeed) return SwipeVerdict::kNotYet;
  const float directionLength = std::sqrt(direction.x * direction.x + direction.y * direction.y);
  if (directionLength == 0.0f) return SwipeVerdict::kAgainstDirection;
  const float cosine = (d.x * direction.x + d.y * direction.y) / (distance * directionLength);
  return cosine > kMinimumAlignment ? SwipeVerdict::kFires : SwipeVerdict::kAgainstDirection;
}

void FrameWeave::updateSwipes(float) {
  World& world = m_storyWorld;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  const TimelineManager* timelines = bm::instanceOf<TimelineManager>();

  // Each gesture is judged in every frame while it lasts, so a swipe fires
  // as soon as the finger has gone far and fast enough, without waiting for
  // the release. A gesture is judged for good once it fired, can no longer
  // fire (it began outside the grip region, or went the wrong way) or ended.
  bool fired = false;
  int32_t firedId = 0;
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if ((world.masks[index] & kCmpSwipeParent) == 0 || !isLiveSwipe(world, index) || !world.swipes[index]) continue;
    Swipe& swipe = *world.swipes[index];
    if (swipe.state == kSwipeEvaluated) continue;
    const auto markJudged = [&swipe] {
      swipe.state = kSwipeEvaluated;
      swipe.judged = true;
    };
    if (swipe.judged) {
      markJudged();  // a later move of a gesture already judged
      continue;
    }
    const bool released = swipe.state == kTouchUp;
    const bm::Vec2 start = toVideo(m_windowToVideo, swipe.startPosition);
    const bm::Vec2 finish = toVideo(m_windowToVideo, swipe.endPosition);
    const int32_t id = world.ids[index];
    if (timelines != nullptr && timelines->hasTimeline(kSwipeGripRegionProperty + id, -1) &&
        !timelines->isPointInGripRegion(start, -1, 0, m_videoSize)) {
      markJudged();
      continue;
    }
    const uint64_t now = gestureClockMs();
    const float seconds = now > swipe.startTimeMs ? static_cast<float>(now - swipe.startTimeMs) / 1000.0f : 0.0f;
    const SwipeVerdict verdict =
        judgeSwipeGesture(start, finish, seconds, m_videoSize, swipe.direction, swipe.minDistance, swipe.minSpeed);
    if (verdict != SwipeVerdict::kNotYet || released) markJudged();
    if (verdict != SwipeVerdict::kFires) continue;
    const std::string action = "swipe_" + std::to_string(id);
    bm::postEvent(kProgressAction, {action.c_str()});
    fired = true;
    firedId = id;
  }

  // Drag indicators follow their timeline's path.
  if (timelines != nullptr) {
    for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
      if ((world.masks[index] & kCmpSwipe) == 0 || world.ids[index] < 0) continue;
      const int32_t layer = static_cast<int32_t>(world.layers[index]);
      if (layer == -1) continue;
      const std::vector<AnimFloats> points = timelines->getControlPointValues(kGuiPosProperty + world.ids[index], layer - 1);
      if (points.size() < 2) continue;
      world.positions[index] = {points.front()[0] * m_videoSize.x, points.front()[1] * m_videoSize.y, 0.0f};
      float ux = points.back()[0] - points.front()[0];
      float uy = points.back()[1] - points.front()[1];
      const float length = std::sqrt(ux * ux + uy * uy);
      if (length > 0.0f) {
        ux /= length;
        uy /= length;
      }
      world.rotations[index] = bm::quatFromEuler(std::atan2(uy, ux) + std::numbers::pi_v<float>, 0.0f, 0.0f);
    }
  }

  // A swipe that fired restarts its own pulse and hides the others.
  if (!fired) return;
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if ((world.masks[index] & kCmpSwipeParent) == 0 || !isLiveSwipe(world, index)) continue;
    const std::vector<uint64_t> descendants = world.getFollowingDescendants(index);
    if (world.ids[index] == firedId) {
      for (uint64_t descendant : descendants) {
        if (!world.pulses[descendant]) continue;
        world.times[descendant] = 0.0f;
        world.pulses[descendant]->m_alpha = 0.0f;
      }
    } else {
      world.states[index] |= kEntityHidden;
      for (uint64_t descendant : descendants) world.states[descendant] |= kEntityHidden;
    }
  }
}

}  // namespace fv
