/*
 * Turns the JSON text of a bank into a BankDefinition and evaluates the parameter curves it holds.
 * parseBankDefinition reads sounds, then events, then parameters into a local definition and hands
 * it over only when all of them succeed. The helpers return false at the first bad entry, while a
 * field of the wrong type reaches it as a JSON exception. The methods on ParameterCurve and
 * ParameterDef then work on the parsed data without changing it.
 */
#include "platform/sound_engine/sound_bank.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "framework/json_reader.h"

namespace bm::sound {
namespace {

// Keeps the file's order, so sounds are decoded in the order they are written.
using Json = nlohmann::ordered_json;

bool parseSounds(const Json& sounds, BankDefinition& bank) {
  if (!sounds.is_object()) return false;
  for (const auto& [name, entry] : sounds.items()) {
    if (!entry.is_object()) return false;
    BankSound sound;
    sound.name = name;
    sound.id = soundId(name);
    sound.file = entry.value("file", std::string());
    sound.mediaId = entry.contains("media") ? bm::requireJsonInteger<uint32_t>(entry["media"]) : 0u;
    sound.localized = entry.value("localized", false);
    // A media id of 0 counts as no id, so a sound needs a file name or a nonzero id. With both,
    // FolderFileHook goes by the name.
    if (sound.file.empty() && sound.mediaId == 0) return false;
    bank.sounds.push_back(std::move(sound));
  }
  return true;
}

bool parseAction(const Json& entry, const BankDefinition& bank, BankAction& action) {
  if (!entry.is_object()) return false;
  const std::string type = entry.value("type", std::string());
  if (type == "play") {
    action.type = ActionType::Play;
    const std::string soundName = entry.value("sound", std::string());
    auto found = std::find_if(bank.sounds.begin(), bank.sounds.end(),
                              [&](const BankSound& sound) { return sound.name == soundName; });
    if (found == bank.sounds.end()) return false;
    // The index stays right because parseSounds has finished and this parser neither adds nor
    // removes sounds afterwards.
    action.soundIndex = static_cast<size_t>(found - bank.sounds.begin());
    action.loop = entry.value("loop", false);
  } else if (type == "stop") {
    action.type = ActionType::Stop;
    const std::string target = entry.value("event", std::string());
    if (target.empty()) return false;
    // Only the id is kept and the target is not looked up here, so it may be an event of another
    // bank.
    action.targetEventId = soundId(target);
  } else if (type == "pauseAll") {
    action.type = ActionType::PauseAll;
  } else if (type == "resumeAll") {
    action.type = ActionType::ResumeAll;
  } else if (type == "setState") {
    action.type = ActionType::SetState;
    action.stateGroup = entry.value("group", std::string());
    action.state = entry.value("state", std::string());
    if (action.stateGroup.empty()) return false;
  } else {
    return false;
  }
  return true;
}

bool parseEvents(const Json& events, BankDefinition& bank) {
  if (!events.is_object()) return false;
  for (const auto& [name, actions] : events.items()) {
    if (!actions.is_array()) return false;
    BankEvent event;
    event.name = name;
    event.id = soundId(name);
    for (const Json& entry : actions) {
      BankAction action;
      if (!parseAction(entry, bank, action)) return false;
      event.actions.push_back(std::move(action));
    }
    bank.events.push_back(std::move(event));
  }
  return true;
}

bool parseCurve(const Json& entry, ParameterCurve& curve) {
  if (!entry.is_object()) return false;
  const std::string target = entry.value("target", std::string());
  if (target == "volume") {
    curve.target = CurveTarget::Volume;
  } else if (target == "pitch") {
    curve.target = CurveTarget::Pitch;
  } else {
    return false;
  }
  if (entry.contains("sounds")) {
    if (!entry["sounds"].is_array()) return false;
    for (const Json& name : entry["sounds"]) {
      if (!name.is_string()) return false;
      // Stored as ids without a lookup; a name that matches no sound simply never applies. A list
      // that is present but empty makes the curve apply to every sound.
      curve.sounds.push_back(soundId(name.get<std::string>()));
    }
  }
  const Json& points = entry.value("points", Json::array());
  if (!points.is_array() || points.empty()) return false;
  for (const Json& point : points) {
    if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number()) {
      return false;
    }
    curve.points.emplace_back(point[0].get<float>(), point[1].get<float>());
  }
  // evaluate() needs ascending x. The stable sort keeps points with the same x in file order,
  // which makes a step: with (0,0), (50,0), (50,1), (100,1) the value 50 gives 0 and 51 gives 1.
  std::stable_sort(curve.points.begin(), curve.points.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return true;
}

bool parseParameters(const Json& parameters, BankDefinition& bank) {
  if (!parameters.is_object()) return false;
  for (const auto& [name, entry] : parameters.items()) {
    if (!entry.is_object()) return false;
    ParameterDef parameter;
    parameter.name = name;
    // Some parameters are known to the program only by a fixed id.
    parameter.id = entry.contains("id") ? bm::requireJsonInteger<uint32_t>(entry["id"]) : soundId(name);
    parameter.minimum = entry.value("min", 0.0f);
    parameter.maximum = entry.value("max", 100.0f);
    // std::clamp is undefined when the lower bound exceeds the upper, so such a range is refused
    // before clamp() runs on the default.
    if (parameter.maximum < parameter.minimum) return false;
    // A default outside the range is pulled in: with 0 to 100, 150 becomes 100. A missing one
    // becomes the minimum.
    parameter.defaultValue = parameter.clamp(entry.value("default", parameter.minimum));
    for (const Json& curveEntry : entry.value("curves", Json::array())) {
      ParameterCurve curve;
      if (!parseCurve(curveEntry, curve)) return false;
      parameter.curves.push_back(std::move(curve));
    }
    bank.parameters.push_back(std::move(parameter));
  }
  return true;
}

}  // namespace

bool ParameterCurve::appliesTo(SoundId sound) const {
  return sounds.empty() || std::find(sounds.begin(), sounds.end(), sound) != sounds.end();
}

// Finds the first point at or beyond the value and interpolates from the point before it: from
// (0,1) to (100,0), the value 25 gives 1 + (0 - 1) * 25 / 100 = 0.75. Without points the factor is
// a neutral 1.
float ParameterCurve::evaluate(float value) const {
  if (points.empty()) return 1.0f;
  if (value <= points.front().first) return points.front().second;
  if (value >= points.back().first) return points.back().second;
  for (size_t i = 1; i < points.size(); ++i) {
    const auto& [x1, y1] = points[i];
    if (value <= x1) {
      const auto& [x0, y0] = points[i - 1];
      if (x1 <= x0) return y1;
      return y0 + (y1 - y0) * (value - x0) / (x1 - x0);
    }
  }
  return points.back().second;
}

float ParameterDef::clamp(float value) const {
  return std::clamp(value, minimum, maximum);
}

// bank is untouched on failure. Each section is optional, so an empty object is a valid bank with
// nothing in it.
bool parseBankDefinition(std::string_view text, BankDefinition& bank) {
  Json root = readOrderedJson(text);
  if (root.is_discarded() || !root.is_object()) return false;
  BankDefinition parsed;
  try {
    // Sounds first: play actions refer to them by name.
    if (root.contains("sounds") && !parseSounds(root["sounds"], parsed)) return false;
    if (root.contains("events") && !parseEvents(root["events"], parsed)) return false;
    if (root.contains("parameters") && !parseParameters(root["parameters"], parsed)) return false;
  } catch (const Json::exception&) {
    return false;  // a field of the wrong type
  }
  bank = std::move(parsed);
  return true;
}

}  // namespace bm::sound
