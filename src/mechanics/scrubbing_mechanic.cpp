/*
 * Moves a progress value through a clip from finger motion and simple physics. Touch events fill
 * two finger slots; update then reads the layer's timeline parameters, asks the variant for a raw
 * delta, turns it into a speed-limited step, applies bounce points and wrap-around or clamping,
 * and hands over to the start loop. Momentum lives in the difference between progress and
 * previousProgress, so code that moves one must decide what happens to the other. resetForClip
 * prepares this state for a clip, and sendAudioParameters reports it.
 */
#include "mechanics/scrubbing_mechanic.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "mechanics/engine_access.h"
#include "mechanics/scrubbing_math.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_properties.h"

namespace fv {

namespace {

constexpr bm::EventId kSetRtpcById = bm::hashId("setRTPCi");

// A timeline value, or the property's default without a timeline manager.
float timelineValue(const TimelineManager* timelines, int64_t id, int32_t owner) {
  return timelines != nullptr ? timelines->getValue(id, owner) : timelinePropertyDefault(id);
}

}  // namespace

ScrubbingMechanic* ScrubbingMechanic::create(const vesk::ScrubbingMechanicDesc& desc) {
  switch (desc.m_scrubType) {
    case vesk::kScrubPinch:
      return new PinchScrubbing(desc);
    case vesk::kScrubAbsolute:
      return new AbsoluteScrubbing(desc);
    case vesk::kScrubCircular:
      return new CircularScrubbing(desc);
    case vesk::kScrubLerp:
      return new LerpScrubbing(desc);
    default:
      return new RelativeScrubbing(desc);
  }
}

ScrubbingMechanic::ScrubbingMechanic(const vesk::ScrubbingMechanicDesc& desc) : vesk::ScrubbingMechanicDesc(desc) {}

bool ScrubbingMechanic::isTouchingOutsideGrip() const {
  const bool touching = fingers[0].active || fingers[1].active;
  return touching && grip < 0.01f;
}

// ---- touches

void ScrubbingMechanic::handleTouch(TouchEvent& event, int32_t /*ownerLayer*/) {
  const bm::Vec2 video = windowToVideo(event.x, event.y);
  const bool known = fingers[0].pointerId == event.pointerId || fingers[1].pointerId == event.pointerId;
  const bool anyActive = fingers[0].active || fingers[1].active;
  // A finger already down before this mechanic saw it claims a slot with its first move.
  if (!known && !anyActive && event.type == kTouchMove) event.type = kTouchDown;

  switch (event.type) {
    case kTouchDown:
      // With both slots in use a further finger is ignored. Previous and current position start
      // equal so that the first move is measured from the touch point.
      for (FingerSlot& slot : fingers) {
        if (slot.active) continue;
        slot.pointerId = event.pointerId;
        slot.previousPosition = slot.currentPosition = video;
        slot.windowPosition = {event.x, event.y};
        slot.active = true;
        circularPreviousAngle = kNoCircularAngle;
        break;
      }
      break;
    case kTouchMove:
      for (FingerSlot& slot : fingers) {
        if (!slot.active || slot.pointerId != event.pointerId) continue;
        slot.previousPosition = slot.currentPosition;
        slot.currentPosition = video;
        slot.delta = {video.x - slot.previousPosition.x, video.y - slot.previousPosition.y};
        slot.windowPosition = {event.x, event.y};
        break;
      }
      break;
    case kTouchUp:
    case kTouchCancel: {
      // Grip survives only while the other finger is itself in a grip region.
      bool stillHeld = false;
      for (FingerSlot& slot : fingers) {
        if (slot.pointerId == event.pointerId) {
          slot = FingerSlot{};
        } else if (slot.inGripRegion) {
          stillHeld = true;
        }
      }
      if (!stillHeld) grip = 0.0f;
      break;
    }
    default:
      break;
  }
}

void ScrubbingMechanic::clearTouches() {
  fingers[0] = FingerSlot{};
  fingers[1] = FingerSlot{};
  grip = 0.0f;
}

// ---- update

void ScrubbingMechanic::updateDirection(int32_t layer) {
  // The early returns leave direction, its segment and both factors as they were; directionLength
  // is updated every time.
  const TimelineManager* timelines = bm::instanceOf<TimelineManager>();
  if (timelines == nullptr) {
    directionLength = 0.0f;
    return;
  }
  const std::vector<AnimFloats> points = timelines->getControlPointValues(kTimelineDirection, layer);
  directionLength = 0.0f;
  for (size_t k = 0; k + 1 < points.size(); ++k)
    directionLength += length(pathPoint(points[k + 1]) - pathPoint(points[k]));

  const AnimFloats* current = timelines->getCurrentValues(kTimelineDirection, layer);
  // A timeline without control points has no segment to follow.
  if (current == nullptr || points.empty()) return;

  float fraction = timelines->getSegmentFraction(kTimelineDirection, layer);
  // The end of a segment counts as a start, so the blend below takes the segment before.
  if (fraction == 1.0f) fraction = 0.0f;
  const AnimFloats* start = nullptr;
  const AnimFloats* end = nullptr;
  if (!timelines->getBracketValues(kTimelineDirection, layer, 0, start, end)) return;
  const bm::Vec2 segment = pathPoint(*end) - pathPoint(*start);
  const bm::Vec2 along = normalizedOrZero(segment);

  const AnimFloats* neighbourStart = nullptr;
  const AnimFloats* neighbourEnd = nullptr;
  bm::Vec2 neighbour;
  if (timelines->getBracketValues(kTimelineDirection, layer, fraction < 0.5f ? -1 : 1, neighbourStart, neighbourEnd))
    neighbour = normalizedOrZero(pathPoint(*neighbourEnd) - pathPoint(*neighbourStart));

  if (isZero(neighbour)) {
    direction = along;
  } else {
    // The weight is 0 in mid-segment and 0.5 at a join, where both directions count alike and the
    // turn is smooth. At a fraction of 0.25 the neighbour gets 0.25 and the own segment 0.75.
    const float weight = std::fabs(fraction - 0.5f);
    direction = normalizedOrZero(along * (1.0f - weight) + neighbour * weight);
  }
  directionSegment = segment;
  forwardFactor = (*current)[2];
  backwardFactor = (*current)[3];
}

// Direction and parameters are refreshed before scrubDelta, so the variant sees this frame's
// values. The speed limits apply per frame, while drive is multiplied by dt.
void ScrubbingMechanic::update(int32_t layer, float dt) {
  ownerLayer = layer;
  const TimelineManager* timelines = bm::instanceOf<TimelineManager>();
  updateDirection(layer);

  gripiness = timelineValue(timelines, kTimelineGripiness, layer);
  force = timelineValue(timelines, kTimelineForce, layer);
  inertia = timelineValue(timelines, kTimelineInertia, layer);
  minSpeed = timelineValue(timelines, kTimelineMinSpeed, layer);
  maxSpeed = timelineValue(timelines, kTimelineMaxSpeed, layer);

  // The bounce points around the current progress, when there is a segment.
  bool bounce = false;
  const AnimFloats* bounceStart = nullptr;
  const AnimFloats* bounceEnd = nullptr;
  float bounceStartTime = 0.0f, bounceEndTime = 0.0f;
  if (timelines != nullptr && !timelines->getControlPointValues(kTimelineBouncePoints, layer).empty()) {
    bounce = timelines->getBracketValues(kTimelineBouncePoints, layer, 0, bounceStart, bounceEnd) &&
             timelines->getBracketTimes(kTimelineBouncePoints, layer, 0, bounceStartTime, bounceEndTime);
  }

  float delta = scrubDelta(layer, dt);
  // A not-a-number let through would stay in progress for every later frame.
  if (!std::isfinite(delta)) delta = 0.0f;

  const float factor = std::clamp(delta > 0.0f ? forwardFactor : backwardFactor, 0.0f, 1.0f);
  // Blends the constant force with the finger's pull. With gripiness 0.5, grip 1, force 0.4,
  // factor 1 and delta 0.2, base is 0.2 * 0.5 = 0.1 and drive is 0.1 * 0.5 + 0.2 * 0.5 = 0.15. At
  // full weight only the finger counts.
  const float gripWeight = gripiness * grip;
  float base = force * 0.5f;
  if (gripWeight != 0.0f) base *= 1.0f - gripiness;
  drive = base * (1.0f - gripWeight) + factor * delta * gripWeight;

  // The last step, scaled by inertia and faded out by grip, is the momentum; drive adds to it.
  const float motion = (progress - previousProgress) * (1.0f - gripWeight) * inertia + drive * dt;
  const float sign = motion < 0.0f ? -1.0f : 1.0f;
  // The minimum is applied after the maximum and wins if the two conflict. Zero motion is exempt,
  // so the minimum cannot start a resting scrub.
  float speed = std::min(std::fabs(motion), maxSpeed);
  if (speed > 0.0f) speed = std::max(speed, minSpeed);
  velocity = sign * speed;
  float next = progress + velocity;
  previousProgress = progress;

  if (bounce) {
    const AnimFloats& point = sign > 0.0f ? *bounceEnd : *bounceStart;
    const float time = sign > 0.0f ? bounceEndTime : bounceStartTime;
    // q0 picks the side the point acts on, q1 scales the reversed speed,
    // q2 caps it, q3 is the slowest arrival that still bounces.
    if (point[0] * next >= point[0] * time) {
      if (point[3] >= speed) {
        next = time;
        velocity = 0.0f;
      } else {
        // Progress 0.48 moving at 0.05 towards a point at 0.5 with q1 = 0.5 and no cap rebounds at
        // 0.025. That exceeds the room of 0.02, so travel is 0.025 - 0.019 = 0.006 and next is
        // 0.494. previousProgress becomes 0.519, which carries the speed of -0.025 into the next
        // frame.
        float rebound = -velocity * point[1];
        const float reboundSign = rebound < 0.0f ? -1.0f : 1.0f;
        rebound = std::fabs(rebound);
        if (point[2] > 0.0f) rebound = std::min(rebound, point[2]);
        const float room = std::fabs(time - progress);
        const float travel = rebound > room ? rebound - (room - 0.001f) : rebound;
        velocity = reboundSign * rebound;
        next = time + reboundSign * travel;
        previousProgress = next - velocity;
        drive = 0.0f;
        grip = 0.0f;
      }
    }
  }

  if (m_loopAround) {
    // Both values shift by the same whole turns, which keeps the momentum: 0.98 to 1.03 becomes
    // -0.02 to 0.03, still a step of 0.05.
    const float turns = std::floor(next);
    progress = next - turns;
    previousProgress -= turns;
  } else {
    progress = std::clamp(next, 0.0f, 1.0f);
  }

  updateStartLoop(gripWeight);
  // Used up by this step; left in place, a resting finger would scrub on with its last move.
  fingers[0].delta = {};
  fingers[1].delta = {};
}

// Has to run after the physics, because a running loop overwrites the progress just computed. Grip
// ends the loop; it resumes once progress is nearly at rest strictly inside the window.
void ScrubbingMechanic::updateStartLoop(float gripWeight) {
  const bool window = startLoopStart != startLoopEnd;
  if (gripWeight != 0.0f) {
    inStartLoop = false;
  } else if (inStartLoop) {
    if (!window) return;
    startLoopPhase.setSpeed(2.0f / m_startLoopPeriod);  // one back-and-forth a period
    if (startLoopPhase.current == 0.0f) startLoopPhase.setTarget(1.0f);
    if (startLoopPhase.current == 1.0f) startLoopPhase.setTarget(0.0f);
    const float phase = startLoopPhase.current;
    // A sine ease that slows at both ends, mixed with the plain phase by sharpness. Phase 0.25
    // eases to 0.146, and a sharpness of 0.5 gives k = 0.198.
    const float eased = std::sin((phase - 0.5f) * std::numbers::pi_v<float>) * 0.5f + 0.5f;
    const float k = (1.0f - m_startLoopSharpness) * eased + m_startLoopSharpness * phase;
    progress = (1.0f - k) * startLoopStart + k * startLoopEnd;
  } else if (startLoopStart < progress && progress < startLoopEnd && velocity >= -0.001f && velocity <= 0.001f) {
    inStartLoop = true;
    // Starts the phase from the current place: progress 0.3 in a window from 0.2 to 0.6 gives
    // 0.25.
    startLoopPhase.snapTo((progress - startLoopStart) / (startLoopEnd - startLoopStart));
    startLoopPhase.setTarget(1.0f);
  }
}

// ---- progress and reset

void ScrubbingMechanic::setProgress(float p) {
  progress = previousProgress = p;
  drive = 0.0f;
  grip = 0.0f;
  direction = {};
}

void ScrubbingMechanic::resetForClip(float startProgress, int32_t firstFrame, int32_t lastFrame, int32_t layer,
                                     const TouchEvent* lastTouch) {
  clearTouches();
  forwardFactor = backwardFactor = 1.0f;
  progress = previousProgress = startProgress;
  drive = 0.0f;
  grip = 0.0f;
  direction = {};

  if (firstFrame != lastFrame) {
    const float span = static_cast<float>(lastFrame - firstFrame);
    // Converts frames to progress: in a clip from frame 100 to 200, a loop from 110 to 130 becomes
    // 0.1 to 0.3.
    startLoopStart = (m_startLoopStartFrame - static_cast<float>(firstFrame)) / span;
    startLoopEnd = (m_startLoopEndFrame - static_cast<float>(firstFrame)) / span;
    const float width = startLoopEnd - startLoopStart;
    startLoopPhase.snapTo(width != 0.0f ? std::clamp((startProgress - startLoopStart) / width, 0.0f, 1.0f) : 0.0f);
    if (m_startLoopStartFrame != m_startLoopEndFrame) {
      startProgress = std::clamp(startProgress, std::min(startLoopStart, startLoopEnd),
                                 std::max(startLoopStart, startLoopEnd));
      progress = startProgress;
    }
  } else {
    // Without a span there is nothing to divide by; the empty window makes updateStartLoop leave
    // progress alone.
    startLoopStart = startLoopEnd = 0.0f;
    startLoopPhase.snapTo(0.0f);
  }
  startLoopPhase.setSpeed(2.0f / m_startLoopPeriod);
  startLoopPhase.setTarget(0.0f);
  // Inclusive, unlike the re-entry test in updateStartLoop, so a start clamped onto the window's
  // edge counts as inside.
  inStartLoop = startLoopStart <= startProgress && startProgress <= startLoopEnd;

  if (lastTouch != nullptr && lastTouch->type == kTouchDown) {
    // A copy, because handleTouch may rewrite the event's type.
    TouchEvent claimed = *lastTouch;
    handleTouch(claimed, layer);
  }
}

// ---- sound

void ScrubbingMechanic::sendAudioParameters() {
  // One-shot audio holds its maximum: after 0.6, a step back to 0.4 still sends 0.6.
  audioProgress = m_oneShotAudio ? std::max(audioProgress, progress) : progress;
  // The speed is posted as a magnitude, so its sign travels separately as -1, 0 or 1.
  const double motion = velocity > 0.0f ? 1.0 : (velocity < 0.0f ? -1.0 : 0.0);
  const std::pair<uint32_t, double> parameters[] = {
      {kScrubSoundLayer, static_cast<double>(ownerLayer)},
      {kScrubSoundSpeed, std::fabs(velocity)},
      {kScrubSoundDrive, drive},
      {kScrubSoundProgress, audioProgress},
      {kScrubSoundDirection, motion},
  };
  for (const auto& [id, value] : parameters) bm::postEvent(kSetRtpcById, {id, value});
}

}  // namespace fv
