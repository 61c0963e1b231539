#pragma once
// The engine's presentation settings: how choice texts fade and blur, the
// look of each choice layer in normal and in easier-reading mode, the target
// style, the overlay, the loading icon's overlay and the scrub interface's
// fade time. "data/config/frame_weave_config.json" may override them.
#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "framework/math_types.h"

// The file of the data folder that start-up reads.
inline constexpr std::string_view kEngineConfigPath = "data/config/frame_weave_config.json";

struct ChoiceTextParams {
  float charMinAlpha = 0.7f;
  float charMaxAlpha = 1.0f;
  float charMinBlurriness = 0.4f;
  float charMaxBlurriness = 1.0f;
  float charMinFadeDurationMult = 0.2f;
  float charMaxFadeDurationMult = 1.0f;
  float maskMinPosition = -0.7f;
  float maskMaxPosition = 0.6f;
};

struct ChoiceLayerStyle {
  float blurriness = 0.0f;
  float charBluriness = 0.0f;
  float alpha = 1.0f;
  bm::Vec2 blurSampleOffsets {1.0f, 1.0f};
  bm::Vec3 wobbliness {2.0f, 5.0f, 2.0f};
  bm::Vec3 offset {0.0f, 0.0f, 0.0f};
  bm::Vec4 overlayIntensity {1.0f, 1.0f, 1.0f, 1.0f};
  float scale = 1.0f;
  float hoveredScale = 1.2f;

  // count styles holding the defaults.
  static std::vector<ChoiceLayerStyle> constructDefaults(size_t count) { return std::vector<ChoiceLayerStyle>(count); }
};

struct OverlayParams {
  bm::Vec4 overlayBoost;   // no value until the file gives one; zero here
  bm::Vec4 averageColour;  // likewise
  float blackBoostMult = 0.0f;
  float intensity = 0.0f;
  float blurriness = 0.0f;
};

struct EngineConfig {
  ChoiceTextParams choices;
  std::vector<ChoiceLayerStyle> choiceLayers;
  std::vector<ChoiceLayerStyle> easyReadingLayers;
  ChoiceLayerStyle targetSelectedLayer;
  OverlayParams overlay;
  bm::Vec4 loadingIconOverlayIntensity {0.6f, 0.6f, 0.6f, 0.6f};
  float scrubGuiFadeTime = 0.5f;

  // The style of a choice layer: from easyReadingLayers while easier reading
  // is on (from choiceLayers when no easier-reading style is configured),
  // else from choiceLayers. A layer the array does not hold gets the defaults.
  const ChoiceLayerStyle& getChoiceLayerStyle(int32_t layer, bool easyReading) const;
};

// Reads the keys the document holds into config; absent keys and values of
// the wrong type keep the record's values. Never throws.
void readEngineConfig(EngineConfig& config, const nlohmann::json& document);
void from_json(const nlohmann::json& json, ChoiceTextParams& params);
void from_json(const nlohmann::json& json, ChoiceLayerStyle& style);
void from_json(const nlohmann::json& json, OverlayParams& params);

// Reads kEngineConfigPath from the data folder into config. False, with
// config untouched, when the file cannot be read or is not valid JSON.
bool loadEngineConfigFile(EngineConfig& config);

// The process-wide easier-reading setting (main thread).
bool isEasyReadingEnabled();
void setEasyReadingEnabled(bool enabled);
