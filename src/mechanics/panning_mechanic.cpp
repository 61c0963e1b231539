/*
 * Turns pointer drags into a yaw and pitch in degrees and keeps the camera matrices that map
 * between screen and panorama. Touch handling only records the captured pointer and its video
 * position. The update then measures that motion in panorama degrees, moves the target, takes
 * limits and field of view from timelines, steps and limits the angles, and rebuilds the matrices
 * last. Until that rebuild the mappings still use the previous camera, which the drag measurement
 * relies on. Parallax, scrub position and the audio events read the angles directly.
 */
#include "mechanics/panning_mechanic.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/design_matrices.h"
#include "engine/touch_event.h"
#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "mechanics/engine_access.h"
#include "mechanics/scrubbing_math.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_properties.h"

namespace fv {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegrees = kPi / 180.0f;
// The vertical screen axis is squeezed by this much in the lens term.
constexpr float kLensAspect = 0.565f;
// Near plane of the infinite projection.
constexpr float kNear = 1e-6f;
// Within this many degrees of a limit the camera slows down.
constexpr float kSoftLimitRange = 5.0f;
constexpr bm::EventId kSetRtpcByName = bm::hashId("setRTPCc");

// Hamilton product: the result applies b's rotation first, then a's, so swapping the arguments
// changes the turn.
bm::Quat multiply(const bm::Quat& a, const bm::Quat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// A zero quaternion yields a default-constructed one instead of a division by zero.
bm::Quat normalized(const bm::Quat& q) {
  const float size = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return size > 0.0f ? bm::Quat{q.x / size, q.y / size, q.z / size, q.w / size} : bm::Quat{};
}

// Row-major rotation of a unit quaternion, acting on column vectors.
bm::Mat4 rotationMatrix(const bm::Quat& q) {
  const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  bm::Mat4 m;
  const float rows[16] = {1 - 2 * (yy + zz), 2 * (xy - wz),     2 * (xz + wy),     0,  //
                          2 * (xy + wz),     1 - 2 * (xx + zz), 2 * (yz - wx),     0,  //
                          2 * (xz - wy),     2 * (yz + wx),     1 - 2 * (xx + yy), 0,  //
                          0,                 0,                 0,                 1};
  std::copy(std::begin(rows), std::end(rows), m.m);
  return m;
}

// min when x < min, else the smaller of max and x; with the limits the wrong
// way round (the default pitch limits) this still names one of the two.
float clampToLimits(float x, float min, float max) { return x < min ? min : std::min(max, x); }

// An axis outside its limits only accepts steps that bring it nearer.
float limitStep(float old, float candidate, float min, float max) {
  // With limits -30 and 30: from 40 a step to 38 is taken and one to 42 leaves 40, while from 29 a
  // step to 33 stops at 30.
  const float oldClamp = clampToLimits(old, min, max);
  const float candidateClamp = clampToLimits(candidate, min, max);
  if (old != oldClamp && candidate != candidateClamp)
    return std::fabs(candidate - candidateClamp) < std::fabs(old - oldClamp) ? candidate : old;
  return candidateClamp;
}

}  // namespace

// The caller owns the result and hands it back to destroy.
PanningMechanic* PanningMechanic::create(const PanningMechanicDesc& desc) { return new PanningMechanic(desc); }

PanningMechanic::PanningMechanic(const PanningMechanicDesc& descriptor) : desc(descriptor) {
  yaw = desc.m_startYaw;
  pitch = desc.m_startPitch;
  // Reads desc, yaw and pitch, so it has to follow their assignments.
  setupProjection(engineVideoSize());
}

// Rebuilds everything derived from the angles, the field of view and the ranges. Call it after
// changing any of these, or the mappings and uniforms stay stale. The video height must not be
// zero, as the aspect divides by it.
void PanningMechanic::setupProjection(bm::Vec2 videoSize) {
  const float t = std::tan(desc.m_fov * kDegrees * 0.5f);
  const float aspect = videoSize.x / videoSize.y;
  bm::Mat4 projection;
  // The field of view is vertical, and the negative second row turns an upward direction into a
  // smaller screen y. With w = -z, depth runs from -1 at kNear towards 1 at infinity, so no far
  // plane is needed.
  const float rows[16] = {1.0f / (aspect * t), 0, 0, 0,  //
                          0, -1.0f / t, 0, 0,          //
                          0, 0, -1.0f, -2.0f * kNear,  //
                          0, 0, -1.0f, 0};
  std::copy(std::begin(rows), std::end(rows), projection.m);

  const bm::Quat yawTurn = normalized({0.0f, std::sin(yaw * kDegrees * 0.5f), 0.0f, std::cos(yaw * kDegrees * 0.5f)});
  // The pitch tilts about the camera's own horizontal axis, after the yaw:
  // about the panorama's fixed axis it would roll the horizon wherever the
  // camera faces away from the panorama's middle, and look down for a
  // positive pitch when facing its edge. A positive pitch looks up.
  const bm::Quat pitchTurn =
      normalized({std::sin(-pitch * kDegrees * 0.5f), 0.0f, 0.0f, std::cos(-pitch * kDegrees * 0.5f)});
  // Yaw acts on a panorama direction first, then pitch, then the projection. The inverse is kept
  // too because picking goes the other way.
  viewProjection = multiplyMat4(projection, rotationMatrix(normalized(multiply(pitchTurn, yawTurn))));
  bm::invertMat4(viewProjection, inverseViewProjection);

  // Despite the names, latitudeScale belongs to the horizontal axis and longitudeScale to the
  // vertical one: a horizontal range of 180 degrees gives 0.5. Both are divisors in
  // screenToPanorama, so neither range may be zero.
  uniforms = {desc.m_latitudeRange / 360.0f, desc.m_longitudeRange / 180.0f, desc.m_longitudeOffset / 180.0f,
              desc.m_lensDistortion};
}

// ---- mappings

bm::Vec4 PanningMechanic::unprojectScreen(bm::Vec2 screen) const {
  // The lens term pushes a point away from the centre by its squared distance. With a distortion
  // of 0.1, x = 1 and y = 0.5 give b = 0.5 and e = 0.025, so u becomes about 1.0128. A coordinate
  // of exactly 0 skips the term.
  const float b = screen.x - 0.5f;
  const float d = (screen.y - 0.5f) * kLensAspect;
  const float e = (b * b + d * d) * desc.m_lensDistortion;
  const float u = screen.x == 0.0f ? 0.0f : screen.x + b * e * (1.0f + e);
  const float v = screen.y == 0.0f ? 0.0f : screen.y + d * e * (1.0f + e);
  // Depth 0 lies 2 * kNear in front of the camera. The camera sits at the origin, so this point is
  // also the ray's direction once divided by w and normalised; its length goes out in the fourth
  // component.
  bm::Vec4 p = transformPoint(inverseViewProjection, {2.0f * u - 1.0f, 2.0f * v - 1.0f, 0.0f, 1.0f});
  p = {p.x / p.w, p.y / p.w, p.z / p.w, 1.0f};
  const float r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  return {p.x / r, p.y / r, p.z / r, r};
}

bm::Vec2 PanningMechanic::screenToPanorama(bm::Vec2 screen) const {
  const bm::Vec4 ray = unprojectScreen(screen);
  // A ray along negative z is yaw 0. At yaw 90 and pitch 0 the centre ray is (1, 0, 0), so the
  // fraction is -0.5 and a 360-degree clip is sampled at u = 0.25. The result is not wrapped or
  // clamped: a narrower clip gives values outside 0..1 beyond its edges.
  const float yawFraction = -std::atan2(ray.x, ray.z) / kPi;
  const float latitudeFraction = 2.0f * std::asin(ray.y) / kPi;
  return {yawFraction * 0.5f / uniforms.latitudeScale + 0.5f,
          1.0f - (latitudeFraction * 0.5f / uniforms.longitudeScale + uniforms.longitudeOffset + 0.5f)};
}

// Meant for differences between two positions: for a clip narrower than 360 degrees the horizontal
// angle is offset from yaw by a constant, which cancels out. It divides by the engine's video
// size, not the size passed to update.
bm::Vec2 PanningMechanic::panoramaAngles(bm::Vec2 video) const {
  const bm::Vec2 size = engineVideoSize();
  const bm::Vec2 panorama = screenToPanorama({video.x / size.x, video.y / size.y});
  return {panorama.x * desc.m_latitudeRange, desc.m_longitudeOffset - panorama.y * desc.m_longitudeRange};
}

// The point of the clip drawn at a screen position: the drawing samples the
// clip where screenToPanorama says, so picking and placing on the clip use
// that mapping too, the longitude offset included.
bm::Vec2 PanningMechanic::screenToVideo(bm::Vec2 screen, bm::Vec2 size) const {
  const bm::Vec2 panorama = screenToPanorama({screen.x / size.x, screen.y / size.y});
  return {panorama.x * size.x, panorama.y * size.y};
}

bm::Vec2 PanningMechanic::videoToScreen(bm::Vec2 video, bm::Vec2 size) const {
  const float latitude = (video.y / size.y - 0.5f + uniforms.longitudeOffset) * uniforms.longitudeScale * kPi;
  const float longitude = uniforms.latitudeScale * (video.x / size.x - 0.5f) * (-2.0f * kPi);
  // The unit direction of that longitude and latitude (the latitude's
  // cosine scales the horizontal part, so the mapping inverts screenToVideo).
  const float across = std::cos(latitude);
  bm::Vec4 c = transformPoint(viewProjection, {std::sin(longitude) * across, -std::sin(latitude),
                                               std::cos(longitude) * across, 1.0f});
  const float g = c.x / c.w * 0.5f + 0.5f;
  const float l = c.y / c.w * 0.5f + 0.5f;
  const bm::Vec2 offset{g - 0.5f, (l - 0.5f) * kLensAspect};
  // Undoes the lens term by evaluating it at the distorted point with the sign reversed, which is
  // close but not exact. With a distortion of 0.1, the 1.0128 that unprojectScreen makes of x = 1
  // comes back as about 0.9997.
  const float k = -desc.m_lensDistortion * dot(offset, offset);
  return {(g + offset.x * (1.0f + k) * k) * size.x, (l + offset.y * (1.0f + k) * k) * size.y};
}

// ---- input

void PanningMechanic::handleTouches(std::span<const bm::InputEvent> events) {
  for (const bm::InputEvent& event : events) {
    int32_t type = 0;
    int32_t pointer = 0;
    if (event.kind == bm::kInputTouch) {
      type = event.phase;
      // Mouse events keep pointer 0, while a touch brings its own id.
      pointer = event.reserved0;
    } else if (event.kind == bm::kInputPointer && (event.buttons & bm::kButtonLeft) != 0) {
      if (event.phase == bm::kPointerMove) {
        type = kTouchMove;
      } else if (event.phase == bm::kPointerDown) {
        type = kTouchDown;
      } else if (event.phase == bm::kPointerUp) {
        type = kTouchUp;
      } else {
        continue;
      }
    } else {
      continue;
    }

    const bm::Vec2 video = windowToVideo(event.x, event.y);
    if (type == kTouchDown) {
      // The first pointer keeps the drag; further ones going down are ignored until it ends.
      if (capturedPointer != -1) continue;
      capturedPointer = pointer;
      // All three positions start equal, so the first update after a press sees no motion from
      // wherever the last drag ended.
      startPosition = currentPosition = previousPosition = video;
      previousAngles = currentAngles = panoramaAngles(video);
      target = {yaw, pitch};
    } else if (type == kTouchMove) {
      if (pointer != capturedPointer) continue;
      currentPosition = video;
      currentAngles = panoramaAngles(video);
    } else if (type == kTouchUp || type == kTouchCancel) {
      capturedPointer = -1;
    }
  }
}

// ---- update

void PanningMechanic::update(float dt, bm::Vec2 videoSize) {
  // Both positions are measured again with the current camera, since it has turned since the last
  // update. Angles taken under two different cameras would count the camera's own turn as finger
  // motion.
  previousAngles = panoramaAngles(previousPosition);
  currentAngles = panoramaAngles(currentPosition);
  // Has to be taken before previousPosition catches up below, or it would be zero during a drag.
  const bm::Vec2 pointerMotion = currentPosition - previousPosition;
  if (capturedPointer != -1) {
    previousPosition = currentPosition;
    // The scene point under the finger follows the finger.
    target = target + (previousAngles - currentAngles);
  } else {
    // Dropping the target onto the camera closes the remaining gap, so an eased camera stops on
    // release instead of gliding on.
    target = {yaw, pitch};
  }

  // Timelines overwrite the descriptor's own values, so a field keeps its last value when its
  // timeline is absent. This comes before the step so that new limits bind it at once; the new
  // field of view takes effect in setupProjection below.
  if (const TimelineManager* timelines = bm::instanceOf<TimelineManager>()) {
    const int32_t layer = static_cast<int32_t>(desc.m_layer);
    const std::pair<int64_t, float*> limits[] = {
        {kTimelinePanningYawMin, &desc.m_extents.m_yawMin},     {kTimelinePanningYawMax, &desc.m_extents.m_yawMax},
        {kTimelinePanningPitchMin, &desc.m_extents.m_pitchMin}, {kTimelinePanningPitchMax, &desc.m_extents.m_pitchMax},
        {kTimelinePanningFov, &desc.m_fov}};
    for (const auto& [id, field] : limits)
      if (timelines->hasTimeline(id, layer)) *field = timelines->getValue(id, layer);
  }

  const bm::Vec2 old{yaw, pitch};
  if ((desc.m_flags & kPanningDirectDrag) != 0) {
    if (capturedPointer != -1) {
      yaw += 0.05f * pointerMotion.x / videoSize.x;
      pitch -= 0.05f * pointerMotion.y / videoSize.y;
    }
  } else {
    easeTowardTarget(dt);
  }
  applyLimits(old);

  // The indicator takes two seconds to fade out while the camera eases and two to return once it
  // rests.
  indicatorFade += length(velocity) > 0.01f ? -dt / 2.0f : dt / 2.0f;
  indicatorFade = std::clamp(indicatorFade, 0.0f, 1.0f);
  setupProjection(videoSize);
}

void PanningMechanic::easeTowardTarget(float dt) {
  // The share of the remaining gap closed this update.
  const float share = 1.0f - std::pow(1.0f - std::pow(0.99f, desc.m_sensitivity.x), dt);
  velocity = (target - bm::Vec2{yaw, pitch}) * share;
  const PanningExtents& e = desc.m_extents;
  yaw = limitStep(yaw, yaw + velocity.x, e.m_yawMin, e.m_yawMax);
  pitch = limitStep(pitch, pitch + velocity.y, e.m_pitchMin, e.m_pitchMax);
}

// Direct dragging skips limitStep, so this is its only limit. old holds the angles from before the
// step, which the soft blend compares against; the final clamp keeps the result within properly
// ordered limits.
void PanningMechanic::applyLimits(bm::Vec2 old) {
  const PanningExtents& e = desc.m_extents;
  float nextYaw = bm::softLimitBlend(yaw, old.x, e.m_yawMin, kSoftLimitRange);
  nextYaw = bm::softLimitBlend(nextYaw, old.x, e.m_yawMax, kSoftLimitRange);
  float nextPitch = bm::softLimitBlend(pitch, old.y, e.m_pitchMin, kSoftLimitRange);
  nextPitch = bm::softLimitBlend(nextPitch, old.y, e.m_pitchMax, kSoftLimitRange);
  yaw = clampToLimits(nextYaw, e.m_yawMin, e.m_yawMax);
  pitch = clampToLimits(nextPitch, e.m_pitchMin, e.m_pitchMax);
}

void PanningMechanic::sendAudioParameters() {
  bm::postEvent(kSetRtpcByName, {"panning_x", static_cast<double>(yaw)});
  bm::postEvent(kSetRtpcByName, {"panning_y", static_cast<double>(pitch)});
}

// ---- readers

float PanningMechanic::getDragDistance() const {
  // A straight line, not the path travelled: returning to the start gives 0 again.
  return capturedPointer != -1 ? length(currentPosition - startPosition) : 0.0f;
}

bm::Vec2 PanningMechanic::getParallaxOffset() const {
  const PanningExtents& e = desc.m_extents;
  const PanningParallaxExtents& p = desc.m_fgParallaxExtents;
  auto follow = [](float angle, float angleMin, float angleMax, float low, float high) {
    // Linear from the angle's range to the parallax range: yaw 15 in -30..30 with a parallax of
    // -100..100 gives 200 / 60 * 45 - 100 = 50.
    float value = (high - low) / (angleMax - angleMin) * (angle - angleMin) + low;
    // An empty angle range gives the minimum.
    if (!std::isfinite(value)) value = low;
    // The parallax range may run downwards, and std::clamp needs its bounds in order.
    return std::clamp(value, std::min(low, high), std::max(low, high));
  };
  return {follow(yaw, e.m_yawMin, e.m_yawMax, p.m_xMin, p.m_xMax),
          follow(pitch, e.m_pitchMin, e.m_pitchMax, p.m_yMin, p.m_yMax)};
}

float PanningMechanic::getParallaxScale(bm::Vec2 videoSize) const {
  if ((desc.m_flags & kPanningForegroundZoom) == 0) return 0.0f;
  const PanningParallaxExtents& p = desc.m_fgParallaxExtents;
  // The larger parallax span as a share of the video: spans of 128 and 36 on 1280 x 720 give 0.1
  // and 0.05, so 0.1.
  return std::max(std::fabs(p.m_yMax - p.m_yMin) / videoSize.y, std::fabs(p.m_xMax - p.m_xMin) / videoSize.x);
}

float PanningMechanic::getForegroundScrubPosition() const {
  const float range = desc.m_extents.m_yawMax - desc.m_extents.m_yawMin;
  // Not clamped here: a yaw outside the limits runs past the scrub range. An empty yaw range gives
  // the start of the scrub range.
  const float blend = range != 0.0f ? (yaw - desc.m_extents.m_yawMin) / range : 0.0f;
  return (1.0f - blend) * desc.m_fgScrubRange.x + blend * desc.m_fgScrubRange.y;
}

}  // namespace fv
