// The localisation string table ("<base>.json"), stored and written back.
// SEEDS: data/subtitles/*.json tests/framework/fixtures/*.json
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "framework/localization_files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<nlohmann::json> document = bm::parseLocalizationJson(bm::fuzz::asText(data, size));
  if (!document) return 0;
  bm::LocalizationTables tables;
  bm::storeLocalizationJson(std::move(*document), "fuzz", tables);
  const std::string written = bm::writeLocalizationJson(tables, 1.0);
  if (!bm::parseLocalizationJson(written)) __builtin_trap();  // our own output must read back
  return 0;
}
