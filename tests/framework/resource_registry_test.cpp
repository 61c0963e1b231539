/*
 * Checks how the registry maps a resource name and group to a fetch kind and location, and how
 * loadResourceData then reads the bytes. Most tests set a JSON document in memory, while load is
 * tested with a file in a temporary data folder. Lookups go either to the root or to one named
 * group. A name that isn't found there resolves to a plain disk file under its own name.
 */
#include "framework/resource_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/zip_package.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/temp_folder.h"

namespace bm {
namespace {

// The root and the "high" group list the same five entries, so one table of expectations serves
// both. The kind "ftp" stands for one the registry doesn't know. The prefetch keys cover a plain
// number, a leading zero and a key without digits.
const char* const kRegistryText = R"({
  "data/a.bin": {"fetch": "zip"},
  "data/b.bin": {"fetch": "odr", "path": "odr/b.bin", "tag": "scene_b"},
  "data/c.bin": {"fetch": "url", "search": "data/", "replace": "https://x.invalid/", "level": "high"},
  "data/d.bin": {"fetch": "disk", "path": "elsewhere/d.bin"},
  "data/e.bin": {"fetch": "ftp"},
  "high": {
    "data/a.bin": {"fetch": "zip"},
    "data/b.bin": {"fetch": "odr", "path": "odr/b.bin", "tag": "scene_b"},
    "data/c.bin": {"fetch": "url", "search": "data/", "replace": "https://x.invalid/", "level": "high"},
    "data/d.bin": {"fetch": "disk", "path": "elsewhere/d.bin"},
    "data/e.bin": {"fetch": "ftp"}
  },
  "prefetch_additional": {"1": [2, 3], "01": [4], "x": [9]},
  "prefetch_additional_audio": {"12": [13, 14]}
})";

// Selects how a case is looked up: with no document set, in the root through an empty group name,
// or in the "high" group.
enum class Registry { Missing, Root, Group };

struct ResolveCase {
  const char* name;
  ResourceFetch fetch;
  // Expected result when a document is set; without one, the test expects only the name itself as
  // the path.
  ResourceLocation location;  // as listed
};

// Redirects the data folder for each test and restores it afterwards, because the setting is
// global and would leak into later tests. The registry starts without a document.
class ResourceRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previousDataFolder = getDataFolder();
    setDataFolder(folder.path());
  }
  void TearDown() override { setDataFolder(m_previousDataFolder); }

  void writeText(const std::string& relative, const std::string& text) {
    const std::string path = folder / relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(writeFile(path, text.data(), text.size(), kPathUnchanged));
  }

  test::TempFolder folder;
  ResourceRegistry registry;

 private:
  std::string m_previousDataFolder;
};

// Compares field by field, so a failure names the field that differs. Callers add the case through
// SCOPED_TRACE.
void expectLocation(const ResourceLocation& actual, const ResourceLocation& expected) {
  EXPECT_EQ(actual.search, expected.search);
  EXPECT_EQ(actual.replace, expected.replace);
  EXPECT_EQ(actual.level, expected.level);
  EXPECT_EQ(actual.path, expected.path);
  EXPECT_EQ(actual.tag, expected.tag);
}

// Crosses the listed names with the three registry states. Each kind fills its own fields: an odr
// entry gives path and tag, a url entry gives search, replace and level but no path, and a zip
// entry gives its own name as path.
TEST_F(ResourceRegistryTest, ResolvesEveryKindInTheRootAndInAGroupAndWithoutARegistry) {
  const ResolveCase listed[] = {
      {"data/a.bin", kFetchZip, {"", "", "", "data/a.bin", ""}},
      {"data/b.bin", kFetchOnDemand, {"", "", "", "odr/b.bin", "scene_b"}},
      {"data/c.bin", kFetchUrl, {"data/", "https://x.invalid/", "high", "", ""}},
      {"data/d.bin", kFetchDisk, {"", "", "", "elsewhere/d.bin", ""}},
      {"data/e.bin", kFetchDisk, {"", "", "", "data/e.bin", ""}},  // unknown kind: as unlisted
      {"data/unlisted.bin", kFetchDisk, {"", "", "", "data/unlisted.bin", ""}},
  };
  for (Registry state : {Registry::Missing, Registry::Root, Registry::Group}) {
    ResourceRegistry table;
    if (state != Registry::Missing) table.setDocument(nlohmann::json::parse(kRegistryText));
    const std::string group = state == Registry::Group ? "high" : "";
    for (const ResolveCase& entry : listed) {
      SCOPED_TRACE(std::string(entry.name) + " group '" + group + "' registry " +
                   (state == Registry::Missing ? "missing" : "loaded"));
      // Every field starts with a wrong value, so resolve must clear the ones it doesn't fill. For
      // data/c.bin, for instance, path and tag have to come back empty.
      ResourceLocation location {"stale", "stale", "stale", "stale", "stale"};
      const ResourceFetch fetch = table.resolve(entry.name, group, location);
      if (state == Registry::Missing) {
        EXPECT_EQ(fetch, kFetchDisk);
        expectLocation(location, {"", "", "", entry.name, ""});
      } else {
        EXPECT_EQ(fetch, entry.fetch);
        expectLocation(location, entry.location);
      }
    }
  }
}

// A group is searched alone, with no fallback to the root, and the root search doesn't look into
// groups. A group that doesn't exist behaves like one without the name.
TEST_F(ResourceRegistryTest, ANameListedInAGroupIsNotFoundInTheRootAndViceVersa) {
  registry.setDocument(nlohmann::json::parse(R"({"data/root.bin": {"fetch": "zip"},
                                                  "high": {"data/group.bin": {"fetch": "zip"}}})"));
  ResourceLocation location;
  EXPECT_EQ(registry.resolve("data/group.bin", "", location), kFetchDisk);
  EXPECT_EQ(registry.resolve("data/root.bin", "high", location), kFetchDisk);
  EXPECT_EQ(registry.resolve("data/root.bin", "low", location), kFetchDisk);  // absent group
  EXPECT_EQ(registry.resolve("data/group.bin", "high", location), kFetchZip);
}

// With nlohmann::json, indexing a non-const object by a missing key inserts that key. The
// comparison with a copy taken beforehand catches a lookup that does so, for an absent group as
// well as an absent name.
TEST_F(ResourceRegistryTest, LookupsNeverAddToTheDocument) {
  registry.setDocument(nlohmann::json::parse(kRegistryText));
  const nlohmann::json before = registry.document();
  ResourceLocation location;
  registry.resolve("data/nothing.bin", "absent_group", location);
  registry.resolve("data/nothing.bin", "", location);
  registry.resourceExists("data/nothing.bin", "other_group");
  EXPECT_EQ(registry.document(), before);
}

TEST_F(ResourceRegistryTest, LoadReadsTheDataFolderFileAndItsPrefetchTables) {
  writeText(kResourceRegistryPath, kRegistryText);
  ASSERT_TRUE(registry.load());
  EXPECT_TRUE(registry.isLoaded());
  // "1" and "01" share scene 1; a key without digits is scene 0.
  std::vector<int32_t> sceneOne = registry.prefetchAdditional().at(1);
  // Sorted first because the list for scene 1 is merged from two keys, and the order of the merge
  // is not part of the check.
  std::sort(sceneOne.begin(), sceneOne.end());
  EXPECT_EQ(sceneOne, (std::vector<int32_t> {2, 3, 4}));
  EXPECT_EQ(registry.prefetchAdditional().at(0), (std::vector<int32_t> {9}));

  // The 99 shows what happens to existing content: a listed scene replaces it, so 12 gives 13 and
  // 14, while an unlisted scene such as 15 leaves the vector alone.
  std::vector<int32_t> scenes = {99};
  registry.getAdditionalAudioScenes(12, scenes);
  EXPECT_EQ(scenes, (std::vector<int32_t> {13, 14}));
  scenes = {99};
  registry.getAdditionalAudioScenes(15, scenes);
  EXPECT_EQ(scenes, (std::vector<int32_t> {99}));
}

// A missing file is reported through the return value, and the tables can still be read as empty
// ones.
TEST_F(ResourceRegistryTest, AMissingRegistryLeavesEveryTableEmpty) {
  EXPECT_FALSE(registry.load());
  EXPECT_FALSE(registry.isLoaded());
  EXPECT_TRUE(registry.prefetchAdditional().empty());
  EXPECT_TRUE(registry.prefetchAdditionalAudio().empty());
}

// Either condition is enough: data/b.bin is listed but has no file, and on_disk.bin has a file but
// no entry. The disk check also accepts backslashes in the name.
TEST_F(ResourceRegistryTest, ResourceExistsWhenListedOrOnDisk) {
  registry.setDocument(nlohmann::json::parse(kRegistryText));
  writeText("data/on_disk.bin", "x");
  EXPECT_TRUE(registry.resourceExists("data/b.bin", ""));
  EXPECT_TRUE(registry.resourceExists("data/b.bin", "high"));
  EXPECT_TRUE(registry.resourceExists("data\\on_disk.bin", "high"));
  EXPECT_FALSE(registry.resourceExists("data/absent.bin", ""));
}

TEST_F(ResourceRegistryTest, LoadResourceDataReadsTheZipPackageForZipNames) {
  writeText("data/a.bin", "loose a");  // the package wins for a zip name
  writeText("source/a.bin", "zipped a");
  ASSERT_TRUE(writeZipPackage(folder / kZipPackagePath, {{"data/a.bin", folder / "source/a.bin"}}));
  // The second name is marked zip but isn't in the package, so the lookup succeeds and the read
  // still yields nothing.
  registry.setDocument(nlohmann::json::parse(R"({"data/a.bin": {"fetch": "zip"},
                                                  "data/not_packed.bin": {"fetch": "zip"}})"));

  EXPECT_EQ(loadResourceData(registry, "data/a.bin", ""), std::optional<std::string>("zipped a"));
  EXPECT_EQ(loadResourceData(registry, "data/not_packed.bin", ""), std::nullopt);
}

// With no package file at all, the result is nullopt and not an empty string, so callers can tell
// a failed read from an empty resource.
TEST_F(ResourceRegistryTest, LoadResourceDataOfAZipNameWithoutAPackageIsEmpty) {
  registry.setDocument(nlohmann::json::parse(R"({"data/a.bin": {"fetch": "zip"}})"));
  EXPECT_EQ(loadResourceData(registry, "data/a.bin", ""), std::nullopt);
}

// Files exist under both names, yet a listing of kind disk or odr makes loadResourceData return
// nothing. The same data/d.bin is readable through a registry without a document, so the listing
// alone makes the difference.
TEST_F(ResourceRegistryTest, LoadResourceDataOfOtherListedKindsIsEmptyEvenWhenTheFileExists) {
  registry.setDocument(nlohmann::json::parse(kRegistryText));
  writeText("data/d.bin", "d");
  writeText("data/b.bin", "b");
  EXPECT_EQ(loadResourceData(registry, "data/d.bin", ""), std::nullopt);
  EXPECT_EQ(loadResourceData(registry, "data/b.bin", ""), std::nullopt);

  ResourceRegistry unlisted;
  EXPECT_EQ(loadResourceData(unlisted, "data/d.bin", ""), std::optional<std::string>("d"));
}

// The registry has no document here, so both spellings resolve as unlisted and are read from disk.
// Backslashes must act as folder separators for the first one to find the file.
TEST_F(ResourceRegistryTest, AnUnlistedNameWithBackslashesReadsTheSameFile) {
  writeText("data/sub/file.bin", "bytes");
  EXPECT_EQ(loadResourceData(registry, "data\\sub\\file.bin", ""), std::optional<std::string>("bytes"));
  EXPECT_EQ(loadResourceData(registry, "data/sub/file.bin", ""), std::optional<std::string>("bytes"));
}

}  // namespace
}  // namespace bm
