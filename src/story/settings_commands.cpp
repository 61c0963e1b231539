// The settings and window commands behind the settings pages: easier
// reading, full screen and the monitor, each stored as it ends up; and three
// small setters the story script reaches (saving switch, special effect).
#include <array>

#include "engine/frame_weave.h"
#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "framework/save_game_state.h"
#include "framework/window.h"
#include "platform/sdl_window.h"

namespace fv {

namespace {

constexpr const char* kEasierReadingSetting = "settings/easier_reading";
constexpr const char* kFullscreenSetting = "settings/fullscreen";
constexpr const char* kMonitorSetting = "editor_settings/window/screen";
constexpr const char* kUserSettingsFile = "settings.json";
constexpr const char* kWindowSection = "editor_settings";
// The story's overlay while the pause menu covers it.
constexpr float kPausedOverlayIntensity = 0.95f;

const std::array<uint32_t, 5>& storyVideoViews() {
  static const std::array<uint32_t, 5> kViews = {bm::hashId("downsampled_output_blit"),
                                                 bm::hashId("choice_layer_spawn_smoke"), bm::hashId("clips"),
                                                 bm::hashId("panning_clips"), bm::hashId("depth_of_field")};
  return kViews;
}

void writeSetting(const char* key, bool on) {
  if (bm::AppConfig* config = bm::instanceOf<bm::AppConfig>()) config->setSettingString(key, on ? "on" : "off");
}

}  // namespace

void FrameWeave::setEasyReading(bool on) {
  if (on == isEasyReadingEnabled()) return;
  setEasyReadingEnabled(on);
  writeSetting(kEasierReadingSetting, on);
  buildViewList(m_storyWorld);
  if (!isPauseMenuOpen()) return;
  for (const uint32_t view : storyVideoViews()) m_renderGraph.setViewEnabled(view, -1, false);
  m_renderGraph.setCompositeOverlayIntensity(kPausedOverlayIntensity);
}

void FrameWeave::toggleEasyReading() { setEasyReading(!isEasyReadingEnabled()); }

void FrameWeave::setFullscreen(bool on) {
  bm::setWindowFullscreen(on);
  // What the window reached, not what was asked: a refused switch stores the truth.
  writeSetting(kFullscreenSetting, bm::isWindowFullscreen());
}

void FrameWeave::toggleFullscreen() { setFullscreen(!bm::isWindowFullscreen()); }

uint32_t FrameWeave::setMonitor() {
  const int32_t used = bm::moveWindowToMonitor(bm::getCurrentMonitorIndex() + 1);
  const uint32_t index = used > 0 ? static_cast<uint32_t>(used) : 0;
  saveMonitorSetting(index);
  return index;
}

void FrameWeave::saveMonitorSetting(uint32_t index) {
  bm::AppConfig* config = bm::instanceOf<bm::AppConfig>();
  if (config == nullptr) return;
  config->setSettingUInt(kMonitorSetting, index);
  config->saveSection(kUserSettingsFile, kWindowSection);
}

void FrameWeave::setSavingDisabled(bool disabled) {
  if (disabled) {
    m_saveGame.flags |= bm::kSavingDisabledFlag;
  } else {
    m_saveGame.flags &= ~bm::kSavingDisabledFlag;
  }
}

void FrameWeave::setSpecialEffect(const char* name) {
  m_specialEffectName.clear();
  if (name != nullptr) m_specialEffectName = name;
}

}  // namespace fv
