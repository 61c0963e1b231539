/*
 * Checks how scene and menu JSON becomes entities in a World. The menu tests write files under the
 * fixture's data folder and pass their names to loadMenuWorlds, which keeps one World per menu in
 * a cache keyed by the hash of the listed name. The scene tests hand a document straight to
 * loadSceneIntoWorld, which appends to the story world and returns the index where the new
 * entities start, so expectations are written relative to that index. The last two tests read the
 * sample film's own menus and need FW_SOURCE_DIR to be set.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/component_mask.h"
#include "framework/json_reader.h"
#include "framework/resource_manager.h"
#include "menu_test_support.h"
#include "story/scene_files.h"
#include "support/font_bake_stand_ins.h"
#include "support/require.h"
#include "support/system_call_trap.h"

namespace fv::testing {
namespace {

using nlohmann::json;

// Index 0 is never given to a file's entity, so three entities take 1 to 3 and the high-water
// mark, one past the last, is 4. Parent 1 therefore means the file's first entity, and parent 0
// stays 0.
TEST_F(MenuTest, MenuFileLoadsIntoAFreshWorldFromIndexOne) {
  writeMenu("tree.json", {{"entities", {entity(0x8, 0), entity(0x8, 1), entity(0x8, 1)}}});
  engine.loadMenuWorlds({"tree"});  // ".json" is appended to the path, the key is the name as listed
  ASSERT_TRUE(engine.menuCache().contains(bm::hashId("tree")));
  const World& menu = *engine.menuCache()[bm::hashId("tree")];
  EXPECT_EQ(menu.highWater(), 4u);
  EXPECT_EQ(menu.parents[1], 0u);
  EXPECT_EQ(menu.parents[2], 1u);
  EXPECT_EQ(menu.parents[3], 1u);
  EXPECT_EQ(engine.menuNames()[bm::hashId("tree")], "tree");
}

// The cache owns its menus' geometry; a shown copy borrows it and never
// frees it, so it is freed exactly once, with the cache.
TEST_F(MenuTest, MenuWorldsKeepTheirGeometryWhichShownCopiesBorrowAndConstantsAreRead) {
  writeMenu("m.json", {{"entities", {entity(0x8 | kCmpOwnsRenderable, 0)}},
                       {"constants", {{"m_audioEvent", "PauseMenu"}}}});
  engine.loadMenuWorlds({"m.json"});
  const World& menu = *engine.menuCache().at(bm::hashId("m.json"));
  // Ownership is asked of entity 1, the file's only entity. The same question about its copy must
  // give the opposite answer, or two worlds would free one buffer.
  EXPECT_TRUE(menu.ownsRenderableBuffers(1));
  EXPECT_EQ(menu.nodeConstants.m_audioEvent, "PauseMenu");
  World& story = engine.storyWorld();
  const uint64_t shown = story.createEntity();
  story.copyEntityFrom(menu, 1, shown);
  EXPECT_FALSE(story.ownsRenderableBuffers(shown));
}

TEST_F(MenuTest, UnreadableOrMalformedMenusAreSkippedAndDuplicatesLoadOnce) {
  writeMenu("a.json", {{"entities", {entity(0x8, 0)}}});
  writeRaw("data/menus/broken.json", "{ not json");
  // Deeper than any film nests: refused like malformed text before anything walks it.
  writeRaw("data/menus/deep.json", "{\"entities\": " + std::string(bm::kMaxJsonDepth, '[') +
                                       std::string(bm::kMaxJsonDepth, ']') + "}");
  // One good file stands among the bad ones, so a failure must not end the batch. The last name
  // reaches the same file by another path; its hash differs from that of "a.json", so loading it
  // would show up as a second cache entry.
  engine.loadMenuWorlds({"a.json", "missing.json", "broken.json", "deep.json", "a.json", "../menus/a.json"});
  EXPECT_EQ(engine.menuCache().size(), 1u);
  // The raw pointer is kept to compare identity: a reload would put a different World under the
  // same key, which the cache size alone would not reveal.
  World* first = engine.menuCache().at(bm::hashId("a.json")).get();
  engine.loadMenuWorlds({"a.json"});
  EXPECT_EQ(engine.menuCache().at(bm::hashId("a.json")).get(), first) << "a cached menu is never reloaded";
}

// Covers an empty list, a missing key, a null document and a value that is not a list. Each
// returns the unchanged high-water mark, the index where entities would have started.
TEST_F(MenuTest, DocumentWithoutEntitiesInsertsNothing) {
  World& story = engine.storyWorld();
  story.nodeConstants.m_audioEvent = "Forest";
  const uint64_t before = story.highWater();
  for (const json& document : {json::parse(R"({"entities": []})"), json::parse(R"({"other": 1})"), json(),
                               json::parse(R"({"entities": 5})")}) {
    EXPECT_EQ(engine.loadSceneIntoWorld(story, document, ""), before);
    EXPECT_EQ(story.highWater(), before);
  }
  // None of these documents has a "constants" block, and the story's own constants must survive
  // such a load instead of being reset to defaults.
  EXPECT_EQ(story.nodeConstants.m_audioEvent, "Forest");
  EXPECT_FALSE(engine.renderGraph().viewTemplates().empty()) << "the view list is rebuilt all the same";
}

// The third argument of entity() sets the state, here 0x1 for allocated but not active. The sweep
// runs after insertion and leaves a hole instead of moving entities down, so the fourth entity is
// still found at start + 3.
TEST_F(MenuTest, SceneLoadAppendsAfterTheStoryAndSweepsInactiveButChoiceOwners) {
  World& story = engine.storyWorld();
  storyEntity(0x8);
  const uint64_t start = story.highWater();
  const json document = {{"entities",
                          {entity(0x8, 0), entity(0x8, 0, 0x1), entity(kCmpChoiceOwner, 0, 0x1), entity(0x8, 0)}}};
  EXPECT_EQ(engine.loadSceneIntoWorld(story, document, ""), start);
  EXPECT_TRUE(story.isAllocated(start));
  EXPECT_FALSE(story.isAllocated(start + 1)) << "allocated but not active is destroyed";
  EXPECT_EQ(story.states[start + 2], uint64_t {kEntityAllocated | kEntityActive}) << "choice owners are reactivated";
  EXPECT_TRUE(story.isAllocated(start + 3));
}

TEST_F(MenuTest, ClipInTheSceneHidesTheShownClipsFirst) {
  World& story = engine.storyWorld();
  const uint64_t shown = storyEntity(kCmpClip);
  // The clip is last in the list and not active, yet it still counts. The document therefore has
  // to be searched to its end before anything is inserted, whatever state the clip is in.
  const json document = {{"entities", {entity(0x8, 0), entity(0x8, 0), entity(kCmpClip, 0, 0x1)}}};
  engine.loadSceneIntoWorld(story, document, "");
  EXPECT_FALSE(story.isAllocated(shown)) << "the shown clip is hidden and swept before insertion";
}

TEST_F(MenuTest, StillsAreLayeredFromTheirNamesAndSorted) {
  World& story = engine.storyWorld();
  // Builds a still whose only varying part is its file name, so any difference in layer can come
  // from nothing else.
  auto still = [](const char* file) {
    json element = entity(kCmpFullscreenTexture, 0);
    element["m_texture"] = {{"m_file", {{"filepath", file}}}};
    return element;
  };
  // The digit before the equals sign gives the layer: "_4=x" becomes 4 and "_1=y" becomes 1. They
  // are listed in descending order so that an unsorted load would yield 4, 1.
  engine.loadSceneIntoWorld(story, {{"entities", {still("e01_s021_1_a_b_4=x.png"), still("e01_s021_1_a_b_1=y.png")}}},
                            "");
  std::vector<uint32_t> layers;
  // Walking by index shows the order in which the stills were stored. The mask test passes over
  // slots that hold no still, such as index 0.
  for (uint64_t index = 0; index < story.highWater(); ++index) {
    if ((story.masks[index] & kCmpFullscreenTexture) != 0) layers.push_back(story.layers[index]);
  }
  EXPECT_EQ(layers, (std::vector<uint32_t> {1, 4}));
}

// A one-texel, one-channel DDS file.
std::string oneTexelDds() {
  // The size is 4 bytes of magic, a 124-byte header and one byte for the single texel: 129.
  std::string bytes(129, '\0');
  // DDS fields are little-endian, so the lowest byte is written first whatever the host's byte
  // order. The magic 0x20534444 comes out as 44 44 53 20, which reads "DDS ".
  const auto put = [&bytes](size_t offset, uint32_t value) {
    for (int shift = 0; shift < 4; ++shift) bytes[offset + shift] = char((value >> (8 * shift)) & 0xff);
  };
  put(0, 0x20534444);  // "DDS "
  put(4, 124);
  // Height, width and mip count are each 1. The pixel format further on has 8 bits per texel, all
  // of them in the red mask.
  put(12, 1);
  put(16, 1);
  put(28, 1);
  put(88, 8);
  put(92, 0xff);
  return bytes;
}

// A textured entity's file that would leave the data folder is neither
// looked for nor loaded: the entity gets no quad.
TEST_F(MenuTest, TextureFilesOutsideTheDataFolderMakeNoTexturedQuad) {
  // The outside file exists and holds the same bytes as the inside one, so a missing quad can only
  // be due to where the file lies, not to a failed read or decode.
  writeRaw("outside.dds", oneTexelDds());
  writeRaw("film/data/inside.dds", oneTexelDds());
  bm::setDataFolder(m_folder / "film");
  World& story = engine.storyWorld();
  const auto textured = [](const char* file) {
    json element = entity(kCmpTexturedQuad, 0);
    element["m_texture"] = {{"m_file", {{"filepath", file}}}};
    return element;
  };
  // Two ways out are tried, a relative path that climbs with ".." and an absolute path. The path's
  // temporary string lasts until the end of this statement, and textured() has copied it into the
  // JSON by then.
  const uint64_t first = engine.loadSceneIntoWorld(
      story, {{"entities", {textured("../outside.dds"), textured((m_folder / "outside.dds").c_str()),
                            textured("data/inside.dds")}}},
      "");
  for (uint64_t index : {first, first + 1}) {
    EXPECT_FALSE(story.textures[index]) << index;
    EXPECT_EQ(story.masks[index] & kCmpRenderMain, 0u) << index;
  }
  // The third entity is the control: without it the checks above would also pass if no texture
  // ever loaded.
  EXPECT_TRUE(story.textures[first + 2]) << "a file inside is loaded";
  EXPECT_NE(story.masks[first + 2] & kCmpRenderMain, 0u);
}

TEST_F(MenuTest, LabelsTakeTheSubtitleDrawValuesAndTheirTextFromTheTextDocument) {
  engine.setTextDocumentForTests(json::parse(R"({"node_intro": "The keeper", "node_bad": 5})"));
  World& story = engine.storyWorld();
  const json label = entity(kCmpLabel | kCmpText, 0);
  // The last argument is the key looked up in the text document, so the label itself carries no
  // text.
  const uint64_t first = engine.loadSceneIntoWorld(story, {{"entities", {label}}}, "node_intro");
  EXPECT_EQ(story.drawIds[first], bm::hashId("subtitle_font"));
  // The subtitle values follow the world matrix: parameters, colour, outline.
  EXPECT_FLOAT_EQ(story.drawCallData[first].values[16], 0.6f);
  // Values 0 to 15 are the matrix and 16 begins the parameters. Indexes 20 and 23 fall in the
  // colour and 27 in the outline, so a shifted block would be noticed.
  EXPECT_FLOAT_EQ(story.drawCallData[first].values[20], 1.0f);
  EXPECT_FLOAT_EQ(story.drawCallData[first].values[23], 1.0f);
  EXPECT_FLOAT_EQ(story.drawCallData[first].values[27], 1.0f);
  ASSERT_TRUE(story.texts[first]);
  EXPECT_EQ(story.texts[first]->text, "The keeper");
  const uint64_t second = engine.loadSceneIntoWorld(story, {{"entities", {label}}}, "node_bad");
  // The text object must still exist for the bad entry; only its string is empty. Code that reads
  // a label's text relies on that difference.
  ASSERT_TRUE(story.texts[second]);
  EXPECT_EQ(story.texts[second]->text, "") << "a text that is not a string is not used";
}

// The text file exists and holds valid JSON, so it is left out for its name, not its content. The
// number 7 is dropped too. The repeated menu stays in the list, giving three names, but is cached
// once, giving two worlds.
TEST_F(MenuTest, PreloadTakesTheRegistryJsonMenusOnce) {
  writeRaw("data/config/resource_registry.json",
           R"({"menus": ["main_menu.json", "readme.txt", "odr_menu.json", "main_menu.json", 7]})");
  writeMenu("main_menu.json", {{"entities", {entity(0x8, 0)}}});
  writeMenu("odr_menu.json", {{"entities", {entity(0x8, 0)}}});
  writeRaw("data/menus/readme.txt", R"({"entities": []})");
  // The fixture's resource manager reads the registry once it is started.
  bm::ResourceManager* resources = bm::instanceOf<bm::ResourceManager>();
  ASSERT_NE(resources, nullptr);
  ASSERT_TRUE(resources->init());
  engine.preloadMenus();
  resources->shutdown();
  EXPECT_EQ(engine.menuList(), (std::vector<std::string> {"main_menu.json", "odr_menu.json", "main_menu.json"}));
  EXPECT_EQ(engine.menuCache().size(), 2u);
  EXPECT_TRUE(engine.menuCache().contains(bm::hashId("main_menu.json")));
  EXPECT_TRUE(engine.menuCache().contains(bm::hashId("odr_menu.json")));
}

// The fixture's cache holds no font, so no menu choice's font ever becomes
// ready: loading the menus does not wait for it at all. Every wait sleeps,
// whatever clock it is bounded by: the menus load where the kernel stops the
// process at its first sleep, and on the font wait clock besides.
TEST_F(MenuTest, AMenuFontNotInTheCacheIsNotWaitedFor) {
  json menuChoice = entity(kCmpChoice | 0x8, 0);
  menuChoice["m_choice"] = {{"m_group", 1}};
  writeMenu("first.json", {{"entities", {menuChoice, menuChoice, menuChoice}}});
  writeMenu("second.json", {{"entities", {menuChoice, menuChoice}}});
  const bm::test::CountingFontWaitClock clock;
  constexpr int kLookedAtTheClock = 1;
  constexpr int kMenusMissing = 2;
  // The callback's answer comes back as run.exitCode, so both findings are packed into one number:
  // 0 is good, 1 means the clock was looked at, 2 that a menu is missing, 3 both.
  const bm::test::TrappedRun run = bm::test::runUntilTrapped(bm::test::TrappedCalls::kSleeps, [&] {
    engine.loadMenuWorlds({"first.json", "second.json"});
    return (clock.looks() == 0 ? 0 : kLookedAtTheClock) | (engine.menuCache().size() == 2 ? 0 : kMenusMissing);
  });
  if (run.unavailable) SKIP_UNLESS_REQUIRED() << "the kernel takes no filter to stop a process at a sleep";
  // This order matters: the exit code means something only if the run was possible and was not
  // stopped. A negative code must also be ruled out before the bits are tested, since -1 & 2 is 2
  // and would be reported as a missing menu.
  ASSERT_FALSE(run.trapped) << "loading the menus slept: it waited for a font that is not in the cache";
  ASSERT_GE(run.exitCode, 0) << "the menus' load did not end";
  EXPECT_EQ(run.exitCode & kMenusMissing, 0) << "the menus were not both loaded";
  EXPECT_EQ(run.exitCode & kLookedAtTheClock, 0) << "loading the menus waited for a font that is not in the cache";
}

// Each menu's scene load asks for a view list of its own world. A menu
// loaded into the cache is not drawn: the views stay those of the world on
// screen (a cached menu's list would drop the passes a shown menu's choices
// are drawn with), and no target set is made afresh for it.
TEST_F(MenuTest, MenusLoadedIntoTheCacheLeaveTheViewsOfTheWorldOnScreen) {
  writeMenu("focused.json", {{"entities", {entity(kCmpDepthOfField | 0x8, 0)}}});
  writeMenu("plain.json", {{"entities", {entity(0x8, 0)}}});
  writeMenu("plain_too.json", {{"entities", {entity(0x8, 0)}}});
  const auto views = [&] {
    std::vector<uint32_t> names;
    for (const fv::View& view : engine.renderGraph().views()) names.push_back(view.nameId);
    return names;
  };
  const std::vector<uint32_t> shown = views();
  // Both batches end with the depth-of-field menu, alone or after two plain ones, so a view list
  // taken from the menu loaded last would differ from the shown one.
  for (const std::vector<std::string>& batch :
       std::vector<std::vector<std::string>> {{"focused.json"}, {"plain.json", "plain_too.json", "focused.json"}}) {
    // The cache is emptied first because a cached menu is not loaded again, and the second batch
    // repeats "focused.json". Clearing the recorded calls keeps the count to this batch.
    engine.releaseMenuCache();
    device().clearCalls();
    engine.loadMenuWorlds(batch);
    EXPECT_EQ(engine.menuCache().size(), batch.size());
    EXPECT_EQ(device().countCalls("createRenderTargetSet"), 0u) << "target sets made for menus not drawn";
    EXPECT_EQ(views(), shown) << "the views changed with menus loaded into the cache";
  }
  // A depth-of-field view could come only from the cached menu's entity, so its absence confirms
  // that the menu's list was not adopted.
  EXPECT_EQ(engine.renderGraph().findView(bm::hashId("depth_of_field"), -1), nullptr)
      << "the views are a cached menu's";
}

TEST_F(MenuTest, EveryMenuOfTheSampleFilmLoads) {
  const char* source = std::getenv("FW_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  bm::setDataFolder(source);
  std::ifstream registryFile(std::string(source) + "/data/config/resource_registry.json");
  // With exceptions turned off, malformed JSON gives a discarded value instead of a throw.
  const json registry = json::parse(registryFile, nullptr, false);
  const std::vector<std::string> names = menuNamesFromRegistry(registry);
  std::vector<std::string> files;
  for (const auto& file : std::filesystem::directory_iterator(std::string(source) + "/data/menus"))
    files.push_back(file.path().filename().string());
  EXPECT_EQ(names.size(), files.size()) << "every menu file is listed in the registry";
  for (const char* needed : {"main_menu.json", "main_menu_continue.json", "v2_pause_base.json", "v2_pause_options.json",
                             "v2_settings_base.json", "v2_option_legal.json", "v2_option_achievements.json",
                             "v2_lang_text_0.json", "v2_lang_text_1.json", "v2_lang_audio_0.json",
                             "v2_lang_cancel.json", "v2_arrow_next.json", "v2_arrow_prev.json", "odr_menu.json",
                             "needs_restart_menu.json", "space_error_menu.json", "save_overwrite_confirm.json",
                             "end_survey.json", "coda_screen_0.json", "coda_screen_5.json"})
    EXPECT_NE(std::find(names.begin(), names.end(), needed), names.end()) << needed;
  engine.loadMenuWorlds(names);
  for (const std::string& name : names) {
    ASSERT_TRUE(engine.menuCache().contains(bm::hashId(name))) << name;
    // Index 0 is not used by a menu's entities, so a mark of at least 2 means at least one entity
    // was loaded.
    EXPECT_GE(engine.menuCache().at(bm::hashId(name))->highWater(), 2u) << name;
  }
}


// A right-to-left reader meets a settings row from its right end: on every
// settings page that the right-to-left menus open, the states of the toggles
// stand at the rows' left, after their names.
TEST(SampleFilmMenus, RightToLeftMenusOpenSettingsPagesWithTheStatesOnTheLeft) {
  const char* source = std::getenv("FW_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string folder = std::string(source) + "/data/menus/";
  auto read = [&](const std::string& name) {
    std::ifstream file(folder + name);
    return json::parse(file, nullptr, false);
  };
  constexpr float kPageCentre = 640.0f;
  // Only choices with this flag bit are followed; the target of any other choice is not read as a
  // list of pages.
  constexpr uint64_t kSwitchMenu = 0x80000;
  int statesChecked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find("_rtl.json") == std::string::npos) continue;
    const json menu = read(name);
    ASSERT_FALSE(menu.is_discarded()) << name;
    for (const json& entity : menu["entities"]) {
      if (!entity.contains("m_choice")) continue;
      const json& choice = entity["m_choice"];
      if ((choice.value("m_flags", uint64_t {0}) & kSwitchMenu) == 0) continue;
      std::stringstream targets(choice.value("m_target", std::string()));
      // A target can name several pages, separated by commas and without their extension. "a, b"
      // splits into "a" and " b", and the leading blank is cut so that the file opened is
      // "b.json".
      for (std::string page; std::getline(targets, page, ',');) {
        page.erase(0, page.find_first_not_of(' '));
        const json opened = read(page + ".json");
        ASSERT_FALSE(opened.is_discarded()) << page;
        for (const json& shown : opened["entities"]) {
          // A text bound to a non-empty variable is taken as a toggle's state. Fixed texts, such
          // as the row names, are passed over.
          if (!shown.contains("m_text") || shown["m_text"].value("variable", std::string()).empty()) continue;
          ++statesChecked;
          EXPECT_LT(shown["m_transform"]["m_pos"]["x"].get<float>(), kPageCentre)
              << name << " opens " << page << " with " << shown["m_text"]["variable"] << " on the right";
        }
      }
    }
  }
  // Guards against passing with nothing checked, for example if the files were renamed or the flag
  // changed.
  EXPECT_GT(statesChecked, 0);
}

}  // namespace
}  // namespace fv::testing
