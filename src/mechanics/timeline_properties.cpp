/*
 * Translates between property names, their hashes, run-time ids and defaults over one constant
 * table. A lookup by name hashes its argument and scans for that hash; a lookup by id scans for an
 * equal base id, so of the id lookups only the display-name one knows the later ids of the indexed
 * families. The table never changes, and the only mutable state is the text buffers for numbered
 * names.
 */
#include "mechanics/timeline_properties.h"

#include <cstdio>

#include "framework/hash_id.h"

namespace fv {
namespace {

// The table below is constexpr, so its hashes are computed at compile time. The arguments follow
// the reading order of the rows; the braces reorder them to the struct's fields.
constexpr TimelinePropertyEntry entry(const char* name, int64_t baseId, float defaultValue, bool indexed = false) {
  return {name, bm::hashId(name), defaultValue, baseId, indexed};
}

// A gap between base ids belongs to the indexed row before it: 4 runs to 19, 45 to 46 and 47 to
// 48. kTimelinePropertyCount must equal the number of rows, because missing rows would become
// default entries with base id 0.
constexpr std::array<TimelinePropertyEntry, kTimelinePropertyCount> kTable = {{
    entry("Transparency", 0, 1.0f),
    entry("Zoom", 1, 0.0f),
    entry("Focal Depth", 2, 0.0f),
    entry("Depth of Field Strength", 3, 0.0f),
    entry("Choice Keyframes", 4, 0.0f, true),
    entry("Camera Keyframes", 20, 0.0f),
    entry("Wwise Sound Event", 21, 0.0f),
    entry("Wipe Mask Zoom", 22, 0.0f),
    entry("Panning Yaw Min", 23, 0.0f),
    entry("Panning Yaw Max", 24, 1.0f),
    entry("Panning Pitch Min", 25, 0.0f),
    entry("Panning Pitch Max", 26, 1.0f),
    entry("Panning Fov", 27, 1.0f),
    entry("Special Effect Intensity", 28, 1.0f),
    entry("Special Effect Param 1", 29, 1.0f),
    entry("Special Effect Param 2", 30, 1.0f),
    entry("Special Effect Param 3", 31, 1.0f),
    entry("Min Speed", 32, 0.0f),
    entry("Max Speed", 33, 1.0f),
    entry("Inertia", 34, 0.9f),
    entry("Gripiness", 35, 1.0f),
    entry("Force", 36, 0.0f),
    entry("Bounce Points", 37, 0.0f),
    entry("Direction", 38, 0.0f),
    entry("GuiPos", 39, 0.0f),
    entry("GuiPos2", 40, 0.0f),
    entry("GuiPos3", 41, 0.0f),
    entry("Fingerprint", 42, 0.0f),
    entry("Fingerprint2", 43, 0.0f),
    entry("ClipPos", 44, 0.0f),
    entry("GripRegion", 45, 0.0f, true),
    entry("GripRegionDirection", 47, 0.0f, true),
}};

// One display buffer per indexed family: 63 characters and the terminator.
constexpr size_t kNameBufferSize = 64;
// Separate buffers let a caller hold a numbered name of each family at the same time.
char g_choiceKeyframesName[kNameBufferSize];
char g_gripRegionName[kNameBufferSize];
char g_gripRegionDirectionName[kNameBufferSize];

const char* numberedName(char* buffer, const char* family, int64_t number) {
  std::snprintf(buffer, kNameBufferSize, "%s %lli", family, static_cast<long long>(number));
  return buffer;
}

}  // namespace

const std::array<TimelinePropertyEntry, kTimelinePropertyCount>& timelinePropertyTable() { return kTable; }

const TimelinePropertyEntry* findTimelineProperty(const char* name) {
  const uint32_t nameId = bm::hashId(name != nullptr ? name : "");
  // Only hashes are compared, never the text itself.
  for (const TimelinePropertyEntry& property : kTable)
    if (property.nameId == nameId) return &property;
  return nullptr;
}

int32_t timelinePropertyId(const char* name) {
  const TimelinePropertyEntry* property = findTimelineProperty(name);
  return property != nullptr ? static_cast<int32_t>(property->baseId) : -1;
}

float timelinePropertyDefault(int64_t id) {
  for (const TimelinePropertyEntry& property : kTable)
    if (property.baseId == id) return property.defaultValue;
  return 0.0f;
}

const char* timelinePropertyName(int64_t id, bool numbered) {
  // The ranges are tested before the table because the scan matches base ids only. Numbered, id 7
  // gives "Choice Keyframes 3" and id 46 gives "GripRegion 1".
  if (id >= kTimelineChoiceKeyframes && id <= 19)
    return numbered ? numberedName(g_choiceKeyframesName, "Choice Keyframes", id - kTimelineChoiceKeyframes)
                    : "Choice Keyframes";
  if (id == 45 || id == 46)
    return numbered ? numberedName(g_gripRegionName, "GripRegion", id - kTimelineGripRegion) : "GripRegion";
  if (id == 47 || id == 48)
    return numbered ? numberedName(g_gripRegionDirectionName, "GripRegionDirection", id - kTimelineGripRegionDirection)
                    : "GripRegionDirection";
  for (const TimelinePropertyEntry& property : kTable)
    if (property.baseId == id) return property.name;
  return nullptr;
}

}  // namespace fv
