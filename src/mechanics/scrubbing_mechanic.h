#pragma once
// The scrubbing mechanic: turns finger motion on a clip into a progress value
// between 0 and 1 through a small physics model (inertia, a constant force,
// speed limits, bounce points, wrap-around and an idle start loop) whose
// parameters come from the timelines of the owner layer. Five variants
// differ only in how finger motion becomes the raw delta of a frame.
//
// The descriptor is the mechanic's base record, copied whole at creation.
// Main thread only.
#include <array>
#include <cstdint>

#include "engine/touch_event.h"
#include "framework/math_types.h"
#include "framework/smoothed_value.h"
#include "story/mechanic_descs.h"

namespace fv {

// The sound-parameter ids the scrubbing posts, in posting order.
enum ScrubbingSoundParameter : uint32_t {
  kScrubSoundLayer = 0x973f6006u,
  kScrubSoundSpeed = 0xbe2d285cu,
  kScrubSoundDrive = 0x5742422bu,
  kScrubSoundProgress = 0x8df6cc0au,
  kScrubSoundDirection = 0xb0bde4fau,
};

// No previous angle of the circular variant: the largest float.
inline constexpr float kNoCircularAngle = 3.4028235e38f;

struct FingerSlot {
  bool active = false;
  int32_t pointerId = -1;
  bm::Vec2 previousPosition {-1.0f, -1.0f};  // video pixels
  bm::Vec2 currentPosition;                  // video pixels
  bm::Vec2 windowPosition;                   // window pixels of the last event
  bm::Vec2 delta;                            // current - previous of the last move
  bool inGripRegion = false;
  int32_t gripRegionIndex = -1;
};

class ScrubbingMechanic : public vesk::ScrubbingMechanicDesc {
 public:
  // By m_scrubType: 0 pinch, 1 absolute, 2 relative, 3 circular, 4 lerp;
  // any other type (5 is "Swipe") relative. The caller owns the result.
  static ScrubbingMechanic* create(const vesk::ScrubbingMechanicDesc& desc);
  static void destroy(ScrubbingMechanic* mechanic) { delete mechanic; }

  explicit ScrubbingMechanic(const vesk::ScrubbingMechanicDesc& desc);
  virtual ~ScrubbingMechanic() = default;
  ScrubbingMechanic(const ScrubbingMechanic&) = delete;
  ScrubbingMechanic& operator=(const ScrubbingMechanic&) = delete;

  // One touch event in window pixels. A move from an unknown pointer while
  // no finger is down becomes a down, in the caller's record too.
  void handleTouch(TouchEvent& event, int32_t ownerLayer);
  // One physics step; dt in seconds.
  void update(int32_t ownerLayer, float dt);
  // Posts the five "setRTPCi" parameters.
  void sendAudioParameters();
  // Progress and previous progress jump to p; drive, grip and direction
  // become 0; the velocity is kept.
  void setProgress(float p);
  // Re-initialises for the layer's clip starting or restarting; a down still
  // held (the engine's last touch, when given) is claimed at once.
  void resetForClip(float startProgress, int32_t firstFrame, int32_t lastFrame, int32_t ownerLayer,
                    const TouchEvent* lastTouch = nullptr);
  void clearTouches();
  bool isGripping() const { return grip > 0.01f; }
  bool isTouchingOutsideGrip() const;

  // --- State, read directly by the engine and the script functions.
  float velocity = 0.0f;          // progress units per frame
  float drive = 0.0f;             // progress units per second
  float progress = 0.0f;          // 0..1
  float audioProgress = 0.0f;     // never falls while m_oneShotAudio is set
  float previousProgress = 0.0f;
  float grip = 0.0f;              // 1 while a finger holds the control
  std::array<FingerSlot, 2> fingers;
  float circularPreviousAngle = -1.0f;
  int32_t ownerLayer = -1;
  float forwardFactor = 1.0f;     // allowed share of positive deltas
  float backwardFactor = 1.0f;    // and of negative ones
  float inertia = 0.0f;
  float gripiness = 0.0f;
  float force = 0.0f;
  float maxSpeed = 0.0f;
  float minSpeed = 0.0f;
  float startLoopStart = 0.0f;    // the start-loop window, progress units
  float startLoopEnd = 0.0f;
  bm::SmoothedValue startLoopPhase;  // stepped by the engine before the systems
  bool inStartLoop = true;
  bm::Vec2 directionSegment;      // end minus start of the Direction segment
  float directionLength = 0.0f;   // length of the whole Direction path
  bm::Vec2 direction;             // smoothed unit direction at the progress
  bm::Vec2 gripDelta;             // finger 0's last move while it grips

 protected:
  // The variant's raw delta for this frame.
  virtual float scrubDelta(int32_t ownerLayer, float dt) = 0;

  // Whether the slot lies in grip region `region` (0 or 1); a slot already
  // in a region is tested against the larger held size.
  bool testGripRegion(FingerSlot& slot, int32_t ownerLayer, int32_t region);
  void updateGrip(int32_t ownerLayer);
  // The progress change of dragging the slot along the path of a timeline's
  // control points; not a number when the walk lands exactly on a point.
  float dragAlongPath(const FingerSlot& slot, int64_t propertyId, int32_t ownerLayer) const;
  float circularRadius() const;

 private:
  void updateDirection(int32_t ownerLayer);
  void updateStartLoop(float gripWeight);
};

class PinchScrubbing final : public ScrubbingMechanic {
 public:
  using ScrubbingMechanic::ScrubbingMechanic;

 protected:
  float scrubDelta(int32_t ownerLayer, float dt) override;
};

class AbsoluteScrubbing : public ScrubbingMechanic {
 public:
  using ScrubbingMechanic::ScrubbingMechanic;
  float lerpTarget = 0.0f;  // carried; only the lerp variant uses its own

 protected:
  float scrubDelta(int32_t ownerLayer, float dt) override;
};

class RelativeScrubbing final : public ScrubbingMechanic {
 public:
  using ScrubbingMechanic::ScrubbingMechanic;

 protected:
  float scrubDelta(int32_t ownerLayer, float dt) override;
};

class CircularScrubbing final : public ScrubbingMechanic {
 public:
  using ScrubbingMechanic::ScrubbingMechanic;

 protected:
  float scrubDelta(int32_t ownerLayer, float dt) override;
};

class LerpScrubbing final : public ScrubbingMechanic {
 public:
  using ScrubbingMechanic::ScrubbingMechanic;
  float lerpTarget = 0.0f;

 protected:
  float scrubDelta(int32_t ownerLayer, float dt) override;
};

}  // namespace fv
