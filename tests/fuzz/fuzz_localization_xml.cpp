// The localisation script export ("<base>.xml"), stored and written back as
// the string table JSON.
// SEEDS: data/subtitles/*.xml tests/framework/fixtures/*.xml
#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "framework/localization_files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::unique_ptr<tinyxml2::XMLDocument> document = bm::parseLocalizationXml(bm::fuzz::asText(data, size));
  if (!document) return 0;
  bm::LocalizationTables tables;
  bm::storeLocalizationXml(*document, tables);
  const std::string written = bm::writeLocalizationJson(tables, 1.0);
  if (!bm::parseLocalizationJson(written)) __builtin_trap();  // our own output must read back
  return 0;
}
