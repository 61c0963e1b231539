// Readers of the mechanic descriptors; the rules are those of json_fields.h.
#include <nlohmann/json.hpp>

#include "story/json_fields.h"
#include "story/mechanic_descs.h"

using fv::json_fields::read;
using fv::json_fields::readEnum;
using fv::json_fields::readNested;

namespace vesk {

// Overlays the keys found in the JSON on the record passed in. A missing key keeps what the record
// already holds, which is the header's default for a fresh one, so reading a second object into
// the same record merges the two.
void from_json(const nlohmann::json& json, ScrubbingMechanicDesc& desc) {
  read(json, "m_invertInput", desc.m_invertInput);
  read(json, "m_loopAround", desc.m_loopAround);
  read(json, "m_oneShotAudio", desc.m_oneShotAudio);
  // The order must match ScrubType: "Circular" is at position 3, which is kScrubCircular. An
  // unknown name such as "pinch" in lower case leaves the field alone, so a fresh record stays
  // kScrubRelative.
  readEnum(json, "m_scrubType", desc.m_scrubType, {"Pinch", "Absolute", "Relative", "Circular", "Lerp", "Swipe"});
  read(json, "m_startLoopPeriod", desc.m_startLoopPeriod);
  read(json, "m_startLoopSharpness", desc.m_startLoopSharpness);
  // Loop frames are floats, so a fractional frame such as 12.5 is kept.
  read(json, "m_startLoopStartFrame", desc.m_startLoopStartFrame);
  read(json, "m_startLoopEndFrame", desc.m_startLoopEndFrame);
  read(json, "m_absoluteLenience", desc.m_absoluteLenience);
  read(json, "m_circularRadius", desc.m_circularRadius);
  // Keys are matched byte for byte, so this spelling must agree with the one used in the files.
  read(json, "m_cirularSpeed", desc.m_cirularSpeed);
  read(json, "m_circularGripExpand", desc.m_circularGripExpand);
  read(json, "m_lerpSpeed", desc.m_lerpSpeed);
  read(json, "m_lerpTarget", desc.m_lerpTarget);
}

// The minimum and maximum pairs are read independently and are neither compared nor swapped, so
// code using them cannot count on their order. Each of the three vectors needs x, y and z
// together, or it keeps its old value whole.
void from_json(const nlohmann::json& json, ParticleGenericParams& params) {
  read(json, "m_spawnTime", params.m_spawnTime);
  read(json, "m_minSpawnScale", params.m_minSpawnScale);
  read(json, "m_maxSpawnScale", params.m_maxSpawnScale);
  read(json, "m_spawnRegionRadius", params.m_spawnRegionRadius);
  read(json, "m_spawnRegionNormal", params.m_spawnRegionNormal);
  read(json, "m_maxParticleTime", params.m_maxParticleTime);
  read(json, "m_wobbleSpeed", params.m_wobbleSpeed);
  read(json, "m_wobbleStrength", params.m_wobbleStrength);
  read(json, "m_minInitialVelocity", params.m_minInitialVelocity);
  read(json, "m_maxInitialVelocity", params.m_maxInitialVelocity);
}

// These defaults are mostly not zero, so a file that gives only m_particleSize still gets an
// opacity of 0.2 and a field scale of 20. To switch a value off, the file must write the zero
// explicitly.
void from_json(const nlohmann::json& json, ParticleSmokeParams& params) {
  read(json, "m_particleSize", params.m_particleSize);
  read(json, "m_particleOpacity", params.m_particleOpacity);
  read(json, "m_vectorFieldScale", params.m_vectorFieldScale);
  read(json, "m_vectorFieldInfluence", params.m_vectorFieldInfluence);
  read(json, "m_lifeRangeMin", params.m_lifeRangeMin);
  read(json, "m_lifeRangeMax", params.m_lifeRangeMax);
  read(json, "m_prevailingDirection", params.m_prevailingDirection);
}

// Both parameter groups are read whatever m_type says, so a "Generic" emitter can carry smoke
// values too; code using the record has to choose the group by m_type.
void from_json(const nlohmann::json& json, ParticleEmitterDesc& desc) {
  readEnum(json, "m_type", desc.m_type, {"Generic", "Smoke"});
  // These two fields are 64 bits wide, so a boolean is ignored here, though the 32-bit readers
  // would take it as 0 or 1.
  read(json, "m_flags", desc.m_flags);
  read(json, "m_reservedRange", desc.m_reservedRange);
  read(json, "m_pos", desc.m_pos);
  // The lambda picks the overload: from_json names several functions, so it could not be passed to
  // the template by name alone. If the value is not an object, none of the inner reads finds its
  // key and the group stays unchanged.
  readNested(json, "m_generic", desc.m_generic,
             [](const nlohmann::json& value, ParticleGenericParams& params) { from_json(value, params); });
  readNested(json, "m_smoke", desc.m_smoke,
             [](const nlohmann::json& value, ParticleSmokeParams& params) { from_json(value, params); });
}

void from_json(const nlohmann::json& json, DepthMechanicDesc& desc) {
  readEnum(json, "m_type", desc.m_type, {"Texture", "Clip", "Generated"});
  read(json, "m_minDistance", desc.m_minDistance);
  read(json, "m_maxDistance", desc.m_maxDistance);
  read(json, "m_focusSpeed", desc.m_focusSpeed);
  read(json, "m_focusWidth", desc.m_focusWidth);
  read(json, "m_focusSharpness", desc.m_focusSharpness);
  read(json, "m_bluriness", desc.m_bluriness);
  read(json, "m_initialFocusDepth", desc.m_initialFocusDepth);
  // Both focus lists must keep the order of FocusType and stay equal to each other, so that
  // "Return To Default Focus" is 2 in either field.
  readEnum(json, "m_initialFocusType", desc.m_initialFocusType, {"No Dof", "Keep Focus Depth", "Return To Default Focus"});
  read(json, "m_defaultFocusDepth", desc.m_defaultFocusDepth);
  readEnum(json, "m_defaultFocusType", desc.m_defaultFocusType, {"No Dof", "Keep Focus Depth", "Return To Default Focus"});
  read(json, "m_depthMapBlur", desc.m_depthMapBlur);
  read(json, "m_layerDepth", desc.m_layerDepth);
  // "Point" is stored as 0, but a fresh record starts at kDepthSampleCursor, so a file that wants
  // m_samplePoint used has to name "Point" itself.
  readEnum(json, "m_sampleType", desc.m_sampleType, {"Point", "Cursor"});
  read(json, "m_samplePoint", desc.m_samplePoint);
  read(json, "m_depthMapFile", desc.m_depthMapFile);
}

}  // namespace vesk

// This record and those after it are in the global namespace, and so are their readers:
// nlohmann::json finds from_json through the namespace of the record type, so the two must stay
// together.
void from_json(const nlohmann::json& json, ScrubCurveDesc& desc) {
  read(json, "m_taper", desc.m_taper);
  read(json, "m_startWidth", desc.m_startWidth);
  read(json, "m_maxWidth", desc.m_maxWidth);
  read(json, "m_fade", desc.m_fade);
  // The four point fields are integers: 8.9 is stored as 8. They are not checked against each
  // other or against any count here.
  read(json, "m_sharpness", desc.m_sharpness);
  read(json, "m_startPoint", desc.m_startPoint);
  read(json, "m_endPoint", desc.m_endPoint);
  read(json, "m_startPoint2", desc.m_startPoint2);
  read(json, "m_endPoint2", desc.m_endPoint2);
}

// m_dir is stored with the length the file gives it. m_visible takes only true or false, so a 1
// leaves a fresh swipe invisible.
void from_json(const nlohmann::json& json, SwipeDesc& desc) {
  read(json, "m_text", desc.m_text);
  read(json, "m_pos", desc.m_pos);
  read(json, "m_dir", desc.m_dir);
  read(json, "m_minSpeed", desc.m_minSpeed);
  read(json, "m_minDist", desc.m_minDist);
  read(json, "m_duration", desc.m_duration);
  read(json, "m_fadeInDuration", desc.m_fadeInDuration);
  read(json, "m_visible", desc.m_visible);
}

// Limits are stored as given, without sorting. With only "m_pitchMin": 10 in the file, a fresh
// record runs from 10 to -20, still with the minimum above the maximum.
void from_json(const nlohmann::json& json, PanningExtents& extents) {
  read(json, "m_yawMin", extents.m_yawMin);
  read(json, "m_yawMax", extents.m_yawMax);
  read(json, "m_pitchMin", extents.m_pitchMin);
  read(json, "m_pitchMax", extents.m_pitchMax);
}

// All four limits start at zero, so a side the file leaves out has no extent.
void from_json(const nlohmann::json& json, PanningParallaxExtents& extents) {
  read(json, "m_xMin", extents.m_xMin);
  read(json, "m_xMax", extents.m_xMax);
  read(json, "m_yMin", extents.m_yMin);
  read(json, "m_yMax", extents.m_yMax);
}

void from_json(const nlohmann::json& json, PanningMechanicDesc& desc) {
  // A 32-bit field, so true is accepted and stored as 1, and -1 sets all 32 bits.
  read(json, "m_flags", desc.m_flags);
  read(json, "m_layer", desc.m_layer);
  read(json, "m_startYaw", desc.m_startYaw);
  read(json, "m_startPitch", desc.m_startPitch);
  read(json, "m_fov", desc.m_fov);
  read(json, "m_lensDistortion", desc.m_lensDistortion);
  read(json, "m_latitudeRange", desc.m_latitudeRange);
  read(json, "m_longitudeRange", desc.m_longitudeRange);
  read(json, "m_longitudeOffset", desc.m_longitudeOffset);
  read(json, "m_maxSpeed", desc.m_maxSpeed);
  read(json, "m_radius", desc.m_radius);
  // A vector, so it needs an object with x and y; a single number leaves a fresh record at 1 for
  // both axes.
  read(json, "m_sensitivity", desc.m_sensitivity);
  read(json, "m_fgScrubRange", desc.m_fgScrubRange);
  // The nested limits are filled in place: an object naming only m_yawMin changes that one and
  // keeps the other three.
  readNested(json, "m_extents", desc.m_extents,
             [](const nlohmann::json& value, PanningExtents& extents) { from_json(value, extents); });
  readNested(json, "m_fgParallaxExtents", desc.m_fgParallaxExtents,
             [](const nlohmann::json& value, PanningParallaxExtents& extents) { from_json(value, extents); });
}
