#pragma once
// The record format of "new_timelines.json": typed JSON, one object per
// timeline. A set's "Timelines" array holds one element per owner: element i
// is null or the array of records of owner i - 1.
//
// Every reader returns false for a value of the wrong JSON type or a missing
// required key, and never throws; the caller then drops the whole file.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "mechanics/timeline_source.h"

namespace fv {

struct TimelineRecord {
  std::string animName;
  int32_t index = 0;  // 1-based index of an indexed property; 0 or less for the base id
  std::vector<bm::Vec2> graphData;
  std::vector<AnimFloats> floatData;
  std::vector<float> properties;
  vesk::TimelineProps timelineProperties;
};

// "f0" to "f7"; missing keys leave their slot.
bool readAnimFloats(const nlohmann::json& json, AnimFloats& values);
// The "timelineProperties" keys that are present; an unknown wrap type
// leaves the field as it is.
bool readTimelineProps(const nlohmann::json& json, vesk::TimelineProps& props);
bool readTimelineRecord(const nlohmann::json& json, TimelineRecord& record);

// Appends the timelines of a set's "Timelines" value (null: none) in owner
// and record order. A record whose name is not a property still gives a
// timeline, with base id -1.
bool readRecordTimelines(const nlohmann::json& timelines, std::vector<TimelineSource>& sources);

// Reads a number given as a JSON integer, unsigned integer, float or boolean.
bool readJsonNumber(const nlohmann::json& json, double& value);

}  // namespace fv
