#pragma once
// The panning mechanic: a wide equirectangular clip seen through a pinhole
// camera with a lens-distortion term. Dragging turns the camera (yaw and
// pitch in degrees); the mechanic keeps the camera matrices and the uniforms
// of the "panning_projection" technique, maps between screen, panorama and
// video positions, drives a foreground layer's parallax and scrub position
// and reports the angles to sound. Main thread only.
#include <cstdint>
#include <span>

#include "framework/input_event.h"
#include "framework/math_types.h"
#include "story/mechanic_descs.h"

namespace fv {

enum PanningFlags : uint32_t {
  kPanningForegroundZoom = 0x4,
  kPanningDirectDrag = 0x8,
  kPanningForegroundScrub = 0x10,
  kPanningForegroundParallax = 0x20,
};

// The projection uniforms: m_latitudeRange / 360, m_longitudeRange / 180,
// m_longitudeOffset / 180, m_lensDistortion.
struct PanningUniforms {
  float latitudeScale = 0.0f;
  float longitudeScale = 0.0f;
  float longitudeOffset = 0.0f;
  float lensDistortion = 0.0f;
};

class PanningMechanic {
 public:
  // The descriptor copied whole; the angles start at the descriptor's and
  // the camera is set up for the engine's current video size.
  static PanningMechanic* create(const PanningMechanicDesc& desc);
  static void destroy(PanningMechanic* mechanic) { delete mechanic; }

  explicit PanningMechanic(const PanningMechanicDesc& desc);

  // The frame's raw input events. Touch events (kind 2) carry the touch type
  // in phase and their pointer id in the first reserved word.
  void handleTouches(std::span<const bm::InputEvent> events);
  void update(float dt, bm::Vec2 videoSize);
  // Posts "setRTPCc" "panning_x" = yaw, then "panning_y" = pitch.
  void sendAudioParameters();

  // Video pixels between the drag's start and the pointer; 0 without a drag.
  float getDragDistance() const;
  bm::Vec2 getParallaxOffset() const;
  float getParallaxScale(bm::Vec2 videoSize) const;
  float getForegroundScrubPosition() const;

  bm::Vec2 screenToVideo(bm::Vec2 screen, bm::Vec2 size) const;
  bm::Vec2 videoToScreen(bm::Vec2 video, bm::Vec2 size) const;
  // (u, v) in 0..1 of the screen to normalised panorama coordinates.
  bm::Vec2 screenToPanorama(bm::Vec2 screen) const;
  // A video pixel position to panorama angles in degrees.
  bm::Vec2 panoramaAngles(bm::Vec2 video) const;

  void setupProjection(bm::Vec2 videoSize);

  PanningMechanicDesc desc;  // limits and m_fov follow the timelines
  bm::Mat4 viewProjection;
  bm::Mat4 inverseViewProjection;
  PanningUniforms uniforms;
  float yaw = 0.0f;
  float pitch = 0.0f;
  float indicatorFade = 1.0f;
  int64_t foregroundEntity = -1;
  int32_t capturedPointer = -1;
  bm::Vec2 previousAngles;
  bm::Vec2 currentAngles;
  bm::Vec2 startPosition;
  bm::Vec2 currentPosition;
  bm::Vec2 previousPosition;
  bm::Vec2 velocity;  // degrees per update
  bm::Vec2 target;    // degrees

 private:
  // Steps 1 to 4 of the screen-to-panorama mapping: the camera ray's point.
  bm::Vec4 unprojectScreen(bm::Vec2 screen) const;
  void easeTowardTarget(float dt);
  void dragDirectly(bm::Vec2 videoSize);
  void applyLimits(bm::Vec2 old);
};

}  // namespace fv
