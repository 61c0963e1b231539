/*
 * Turns one legacy set into TimelineSource entries appended to the caller's vector.
 * readLegacyTimelines pairs each owner's animations with that owner's length and hands them one by
 * one to readAnimation, which resolves the property and fills in its settings, graph points, value
 * rows and property floats. The small text readers share one convention: an absent key succeeds
 * and leaves the default, a wrong type fails. A failure is passed straight up, and entries
 * appended before it stay in the vector, so a caller has to ignore the vector when the result is
 * false.
 */
#include "mechanics/timeline_legacy_reader.h"

#include <algorithm>

#include "framework/text_numbers.h"
#include "mechanics/timeline_properties.h"

namespace fv {
namespace {

using Json = nlohmann::json;

// Legacy owners are measured in frames of 1/24 s.
constexpr float kFramesPerSecond = 24.0f;

// The result points into the document and lasts only as long as that document is unchanged. On a
// value that is not an object find gives end(), so the answer is null rather than an exception.
const Json* member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() ? &*found : nullptr;
}

// A text member read as a number; absent leaves value. Wrong type: false.
bool readTextFloat(const Json& object, const char* key, float& value) {
  const Json* text = member(object, key);
  if (text == nullptr) return true;
  if (!text->is_string()) return false;
  value = static_cast<float>(bm::leadingDouble(text->get_ref<const std::string&>()));
  return true;
}

bool readTextInt(const Json& object, const char* key, int32_t& value) {
  const Json* text = member(object, key);
  if (text == nullptr) return true;
  if (!text->is_string()) return false;
  value = bm::leadingInt(text->get_ref<const std::string&>());
  return true;
}

// readTextFloat accepts an absent key, so presence has to be tested separately for values that
// have no default.
bool readRequiredTextFloat(const Json& object, const char* key, float& value) {
  return member(object, key) != nullptr && readTextFloat(object, key, value);
}

bool isStringArray(const Json& json) {
  // An empty array passes, since all_of is true when there is nothing to test.
  return json.is_array() && std::all_of(json.begin(), json.end(), [](const Json& name) { return name.is_string(); });
}

// The values row of one control point of keyframe type `type`.
bool readKeyframeValues(const Json& controlPoint, const std::string& type, const LegacyDefinitions& definitions,
                        AnimFloats& row) {
  const Json* definition = definitions.controlPoints != nullptr ? member(*definitions.controlPoints, type.c_str())
                                                                 : nullptr;
  // A keyframe type without a definition gives zeros.
  if (definition == nullptr) return true;
  const Json* names = member(*definition, "anim_floats");
  if (names == nullptr) return true;
  const Json* alternatives = member(*definition, "anim_floats_v");
  // Checked with the document at start-up; checked again so no caller can make the reader throw.
  if (!isStringArray(*names) || (alternatives != nullptr && !isStringArray(*alternatives))) return false;

  // The keyframe type serves twice: it picks the definition, and it names the member of the
  // control point that holds the values.
  const Json* holder = member(controlPoint, type.c_str());
  if (holder == nullptr) return true;
  if (!holder->is_object()) return false;

  // A row holds eight values; further names are dropped.
  const size_t count = std::min<size_t>(names->size(), 8);
  for (size_t slot = 0; slot < count; ++slot) {
    const std::string* key = &(*names)[slot].get_ref<const std::string&>();
    // The alternative name is chosen slot by slot, and only when the main name is absent. With
    // names [A, B] and alternatives [C], slot 0 may be read from C, while a missing B has no
    // alternative and gives 0.
    if (!holder->contains(*key) && alternatives != nullptr && slot < alternatives->size())
      key = &(*alternatives)[slot].get_ref<const std::string&>();
    // Starting from zero in each pass keeps a missing name from inheriting the previous slot's
    // number, and every slot stays aligned with its name.
    float value = 0.0f;
    if (!readTextFloat(*holder, key->c_str(), value)) return false;
    row[static_cast<int>(slot)] = value;
  }
  return true;
}

// Packs the floats that are present, unlike a keyframe row, where a missing name still fills its
// slot. With names [a, b, c] and no b in the entry, c is stored at position 1.
bool readPropertyFloats(const Json& entry, const LegacyDefinitions& definitions, std::vector<float>& floats) {
  if (definitions.animationProperties == nullptr) return true;
  // The get_ref calls below throw on a name that is not a string, so the shape is confirmed before
  // the loop.
  if (!isValidAnimationPropertyDefs(*definitions.animationProperties)) return false;
  // Members of a JSON object iterate in key order.
  for (const auto& [key, definition] : definitions.animationProperties->items()) {
    const Json* holder = member(entry, key.c_str());
    const Json* names = member(definition, "property_floats");
    if (holder == nullptr || names == nullptr) continue;
    if (!holder->is_object()) return false;
    for (const Json& name : *names) {
      const Json* text = member(*holder, name.get_ref<const std::string&>().c_str());
      if (text == nullptr) continue;
      if (!text->is_string()) return false;
      floats.push_back(static_cast<float>(bm::leadingDouble(text->get_ref<const std::string&>())));
    }
  }
  return true;
}

// Reads one animation entry; `made` tells whether it gives a timeline.
bool readAnimation(const Json& entry, int32_t owner, float ownerLength, const LegacyDefinitions& definitions,
                   const std::vector<std::string>& keptNames, std::vector<TimelineSource>& sources) {
  if (!entry.is_object()) return false;
  const Json* animation = member(entry, "Animation");
  if (animation == nullptr || !animation->is_object()) return false;
  const Json* name = member(*animation, "Name");
  if (name == nullptr || !name->is_string()) return false;
  const std::string& propertyName = name->get_ref<const std::string&>();
  // Returning true without appending counts as success: the timeline already in the world is the
  // one that stays for this name.
  if (std::find(keptNames.begin(), keptNames.end(), propertyName) != keptNames.end()) return true;

  const TimelinePropertyEntry* property = findTimelineProperty(propertyName.c_str());
  // An unknown property name drops just this entry; the rest of the set is still read.
  if (property == nullptr) return true;

  TimelineSource source;
  source.owner = owner;
  source.id = property->baseId;
  if (property->indexed) {
    int32_t index = 0;
    // The index counts from 1, so a base id of 45 with "Index" "3" gives id 47. Presence is tested
    // first because readTextInt would accept an absent key and leave index at 0.
    if (member(*animation, "Index") == nullptr || !readTextInt(*animation, "Index", index)) return false;
    source.id = property->baseId + index - 1;
  }

  vesk::TimelineProps& props = source.props;
  // Graph values of this format span 0 to 1 unless a range is given.
  props.m_range = {0.0f, 1.0f};
  // Either end may be given alone; the other keeps its value from the line above. The range must
  // be settled before the control points, whose Y values are scaled by it.
  if (const Json* range = member(*animation, "Range")) {
    if (!range->is_object() || !readTextFloat(*range, "Min", props.m_range.m_min) ||
        !readTextFloat(*range, "Max", props.m_range.m_max))
      return false;
  }
  int32_t flag = 0;
  if (!readTextInt(*animation, "Wrap Type", props.m_wrapType)) return false;
  if (member(*animation, "Resets") != nullptr) {
    if (!readTextInt(*animation, "Resets", flag)) return false;
    props.m_resets = flag > 0;
  }

  const Json* controlPoints = member(*animation, "Control Points");
  // Without a control point list the entry gives no timeline, yet this is not an error. An empty
  // array is different: it passes on and gives a timeline with no points.
  if (controlPoints == nullptr) return true;
  if (!controlPoints->is_array()) return false;

  if (!readTextInt(*animation, "Start Control Point", props.m_startControlPoint)) return false;
  // flag still holds the number read for "Resets", so without this presence test a missing "Global
  // Time" would take that value over.
  if (member(*animation, "Global Time") != nullptr) {
    if (!readTextInt(*animation, "Global Time", flag)) return false;
    props.m_globalTime = flag > 0;
  }
  if (!readTextFloat(*animation, "Duration", props.m_duration)) return false;
  // The node's global timelines run over the node's length unless told otherwise.
  if (owner == -1 && !props.m_globalTime && ownerLength > 0.0f) {
    // The owner's length replaces any "Duration" read just above: 48 frames give 2 seconds. A
    // timeline that asks for global time itself keeps its own duration.
    props.m_globalTime = true;
    props.m_duration = ownerLength;
  }

  for (const Json& controlPoint : *controlPoints) {
    if (!controlPoint.is_object()) return false;
    float x = 0.0f;
    float y = 0.0f;
    if (!readRequiredTextFloat(controlPoint, "X", x) || !readRequiredTextFloat(controlPoint, "Y", y)) return false;
    // Y is a fraction of the range. With a range of 10 to 20, a Y of 0.25 gives 0.75 * 10 + 0.25 *
    // 20 = 12.5.
    source.graph.push_back({x, (1.0f - y) * props.m_range.m_min + y * props.m_range.m_max});

    const Json* type = member(controlPoint, "Keyframe Type");
    if (type == nullptr) {
      // A point without a type still adds a default row, so later rows stay level with their
      // points. With a typed point, a "None" and another typed point, the graph has three points
      // but there are two rows, the second taken from the third point.
      source.values.emplace_back();
      continue;
    }
    if (!type->is_string()) return false;
    const std::string& typeName = type->get_ref<const std::string&>();
    // "None" adds no row: the rows of later control points move up one.
    if (typeName == "None") continue;
    AnimFloats row;
    if (!readKeyframeValues(controlPoint, typeName, definitions, row)) return false;
    source.values.push_back(row);
  }

  if (!readPropertyFloats(entry, definitions, source.propertyFloats)) return false;
  // Appending comes last, so an entry that fails halfway never leaves a partial source behind.
  sources.push_back(std::move(source));
  return true;
}

}  // namespace

// Both name lists are optional, but a list given as JSON null counts as present and fails, because
// it is not an array.
bool isValidControlPointDefs(const Json& defs) {
  if (!defs.is_object()) return false;
  for (const Json& definition : defs) {
    if (!definition.is_object()) return false;
    for (const char* key : {"anim_floats", "anim_floats_v"}) {
      const Json* names = member(definition, key);
      if (names != nullptr && !isStringArray(*names)) return false;
    }
  }
  return true;
}

bool isValidAnimationPropertyDefs(const Json& defs) {
  if (!defs.is_object()) return false;
  for (const Json& definition : defs) {
    if (!definition.is_object()) return false;
    const Json* names = member(definition, "property_floats");
    if (names != nullptr && !isStringArray(*names)) return false;
  }
  return true;
}

bool readLegacyTimelines(const Json& set, const LegacyDefinitions& definitions,
                         const std::vector<std::string>& keptNames, std::vector<TimelineSource>& sources) {
  if (!set.is_object()) return false;
  const Json* timelines = member(set, "Timelines");
  // A set without timelines is valid and appends nothing; on loading, it still clears the
  // timelines that are not kept.
  if (timelines == nullptr || timelines->is_null()) return true;
  if (!timelines->is_array()) return false;
  const Json* info = member(set, "Timeline Info");

  for (size_t element = 0; element < timelines->size(); ++element) {
    const Json& entries = (*timelines)[element];
    // Null elements are passed over before the info is looked at, so an owner without animations
    // needs no usable "Timeline Info" element.
    if (entries.is_null()) continue;
    if (!entries.is_array() || info == nullptr || !info->is_array() || element >= info->size()) return false;
    const Json& ownerInfo = (*info)[element];
    int32_t frames = 0;
    if (!ownerInfo.is_object() || member(ownerInfo, "Length") == nullptr || !readTextInt(ownerInfo, "Length", frames))
      return false;
    const float ownerLength = static_cast<float>(frames) / kFramesPerSecond;
    // The cast comes before the subtraction because element is unsigned and 0 - 1 would wrap.
    // Element 0 becomes owner -1 and element 3 becomes owner 2.
    const int32_t owner = static_cast<int32_t>(element) - 1;
    for (const Json& entry : entries)
      if (!readAnimation(entry, owner, ownerLength, definitions, keptNames, sources)) return false;
  }
  return true;
}

}  // namespace fv
