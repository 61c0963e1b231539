#pragma once
// The four timeline files of a story, in "data/<script folder>/timelines":
//   "control_point_defs.json"       keyframe value names; without it nothing else is read
//   "animation_property_defs.json"  property float names
//   "all_timelines.json"            legacy sets, numbers as text
//   "new_timelines.json"            record sets, cached as timeline-set resources
// Each document is parsed without exceptions and checked whole: a file that
// is not valid JSON, or whose sets hold a value of the wrong type, is
// skipped as if it were absent.
#include <nlohmann/json.hpp>

#include <string>

namespace fv {

inline constexpr const char* kControlPointDefsFile = "control_point_defs.json";
inline constexpr const char* kAnimationPropertyDefsFile = "animation_property_defs.json";
inline constexpr const char* kLegacyTimelinesFile = "all_timelines.json";
inline constexpr const char* kRecordTimelinesFile = "new_timelines.json";

struct TimelineDocuments {
  nlohmann::json controlPointDefs = nlohmann::json::object();
  nlohmann::json animationPropertyDefs = nlohmann::json::object();
  nlohmann::json legacyTimelines = nlohmann::json::object();  // set name -> legacy set
  nlohmann::json recordSets = nlohmann::json::object();       // set name -> record set
};

// "data/<scriptFolder>/timelines", against the data root.
std::string timelineFolder(const std::string& scriptFolder);

// Reads the documents of folder. False, with nothing read, when the control
// point definitions cannot be read or are malformed.
bool readTimelineDocuments(const std::string& folder, TimelineDocuments& documents);

}  // namespace fv
