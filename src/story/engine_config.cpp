/*
 * Lays the values of a JSON settings file over an EngineConfig and picks the style of a choice
 * layer from it. Loading reads the file, parses it, then hands each section to the reader of its
 * record; the readers write into the record they are given, so defaults or earlier values remain
 * wherever the document is silent. The easier-reading switch is kept apart from the config: the
 * style lookup takes it as an argument, so a caller has to pass the current setting.
 */
#include "story/engine_config.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/json_reader.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "story/json_fields.h"

using fv::json_fields::member;
using fv::json_fields::read;

namespace {

bool g_easyReading = false;

const ChoiceLayerStyle& defaultStyle() {
  // Static, so the reference handed out by getChoiceLayerStyle outlives the call.
  static const ChoiceLayerStyle style;
  return style;
}

// An array gives its length, null gives 0; any other value leaves the array
// as it was. Elements kept keep their values; new ones hold the defaults.
void readStyleArray(const nlohmann::json& document, std::string_view key, std::vector<ChoiceLayerStyle>& styles) {
  const nlohmann::json* value = member(document, key);
  if (value == nullptr) return;
  if (value->is_null()) {
    styles.clear();
    return;
  }
  if (!value->is_array()) return;
  // With two styles held, an array of three keeps both and appends one default style; an array of
  // one drops the second.
  styles.resize(value->size());
  for (size_t k = 0; k < value->size(); ++k) from_json((*value)[k], styles[k]);
}

}  // namespace

void from_json(const nlohmann::json& json, ChoiceTextParams& params) {
  read(json, "charMinAlpha", params.charMinAlpha);
  read(json, "charMaxAlpha", params.charMaxAlpha);
  read(json, "charMinBlurriness", params.charMinBlurriness);
  read(json, "charMaxBlurriness", params.charMaxBlurriness);
  read(json, "charMinFadeDurationMult", params.charMinFadeDurationMult);
  read(json, "charMaxFadeDurationMult", params.charMaxFadeDurationMult);
  read(json, "maskMinPosition", params.maskMinPosition);
  read(json, "maskMaxPosition", params.maskMaxPosition);
}

void from_json(const nlohmann::json& json, ChoiceLayerStyle& style) {
  read(json, "blurriness", style.blurriness);
  // Spelt with one r, unlike the key above; a settings file must use the same spelling to be read.
  read(json, "charBluriness", style.charBluriness);
  read(json, "alpha", style.alpha);
  read(json, "blurSampleOffsets", style.blurSampleOffsets);
  read(json, "wobbliness", style.wobbliness);
  read(json, "offset", style.offset);
  read(json, "overlayIntensity", style.overlayIntensity);
  read(json, "scale", style.scale);
  read(json, "hoveredScale", style.hoveredScale);
}

void from_json(const nlohmann::json& json, OverlayParams& params) {
  read(json, "overlayBoost", params.overlayBoost);
  read(json, "averageColour", params.averageColour);
  read(json, "blackBoostMult", params.blackBoostMult);
  read(json, "intensity", params.intensity);
  read(json, "blurriness", params.blurriness);
}

void readEngineConfig(EngineConfig& config, const nlohmann::json& document) {
  if (const nlohmann::json* choices = member(document, "choices")) from_json(*choices, config.choices);
  readStyleArray(document, "choiceLayers", config.choiceLayers);
  readStyleArray(document, "easyReadingLayers", config.easyReadingLayers);
  if (const nlohmann::json* target = member(document, "targetSelectedLayer")) {
    from_json(*target, config.targetSelectedLayer);
  }
  if (const nlohmann::json* overlay = member(document, "overlay")) from_json(*overlay, config.overlay);
  read(document, "loadingIconOverlayIntensity", config.loadingIconOverlayIntensity);
  read(document, "scrubGuiFadeTime", config.scrubGuiFadeTime);
}

// The fallback to choiceLayers concerns the whole list, not one layer: with two easier-reading
// styles and three normal ones, layer 2 gets the defaults while easier reading is on. A reference
// into the list is no longer valid once that list is resized.
const ChoiceLayerStyle& EngineConfig::getChoiceLayerStyle(int32_t layer, bool easyReading) const {
  const std::vector<ChoiceLayerStyle>& styles =
      easyReading && !easyReadingLayers.empty() ? easyReadingLayers : choiceLayers;
  if (layer < 0 || static_cast<size_t>(layer) >= styles.size()) return defaultStyle();
  return styles[static_cast<size_t>(layer)];
}

bool loadEngineConfigFile(EngineConfig& config) {
  const std::optional<std::string> text = bm::readFile(kEngineConfigPath, bm::kPathData);
  if (!text) return false;
  const nlohmann::json document = bm::readJson(*text);
  if (document.is_discarded()) return false;
  readEngineConfig(config, document);
  // True means that the text parsed, even if it held none of the known keys.
  return true;
}

bool isEasyReadingEnabled() { return g_easyReading; }
void setEasyReadingEnabled(bool enabled) { g_easyReading = enabled; }
