// The configuration: "runtime_config.json" and "settings.json" merged into the
// document, then the device rules the runtime configuration carries.
// SEEDS: data/config/runtime_config.json
#include <cstddef>
#include <cstdint>

#include "framework/app_config.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = bm::fuzz::asText(data, size);
  bm::fuzz::writeScratchFile("runtime_config.json", text);
  bm::fuzz::writeScratchFile("settings.json", text);
  bm::AppConfig* config = bm::createManagerInstance<bm::AppConfig>();
  config->loadRuntimeConfig("runtime_config.json");
  config->loadUserSettings("settings.json");
  config->applyDeviceRules({"gpu family", "gpu vendor", "1.0", "4.30"});
  config->getSettingInt("video_level", 0);
  config->getSettingFloat("settings/volume", 0.0f);
  config->getString("script_key", "");
  bm::destroyManagerInstance<bm::AppConfig>();
  return 0;
}
