#pragma once
// The descriptors of the interaction mechanics an entity description may own
// ("m_scrubbing", "m_scrubCurve", "m_particleEmitter", "m_depth", "m_swiping",
// "m_panning"), with the defaults a record has when the entity reader makes
// it. Fields the files may leave without a value start at zero here.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "framework/math_types.h"

namespace vesk {

enum ScrubType : int32_t {
  kScrubPinch = 0,
  kScrubAbsolute = 1,
  kScrubRelative = 2,
  kScrubCircular = 3,
  kScrubLerp = 4,
  kScrubSwipe = 5,
};

struct ScrubbingMechanicDesc {
  bool m_invertInput = false;
  bool m_loopAround = false;
  bool m_oneShotAudio = false;
  int32_t m_scrubType = kScrubRelative;  // ScrubType
  float m_startLoopPeriod = 0.0f;
  float m_startLoopSharpness = 0.0f;
  float m_startLoopStartFrame = 0.0f;  // frames, as floats
  float m_startLoopEndFrame = 0.0f;
  float m_absoluteLenience = 0.3f;
  float m_circularRadius = 0.1f;
  float m_cirularSpeed = 1.0f;
  float m_circularGripExpand = 1.25f;
  float m_lerpSpeed = 0.1f;
  float m_lerpTarget = 1.0f;
};

enum ParticleEmitterType : int32_t {
  kParticleGeneric = 0,
  kParticleSmoke = 1,
};

struct ParticleGenericParams {
  float m_spawnTime = 0.0f;
  float m_minSpawnScale = 1.0f;
  float m_maxSpawnScale = 1.0f;
  float m_spawnRegionRadius = 0.0f;
  bm::Vec3 m_spawnRegionNormal;
  float m_maxParticleTime = 0.0f;
  float m_wobbleSpeed = 0.0f;
  float m_wobbleStrength = 0.0f;
  bm::Vec3 m_minInitialVelocity;
  bm::Vec3 m_maxInitialVelocity;
};

struct ParticleSmokeParams {
  float m_particleSize = 0.016f;
  float m_particleOpacity = 0.2f;
  float m_vectorFieldScale = 20.0f;
  float m_vectorFieldInfluence = 3.0f;
  float m_lifeRangeMin = 0.5f;
  float m_lifeRangeMax = 0.8f;
  bm::Vec2 m_prevailingDirection {0.0025f, 0.01f};
};

struct ParticleEmitterDesc {
  int32_t m_type = kParticleGeneric;  // ParticleEmitterType
  uint64_t m_flags = 0;
  uint64_t m_reservedRange = 0;
  bm::Vec3 m_pos;
  ParticleGenericParams m_generic;  // "m_generic"
  ParticleSmokeParams m_smoke;      // "m_smoke"
};

enum DepthSourceType : int32_t {
  kDepthSourceTexture = 0,
  kDepthSourceClip = 1,
  kDepthSourceGenerated = 2,
};

enum FocusType : int32_t {
  kFocusNoDof = 0,
  kFocusKeepFocusDepth = 1,
  kFocusReturnToDefault = 2,
};

enum DepthSampleType : int32_t {
  kDepthSamplePoint = 0,
  kDepthSampleCursor = 1,
};

struct DepthMechanicDesc {
  int32_t m_type = kDepthSourceTexture;  // DepthSourceType
  float m_minDistance = 0.0f;
  float m_maxDistance = 1.0f;
  float m_focusSpeed = 1.0f;
  float m_focusWidth = 1.0f;
  float m_focusSharpness = 1.0f;
  float m_bluriness = 1.0f;
  float m_initialFocusDepth = 0.0f;
  int32_t m_initialFocusType = kFocusNoDof;  // FocusType
  float m_defaultFocusDepth = 0.0f;
  int32_t m_defaultFocusType = kFocusNoDof;  // FocusType
  float m_depthMapBlur = 0.0f;
  float m_layerDepth = 0.0f;
  int32_t m_sampleType = kDepthSampleCursor;  // DepthSampleType
  bm::Vec2 m_samplePoint;
  std::string m_depthMapFile;
};

void from_json(const nlohmann::json& json, ScrubbingMechanicDesc& desc);
void from_json(const nlohmann::json& json, ParticleGenericParams& params);
void from_json(const nlohmann::json& json, ParticleSmokeParams& params);
void from_json(const nlohmann::json& json, ParticleEmitterDesc& desc);
void from_json(const nlohmann::json& json, DepthMechanicDesc& desc);

// One key of the piano: its clip name (also its sound) and its frames.
struct SeekKey {
  std::string name;
  int32_t firstFrame = 0;
  int32_t lastFrame = 0;
};

// The piano's description: its keys, the melody as key indexes and the video
// layer whose first clip entity owns the mechanic. Built in code, never read.
struct SeekMechanicDesc {
  std::vector<SeekKey> keys;
  std::vector<int32_t> expectedKeys;
  int32_t layer = 0;
};

}  // namespace vesk

// The wiping region of a node ("enableWipeLayer"): rectangle as fractions of
// the video, brush behaviour and the fade constants.
struct WipingMechanicDesc {
  std::string m_mask;     // "mask": under data/textures/masks/
  std::string m_pointer;  // "pointer": under data/textures/brushes/
  std::string m_third;    // carried, never used
  float m_x = 0.0f;
  float m_y = 0.0f;
  float m_w = 1.0f;
  float m_h = 1.0f;
  int32_t m_layer = 1;
  float m_brushDistance = 0.0f;  // video pixels between stamps
  float m_opacity = 0.0f;
  float m_size = 0.0f;     // units of 0.051 x video height
  float m_minSize = 0.0f;  // same unit
  float m_maxSpeedSize = 0.0f;  // video pixels a second for full size; 0 or less: fixed size
  float m_bleed = 0.0f;
  float m_strength = 0.0f;
  float m_rotation = 0.0f;  // carried, not read
  bool m_trackingEnabled = false;
  bool m_touchOutside = false;
};

struct ScrubCurveDesc {
  float m_taper = 0.078f;
  float m_startWidth = 0.078f;
  float m_maxWidth = 0.3f;
  float m_fade = 0.9f;
  float m_sharpness = 0.0f;
  int32_t m_startPoint = 8;
  int32_t m_endPoint = 63;
  int32_t m_startPoint2 = 0;
  int32_t m_endPoint2 = 0;
};

struct SwipeDesc {
  std::string m_text;
  bm::Vec2 m_pos;
  bm::Vec2 m_dir;
  float m_minSpeed = 0.0f;
  float m_minDist = 0.0f;
  float m_duration = 0.0f;
  float m_fadeInDuration = 0.0f;
  bool m_visible = false;
};

// Yaw limits; the default pitch limits run from 20 down to -20 (the minimum
// lies above the maximum).
struct PanningExtents {
  float m_yawMin = 100.0f;
  float m_yawMax = 260.0f;
  float m_pitchMin = 20.0f;
  float m_pitchMax = -20.0f;
};

struct PanningParallaxExtents {
  float m_xMin = 0.0f;
  float m_xMax = 0.0f;
  float m_yMin = 0.0f;
  float m_yMax = 0.0f;
};

struct PanningMechanicDesc {
  uint32_t m_flags = 0;
  uint32_t m_layer = 0;
  float m_startYaw = 180.0f;
  float m_startPitch = 0.0f;
  float m_fov = 30.0f;
  float m_lensDistortion = 0.0f;
  float m_latitudeRange = 75.0f;
  float m_longitudeRange = 75.0f;
  float m_longitudeOffset = 0.0f;
  float m_maxSpeed = 1.0f;
  float m_radius = 0.0001f;
  bm::Vec2 m_sensitivity {1.0f, 1.0f};
  bm::Vec2 m_fgScrubRange {0.0f, 0.0f};
  PanningExtents m_extents;                   // "m_extents"
  PanningParallaxExtents m_fgParallaxExtents;  // "m_fgParallaxExtents"
};

void from_json(const nlohmann::json& json, ScrubCurveDesc& desc);
void from_json(const nlohmann::json& json, SwipeDesc& desc);
void from_json(const nlohmann::json& json, PanningExtents& extents);
void from_json(const nlohmann::json& json, PanningParallaxExtents& extents);
void from_json(const nlohmann::json& json, PanningMechanicDesc& desc);
