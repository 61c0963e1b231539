// The sample film is whole: every clip, texture, menu, node file, timeline
// and sound bank that its story scripts, resource registry and menus name is
// shipped in data/ (the clips made by the build beside the player), and every text it shows has a text in each language its
// localisation table offers, each of which its language pages let a viewer
// choose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/film_sound_events.h"
#include "support/viewer_clip_looks.h"
#include "support/viewer_film_layout.h"
#include "framework/clip_desc.h"
#include "framework/clip_resource.h"
#include "framework/clip_scene_prefix.h"
#include "framework/hash_id.h"
#include "framework/json_path.h"
#include "framework/language_table.h"
#include "framework/localization_files.h"
#include "framework/texture_loader.h"
#include "gfx/context.h"
#include "mechanics/seek_mechanic.h"
#include "media/sound_banks.h"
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
  // A file of the film; its clips are made by the build, so they are looked
  // for in the built film.
  bool exists(std::string relative) const {
    for (char& c : relative) {
      if (c == '\\') c = '/';
    }
    if (relative.rfind("data/videos/", 0) == 0) return fs::is_regular_file(fs::path(FW_BIN_DIR) / relative);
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
  // The scenes whose bank sets the film loads: those its clips' names number
  // (their scene prefix's digits) and those its nodes set.
  std::set<int> scenes;
  for (const std::string& clip : clips) {
    expectClipShipped(clip, "the story");
    std::string digits;
    for (char c : clipScenePrefix(clip)) {
      if (c >= '0' && c <= '9') digits += c;
    }
    if (!digits.empty()) scenes.insert(std::stoi(digits));
  }
  for (const std::string& number : matches(scripts, std::regex(R"re(\bsetSceneNumber\s*\(\s*(\d+))re")))
    scenes.insert(std::stoi(number));
  scenes.erase(0);
  ASSERT_FALSE(scenes.empty());

  // The story's nodes each have a node file; the menu nodes (menus.lua) are
  // the menus' own and have none.
  std::set<std::string> nodes = matches(scripts, std::regex(R"re(Entered '(node_\w+)')re"));
  const auto menuScript = fv::readScriptFile("data/maple_script/lua/menus.lua");
  ASSERT_TRUE(menuScript.has_value());
  for (const std::string& menuNode : matches({std::string(menuScript->text())}, std::regex(R"re(function (node_\w+)\(\))re")))
    nodes.erase(menuNode);
  ASSERT_FALSE(nodes.empty());
  ASSERT_FALSE(nodes.contains("node_88f390_b5f42b")) << "the main menu's node is a menu node";
  for (const std::string& node : nodes)
    EXPECT_TRUE(exists("data/maple_script/leaves/" + node + ".json")) << "node file of " << node;

  // Each such scene loads its bank set, named "s" and the scene's number in
  // three digits: one bank of each kind, the dialogue in every language folder.
  std::vector<fs::path> languages;
  for (const fs::directory_entry& entry : fs::directory_iterator(m_root / "data/soundbanks")) {
    if (entry.is_directory()) languages.push_back(entry.path().filename());
  }
  ASSERT_FALSE(languages.empty());
  for (const int scene : scenes) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "s%03d", scene);
    for (const char* suffix : kBankSetSuffixes) {
      const std::string bank = std::string(prefix) + suffix;
      if (std::string(suffix) == "_dialogue.bnk") {
        for (const fs::path& language : languages)
          EXPECT_TRUE(exists("data/soundbanks/" + language.string() + "/" + bank)) << bank << " in " << language;
      } else {
        EXPECT_TRUE(exists("data/soundbanks/" + bank)) << bank;
      }
    }
  }
}

// The sound events the film posts: each clip's "PlayClip_" event, each node's
// and menu's own event, those its scripts post, and the engine's fixed ones.
// Each is held by one of the film's banks, or is one the film means to be
// silent (and then by none); and every event the banks hold is one of them,
// so that no sound of the film waits for a post that never comes. Whether
// the bank holding an event is loaded when it is posted is for the
// play-throughs, which check every event they post.
TEST_F(SampleFilmDataTest, EverySoundTheFilmPostsIsInItsBanksOrMeantSilentAndEveryBankedOneIsPosted) {
  std::set<std::string> banked;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_root / "data/soundbanks")) {
    if (entry.path().extension() != ".bnk") continue;
    std::ifstream file(entry.path());
    const nlohmann::json bank = nlohmann::json::parse(file, nullptr, false);
    ASSERT_TRUE(bank.is_object()) << entry.path();
    if (!bank.contains("events")) continue;
    for (const auto& [name, actions] : bank["events"].items()) banked.insert(name);
  }

  std::set<std::string> posted = {"LoadingMenu", "ResumeFromLoading", "Play_Global_Ambience", "Play_Global_Music",
                                  "Pause_All",   "Resume_All",        "CodaScreen",           "CreditsScreen"};
  const std::vector<std::string> scripts = storyScripts();
  for (const std::string& name : matches(scripts, std::regex(R"re(\bplayClip\s*\(\s*"([^"]+)")re"))) {
    // A packed clip plays from its packed file, whose stem names its sound.
    fv::ClipDesc clip;
    clip.name = name;
    mapPackedVideo(registry, clip);
    posted.insert("PlayClip_" + fs::path(clip.name).stem().string());
  }
  for (const std::string& name : matches(scripts, std::regex(R"re(\bwwisepostevent\s*\(\s*["']([^"']+)["'])re")))
    posted.insert(name);
  // The piano's keys sound as they are pressed, each its note's clip event.
  fv::PianoSeekMechanic piano;
  piano.init();
  for (const vesk::SeekKey& key : piano.keys) posted.insert("PlayClip_" + key.name);
  for (const char* folder : {"data/maple_script/leaves", "data/menus"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(m_root / folder)) {
      std::ifstream file(entry.path());
      const nlohmann::json scene = nlohmann::json::parse(file, nullptr, false);
      if (!scene.is_object()) continue;
      for (const nlohmann::json* constants : {&scene, scene.contains("constants") ? &scene["constants"] : nullptr}) {
        if (constants == nullptr || !constants->is_object()) continue;
        const std::string event = constants->value("m_audioEvent", "");
        if (!event.empty()) posted.insert(event);
      }
    }
  }
  ASSERT_TRUE(posted.contains("MainMenu"));
  ASSERT_TRUE(posted.contains("Shore"));

  for (const std::string& event : posted) {
    if (test::isMeantSilent(event)) {
      EXPECT_FALSE(banked.contains(event)) << event << " is meant silent, yet a bank holds it";
    } else {
      EXPECT_TRUE(banked.contains(event)) << event << " is in none of the film's banks";
    }
  }
  // The list names only what the film posts.
  for (std::string_view silent : test::kSilentFilmEvents)
    EXPECT_TRUE(posted.contains(std::string(silent))) << silent << " is listed silent but never posted";
  for (const std::string& event : banked)
    EXPECT_TRUE(posted.contains(event)) << event << " is in the film's banks, yet nothing posts it";
}

// A clip's spoken lines have their subtitles under the stem the clip posts as
// it starts (a packed clip's is its packed file's), so the text is shown with
// the voice, or in its place when the viewer turns the voices off.
TEST_F(SampleFilmDataTest, EveryClipWithSpokenLinesHasSubtitlesUnderTheStemItPlaysAs) {
  std::set<std::string> playedStems;
  for (const std::string& name : matches(storyScripts(), std::regex(R"re(\bplayClip\s*\(\s*"([^"]+)")re"))) {
    fv::ClipDesc clip;
    clip.name = name;
    mapPackedVideo(registry, clip);
    playedStems.insert(fs::path(clip.name).stem().string());
  }
  std::set<std::string> subtitledStems;
  std::ifstream subtitlesFile(m_root / "data/subtitles/loc_strings.xml");
  const std::regex subsection(R"re(<subsection name="([^"]+)">)re");
  for (std::string line; std::getline(subtitlesFile, line);) {
    std::smatch found;
    if (std::regex_search(line, found, subsection)) subtitledStems.insert(found[1].str());
  }

  int spokenClips = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_root / "data/soundbanks")) {
    if (!entry.path().filename().string().ends_with("_dialogue.bnk")) continue;
    std::ifstream file(entry.path());
    const nlohmann::json bank = nlohmann::json::parse(file, nullptr, false);
    ASSERT_TRUE(bank.is_object()) << entry.path();
    const nlohmann::json events = bank.value("events", nlohmann::json::object());
    for (const auto& [event, actions] : events.items()) {
      if (!event.starts_with("PlayClip_")) continue;
      const std::string stem = event.substr(std::string_view("PlayClip_").size());
      ++spokenClips;
      EXPECT_TRUE(playedStems.contains(stem)) << event << " in " << entry.path() << " names no clip the film plays";
      EXPECT_TRUE(subtitledStems.contains(stem)) << "the lines of " << stem << " have no subtitles under that stem";
    }
  }
  EXPECT_GE(spokenClips, 2);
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

// Clips fetched on demand or from afar may be late: a film that has any turns
// on its loading menu, which shows its loading icon in place of the frozen
// picture once a node has waited long for them.
TEST_F(SampleFilmDataTest, AFilmWithLateClipsShowsItsLoadingMenuWhileANodeWaits) {
  bool lateClips = false;
  for (const char* level : {"high", "low"}) {
    for (const auto& [name, entry] : registry[level].items()) {
      const std::string fetch = entry.value("fetch", "");
      if (fetch == "odr" || fetch == "url") lateClips = true;
    }
  }
  ASSERT_TRUE(lateClips);
  const nlohmann::json runtime = readJson("data/config/runtime_config.json");
  EXPECT_EQ(runtime["win32"].value("on_demand_content", false), true);
  // The loading menu the engine shows then, with the icon it animates.
  ASSERT_TRUE(std::ranges::any_of(registry["menus"], [](const nlohmann::json& menu) { return menu == "odr_menu.json"; }));
  const nlohmann::json loading = readJson("data/menus/odr_menu.json");
  constexpr uint64_t kLoadingIconBit = 1ull << 43;
  EXPECT_TRUE(std::ranges::any_of(loading["entities"], [](const nlohmann::json& entity) {
    return (entity["m_entity"].value("m_components", uint64_t {0}) & kLoadingIconBit) != 0;
  }));
}

// A menu places its entities on the 1280 x 720 picture, each hanging from the
// menu's root: one hung from another entity would be placed in that entity's
// frame (a panel's scale of hundreds takes it far off the picture).
TEST_F(SampleFilmDataTest, EveryMenuEntityHangsFromItsMenusRootOnThePicture) {
  for (const nlohmann::json& menu : registry["menus"]) {
    const nlohmann::json document = readJson("data/menus/" + menu.get<std::string>());
    int index = 0;
    for (const nlohmann::json& entity : document["entities"]) {
      SCOPED_TRACE(menu.get<std::string>() + " entity " + std::to_string(++index));
      EXPECT_EQ(entity["m_entity"].value("m_parent", 0), 0);
      if (!entity.contains("m_transform") || !entity["m_transform"].contains("m_pos")) continue;
      const nlohmann::json& at = entity["m_transform"]["m_pos"];
      EXPECT_TRUE(at.value("x", 0.0) >= 0.0 && at.value("x", 0.0) <= 1280.0) << at;
      EXPECT_TRUE(at.value("y", 0.0) >= 0.0 && at.value("y", 0.0) <= 720.0) << at;
    }
  }
}

// The light letters of a title in the top left corner of a clip's first
// picture, where the film's places carry their names: one flag a pixel of
// the corner (two fifths of the picture across, a fifth down).
std::vector<bool> titleLetters(const fs::path& clip) {
  constexpr int kWidth = 512, kHeight = 144;
  const std::string command = "ffmpeg -v error -nostdin -i '" + clip.string() + "' -frames:v 1 -vf crop=" +
                              std::to_string(kWidth) + ":" + std::to_string(kHeight) +
                              ":0:0 -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  const size_t read = std::fread(pixels.data(), 1, pixels.size(), pipe);
  pclose(pipe);
  if (read != pixels.size()) return {};
  std::vector<bool> letters(static_cast<size_t>(kWidth) * kHeight);
  for (size_t pixel = 0; pixel < letters.size(); ++pixel)
    letters[pixel] = std::min({pixels[pixel * 3], pixels[pixel * 3 + 1], pixels[pixel * 3 + 2]}) > 200;
  return letters;
}

// The swipe scene follows the lighthouse on one road and the cellar on the
// other. A viewer (and the play-through) tells one scene from the next by its
// picture, so each scene's picture is plainly new after the one before it,
// at every moment of both clips; and the swipe scene shows a place of its
// own, not the village, which the lighthouse road never reaches: its title
// is not the village's.
TEST_F(SampleFilmDataTest, TheSwipeSceneShowsAPictureOfItsOwnOnBothRoads) {
  // A mean difference per channel of the coarse pictures above which the
  // play-through takes the screen for a new scene.
  constexpr double kPlainlyNew = 18.0;
  const fs::path data = fs::path(FW_BIN_DIR) / "data";
  const std::map<std::string, fw::viewer::ScriptNode> nodes =
      fw::viewer::readScriptNodes(m_root / "data/maple_script/lua/game.lua");
  const auto clipOf = [&](const std::string& node) {
    const auto found = nodes.find(node);
    return fw::viewer::clipFile(data, found != nodes.end() ? found->second.clip : std::string());
  };
  const std::pair<const char*, const char*> steps[] = {
      {"node_lighthouse", "node_hint_swipe"}, {"node_cellar", "node_hint_swipe"}, {"node_hint_swipe", "node_hint_timed"}};
  for (const auto& [before, after] : steps) {
    SCOPED_TRACE(std::string(before) + " then " + after);
    const fw::viewer::ClipLook first = fw::viewer::decodeClipLook(clipOf(before));
    const fw::viewer::ClipLook next = fw::viewer::decodeClipLook(clipOf(after));
    ASSERT_FALSE(first.empty()) << clipOf(before);
    ASSERT_FALSE(next.empty()) << clipOf(after);
    double nearest = std::numeric_limits<double>::max();
    for (const fw::viewer::Look& moment : next.frames) nearest = std::min(nearest, fw::viewer::distanceToClip(moment, first));
    EXPECT_GT(nearest, kPlainlyNew);
  }

  const std::vector<bool> swipeTitle = titleLetters(clipOf("node_hint_swipe"));
  const std::vector<bool> villageTitle = titleLetters(clipOf("node_village"));
  ASSERT_FALSE(swipeTitle.empty());
  ASSERT_EQ(swipeTitle.size(), villageTitle.size());
  size_t either = 0, onlyOne = 0;
  for (size_t pixel = 0; pixel < swipeTitle.size(); ++pixel) {
    either += swipeTitle[pixel] || villageTitle[pixel] ? 1 : 0;
    onlyOne += swipeTitle[pixel] != villageTitle[pixel] ? 1 : 0;
  }
  ASSERT_GT(either, 1000u) << "no title in the corner";
  // Both names begin with "The"; what follows differs in most of its letters.
  EXPECT_GT(onlyOne, either / 3) << "the swipe scene's title is the village's";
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

// The localisation table's languages (its columns) and the keys whose text is
// missing or empty in any of them.
struct TextTable {
  std::vector<LanguageId> languages;
  nlohmann::json rows;
  std::string missingIn(const std::string& key) const {
    if (!rows.contains(key) || !rows[key].is_array()) return "any language";
    const nlohmann::json& row = rows[key];
    for (size_t column = 0; column < languages.size(); ++column) {
      if (column >= row.size() || !row[column].is_string() || row[column].get<std::string>().empty())
        return "language " + std::to_string(languages[column]);
    }
    return "";
  }
};

TextTable readTextTable(const nlohmann::json& document) {
  TextTable table;
  for (const nlohmann::json& column : document["KEY"])
    table.languages.push_back(languageIdFromName(column.get<std::string>().c_str()));
  table.rows = document;
  return table;
}

// The text-language pages, page 0 first.
std::vector<std::string> textLanguagePages(const fs::path& root) {
  std::vector<std::string> pages;
  for (int page = 0; fs::is_regular_file(root / ("data/menus/v2_lang_text_" + std::to_string(page) + ".json")); ++page)
    pages.push_back("data/menus/v2_lang_text_" + std::to_string(page) + ".json");
  return pages;
}

TEST_F(SampleFilmDataTest, TheLanguagePagesOfferEveryLanguageOfTheTextsAndNoOther) {
  const TextTable table = readTextTable(readJson("data/subtitles/loc_strings.json"));
  ASSERT_FALSE(table.languages.empty());
  std::set<LanguageId> offered;
  for (LanguageId language : table.languages) {
    EXPECT_NE(language, 0) << "a column of no language";
    offered.insert(language);
  }
  const std::vector<std::string> pages = textLanguagePages(m_root);
  ASSERT_FALSE(pages.empty());
  std::set<LanguageId> listed;
  for (const std::string& page : pages) {
    const nlohmann::json document = readJson(page);
    for (const nlohmann::json& entity : document["entities"]) {
      if (!entity.contains("m_choice")) continue;
      const std::string code = entity["m_choice"].value("m_target", "");
      const LanguageId language = languageIdFromCode(code.c_str());
      EXPECT_NE(language, kInvalidLanguage) << page << " lists the unknown code " << code;
      EXPECT_TRUE(offered.count(language) != 0) << page << " lists " << code << ", which has no texts";
      listed.insert(language);
    }
  }
  EXPECT_EQ(listed, offered) << "a language of the texts that no page lists";
}

// A language page as a viewer sees it: the page, its cancel choice and its
// arrow. No two of their choices may share a place.
TEST_F(SampleFilmDataTest, TheChoicesOfALanguagePageLieApart) {
  std::vector<std::vector<std::string>> screens;
  const std::vector<std::string> pages = textLanguagePages(m_root);
  for (size_t page = 0; page < pages.size(); ++page) {
    std::vector<std::string> screen = {pages[page], "data/menus/v2_lang_cancel.json"};
    if (page > 0) screen.push_back("data/menus/v2_arrow_prev.json");
    if (page + 1 < pages.size()) screen.push_back("data/menus/v2_arrow_next.json");
    screens.push_back(screen);
  }
  screens.push_back({"data/menus/v2_lang_audio_0.json", "data/menus/v2_lang_cancel.json"});
  constexpr float kLineHeight = 50.0f;   // the menu choice font's line, in design pixels
  constexpr float kArrowClear = 200.0f;  // an arrow beside a line clears its text
  for (const std::vector<std::string>& screen : screens) {
    std::vector<std::pair<std::string, nlohmann::json>> choices;
    for (const std::string& file : screen) {
      const nlohmann::json document = readJson(file);
      for (const nlohmann::json& entity : document["entities"])
        if (entity.contains("m_choice")) choices.emplace_back(file, entity["m_transform"]["m_pos"]);
    }
    for (size_t a = 0; a < choices.size(); ++a) {
      for (size_t b = a + 1; b < choices.size(); ++b) {
        const float dx = std::abs(choices[a].second["x"].get<float>() - choices[b].second["x"].get<float>());
        const float dy = std::abs(choices[a].second["y"].get<float>() - choices[b].second["y"].get<float>());
        EXPECT_TRUE(dy >= kLineHeight || dx >= kArrowClear)
            << "a choice of " << choices[a].first << " lies on one of " << choices[b].first;
      }
    }
  }
}

// The codas the story's roads end in (the lighthouse's 1, the village's 2)
// are lines of the story for a viewer to read, not a placeholder panel; the
// end survey asks a question whose every answer leads on to the main menu.
TEST_F(SampleFilmDataTest, EachRoadsCodaTellsItsEndingAndTheSurveysAnswersLeadToTheMainMenu) {
  constexpr uint64_t kLabel = 0x4000000;
  constexpr uint64_t kChoice = 0x40;
  constexpr uint32_t kGotoNode = 0x800;
  for (const char* coda : {"data/menus/coda_screen_1.json", "data/menus/coda_screen_2.json"}) {
    SCOPED_TRACE(coda);
    const nlohmann::json menu = readJson(coda);
    ASSERT_TRUE(menu.is_object());
    std::vector<std::string> lines;
    for (const nlohmann::json& entity : menu["entities"]) {
      const uint64_t mask = entity["m_entity"].value("m_components", uint64_t {0});
      EXPECT_EQ(mask & kChoice, 0u) << "a coda offers no choice: its labels fade by themselves";
      if ((mask & kLabel) != 0) lines.push_back(entity["m_text"].value("idstring", ""));
    }
    EXPECT_GE(lines.size(), 2u);
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("menu-coda-", 0), std::string::npos) << line;
  }

  const nlohmann::json survey = readJson("data/menus/end_survey.json");
  ASSERT_TRUE(survey.is_object());
  bool asked = false;
  int answers = 0;
  for (const nlohmann::json& entity : survey["entities"]) {
    const uint64_t mask = entity["m_entity"].value("m_components", uint64_t {0});
    if ((mask & kLabel) != 0) {
      const std::string text = entity["m_text"].value("text", "");
      asked = asked || (!text.empty() && text.back() == '?');
    }
    if ((mask & kChoice) == 0) continue;
    ++answers;
    const nlohmann::json& choice = entity["m_choice"];
    EXPECT_NE(choice.value("m_flags", 0u) & kGotoNode, 0u) << entity["m_text"].value("idstring", "");
    EXPECT_EQ(choice.value("m_target", ""), "node_88f390_b5f42b") << entity["m_text"].value("idstring", "");
  }
  EXPECT_TRUE(asked) << "the survey asks no question";
  EXPECT_GE(answers, 2);
}

TEST_F(SampleFilmDataTest, EveryTextTheFilmShowsHasATextInEveryLanguage) {
  const TextTable table = readTextTable(readJson("data/subtitles/loc_strings.json"));
  ASSERT_FALSE(table.languages.empty());
  const auto expectKey = [&](const std::string& key, const std::string& from) {
    const std::string missing = table.missingIn(key);
    EXPECT_TRUE(missing.empty()) << from << " shows " << key << ", which has no text in " << missing;
  };

  // Menus and node files name their texts by key.
  for (const char* folder : {"data/menus", "data/maple_script/leaves"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(m_root / folder)) {
      const std::string relative = std::string(folder) + "/" + entry.path().filename().string();
      std::vector<std::string> keys;
      const nlohmann::json document = readJson(relative);
      collectStrings(document, "idstring", keys);
      for (const std::string& key : keys) {
        if (!key.empty()) expectKey(key, relative);
      }
    }
  }

  // The settings offer the languages by the keys of their names.
  const nlohmann::json runtime = readJson("data/config/runtime_config.json");
  for (const char* setting : {"text_language", "audio_language"}) {
    const nlohmann::json* options = resolveJsonPath(runtime, std::string("win32/settings/") + setting + "/options");
    ASSERT_TRUE(options != nullptr && options->is_array()) << setting;
    for (const nlohmann::json& option : *options) expectKey(option.get<std::string>(), setting);
  }

  // A subtitle line the script times by a timer of its own is a subsection
  // of the subtitle file, read here as the player reads it. Its lines show
  // while the timer runs from 0: each ends before the node's wait for that
  // timer is over, so it is shown in the node and its track ends with it
  // (a line timed past the wait would never show, or stay on screen).
  LocalizationTables loaded;
  std::mutex loadedLock;
  loadLocalizationFiles("data/subtitles/loc_strings", loaded, loadedLock);
  const std::regex syncPattern(R"re(setSubtitleSync\w*\(\s*"([^"]+)"\s*,\s*"([^"]+)")re");
  size_t timedLines = 0;
  for (const std::string& script : storyScripts()) {
    for (auto sync = std::sregex_iterator(script.begin(), script.end(), syncPattern); sync != std::sregex_iterator();
         ++sync) {
      const std::string line = (*sync)[1].str();
      const std::string timer = (*sync)[2].str();
      ++timedLines;
      // The wait that follows the call in its node: "queryTimer(timer) >= seconds".
      const std::string rest = script.substr(static_cast<size_t>(sync->position()));
      const std::regex waitPattern("queryTimer\\(\\s*\"" + timer + "\"\\s*\\)\\s*>=\\s*([0-9.]+)");
      std::smatch wait;
      ASSERT_TRUE(std::regex_search(rest, wait, waitPattern)) << "nothing waits for the timer " << timer << " of " << line;
      const int64_t waitMs = std::llround(std::stod(wait[1].str()) * 1000.0);
      for (LanguageId language : table.languages) {
        const auto languageLines = loaded.subtitleTables.find(language);
        const SubtitleLines* lines = nullptr;
        if (languageLines != loaded.subtitleTables.end()) {
          const auto found = languageLines->second.find(hashId(line));
          if (found != languageLines->second.end()) lines = &found->second;
        }
        if (lines == nullptr || lines->empty()) {
          ADD_FAILURE() << "the script times the subtitle line " << line << ", which has no text in language "
                        << language;
          continue;
        }
        for (const SubtitleLine& shown : *lines) {
          EXPECT_FALSE(shown.text.empty()) << line << " in language " << language;
          EXPECT_TRUE(shown.startMs >= 0 && shown.startMs < shown.stopMs && shown.stopMs < waitMs)
              << line << " in language " << language << " shows from " << shown.startMs << " to " << shown.stopMs
              << " ms of its timer, which the node waits for until " << waitMs << " ms";
        }
      }
    }
  }
  EXPECT_GT(timedLines, 0u);

  // A story node's texts are keyed by the node's localisation name: its
  // choices "choice_<name>_<index>", its swipes "swipe_<name>_<n>", its drag
  // texts "drag_<name>_<n>". The menus' own special texts make no choice.
  const std::set<std::string> specialTexts = {"New Game", "Settings", "Back To Main Menu"};
  const std::regex nodePattern(R"re(\nfunction (node_\w+)\(\)\n([\s\S]*?)\nend\b)re");
  const std::regex namePattern(R"re(setLocalizationUniqueName\(\s*"([^"]+)")re");
  const std::regex choicePattern(R"re(addTextChoice\(\s*(\d+)\s*,\s*\{([^}]*)\})re");
  const std::regex textPattern(R"re(\btext\s*=\s*"([^"]*)")re");
  const std::regex indexPattern(R"re(\bchoiceIndex\s*=\s*(\d+))re");
  const std::regex swipePattern(R"re(addSwipe\(\s*\{([^}]*)\})re");
  const std::regex scrubPattern(R"re(setScrubbing\(\s*\{(.*)\}\s*,\s*\{)re");
  size_t nodesWithTexts = 0;
  for (const std::string& script : storyScripts()) {
    for (auto node = std::sregex_iterator(script.begin(), script.end(), nodePattern); node != std::sregex_iterator();
         ++node) {
      const std::string name = (*node)[1].str();
      const std::string body = (*node)[2].str();
      std::smatch match;
      const std::string uniqueName = std::regex_search(body, match, namePattern) ? match[1].str() : "";
      std::vector<std::string> keys;
      for (auto choice = std::sregex_iterator(body.begin(), body.end(), choicePattern);
           choice != std::sregex_iterator(); ++choice) {
        const std::string fields = (*choice)[2].str();
        std::smatch text;
        if (!std::regex_search(fields, text, textPattern) || text[1].str().empty() ||
            specialTexts.count(text[1].str()) != 0)
          continue;
        std::smatch index;
        const std::string number = std::regex_search(fields, index, indexPattern) ? index[1].str() : "0";
        keys.push_back("choice_" + uniqueName + "_" + number);
      }
      int swipes = 0;
      for (auto swipe = std::sregex_iterator(body.begin(), body.end(), swipePattern); swipe != std::sregex_iterator();
           ++swipe) {
        const std::string fields = (*swipe)[1].str();
        std::smatch text;
        if (std::regex_search(fields, text, textPattern) && !text[1].str().empty())
          keys.push_back("swipe_" + uniqueName + "_" + std::to_string(swipes++));
      }
      for (auto scrub = std::sregex_iterator(body.begin(), body.end(), scrubPattern); scrub != std::sregex_iterator();
           ++scrub) {
        const std::string texts = (*scrub)[1].str();
        int drag = 0;
        for (auto text = std::sregex_iterator(texts.begin(), texts.end(), textPattern); text != std::sregex_iterator();
             ++text, ++drag) {
          if (!(*text)[1].str().empty()) keys.push_back("drag_" + uniqueName + "_" + std::to_string(drag));
        }
      }
      if (keys.empty()) continue;
      ++nodesWithTexts;
      EXPECT_FALSE(uniqueName.empty()) << name << " shows texts under the previous node's localisation name";
      std::set<std::string> distinct;
      for (const std::string& key : keys) {
        EXPECT_TRUE(distinct.insert(key).second) << name << " shows two texts under " << key;
        expectKey(key, name);
      }
    }
  }
  EXPECT_GT(nodesWithTexts, 3u);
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

// The overlays drawn from the film's own textures are made at the size they
// are drawn at the film's resolution, so filtering neither blurs nor blocks
// them, and their alpha fades out before the border: a texel the quad's edge
// cuts through is transparent, and no step between neighbours is so sharp
// that it shows as a hard edge.
TEST_F(SampleFilmDataTest, OverlayTexturesAreMadeAtTheirDrawnSizeAndFadeOutBeforeTheirBorder) {
  const nlohmann::json runtime = readJson("data/config/runtime_config.json");
  const double videoWidth = runtime["win32"]["video_resolution"]["width"].get<double>();
  const nlohmann::json mainMenu = readJson("data/menus/main_menu.json");
  nlohmann::json panelScale;
  for (const nlohmann::json& entity : mainMenu["entities"]) {
    if (entity.contains("m_texture") && entity["m_texture"]["m_file"].value("filepath", "") == "data/textures/menu_panel.dds")
      panelScale = entity["m_transform"]["m_scale"];
  }
  ASSERT_TRUE(panelScale.is_object()) << "the main menu draws its panel";
  struct Case {
    const char* path;
    double drawnWidth, drawnHeight;  // pixels: the unit quad spans twice its scale
  };
  // The swipe indicator and the timeout bar: 0.05 of the video width about their centre.
  const Case cases[] = {
      {"data/textures/swipe_prompt/key_1c_swipe_shape.dds", 0.1 * videoWidth, 0.1 * videoWidth},
      {"data/textures/menu_panel.dds", 2.0 * panelScale["x"].get<double>(), 2.0 * panelScale["y"].get<double>()},
  };
  // The largest alpha step between neighbouring texels: a fade over three texels at least.
  constexpr int kLargestStep = 96;
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.path);
    std::ifstream file(m_root / entry.path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    gfx::TextureDesc desc;
    ASSERT_TRUE(describeDdsTexture(bytes, desc));
    EXPECT_EQ(static_cast<double>(desc.width), entry.drawnWidth);
    EXPECT_EQ(static_cast<double>(desc.height), entry.drawnHeight);
    ASSERT_EQ(desc.format, gfx::kTextureFormatRgba8) << "alpha of every texel readable here";
    const auto* texels = static_cast<const uint8_t*>(desc.data);
    const auto alpha = [&](uint64_t x, uint64_t y) { return int {texels[(y * desc.width + x) * 4 + 3]}; };
    int borderAlpha = 0, largestStep = 0, largestAlpha = 0;
    for (uint64_t y = 0; y < desc.height; ++y) {
      for (uint64_t x = 0; x < desc.width; ++x) {
        largestAlpha = std::max(largestAlpha, alpha(x, y));
        if (x == 0 || y == 0 || x + 1 == desc.width || y + 1 == desc.height) borderAlpha = std::max(borderAlpha, alpha(x, y));
        if (x + 1 < desc.width) largestStep = std::max(largestStep, std::abs(alpha(x + 1, y) - alpha(x, y)));
        if (y + 1 < desc.height) largestStep = std::max(largestStep, std::abs(alpha(x, y + 1) - alpha(x, y)));
      }
    }
    EXPECT_GT(largestAlpha, 200) << "the overlay shows";
    EXPECT_EQ(borderAlpha, 0);
    EXPECT_LE(largestStep, kLargestStep);
  }
}

}  // namespace
}  // namespace bm
