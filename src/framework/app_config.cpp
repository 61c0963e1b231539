/*
 * Keeps the application's configuration in one JSON document and moves window geometry between
 * that document, the start-up description and the user's settings file. Start-up merges the
 * runtime config first and the user settings over it; command-line arguments and device facts are
 * added to the same document, where device rules can then rewrite settings. Setting getters prefer
 * a node's "value" over its "default", and setters touch only "value", so the schema around a
 * setting survives until a save strips it from a copy. Window tracking runs per call with its own
 * file-level state and saves only when something changed.
 */
#include "framework/app_config.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "framework/json_path.h"
#include "framework/json_reader.h"
#include "framework/system_manager.h"
#include "framework/window.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace bm {
namespace {

using nlohmann::json;

// Read at start-up and written by the window tracking, so both sides have to use the same name.
constexpr std::string_view kUserSettingsFile = "settings.json";
// Must match the first part of the "editor_settings/window/..." paths used below, or the tracked
// values would not be in the saved section.
constexpr std::string_view kEditorSettingsSection = "editor_settings";
constexpr std::string_view kBaseSection = "base";

// Numbers and booleans convert; anything else, or a floating value outside
// the target's range, has no conversion.
template <class Number>
std::optional<Number> toNumber(const json& node) {
  if (node.is_boolean()) return static_cast<Number>(node.get<bool>() ? 1 : 0);
  // Tested before the signed case because nlohmann counts unsigned numbers as integers too, and
  // reading them as int64_t would turn the largest ones negative.
  if (node.is_number_unsigned()) return static_cast<Number>(node.get<uint64_t>());
  if (node.is_number_integer()) return static_cast<Number>(node.get<int64_t>());
  if (!node.is_number_float()) return std::nullopt;
  const double value = node.get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  if constexpr (std::is_floating_point_v<Number>) {
    if (std::fabs(value) > static_cast<double>(std::numeric_limits<Number>::max())) return std::nullopt;
    return static_cast<Number>(value);
  } else {
    // Truncating before the range check accepts values whose fraction alone lies outside:
    // 2147483647.9 still becomes 2147483647 for int32_t, and -0.5 becomes 0 for uint32_t.
    const double truncated = std::trunc(value);
    if (truncated < static_cast<double>(std::numeric_limits<Number>::min()) ||
        truncated > static_cast<double>(std::numeric_limits<Number>::max())) {
      return std::nullopt;
    }
    return static_cast<Number>(truncated);
  }
}

// Float to int the way a cast does, without the undefined result for values
// out of range (a huge saved scale, for instance).
int32_t truncateToInt(float value) {
  // Wrapping the float in a JSON node reuses the checked conversion; NaN, infinities and values
  // out of range give 0.
  const std::optional<int32_t> result = toNumber<int32_t>(json(value));
  return result.value_or(0);
}

std::optional<json> parseObject(const std::optional<std::string>& text) {
  // An unreadable file stays empty, so the loaders need a single test for a failed read or parse.
  if (!text) return std::nullopt;
  return readJsonObject(*text);
}

}  // namespace

AppConfig::AppConfig() : m_document(std::make_unique<nlohmann::json>()) {}

AppConfig::~AppConfig() = default;

// Leaves a JSON null, as in a new config; setArgs turns it into an object before writing to it.
void AppConfig::reset() { *m_document = nullptr; }

// --- Reading ---

const json* AppConfig::settingNode(std::string_view key) const {
  // For the key "settings/volume" this tries "settings/volume/value" and then
  // "settings/volume/default". The result points into the document, so it must not be kept across
  // changes to it.
  const std::string base(key);
  if (const json* value = resolveJsonPath(*m_document, base + "/value")) return value;
  return resolveJsonPath(*m_document, base + "/default");
}

std::string AppConfig::getString(std::string_view path, std::string_view defaultValue) const {
  // Reads the node at the path itself, without the "value" and "default" lookup of the setting
  // getters.
  const json* node = resolveJsonPath(*m_document, path);
  if (!node || !node->is_string()) return std::string(defaultValue);
  return node->get<std::string>();
}

int32_t AppConfig::getSettingInt(std::string_view key, int32_t defaultValue) const {
  // A "value" that does not convert yields the caller's defaultValue, not the node's own
  // "default"; the other setting getters behave the same way.
  const json* node = settingNode(key);
  return node ? toNumber<int32_t>(*node).value_or(defaultValue) : defaultValue;
}

uint32_t AppConfig::getSettingUInt(std::string_view key, uint32_t defaultValue) const {
  const json* node = settingNode(key);
  return node ? toNumber<uint32_t>(*node).value_or(defaultValue) : defaultValue;
}

float AppConfig::getSettingFloat(std::string_view key, float defaultValue) const {
  const json* node = settingNode(key);
  return node ? toNumber<float>(*node).value_or(defaultValue) : defaultValue;
}

std::string AppConfig::getSettingString(std::string_view key, std::string_view defaultValue) const {
  const json* node = settingNode(key);
  if (!node || !node->is_string()) return std::string(defaultValue);
  return node->get<std::string>();
}

// --- Writing ---

void AppConfig::setSettingValue(std::string_view key, json value) {
  // Missing parts of the path are asked for, so a setting can be stored that no config file
  // declared.
  json* setting = resolveJsonPath(*m_document, key, /*create=*/true);
  if (!setting) return;
  // A plain entry such as "width": 800 is replaced by an object, since only an object can hold the
  // "value" key. An existing object keeps its other members.
  if (!setting->is_object()) *setting = json::object();
  (*setting)["value"] = std::move(value);
}

void AppConfig::setSettingInt(std::string_view key, int32_t value) { setSettingValue(key, value); }
void AppConfig::setSettingUInt(std::string_view key, uint32_t value) { setSettingValue(key, value); }
void AppConfig::setSettingFloat(std::string_view key, float value) { setSettingValue(key, value); }
// Stored as a JSON boolean; the numeric getters read it back as 1 or 0.
void AppConfig::setSettingBool(std::string_view key, bool value) { setSettingValue(key, value); }
void AppConfig::setSettingString(std::string_view key, std::string_view value) {
  setSettingValue(key, std::string(value));
}

// --- Loading ---

bool AppConfig::loadRuntimeConfig(std::string_view path) {
  const std::optional<json> parsed = parseObject(readFile(path, kPathData));
  if (!parsed) return false;
  const std::string platform(getPlatformName());
  // The platform's section is used alone when present; it is not layered over the base section. If
  // it is not an object the load fails without trying the base, and the document stays unchanged.
  const std::string sectionName = parsed->contains(platform) ? platform : std::string(kBaseSection);
  const auto section = parsed->find(sectionName);
  if (section == parsed->end() || !section->is_object()) return false;
  mergeJson(*m_document, *section);
  return true;
}

bool AppConfig::loadUserSettings(std::string_view path) {
  const std::optional<json> parsed = parseObject(readFile(path, kPathUser));
  if (!parsed) return false;
  // The whole file is merged, with no platform sections. Saved files keep the nesting of the live
  // document, so each saved "value" lands beside the "default" it overrides.
  mergeJson(*m_document, *parsed);
  return true;
}

void AppConfig::setArgs(int argc, const char* const* argv) {
  // Makes sure there is an object to hold "args"; earlier arguments are replaced as a whole, not
  // merged.
  if (!m_document->is_object()) *m_document = json::object();
  (*m_document)["args"] = parseCommandLineArgs(argc, argv);
}

// The line "app -gfx a -size 800 600 -windowed" gives exe "app", gfx "a", size ["800", "600"] and
// windowed true. Values stay strings, and a repeated key keeps its last occurrence.
json parseCommandLineArgs(int argc, const char* const* argv) {
  json result = json::object();
  result["exe"] = argc > 0 && argv[0] ? argv[0] : "";
  std::string key;
  std::vector<std::string> values;
  for (int index = 1; index <= argc; ++index) {
    // A "-" past the end closes the last key.
    const std::string_view argument = index < argc && argv[index] ? std::string_view(argv[index]) : "-";
    // Any leading dash starts a new key, so a negative number is taken as a key, not as a value.
    if (argument.starts_with('-')) {
      if (!key.empty()) {
        if (values.empty()) {
          result[key] = true;
        } else if (values.size() == 1) {
          result[key] = values.front();
        } else {
          result[key] = values;
        }
        values.clear();
      }
      // Only one dash is dropped: "--name" is stored under "-name".
      key = argument.substr(1);
    } else {
      values.emplace_back(argument);
    }
  }
  return result;
}

// --- Device rules ---

void AppConfig::applyDeviceRules(const std::array<std::string, 4>& deviceStrings) {
  // deviceStrings is read by position: family, vendor, renderer version, shader version.
  const DeviceInfo& device = getDeviceInfo();
  // "manufacterer" is the key film data uses.
  const json system = {{"system",
                        {{"manufacterer", device.manufacturer},
                         {"model", device.model},
                         {"cpu", device.cpu},
                         {"os", device.os},
                         {"os_version", device.osVersion},
                         {"gpu_family", deviceStrings[0]},
                         {"gpu_vendor", deviceStrings[1]},
                         {"gpu_renderer_version", deviceStrings[2]},
                         {"gpu_shader_version", deviceStrings[3]}}}};
  // Merged before the rules run, so that a lookup_key such as "system/gpu_vendor" finds its node.
  mergeJson(*m_document, system);

  const json* rulesNode = resolveJsonPath(*m_document, "rules");
  if (!rulesNode || !(rulesNode->is_array() || rulesNode->is_object())) return;
  // A rule may rewrite "rules" itself, so walk a copy.
  const json rules = *rulesNode;
  for (const json& rule : rules) {
    if (!rule.is_object()) continue;
    const auto lookupKey = rule.find("lookup_key");
    const auto lookupValues = rule.find("lookup_values");
    const auto settingKey = rule.find("setting_key");
    const auto settingValue = rule.find("setting_value");
    // An incomplete rule is skipped without stopping the ones after it.
    if (lookupKey == rule.end() || !lookupKey->is_string() || settingKey == rule.end() ||
        !settingKey->is_string() || lookupValues == rule.end() || settingValue == rule.end()) {
      continue;
    }
    const std::string lookupPath = lookupKey->get<std::string>();
    if (!resolveJsonPath(*m_document, lookupPath)) continue;
    // A rule can only change a node that already exists, and it replaces that whole node. To keep
    // a setting's schema, setting_key has to name the inner node, such as
    // "settings/quality/value". Later rules see the change.
    json* setting = resolveJsonPath(*m_document, settingKey->get<std::string>(), /*create=*/false);
    if (!setting) continue;
    // nlohmann iterates a lone value as one element, so lookup_values may be a single string as
    // well as an array.
    for (const json& candidate : *lookupValues) {
      // Looked up afresh each time: a match may have replaced the node or
      // one of its parents.
      const json* looked = resolveJsonPath(*m_document, lookupPath);
      if (!looked || !looked->is_string() || !candidate.is_string()) continue;
      // The match is exact, including case.
      if (looked->get_ref<const std::string&>() == candidate.get_ref<const std::string&>()) {
        *setting = *settingValue;
      }
    }
  }
}

// --- Saving and the save game ---

void stripSettingsSchema(json& node) {
  // Turns {"value": 5, "default": 3, "type": "int"} into {"value": 5}, and the same node with
  // value 3 into {}. Dropping values equal to the default lets a default changed later reach users
  // who never chose another one.
  if (!node.is_object()) return;
  const auto value = node.find("value");
  if (value != node.end()) {
    const auto fallback = node.find("default");
    // Without a "default" the comparison is against null, so any other value is kept.
    const json defaultValue = fallback != node.end() ? *fallback : json();
    if (*value == defaultValue) node.erase("value");
  }
  // Must follow the comparison above, which still needs "default". These names are dropped at
  // every object level, even inside a "value" that is itself an object, so saved data cannot use
  // them as keys.
  for (const char* schemaKey : {"description", "type", "options", "default"}) node.erase(schemaKey);
  for (auto& [key, member] : node.items()) stripSettingsSchema(member);
}

bool AppConfig::saveSection(std::string_view fileName, std::string_view sectionPath) const {
  const json* section = resolveJsonPath(*m_document, sectionPath);
  json saved = json::object();
  // A copy is stripped, so the live document keeps its schema. A missing section is saved as null.
  saved[std::string(sectionPath)] = section ? *section : json();
  stripSettingsSchema(saved);
  // Invalid UTF-8 in a stored string must not stop the save.
  const std::string text = saved.dump(4, ' ', false, json::error_handler_t::replace);
  return replaceFileAtomically(fileName, text.data(), text.size(), kPathUser);
}

json AppConfig::getSettingsSnapshot() const {
  json snapshot = json::object();
  const json* settings = resolveJsonPath(*m_document, "settings");
  if (!settings || !settings->is_object()) return snapshot;
  for (const auto& [key, setting] : settings->items()) {
    // Settings that have only a default, or no list of options, are left out. The result has the
    // shape that applySettings accepts.
    if (setting.is_object() && setting.contains("options") && setting.contains("value")) {
      snapshot[key] = {{"value", setting["value"]}};
    }
  }
  return snapshot;
}

void AppConfig::applySettings(const json& saved) {
  json* settings = resolveJsonPath(*m_document, "settings", /*create=*/false);
  if (!saved.is_object() || !settings || !settings->is_object()) return;
  for (const auto& [key, entry] : saved.items()) {
    const auto setting = settings->find(key);
    // Saved entries for settings the document does not know are ignored, and settings missing from
    // the saved data keep their current value.
    if (setting == settings->end() || !entry.is_object()) continue;
    const auto value = entry.find("value");
    if (value == entry.end()) continue;
    if (!setting->is_object()) *setting = json::object();
    (*setting)["value"] = *value;
  }
}

// --- Start-up ---

void initConfiguration(AppDesc& desc) {
  if (!instanceOf<SystemManager>()) createManagerInstance<SystemManager>();
  AppConfig* config = instanceOf<AppConfig>();
  if (!config) config = createManagerInstance<AppConfig>();

  // The order matters: the user's values are merged last and win. Neither result is checked,
  // because a missing file just leaves the fallbacks used below.
  config->loadRuntimeConfig(kRuntimeConfigPath);
  config->loadUserSettings(kUserSettingsFile);

  // A hand-edited or damaged file may hold any size: never restore one the
  // saver itself would refuse, nor one past what a window can be.
  const auto restoredSide = [&](const char* path, int32_t fallback) {
    const uint32_t side = config->getSettingUInt(path, static_cast<uint32_t>(fallback));
    // The upper bound lets the later cast to int32_t keep the value; a saved 3000000000 becomes
    // INT32_MAX.
    return std::clamp<uint32_t>(side, kMinimumWindowSide, static_cast<uint32_t>(INT32_MAX));
  };
  const uint32_t width = restoredSide("editor_settings/window/width", desc.width);
  const uint32_t height = restoredSide("editor_settings/window/height", desc.height);
  const float scale = config->getSettingFloat("editor_settings/window/scale", 1.0f);
  const uint32_t screen = config->getSettingUInt("editor_settings/window/screen", 0);
  // Centred on monitor 0 unless a position was saved.
  const WindowRect monitor = getMonitorRect(0);
  const float monitorRight = static_cast<float>(static_cast<uint32_t>(monitor.right));
  const float monitorHeight = static_cast<float>(static_cast<uint32_t>(std::abs(monitor.top - monitor.bottom)));
  // With a monitor 1920 wide, scale 1 and a window 1280 wide, x is 960 - 640 = 320.
  const int32_t centredX = truncateToInt(monitorRight * 0.5f * scale - static_cast<float>(width) * 0.5f);
  const int32_t centredY = truncateToInt(monitorHeight * 0.5f * scale - static_cast<float>(height) * 0.5f);
  const int32_t x = config->getSettingInt("editor_settings/window/x_origin", centredX);
  const int32_t y = config->getSettingInt("editor_settings/window/y_origin", centredY);
  // Tracking stores a boolean here, which reads back as 1 or 0.
  const bool maximised = config->getSettingUInt("editor_settings/window/maximised", 0) != 0;

  desc.width = static_cast<int32_t>(width);
  desc.height = static_cast<int32_t>(height);
  // The fraction is dropped, so a saved 1.5 gives 1; the centring above used the full value.
  desc.scale = truncateToInt(scale);
  desc.x = x;
  desc.y = y;
  desc.screen = static_cast<int32_t>(screen);
  desc.maximised = maximised;
}

void applyCommandLineToAppDesc(AppDesc& desc) {
  const AppConfig* config = instanceOf<AppConfig>();
  // The arguments are read from the document, so setArgs has to run before this has any effect.
  if (!config) return;
  const json& document = config->document();
  // "-gfx" with no value is true, not a name: the renderer stays as it is.
  if (const json* gfx = resolveJsonPath(document, "args/gfx"); gfx && gfx->is_string()) {
    const auto& name = gfx->get_ref<const std::string&>();
    if (!name.empty()) desc.renderer = rendererFromName(name);
  }
  // Only the presence of the key counts, whatever its value. Fullscreen is tested last and wins
  // when both are given.
  if (resolveJsonPath(document, "args/windowed")) desc.flags &= ~static_cast<uint32_t>(kAppFlagFullscreen);
  if (resolveJsonPath(document, "args/fullscreen")) desc.flags |= kAppFlagFullscreen;
}

// --- Window geometry ---

namespace {

// What trackEditorWindow last stored, and how long since it stored it.
struct EditorWindowTracking {
  bool started = false;
  uint32_t width = 0, height = 0;
  bool maximised = false;
  WindowPosition position;
  int32_t monitor = 0;
  float sizeTimer = 0.0f;
  float positionTimer = 0.0f;
};

EditorWindowTracking g_tracking;

// A resize or move is stored only after the window has had this long since
// the last store, so a drag does not write the file every frame.
constexpr float kSettleSeconds = 0.5f;

}  // namespace

// The next tracking call then takes the window as it finds it for its new baseline.
void resetEditorWindowTracking() { g_tracking = {}; }

void trackEditorWindow(float dt) {
  AppConfig* config = instanceOf<AppConfig>();
  // Leaving before the timers advance also keeps a minimised window's size and position out of the
  // settings.
  if (!config || isWindowMinimised()) return;
  EditorWindowTracking& tracking = g_tracking;
  // The first call only records a baseline, so opening a window does not by itself cause a write.
  if (!tracking.started) {
    tracking.started = true;
    tracking.width = getWindowWidth();
    tracking.height = getWindowHeight();
    tracking.maximised = isWindowMaximised();
    tracking.position = getWindowPosition();
    tracking.monitor = getCurrentMonitorIndex();
  }
  bool stored = false;

  // The timer counts from the last store, not the last change: after a quiet spell the first step
  // of a drag is stored at once, then at most one size every half second. A size not stored yet
  // still differs from the tracked one and is tried again on the next call.
  tracking.sizeTimer += dt;
  const uint32_t width = getWindowWidth();
  const uint32_t height = getWindowHeight();
  if ((width != tracking.width || height != tracking.height) && width > kMinimumWindowSide &&
      height > kMinimumWindowSide && tracking.sizeTimer > kSettleSeconds) {
    tracking.width = width;
    tracking.height = height;
    config->setSettingUInt("editor_settings/window/width", width);
    config->setSettingUInt("editor_settings/window/height", height);
    config->setSettingFloat("editor_settings/window/scale", getDpiScale());
    tracking.sizeTimer = 0.0f;
    stored = true;
  }

  const bool maximised = isWindowMaximised();
  // This changes in a single step, unlike a drag, so it needs no timer.
  if (maximised != tracking.maximised) {
    tracking.maximised = maximised;
    config->setSettingBool("editor_settings/window/maximised", maximised);
    stored = true;
  }

  tracking.positionTimer += dt;
  const WindowPosition position = getWindowPosition();
  const int32_t monitor = getCurrentMonitorIndex();
  // The monitor is compared too because the stored x depends on it.
  const bool moved = position.left != tracking.position.left || position.top != tracking.position.top ||
                     monitor != tracking.monitor;
  // A window at left 2000 on a monitor that starts at 1920 is stored with x_origin 80.
  if (moved && tracking.positionTimer > kSettleSeconds) {
    tracking.position = position;
    tracking.monitor = monitor;
    // x is kept relative to its monitor, y absolute: the restore side reads
    // them the same way.
    config->setSettingInt("editor_settings/window/x_origin", position.left - getMonitorRect(monitor).left);
    config->setSettingInt("editor_settings/window/y_origin", position.top);
    config->setSettingUInt("editor_settings/window/screen", static_cast<uint32_t>(monitor));
    tracking.positionTimer = 0.0f;
    stored = true;
  }

  // One write covers all changes of this call. If it fails, the values stay in the document and go
  // out with the next store.
  if (stored) config->saveSection(kUserSettingsFile, kEditorSettingsSection);
}

}  // namespace bm
