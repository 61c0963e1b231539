#pragma once
// The legacy format of "all_timelines.json": every number is text, and the
// names of the keyframe values and property floats come from two definition
// documents ("control_point_defs.json", "animation_property_defs.json").
//
// A legacy set is {"Timelines": [...], "Timeline Info": [...]}: element i of
// "Timelines" is null or the animation entries of owner i - 1, and element i
// of "Timeline Info" gives that owner's "Length" in frames of 1/24 s.
//
// The reader returns false for a value of the wrong JSON type or a missing
// required key ("Animation", "Name", "X", "Y", "Length", "Index" of an
// indexed property) and never throws; the caller then drops the whole file.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "mechanics/timeline_source.h"

namespace fv {

struct LegacyDefinitions {
  // keyframe type -> {"anim_floats": [names], "anim_floats_v": [alternative names]}
  const nlohmann::json* controlPoints = nullptr;
  // property key -> {"property_floats": [names]}
  const nlohmann::json* animationProperties = nullptr;
};

// Whether the definition documents have the shape the reader relies on.
bool isValidControlPointDefs(const nlohmann::json& defs);
bool isValidAnimationPropertyDefs(const nlohmann::json& defs);

// Appends the timelines of one legacy set, skipping the animations whose
// "Name" is one of keptNames and those whose name is not a property.
bool readLegacyTimelines(const nlohmann::json& set, const LegacyDefinitions& definitions,
                         const std::vector<std::string>& keptNames, std::vector<TimelineSource>& sources);

}  // namespace fv
