// The resource registry and the lookups the loader makes in it.
// SEEDS: data/config/resource_registry.json
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/resource_registry.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bm::fuzz::writeScratchFile("data/config/resource_registry.json", bm::fuzz::asText(data, size));
  bm::ResourceRegistry registry;
  if (!registry.load()) return 0;
  // Look up the names the registry itself lists, in its groups and the root.
  std::vector<std::pair<std::string, std::string>> lookups = {{"data\\absent.bin", ""}};
  for (const auto& [name, entry] : registry.document().items()) {
    lookups.emplace_back(name, "");
    if (entry.is_object()) {
      for (const auto& [member, value] : entry.items()) lookups.emplace_back(member, name);
    }
    if (lookups.size() > 16) break;
  }
  for (const auto& [name, group] : lookups) {
    bm::ResourceLocation location;
    registry.resolve(name, group, location);
    registry.resourceExists(name, group);
    bm::loadResourceData(registry, name, group);
  }
  std::vector<int32_t> scenes;
  for (uint32_t scene = 0; scene < 4; ++scene) registry.getAdditionalAudioScenes(scene, scenes);
  return 0;
}
