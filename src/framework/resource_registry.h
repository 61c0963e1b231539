#pragma once
// The resource registry: "data/config/resource_registry.json" says where an
// asset comes from (the zip package, another path on disk, or one of the two
// fetch services this platform does not offer), and carries the per-scene
// prefetch tables, the clips packed into larger video files and the menu
// files. Read once at start-up and read-only afterwards, so the loader thread
// may read it without a lock.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm {

inline constexpr const char* kResourceRegistryPath = "data/config/resource_registry.json";

// Where a name resolves to.
enum ResourceFetch : int32_t {
  kFetchDisk = 0,  // also every name the looked-up table does not list
  kFetchZip = 1,
  kFetchOnDemand = 2,  // "odr"
  kFetchUrl = 3,
};

struct ResourceLocation {
  std::string search;
  std::string replace;
  std::string level;
  std::string path;
  std::string tag;
};

using PrefetchTable = std::map<uint32_t, std::vector<int32_t>>;

class ResourceRegistry {
 public:
  ResourceRegistry();
  ~ResourceRegistry();

  // Reads and parses the file from the data folder and fills the prefetch
  // tables. False, leaving the registry unloaded (every lookup misses), when
  // the file cannot be read or is not a JSON object.
  bool load(std::string_view path = kResourceRegistryPath);
  // Takes a parsed document as the registry (tests, tools).
  void setDocument(nlohmann::json document);

  bool isLoaded() const { return m_loaded; }
  const nlohmann::json& document() const { return *m_document; }

  ResourceFetch resolve(std::string_view name, std::string_view group, ResourceLocation& location) const;
  // True when the table of the group (the root for an empty group) lists the name.
  bool lists(std::string_view name, std::string_view group) const;
  // Listed, or the file exists under the data folder ("\\" taken as "/").
  bool resourceExists(std::string_view name, std::string_view group) const;

  const PrefetchTable& prefetchAdditional() const { return m_prefetchAdditional; }
  const PrefetchTable& prefetchAdditionalAudio() const { return m_prefetchAdditionalAudio; }
  // Replaces the list with the audio table's list of the scene, when it has one.
  void getAdditionalAudioScenes(uint32_t scene, std::vector<int32_t>& scenes) const;

 private:
  // The entry listed under the name, or null; never adds to the document.
  const nlohmann::json* findEntry(std::string_view name, std::string_view group) const;

  // Held apart so that the many files that include this header need not
  // compile the JSON library; never null.
  std::unique_ptr<nlohmann::json> m_document;
  bool m_loaded = false;
  PrefetchTable m_prefetchAdditional;
  PrefetchTable m_prefetchAdditionalAudio;
};

// The bytes of a resource: the zip package's entry for a name listed "zip";
// nothing for a name listed with another kind; else the file of that name
// under the data folder. Any thread.
std::optional<std::string> loadResourceData(const ResourceRegistry& registry, std::string_view name,
                                            std::string_view group);

}  // namespace bm
