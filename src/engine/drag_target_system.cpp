// The drag-target system: fades the handle, indicator and second end marker
// of each drag target in and out, fades the indicator once the viewer has
// dragged it far enough, and places it along its timeline. It also starts
// the rebuild of the history overlay when one was asked for.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/frame_weave.h"
#include "mechanics/scrubbing_mechanic.h"
#include "mechanics/timeline_manager.h"

namespace fv {
namespace {

constexpr uint64_t kHandleMask = kCmpScrubCurve | kCmpLayer;
constexpr uint64_t kSecondEndMask = kCmpHistoryEmitter | kCmpOverlayHistory;
// How fast the indicator fades once dragged past the fade-out distance.
constexpr float kIndicatorFadeSlope = 5.0f;
constexpr int32_t kCurveModePath = 2;
// The fourth float of the colour multiplier in the entity's draw constants.
constexpr uint32_t kAlphaConstant = 23;
constexpr uint32_t kTimeConstant = 28;

bool isLiveDragTarget(const World& world, uint64_t index) {
  return (world.states[index] & (kEntityAllocated | kEntityActive)) == (kEntityAllocated | kEntityActive);
}

// No entity index reaches this value, so it marks a child that was not found.
constexpr uint64_t kNone = ~uint64_t {0};

// The viewer holds the handle and has moved it off its start.
bool isDraggedPastStart(const ScrubbingMechanic& scrubbing) {
  return scrubbing.isGripping() && scrubbing.progress > std::max(scrubbing.startLoopEnd, 0.0f);
}

}  // namespace

// The handle's time as it stood before this step picks the phase. Negative fades out by the drag
// target's own clock, positive fades in by the handle's clock, and exactly zero leaves the alphas
// at 0 for this frame.
void FrameWeave::updateDragTargets(float dt) {
  World& world = m_storyWorld;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  const TimelineManager* timelines = bm::instanceOf<TimelineManager>();
  const float fadeTime = m_engineConfig.scrubGuiFadeTime;
  const float fadeOutDistance = world.nodeConstants.m_scrubBallProgressForFadeOut;

  // 5 first: a new node starts with no remembered progress.
  const std::string node = getLastFunction();
  // Remembered progress is keyed by entity index, so an entry kept from the previous node could be
  // taken for one of this node's indicators.
  if (node != m_hints.dragNodeName) {
    m_hints.dragProgressSeen.clear();
    m_hints.dragNodeName = node;
  }

  // The first live scrubbing mechanic serves all drag targets of this pass; without one,
  // indicators are neither faded by distance nor placed.
  const ScrubbingMechanic* scrubbing = nullptr;
  for (uint64_t index = m_firstActiveEntity; index < end && scrubbing == nullptr; ++index) {
    if ((world.masks[index] & kCmpScrubbing) != 0 && isLiveDragTarget(world, index)) scrubbing = world.scrubbings[index].get();
  }

  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if ((world.masks[index] & kCmpDrag) == 0 || !isLiveDragTarget(world, index)) continue;
    uint64_t handle = kNone, indicator = kNone, secondEnd = kNone;
    for (uint64_t child : World::getChildren(world, index)) {
      const uint64_t mask = world.masks[child];
      if ((mask & kHandleMask) == kHandleMask) handle = child;
      if ((mask & kCmpScrubIndicator) != 0) indicator = child;
      // The indicator bit is excluded so that an indicator is not also taken for the second end
      // marker, which is optional, unlike the other two.
      if ((mask & kSecondEndMask) == kSecondEndMask && (mask & kCmpScrubIndicator) == 0) secondEnd = child;
    }
    if (handle == kNone || indicator == kNone) continue;

    const float handleTime = world.times[handle];
    world.times[handle] += dt;
    world.times[indicator] += dt;
    if (secondEnd != kNone) world.times[secondEnd] += dt;
    world.drawCallData[indicator].values[kTimeConstant] = world.times[indicator];
    const int32_t id = world.ids[indicator];
    // For an indicator the layer column holds the owner half of its timeline key.
    const int32_t owner = static_cast<int32_t>(world.layers[indicator]);
    const bool hasTimeline = timelines != nullptr && timelines->hasTimeline(id, owner);
    // An existing entry is kept, so the starting progress is sampled while the handle's time is
    // below 0.1 and then stays fixed as the reference for the distance dragged.
    auto seen = m_hints.dragProgressSeen.try_emplace(indicator, kProgressUnknown).first;
    if (handleTime < 0.1f && seen->second == kProgressUnknown && timelines != nullptr)
      seen->second = timelines->getProgress(id, owner);

    // Alphas.
    float alpha = 0.0f;
    float indicatorAlpha = 0.0f;
    bool destroyed = false;
    if (handleTime < 0.0f) {
      // With a fade time of 0.5, a drag target at time -0.2 gives alpha 0.4, reaching 0 as its
      // clock reaches 0.
      alpha = fadeTime != 0.0f ? -world.times[index] / fadeTime : 0.0f;
      indicatorAlpha = alpha;
      if (world.times[index] >= 0.0f) {
        // The sweep removes inactive entities, so the active bit has to be cleared before it runs.
        world.states[index] &= ~uint64_t {kEntityActive};
        destroyInactiveEntities(world, m_firstActiveEntity);
        destroyed = true;
      }
    } else if (handleTime > 0.0f) {
      alpha = fadeTime != 0.0f ? std::clamp(world.times[handle] / fadeTime, 0.0f, 1.0f) : 1.0f;
      indicatorAlpha = alpha;
      if (hasTimeline && scrubbing != nullptr && seen->second != kProgressUnknown) {
        // The distance counts in either direction. With a fade-out distance of 0.1, a move of 0.2
        // takes 0.1 * 5 off the alpha, and from 1 it reaches 0 at a move of 0.3.
        const float moved = std::fabs(timelines->getProgress(id, owner) - seen->second);
        if (moved > fadeOutDistance)
          indicatorAlpha = std::clamp(alpha - (moved - fadeOutDistance) * kIndicatorFadeSlope, 0.0f, 1.0f);
      }
    }
    // The child indexes found above may no longer be valid after the sweep, so nothing more is
    // written through them.
    if (destroyed) continue;
    world.drawCallData[handle].values[kAlphaConstant] = alpha;
    world.drawCallData[indicator].values[kAlphaConstant] = indicatorAlpha;
    if (secondEnd != kNone) world.drawCallData[secondEnd].values[kAlphaConstant] = alpha;

    // Placement.
    if (!hasTimeline || scrubbing == nullptr) continue;
    // While hidden, the indicator keeps its last position; it is shown and placed again once the
    // grip ends or progress returns to the start.
    if (isDraggedPastStart(*scrubbing)) {
      world.states[indicator] |= kEntityHidden;
      continue;
    }
    world.states[indicator] &= ~uint64_t {kEntityHidden};
    const std::vector<float> values = timelines->evaluateAt(id, owner, timelines->getProgress(id, owner), kCurveModePath);
    // The curve gives fractions of the video size: 0.5 across a 1920-pixel video is x 960.
    if (values.size() >= 2) world.positions[indicator] = {values[0] * m_videoSize.x, values[1] * m_videoSize.y, 0.0f};
  }

  if ((m_flags & kEngineHistoryOverlayDirty) != 0) rebuildHistoryOverlay();
}

}  // namespace fv
