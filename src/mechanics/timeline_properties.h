#pragma once
// The vocabulary of timelines: every timeline animates one property, named
// in the timeline files and identified at run time by an id from 0 to 48.
// Three properties are indexed and cover several consecutive ids.
#include <array>
#include <cstddef>
#include <cstdint>

namespace fv {

// Ids the engine, the node builders and the mechanics ask for by number.
enum TimelineProperty : int64_t {
  kTimelineTransparency = 0,
  kTimelineZoom = 1,
  kTimelineFocalDepth = 2,
  kTimelineDepthOfFieldStrength = 3,
  kTimelineChoiceKeyframes = 4,  // 4 to 19, one per choice
  kTimelineCameraKeyframes = 20,
  kTimelineSoundEvent = 21,
  kTimelineWipeMaskZoom = 22,
  kTimelinePanningYawMin = 23,
  kTimelinePanningYawMax = 24,
  kTimelinePanningPitchMin = 25,
  kTimelinePanningPitchMax = 26,
  kTimelinePanningFov = 27,
  kTimelineSpecialEffectIntensity = 28,
  kTimelineSpecialEffectParam1 = 29,
  kTimelineSpecialEffectParam2 = 30,
  kTimelineSpecialEffectParam3 = 31,
  kTimelineMinSpeed = 32,
  kTimelineMaxSpeed = 33,
  kTimelineInertia = 34,
  kTimelineGripiness = 35,
  kTimelineForce = 36,
  kTimelineBouncePoints = 37,
  kTimelineDirection = 38,
  kTimelineGuiPos = 39,
  kTimelineGuiPos2 = 40,
  kTimelineGuiPos3 = 41,
  kTimelineFingerprint = 42,
  kTimelineFingerprint2 = 43,
  kTimelineClipPos = 44,
  kTimelineGripRegion = 45,           // 45 and 46, one per region
  kTimelineGripRegionDirection = 47,  // 47 and 48
};

struct TimelinePropertyEntry {
  const char* name = "";
  uint32_t nameId = 0;  // hashId of name
  float defaultValue = 0.0f;
  int64_t baseId = 0;
  bool indexed = false;
};

inline constexpr size_t kTimelinePropertyCount = 32;

// The fixed table, in id order of the base ids.
const std::array<TimelinePropertyEntry, kTimelinePropertyCount>& timelinePropertyTable();

// The table entry whose name id equals the hashId of name (first in table
// order), or null.
const TimelinePropertyEntry* findTimelineProperty(const char* name);

// Base id of the named property (an indexed property gives its base id);
// -1 for a name that is not in the table. Spelling and case must match.
int32_t timelinePropertyId(const char* name);

// The default of the entry whose base id equals id exactly; 0 for every
// other id (the later ids of an indexed property included).
float timelinePropertyDefault(int64_t id);

// The display name of an id, or null when no property has it. Numbered
// names of the indexed families count from 0 and are formatted into one
// buffer per family, valid until the next call for that family.
const char* timelinePropertyName(int64_t id, bool numbered);

}  // namespace fv
