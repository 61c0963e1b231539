#pragma once
// Scene and menu files: the still-layer rule of still file names, the coda
// table, and the menu names and paths the menu cache is filled from.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace fv {

inline constexpr const char* kMenuFolder = "data/menus";
// Entities a fresh menu world makes room for (it grows past that).
inline constexpr uint64_t kMenuWorldCapacity = 50;

// The layer a still's file name gives it: the base name (after the last "/"
// or "\") up to its first "=", split at "_", must have exactly six fields
// whose sixth is one character; that character's digit value (0 for a
// non-digit) is the layer. Any other name gives no layer (false).
bool parseStillLayer(std::string_view clipName, int32_t& layer);

// One end screen: the node it follows, its number (0: always), the menu
// that shows it and whether it is one of the numbered ones.
struct CodaEntry {
  uint32_t nodeId = 0;
  int32_t coda = 0;
  uint32_t menuId = 0;
  int32_t flag = 0;
};

const std::vector<CodaEntry>& codaTable();

// Reads the story's "CodaToShow" game variable (null when unset).
using CodaVariableReader = std::function<nlohmann::json()>;

// The first entry of nodeId whose number is 0 or less, or equals the integer
// value of "CodaToShow" (read only when needed; a value that is not a number
// matches nothing).
std::optional<CodaEntry> findCoda(uint32_t nodeId, const CodaVariableReader& readCodaToShow);

// The registry's "menus" names that end in ".json", in registry order;
// other elements (other names, non-strings) are skipped. Empty without a
// "menus" array.
std::vector<std::string> menuNamesFromRegistry(const nlohmann::json& registry);

// "data/menus/<name>", ".json" appended unless present. Empty for a name that
// would leave the menu folder.
std::string menuFilePath(const std::string& name);

}  // namespace fv
