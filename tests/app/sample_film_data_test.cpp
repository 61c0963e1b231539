// The sample film is whole: every clip, texture, menu, node file, timeline
// and sound bank that its story scripts, resource registry and menus name is
// shipped in data/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/clip_desc.h"
#include "framework/clip_resource.h"
#include "framework/clip_scene_prefix.h"
#include "framework/texture_loader.h"
#include "media/sound_banks.h"
#include "gfx/context.h"
#include "platform/paths.h"
#include "scripting/script_files.h"

namespace fs = std::filesystem;

namespace bm {
namespace {

class SampleFilmDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("FW_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "FW_SOURCE_DIR names the source tree";
    m_root = source;
    m_previousDataFolder = getDataFolder();
    setDataFolder(m_root.string());
    registry = readJson("data/config/resource_registry.json");
    const nlohmann::json runtime = readJson("data/config/runtime_config.json");
    fv::setScriptKey(runtime["win32"]["script_key"].get<std::string>());
  }
  void TearDown() override {
    fv::setScriptKey("");
    setDataFolder(m_previousDataFolder);
  }

  nlohmann::json readJson(const std::string& relative) {
    std::ifstream file(m_root / relative);
    return nlohmann::json::parse(file, nullptr, false);
  }
  bool exists(std::string relative) const {
    for (char& c : relative) {
      if (c == '\\') c = '/';
    }
    return fs::is_regular_file(m_root / relative);
  }

  // The story's scripts as plain text, the enciphered ones deciphered.
  std::vector<std::string> storyScripts() {
    std::vector<std::string> texts;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_root / "data/maple_script/lua")) {
      if (entry.path().extension() != ".lua") continue;
      const auto text = fv::readScriptFile("data/maple_script/lua/" + entry.path().filename().string());
      EXPECT_TRUE(text.has_value()) << entry.path();
      if (text) texts.emplace_back(text->text());
    }
    return texts;
  }

  static std::set<std::string> matches(const std::vector<std::string>& texts, const std::regex& pattern) {
    std::set<std::string> found;
    for (const std::string& text : texts) {
      for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found.insert((*it)[1].str());
    }
    return found;
  }

  // A clip name is playable when the registry sends it to a shipped file, or
  // when its own file is shipped (the on-demand and address kinds are
  // declined here and open the clip's own file).
  void expectClipShipped(const std::string& name, const std::string& from) {
    fv::ClipDesc clip;
    clip.name = resolveClipPath(name);
    mapPackedVideo(registry, clip);  // a packed clip plays from its packed file
    const std::string path = clip.name;
    for (const char* level : {"high", "low"}) {
      const nlohmann::json* entry = findEntry(level, path);
      if (entry != nullptr && entry->value("fetch", "") == "disk") {
        EXPECT_TRUE(exists(entry->value("path", ""))) << from << " names " << name << " (" << level << ")";
        continue;
      }
      EXPECT_TRUE(exists(path)) << from << " names " << name << " (" << level << ")";
    }
  }

  const nlohmann::json* findEntry(const char* level, const std::string& path) const {
    if (!registry.contains(level) || !registry[level].is_object()) return nullptr;
    const nlohmann::json& group = registry[level];
    const auto found = group.find(path);
    return found != group.end() ? &*found : nullptr;
  }

  nlohmann::json registry;
  fs::path m_root;

 private:
  std::string m_previousDataFolder;
};

TEST_F(SampleFilmDataTest, ClipsNodeFilesAndSceneBanksOfTheStoryAreShipped) {
  const std::vector<std::string> scripts = storyScripts();
  ASSERT_FALSE(scripts.empty());
  const std::set<std::string> clips =
      matches(scripts, std::regex(R"re(\b(?:playClip|queueClip)\s*\(\s*"([^"]+)")re"));
  ASSERT_FALSE(clips.empty());
  std::set<std::string> scenePrefixes;
  for (const std::string& clip : clips) {
    expectClipShipped(clip, "the story");
    scenePrefixes.insert(clipScenePrefix(clip));
  }

  const std::set<std::string> nodes = matches(scripts, std::regex(R"re(Entered '([^']+)')re"));
  ASSERT_FALSE(nodes.empty());
  for (const std::string& node : nodes)
    EXPECT_TRUE(exists("data/maple_script/leaves/" + node + ".json")) << "node file of " << node;

  // Each scene a story clip belongs to loads its bank set: one bank of each
  // kind, the dialogue in every language folder.
  std::vector<fs::path> languages;
  for (const fs::directory_entry& entry : fs::directory_iterator(m_root / "data/soundbanks")) {
    if (entry.is_directory()) languages.push_back(entry.path().filename());
  }
  ASSERT_FALSE(languages.empty());
  for (const std::string& prefix : scenePrefixes) {
    for (const char* suffix : kBankSetSuffixes) {
      const std::string bank = prefix + suffix;
      if (std::string(suffix) == "_dialogue.bnk") {
        for (const fs::path& language : languages)
          EXPECT_TRUE(exists("data/soundbanks/" + language.string() + "/" + bank)) << bank << " in " << language;
      } else {
        EXPECT_TRUE(exists("data/soundbanks/" + bank)) << bank;
      }
    }
  }
}

TEST_F(SampleFilmDataTest, EverythingTheRegistryNamesIsShipped) {
  ASSERT_TRUE(registry.is_object());
  for (const auto& [name, entry] : registry.items()) {
    if (name.rfind("data/", 0) == 0) {
      EXPECT_TRUE(exists(name)) << "registry names " << name;
    }
  }
  for (const char* level : {"high", "low"}) {
    for (const auto& [name, entry] : registry[level].items()) {
      const std::string fetch = entry.value("fetch", "");
      if (fetch == "disk") {
        EXPECT_TRUE(exists(entry.value("path", ""))) << level << " " << name;
      } else {
        EXPECT_TRUE(exists(name)) << level << " " << name << " (" << fetch << ")";
      }
    }
  }
  for (const auto& [name, entry] : registry["packed_videos"].items()) {
    std::string packed = entry.value("packed_file", "");
    for (char& c : packed) {
      if (c == '\\') c = '/';
    }
    expectClipShipped(packed.substr(std::string("data/videos/").size()), "the packed clip " + name);
  }
  for (const nlohmann::json& menu : registry["menus"])
    EXPECT_TRUE(exists("data/menus/" + menu.get<std::string>())) << "menu " << menu;
}

// Every string a file holds under the key, at any depth.
void collectStrings(const nlohmann::json& json, const std::string& key, std::vector<std::string>& out) {
  if (json.is_object()) {
    for (const auto& [name, value] : json.items()) {
      if (name == key && value.is_string()) out.push_back(value.get<std::string>());
      collectStrings(value, key, out);
    }
  } else if (json.is_array()) {
    for (const nlohmann::json& value : json) collectStrings(value, key, out);
  }
}

TEST_F(SampleFilmDataTest, TexturesOfMenusAndNodeFilesAndTheTimelinesAreShipped) {
  for (const char* folder : {"data/menus", "data/maple_script/leaves"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(m_root / folder)) {
      const std::string relative = std::string(folder) + "/" + entry.path().filename().string();
      const nlohmann::json document = readJson(relative);
      ASSERT_FALSE(document.is_discarded()) << relative;
      std::vector<std::string> textures;
      collectStrings(document, "filepath", textures);
      for (const std::string& texture : textures) EXPECT_TRUE(exists(texture)) << relative << " names " << texture;
    }
  }
  for (const char* timeline : {"control_point_defs.json", "animation_property_defs.json", "all_timelines.json",
                               "new_timelines.json"})
    EXPECT_TRUE(exists(std::string("data/maple_script/timelines/") + timeline)) << timeline;
}

// The wiping layer joins its mask and brush names to their folders and adds
// the extension itself, so the story names them without one.
TEST_F(SampleFilmDataTest, MasksAndBrushesOfTheStorysWipeLayersAreShipped) {
  const std::vector<std::string> scripts = storyScripts();
  const std::set<std::string> wipeTables = matches(scripts, std::regex(R"re(enableWipeLayer\s*\(\s*\{([^}]*)\})re"));
  ASSERT_FALSE(wipeTables.empty());
  for (const std::string& table : wipeTables) {
    const std::vector<std::string> one {table};
    const std::set<std::string> masks = matches(one, std::regex(R"re(\bmask\s*=\s*"([^"]*)")re"));
    const std::set<std::string> brushes = matches(one, std::regex(R"re(\bpointer\s*=\s*"([^"]*)")re"));
    ASSERT_EQ(masks.size(), 1u) << table;
    ASSERT_EQ(brushes.size(), 1u) << table;
    EXPECT_TRUE(exists("data/textures/masks/" + *masks.begin() + ".dds")) << "mask " << *masks.begin();
    EXPECT_TRUE(exists("data/textures/brushes/" + *brushes.begin() + ".dds")) << "brush " << *brushes.begin();
  }
}

// The wipe prompt is drawn as a frame of a texture array, and it shows only
// while its animation is away from its first and last frames: a texture of
// one frame would never be seen.
TEST_F(SampleFilmDataTest, TheWipePromptIsATextureArrayOfSeveralFrames) {
  std::ifstream file(m_root / "data/textures/wipe_prompt.dds", std::ios::binary);
  ASSERT_TRUE(file.good());
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  gfx::TextureDesc desc;
  ASSERT_TRUE(describeDdsTexture(bytes, desc));
  EXPECT_GT(desc.arraySize, 2u);
}

}  // namespace
}  // namespace bm
