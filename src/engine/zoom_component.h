#pragma once
// The camera of one video layer: parallax, shake, scripted pans and zooms
// composed into a view transform each frame.
#include <cstdint>

#include "framework/clip_desc.h"
#include "framework/math_types.h"
#include "framework/smoothed_value.h"

namespace fv {

enum ZoomFlags : uint32_t {
  kZoomParallax = 0x1,
  kZoomShake = 0x2,
};

// The eight consecutive parallax and shake settings, copied as one block
// from the clip's description (and carried over to a held camera).
struct CameraSettings {
  float parallaxX = 0.0f;
  float parallaxY = 0.0f;
  float parallaxFadeIn = 0.0f;  // seconds
  float shakeMovementStrength = 0.0f;  // pixels
  float shakeRotationStrength = 0.0f;  // radians
  float shakeMovementSpeed = 0.0f;
  float shakeRotationSpeed = 0.0f;
  uint32_t flags = 0;  // ZoomFlags
};

CameraSettings cameraSettingsOf(const ClipDesc& clip);

class ZoomComponent {
 public:
  ZoomComponent();
  explicit ZoomComponent(const CameraSettings& camera);

  // M = M x T(offset).
  void translate(const bm::Vec3& offset);
  // M = M x T(d) x S x T(-d), d = (point - 0.5) x size; S scales x and y by
  // 1 + scale and flattens z (the transform only carries z = 0 positions).
  void scaleAboutPoint(float scale, bm::Vec2 point, bm::Vec2 size);
  void rotateZ(float radians);

  // Rebuilds the view transform from identity with the timeline transform
  // already applied by the caller: parallax, shake, pan and zoom.
  void compose(const bm::Mat4& timelineTransform, float dt, bm::Vec2 videoSize);

  bool holdsAcrossNodes() const { return (settings.flags & (kZoomParallax | kZoomShake)) != 0; }

  CameraSettings settings;
  bm::SmoothedValue parallaxFade;
  bm::Vec2 panBase;
  bm::Vec2 panTarget;
  bm::Vec2 anchor {0.5f, 0.5f};
  bm::SmoothedValue zoom;
  bm::SmoothedValue panBlend;
  bm::Mat4 view;
  float shakeTime = 0.0f;
  bm::Vec2 parallaxInput;
};

// One-dimensional simplex noise over the reference permutation; 0 at every
// integer, roughly within -0.63..0.63.
float simplexNoise1D(float x);

}  // namespace fv
