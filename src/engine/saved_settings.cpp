// The one-time restore of the settings a save game carries: every setting
// whose value the restore changed is applied, the others are left alone.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/frame_weave.h"
#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "framework/localization_manager.h"
#include "platform/device.h"
#include "platform/sdl_window.h"
#include "services/analytics_manager.h"
#include "story/engine_config.h"

namespace fv {
namespace {

bm::LocalizationManager* settingsLocalization() { return bm::instanceOf<bm::LocalizationManagerImplementation>(); }

const nlohmann::json* settingValue(const nlohmann::json& snapshot, const std::string& key) {
  const auto found = snapshot.find(key);
  if (found == snapshot.end() || !found->is_object()) return nullptr;
  const auto value = found->find("value");
  return value == found->end() ? nullptr : &*value;
}

}  // namespace

void FrameWeave::applySavedSettings() {
  if ((m_flags & kEngineApplySavedSettings) == 0 || !m_saveGame.isLoadComplete()) return;
  if (bm::LocalizationManager* texts = settingsLocalization()) texts->setAudioLanguage(bm::getSystemLanguage());
  m_flags &= ~uint64_t {kEngineApplySavedSettings};
  if (!m_saveGame.hasSaveData()) return;

  if (bm::AnalyticsManager* analytics = bm::analyticsManager()) analytics->playthrough = m_saveGame.getPlaythrough();
  bm::AppConfig* config = bm::instanceOf<bm::AppConfig>();
  const nlohmann::json before = config != nullptr ? config->getSettingsSnapshot() : nlohmann::json::object();
  m_saveGame.restoreSettings();
  const nlohmann::json after = config != nullptr ? config->getSettingsSnapshot() : nlohmann::json::object();

  for (const auto& [key, entry] : after.items()) {
    const nlohmann::json* value = settingValue(after, key);
    if (value == nullptr || !value->is_string()) continue;
    const nlohmann::json* old = settingValue(before, key);
    if (old != nullptr && *old == *value) continue;
    applySetting(key, value->get<std::string>());
  }
}

void FrameWeave::applySetting(const std::string& key, const std::string& value) {
  bm::LocalizationManager* texts = settingsLocalization();
  const bool on = value == "on";
  if (key == "audio_language") {
    if (texts != nullptr) texts->setAudioLanguage(texts->languageFromSettingKey(bm::hashId(value)));
  } else if (key == "text_language") {
    if (texts != nullptr) texts->setTextLanguage(texts->languageFromSettingKey(bm::hashId(value)));
  } else if (key == "easier_reading") {
    // Through the settings command, so the stored value and the view list
    // end up as they would from the settings page.
    setEasyReading(on);
  } else if (key == "subtitles") {
    if (texts != nullptr) texts->setSubtitlesEnabled(on);
  } else if (key == "fullscreen") {
    // Stores the state the window reached, not the one the save asked for.
    setFullscreen(on);
  }
  // "cellular-data" and every other key: restored, nothing more to do.
}

}  // namespace fv
