/*
 * Works out layers, end screens and menu paths from names and ids, without opening a file itself.
 * Names from menuNamesFromRegistry can go straight to menuFilePath, which does not double their
 * ".json". findCoda depends on the order of codaTable, since the first fitting entry wins.
 */
#include "story/scene_files.h"

#include "framework/hash_id.h"
#include "framework/json_reader.h"
#include "platform/relative_paths.h"

namespace fv {

namespace {

constexpr size_t kStillNameFields = 6;

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

bool parseStillLayer(std::string_view clipName, int32_t& layer) {
  const size_t slash = clipName.find_last_of("/\\");
  const std::string_view base = slash == std::string_view::npos ? clipName : clipName.substr(slash + 1);
  const size_t equals = base.find('=');
  // Without "=" the name has no stem: the still keeps its default layer.
  if (equals == std::string_view::npos) return false;
  const std::string_view stem = base.substr(0, equals);
  std::vector<std::string_view> fields;
  size_t from = 0;
  // Adjacent underscores give an empty field that still counts. For "x/a_b_c_d_e_3=1.png" the stem
  // is "a_b_c_d_e_3", whose six fields end in "3", so the layer is 3.
  while (true) {
    const size_t underscore = stem.find('_', from);
    if (underscore == std::string_view::npos) {
      fields.push_back(stem.substr(from));
      break;
    }
    fields.push_back(stem.substr(from, underscore - from));
    from = underscore + 1;
  }
  // The count is tested first because fields[5] exists only with six fields. On failure layer
  // keeps the caller's value.
  if (fields.size() != kStillNameFields || fields[5].size() != 1) return false;
  const char digit = fields[5][0];
  layer = (digit >= '0' && digit <= '9') ? digit - '0' : 0;
  return true;
}

const std::vector<CodaEntry>& codaTable() {
  // Built once, on the first call, and shared by later ones.
  static const std::vector<CodaEntry> table = [] {
    std::vector<CodaEntry> entries;
    entries.push_back({bm::hashId("node_Interaction_S01_35b5b7"), 0, bm::hashId("coda_screen_0.json"), 0});
    for (int32_t coda = 1; coda <= 5; ++coda) {
      const std::string menu = "coda_screen_" + std::to_string(coda) + ".json";
      entries.push_back({bm::hashId("node_a24c3e"), coda, bm::hashId(menu.c_str()), 1});
    }
    return entries;
  }();
  return table;
}

std::optional<CodaEntry> findCoda(uint32_t nodeId, const CodaVariableReader& readCodaToShow) {
  std::optional<nlohmann::json> value;
  for (const CodaEntry& entry : codaTable()) {
    if (entry.nodeId != nodeId) continue;
    if (entry.coda <= 0) return entry;
    // The variable is read at most once per lookup and reused for the following entries. Without a
    // reader it counts as null.
    if (!value) value = readCodaToShow ? readCodaToShow() : nlohmann::json();
    if (bm::jsonInteger<int64_t>(*value) == entry.coda) return entry;
  }
  return std::nullopt;
}

std::vector<std::string> menuNamesFromRegistry(const nlohmann::json& registry) {
  std::vector<std::string> names;
  if (!registry.is_object()) return names;
  const auto menus = registry.find("menus");
  if (menus == registry.end() || !menus->is_array()) return names;
  for (const nlohmann::json& element : *menus) {
    if (!element.is_string()) continue;
    const std::string& name = element.get_ref<const std::string&>();
    if (endsWith(name, ".json")) names.push_back(name);
  }
  return names;
}

std::string menuFilePath(const std::string& name) {
  // An empty name is refused here, as it would otherwise become "data/menus/.json".
  if (name.empty() || !bm::staysInsideFolder(name)) return {};
  std::string path = std::string(kMenuFolder) + "/" + name;
  if (!endsWith(path, ".json")) path += ".json";
  return path;
}

}  // namespace fv
