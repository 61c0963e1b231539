/*
 * Parses the registry JSON into one document plus two scene tables, then answers lookups from
 * them. Name lookups go through findEntry, which treats an unloaded registry as one that lists
 * nothing. resolve turns an entry into a fetch kind and location, and loadResourceData uses that
 * to choose between the zip package and a loose file. The lookups change no member, but
 * setDocument replaces what they read, so it must not run alongside them.
 */
#include "framework/resource_registry.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "framework/json_reader.h"
#include "framework/zip_package.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace bm {
namespace {

constexpr const char* kFetchKey = "fetch";

// "prefetch_additional" and its audio twin: decimal scene number -> scenes.
// Keys go through the C library's decimal prefix conversion, so "012" and
// "12" share one list and a key without leading digits is scene 0.
void readPrefetchTable(const nlohmann::json& document, const char* key, PrefetchTable& table) {
  const auto member = document.find(key);
  if (member == document.end() || !member->is_object()) return;
  for (const auto& [sceneText, scenes] : member->items()) {
    const auto scene = static_cast<uint32_t>(std::strtoul(sceneText.c_str(), nullptr, 10));
    // The list is created before the array check, so a scene with a malformed value still gets an
    // empty list. Keys giving the same number append: "012": [4] and "12": [3] leave scene 12 with
    // 4 and 3.
    std::vector<int32_t>& list = table[scene];
    if (!scenes.is_array()) continue;
    for (const nlohmann::json& value : scenes) {
      if (const auto scene = jsonInteger<int32_t>(value)) list.push_back(*scene);
    }
  }
}

std::string stringMember(const nlohmann::json& entry, const char* key) {
  const auto member = entry.find(key);
  return member != entry.end() && member->is_string() ? member->get<std::string>() : std::string();
}

}  // namespace

ResourceRegistry::ResourceRegistry() : m_document(std::make_unique<nlohmann::json>()) {}

// Defined here because destroying m_document needs the complete JSON type, which the header only
// forward-declares.
ResourceRegistry::~ResourceRegistry() = default;

bool ResourceRegistry::load(std::string_view path) {
  const std::optional<std::string> text = readFile(path, kPathData);
  if (!text) return false;
  std::optional<nlohmann::json> document = readJsonObject(*text);
  if (!document) return false;
  setDocument(std::move(*document));
  return true;
}

void ResourceRegistry::setDocument(nlohmann::json document) {
  *m_document = std::move(document);
  m_loaded = m_document->is_object();
  // Cleared before the check, so a document that is not an object leaves no lists from the
  // previous one.
  m_prefetchAdditional.clear();
  m_prefetchAdditionalAudio.clear();
  if (!m_loaded) return;
  readPrefetchTable(*m_document, "prefetch_additional", m_prefetchAdditional);
  readPrefetchTable(*m_document, "prefetch_additional_audio", m_prefetchAdditionalAudio);
}

// The pointer aims into m_document and is good only until the next setDocument.
const nlohmann::json* ResourceRegistry::findEntry(std::string_view name, std::string_view group) const {
  if (!m_loaded) return nullptr;
  const nlohmann::json* table = m_document.get();
  if (!group.empty()) {
    const auto member = m_document->find(group);
    // A missing group is a miss; the root is not searched instead.
    if (member == m_document->end() || !member->is_object()) return nullptr;
    table = &*member;
  }
  const auto entry = table->find(name);
  return entry != table->end() ? &*entry : nullptr;
}

bool ResourceRegistry::lists(std::string_view name, std::string_view group) const {
  return findEntry(name, group) != nullptr;
}

ResourceFetch ResourceRegistry::resolve(std::string_view name, std::string_view group,
                                        ResourceLocation& location) const {
  location = ResourceLocation {};
  const nlohmann::json* entry = findEntry(name, group);
  if (entry != nullptr && entry->is_object()) {
    const std::string fetch = stringMember(*entry, kFetchKey);
    if (fetch == "zip") {
      location.path = name;
      return kFetchZip;
    }
    if (fetch == "odr") {
      location.path = stringMember(*entry, "path");
      location.tag = stringMember(*entry, "tag");
      return kFetchOnDemand;
    }
    if (fetch == "url") {
      location.search = stringMember(*entry, "search");
      location.replace = stringMember(*entry, "replace");
      location.level = stringMember(*entry, "level");
      return kFetchUrl;
    }
    if (fetch == "disk") {
      location.path = stringMember(*entry, "path");
      return kFetchDisk;
    }
  }
  // Reached by unlisted names, entries that are not objects and unknown fetch kinds: {"fetch":
  // "ftp"} resolves to disk under its own name.
  location.path = name;
  return kFetchDisk;
}

bool ResourceRegistry::resourceExists(std::string_view name, std::string_view group) const {
  return lists(name, group) || fileExists(toForwardSlashes(name), kPathData);
}

void ResourceRegistry::getAdditionalAudioScenes(uint32_t scene, std::vector<int32_t>& scenes) const {
  const auto found = m_prefetchAdditionalAudio.find(scene);
  // A scene with an empty list empties the caller's vector; an absent scene leaves it untouched.
  if (found != m_prefetchAdditionalAudio.end()) scenes = found->second;
}

std::optional<std::string> loadResourceData(const ResourceRegistry& registry, std::string_view name,
                                            std::string_view group) {
  // Asked first because resolve answers kFetchDisk both for unlisted names and for "disk" entries,
  // and only unlisted names may reach the readFile below.
  if (registry.lists(name, group)) {
    ResourceLocation location;
    if (registry.resolve(name, group, location) != kFetchZip) return std::nullopt;
    return readZipEntry(resolvePath(kZipPackagePath, kPathData), name);
  }
  return readFile(toForwardSlashes(name), kPathData);
}

}  // namespace bm
