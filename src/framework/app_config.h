#pragma once
// The process's configuration: one JSON document holding the runtime
// configuration, the saved window geometry, the command line, the device
// facts and rules, and the user settings. A user setting is an object whose
// current value is "value" and whose fall-back is "default".
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app_desc.h"
#include "framework/manager.h"

namespace bm {

// The film's runtime configuration, relative to the data folder.
inline constexpr std::string_view kRuntimeConfigPath = "data/config/runtime_config.json";


class AppConfig : public Manager {
 public:
  AppConfig();
  ~AppConfig() override;

  // Never registered with the SystemManager, so neither runs in practice.
  bool init() override { return true; }
  void shutdown() override {}
  void reset() override;

  nlohmann::json& document() { return *m_document; }
  const nlohmann::json& document() const { return *m_document; }

  // The string at path; the default when the path is missing or not a string.
  std::string getString(std::string_view path, std::string_view defaultValue) const;

  // key/"value" when present, else key/"default" when present, else the
  // caller's default. A node of the wrong type (a string for a number, a
  // number out of range) also gives the caller's default.
  int32_t getSettingInt(std::string_view key, int32_t defaultValue) const;
  uint32_t getSettingUInt(std::string_view key, uint32_t defaultValue) const;
  float getSettingFloat(std::string_view key, float defaultValue) const;
  std::string getSettingString(std::string_view key, std::string_view defaultValue) const;

  // Replace key/"value", creating the path. A setting held as a plain value
  // becomes an object holding "value"; a path through some other non-object
  // stores nothing. Nothing is written to disk.
  void setSettingInt(std::string_view key, int32_t value);
  void setSettingUInt(std::string_view key, uint32_t value);
  void setSettingFloat(std::string_view key, float value);
  void setSettingBool(std::string_view key, bool value);
  void setSettingString(std::string_view key, std::string_view value);

  // Merges the "win32" section of the data-folder file (else "base") into
  // the document. False, with the document unchanged, when the file is
  // missing, not JSON or not an object.
  bool loadRuntimeConfig(std::string_view path);
  // Merges the whole per-user file into the document; false as above.
  bool loadUserSettings(std::string_view path);

  // "args" = parseCommandLineArgs(argc, argv), replacing earlier arguments.
  void setArgs(int argc, const char* const* argv);

  // Merges the "system" facts (the device description, then the render
  // device's renderer, vendor, version and shading-language strings), then
  // applies the "rules" in order.
  void applyDeviceRules(const std::array<std::string, 4>& deviceStrings);

  // Writes {section: node at sectionPath} with the settings schema stripped,
  // indented by 4, to fileName in the per-user folder.
  bool saveSection(std::string_view fileName, std::string_view sectionPath) const;

  // The settings the save game carries: {key: {"value": ...}} for every
  // setting with both "options" and "value".
  nlohmann::json getSettingsSnapshot() const;
  // Copies each saved "value" into the setting of the same key; keys the
  // document lacks, and entries without "value", are ignored.
  void applySettings(const nlohmann::json& saved);

 private:
  const nlohmann::json* settingNode(std::string_view key) const;
  void setSettingValue(std::string_view key, nlohmann::json value);

  // Held apart so that the many files that include this header need not
  // compile the JSON library; never null.
  std::unique_ptr<nlohmann::json> m_document;
};

// {"exe": argv[0]} plus one member per "-key": no value gives true, one value
// the string, more an array. Arguments before the first key count with it.
nlohmann::json parseCommandLineArgs(int argc, const char* const* argv);

// Drops "value" when it equals "default", then "description", "type",
// "options" and "default", in every object at every depth (arrays untouched).
void stripSettingsSchema(nlohmann::json& node);

// The smallest window side that is stored or restored: smaller sizes are
// transient (a window being collapsed).
inline constexpr uint32_t kMinimumWindowSide = 100;

// Creates and publishes the SystemManager and the AppConfig (each once),
// loads "data/config/runtime_config.json" and the user's "settings.json",
// and writes the saved window geometry into desc (each side at least
// kMinimumWindowSide; the origin is put on a monitor by clampWindowToMonitor).
void initConfiguration(AppDesc& desc);

// Applies "args/gfx", "args/windowed" and "args/fullscreen" to desc; both
// window options together mean full screen.
void applyCommandLineToAppDesc(AppDesc& desc);

// Persists the window geometry under "editor_settings/window/" once it has
// settled; called by SystemManager::update after the managers' updates.
void trackEditorWindow(float dt);
// Forgets what trackEditorWindow last stored, so its next call starts afresh
// (a new window, or a test).
void resetEditorWindowTracking();

}  // namespace bm
