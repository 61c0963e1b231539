/*
 * Turns parsed JSON into timeline sources, checking types on the way down. readRecordTimelines
 * walks the owners and their records, readTimelineRecord fills one record from its optional keys,
 * and the small readers below it convert single numbers, booleans and points. An absent optional
 * key keeps the value the target already had, while a present key of the wrong type makes the
 * whole chain return false. Output written before a failure stays written, so a caller must
 * discard it.
 */
#include "mechanics/timeline_record_reader.h"

#include <limits>

#include "mechanics/timeline_properties.h"

namespace fv {
namespace {

using Json = nlohmann::json;

// Every number goes through double first, then narrows to the target. For an integer target the
// fraction is cut off toward zero, so 2.9 becomes 2, and a negative colour becomes 0.
template <class Number>
bool readNumberAs(const Json& json, Number& value) {
  double number = 0.0;
  if (!readJsonNumber(json, number)) return false;
  if constexpr (std::is_integral_v<Number>) {
    // Out-of-range numbers saturate instead of overflowing the conversion.
    constexpr double lowest = static_cast<double>(std::numeric_limits<Number>::lowest());
    // The limits convert to double exactly for the 32-bit integers used here, so a clamped value
    // always fits the cast.
    constexpr double highest = static_cast<double>(std::numeric_limits<Number>::max());
    // NaN fails both comparisons of the clamp below and would reach the integer cast, which has no
    // defined result for it.
    if (number != number) number = 0.0;
    number = number < lowest ? lowest : (number > highest ? highest : number);
  }
  value = static_cast<Number>(number);
  return true;
}

// Reads key into value when the object has it.
template <class Number>
bool readOptionalNumber(const Json& object, const char* key, Number& value) {
  const auto found = object.find(key);
  return found == object.end() || readNumberAs(*found, value);
}

// Stricter than the number readers: they accept true as 1, but a number is refused here.
bool readOptionalBool(const Json& object, const char* key, bool& value) {
  const auto found = object.find(key);
  if (found == object.end()) return true;
  if (!found->is_boolean()) return false;
  value = found->get<bool>();
  return true;
}

// Both coordinates are required, unlike the keys of the other objects, which may be missing.
bool readGraphPoint(const Json& json, bm::Vec2& point) {
  if (!json.is_object()) return false;
  const auto x = json.find("x");
  const auto y = json.find("y");
  return x != json.end() && y != json.end() && readNumberAs(*x, point.x) && readNumberAs(*y, point.y);
}

constexpr const char* kWrapTypeNames[] = {"Clamp", "Repeat", "Mirrored Repeat"};

}  // namespace

bool readJsonNumber(const Json& json, double& value) {
  switch (json.type()) {
    case Json::value_t::number_integer:
      value = static_cast<double>(json.get<int64_t>());
      return true;
    case Json::value_t::number_unsigned:
      value = static_cast<double>(json.get<uint64_t>());
      return true;
    case Json::value_t::number_float:
      value = json.get<double>();
      return true;
    case Json::value_t::boolean:
      value = json.get<bool>() ? 1.0 : 0.0;
      return true;
    default:
      return false;
  }
}

bool readAnimFloats(const Json& json, AnimFloats& values) {
  if (!json.is_object()) return false;
  static constexpr const char* kKeys[8] = {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"};
  for (int slot = 0; slot < 8; ++slot)
    if (!readOptionalNumber(json, kKeys[slot], values[slot])) return false;
  return true;
}

bool readTimelineProps(const Json& json, vesk::TimelineProps& props) {
  if (!json.is_object()) return false;
  if (!readOptionalNumber(json, "m_startControlPoint", props.m_startControlPoint) ||
      !readOptionalNumber(json, "m_colour", props.m_colour) ||
      !readOptionalNumber(json, "m_duration", props.m_duration) ||
      !readOptionalBool(json, "m_globalTime", props.m_globalTime) ||
      !readOptionalNumber(json, "m_index", props.m_index) || !readOptionalBool(json, "m_inherit", props.m_inherit))
    return false;
  // A range may give just one of its ends; the other keeps its default of -1 or 1.
  if (const auto range = json.find("m_range"); range != json.end()) {
    if (!range->is_object() || !readOptionalNumber(*range, "m_min", props.m_range.m_min) ||
        !readOptionalNumber(*range, "m_max", props.m_range.m_max))
      return false;
  }
  if (!readOptionalBool(json, "m_resets", props.m_resets)) return false;
  if (const auto wrap = json.find("m_wrapType"); wrap != json.end()) {
    if (!wrap->is_string()) return false;
    const std::string& text = wrap->get_ref<const std::string&>();
    // The position in kWrapTypeNames is the stored value, so the names must stay in the order of
    // TimelineWrapType.
    for (int32_t type = 0; type < 3; ++type) {
      if (text == kWrapTypeNames[type]) {
        props.m_wrapType = type;
        break;
      }
    }
  }
  return readOptionalBool(json, "m_inherited", props.m_inherited);
}

bool readTimelineRecord(const Json& json, TimelineRecord& record) {
  if (!json.is_object()) return false;
  if (const auto graph = json.find("graphData"); graph != json.end()) {
    if (!graph->is_array()) return false;
    // The array is sized first and filled in place, so element i of the file lands in row i. The
    // lengths of graphData and floatData are not compared with each other.
    record.graphData.resize(graph->size());
    for (size_t i = 0; i < graph->size(); ++i)
      if (!readGraphPoint((*graph)[i], record.graphData[i])) return false;
  }
  if (const auto floats = json.find("floatData"); floats != json.end()) {
    if (!floats->is_array()) return false;
    record.floatData.resize(floats->size());
    for (size_t i = 0; i < floats->size(); ++i)
      if (!readAnimFloats((*floats)[i], record.floatData[i])) return false;
  }
  if (const auto properties = json.find("properties"); properties != json.end()) {
    if (!properties->is_array()) return false;
    record.properties.resize(properties->size());
    for (size_t i = 0; i < properties->size(); ++i)
      if (!readNumberAs((*properties)[i], record.properties[i])) return false;
  }
  if (const auto props = json.find("timelineProperties"); props != json.end()) {
    if (!readTimelineProps(*props, record.timelineProperties)) return false;
  }
  if (const auto name = json.find("animName"); name != json.end()) {
    if (!name->is_string()) return false;
    record.animName = name->get<std::string>();
  }
  return readOptionalNumber(json, "index", record.index);
}

// On failure the sources of earlier records remain in the vector, so the result counts only when
// the return value is true.
bool readRecordTimelines(const Json& timelines, std::vector<TimelineSource>& sources) {
  if (timelines.is_null()) return true;
  if (!timelines.is_array()) return false;
  for (size_t element = 0; element < timelines.size(); ++element) {
    const Json& records = timelines[element];
    // A null element is skipped but still counted, which keeps the owner numbers of the elements
    // after it.
    if (records.is_null()) continue;
    if (!records.is_array()) return false;
    for (const Json& json : records) {
      TimelineRecord record;
      if (!readTimelineRecord(json, record)) return false;
      const TimelinePropertyEntry* property = findTimelineProperty(record.animName.c_str());
      const int64_t base = property != nullptr ? property->baseId : -1;
      TimelineSource& source = sources.emplace_back();
      // File indices count from 1 while ids count from the base: "GripRegion" with index 2 gives
      // 45 + 2 - 1 = 46, and both index 0 and index 1 give 45.
      source.id = record.index <= 0 ? base : base + record.index - 1;
      // Element 0 holds the node's global timelines as owner -1; element 3 belongs to clip layer
      // 2.
      source.owner = static_cast<int32_t>(element) - 1;
      source.props = record.timelineProperties;
      // The record is local to this pass of the loop, so its arrays can be moved out instead of
      // copied.
      source.propertyFloats = std::move(record.properties);
      source.graph = std::move(record.graphData);
      source.values = std::move(record.floatData);
    }
  }
  return true;
}

}  // namespace fv
