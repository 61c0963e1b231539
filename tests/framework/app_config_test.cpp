/*
 * Checks how one JSON document of settings is filled, queried, changed and saved, and how the
 * editor window's geometry is restored from it and tracked back into it. The runtime file, the
 * user file and the command line all end up in that document, and device rules then rewrite
 * entries by looking up others in it. Saving strips what the defaults can restore, so a saved file
 * is complete only together with the runtime defaults. Manager instances, folders and the window
 * backend are process-wide, which is why the fixture sets them up and clears them around each
 * test.
 */
#include "framework/app_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/json_path.h"
#include "framework/system_manager.h"
#include "framework/window.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

namespace bm {
namespace {

using nlohmann::json;

// A window whose answers the test sets.
class FakeWindow final : public WindowBackend {
 public:
  uint32_t clientWidth() const override { return width; }
  uint32_t clientHeight() const override { return height; }
  // The outer rectangle has a fixed size and does not follow width and height, so only its left
  // and top carry information.
  WindowRect windowRect() const override { return {left, top, left + 10, top + 10}; }
  float dpiScale() const override { return scale; }
  bool isMaximised() const override { return maximised; }
  bool isMinimised() const override { return minimised; }
  int32_t monitorCount() const override { return 2; }
  // Two monitors side by side: the second starts at x = 1920, and an index other than 1 answers
  // with the first.
  WindowRect monitorRect(int32_t index) const override {
    return index == 1 ? WindowRect{1920, 0, 3840, 1080} : WindowRect{0, 0, 1920, 1080};
  }
  int32_t currentMonitorIndex() const override { return monitor; }

  // Public so that a test can change them between two calls, as a user moving or resizing the
  // window would.
  uint32_t width = 1280, height = 720;
  int32_t left = 100, top = 50;
  float scale = 1.0f;
  bool maximised = false, minimised = false;
  int32_t monitor = 0;
};

class AppConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_temp.path().empty());
    ASSERT_TRUE(createFolder(m_temp / "data", kPathUnchanged));
    ASSERT_TRUE(createFolder(m_temp / "user", kPathUnchanged));
    // The data folder is itself named data, and the configuration is asked for as data/config/...,
    // hence the doubled level. Folders are created one level at a time, parents first.
    ASSERT_TRUE(createFolder(m_temp / "data/data", kPathUnchanged));
    ASSERT_TRUE(createFolder(m_temp / "data/data/config", kPathUnchanged));
    setDataFolder(m_temp / "data");
    setUserFolder(m_temp / "user");
    m_config = createManagerInstance<AppConfig>();
  }
  void TearDown() override {
    destroyManagerInstance<AppConfig>();
    // Only initConfiguration creates this manager, so in most tests there is none to destroy at
    // this point.
    destroyManagerInstance<SystemManager>();
    // The backend may be a local variable of the test body, which has ended by now, so the pointer
    // must not stay registered.
    setWindowBackend(nullptr);
    // The tracker keeps its timers and last geometry between calls; without this they would carry
    // over into the next test.
    resetEditorWindowTracking();
    setDataFolder("");
    setUserFolder("");
  }

  void writeText(const std::string& path, int kind, const std::string& text) {
    // A failed assertion returns from this helper only: the test is marked as failed but its body
    // goes on.
    ASSERT_TRUE(writeFile(path, text.data(), text.size(), kind));
  }
  std::optional<json> readUserJson(const std::string& path) {
    // Gives nothing when the file does not exist, so that a test can tell an absent file from one
    // with other contents.
    const std::optional<std::string> text = readFile(path, kPathUser);
    if (!text) return std::nullopt;
    return json::parse(*text);
  }
  void setArgs(const std::vector<const char*>& args) {
    m_config->setArgs(static_cast<int>(args.size()), args.data());
  }

  test::TempFolder m_temp;
  // Refers to the instance made in SetUp and is stale once a test destroys that one. Such tests go
  // through instanceOf or the filled AppDesc instead.
  AppConfig* m_config = nullptr;
};

// --- Getters and setters ---

TEST_F(AppConfigTest, SettingGettersPreferValueThenDefaultThenTheCallersDefault) {
  m_config->document() = json::parse(R"({"settings": {
      "both": {"value": 7, "default": 3},
      "onlyDefault": {"default": 3},
      "neither": {"description": "x"},
      "text": {"value": "on", "default": "off"},
      "textDefault": {"default": "off"}}})");
  EXPECT_EQ(m_config->getSettingInt("settings/both", -1), 7);
  EXPECT_EQ(m_config->getSettingInt("settings/onlyDefault", -1), 3);
  // An entry with neither a value nor a default is treated like a path that does not exist.
  EXPECT_EQ(m_config->getSettingInt("settings/neither", -1), -1);
  EXPECT_EQ(m_config->getSettingInt("settings/missing", -1), -1);
  EXPECT_EQ(m_config->getSettingUInt("settings/both", 0), 7u);
  EXPECT_EQ(m_config->getSettingFloat("settings/onlyDefault", 0.0f), 3.0f);
  EXPECT_EQ(m_config->getSettingString("settings/text", "x"), "on");
  EXPECT_EQ(m_config->getSettingString("settings/textDefault", "x"), "off");
  EXPECT_EQ(m_config->getSettingString("settings/missing", "x"), "x");
}

TEST_F(AppConfigTest, NumericGettersConvertNumbersAndBooleans) {
  m_config->document() = json::parse(R"({"s": {
      "float": {"value": 2.75}, "negative": {"value": -2.75}, "yes": {"value": true},
      "no": {"value": false}, "int": {"value": 5}}})");
  // Fractions are cut towards zero, not rounded: 2.75 gives 2 and -2.75 gives -2.
  EXPECT_EQ(m_config->getSettingInt("s/float", 0), 2);
  EXPECT_EQ(m_config->getSettingInt("s/negative", 0), -2);
  EXPECT_EQ(m_config->getSettingUInt("s/yes", 0), 1u);
  // A stored false is a real value and gives 0, not the caller's 9.
  EXPECT_EQ(m_config->getSettingInt("s/no", 9), 0);
  EXPECT_EQ(m_config->getSettingFloat("s/int", 0.0f), 5.0f);
  EXPECT_EQ(m_config->getSettingFloat("s/float", 0.0f), 2.75f);
}

TEST_F(AppConfigTest, WrongTypesGiveTheCallersDefault) {
  m_config->document() = json::parse(R"({"s": {
      "text": {"value": "wide", "default": 4}, "list": {"value": [1, 2]}, "object": {"value": {}},
      "nothing": {"value": null}, "flag": {"value": true}, "number": {"value": 12},
      "huge": {"value": 1e30}, "negative": {"value": -1.5}, "plain": "on"}})");
  // The default of 4 would fit, but it is not consulted: once a value is present, a wrong type
  // leads straight to the caller's default.
  EXPECT_EQ(m_config->getSettingInt("s/text", -1), -1);
  EXPECT_EQ(m_config->getSettingUInt("s/list", 9), 9u);
  EXPECT_EQ(m_config->getSettingFloat("s/object", 0.5f), 0.5f);
  EXPECT_EQ(m_config->getSettingInt("s/nothing", -1), -1);
  EXPECT_EQ(m_config->getSettingString("s/flag", "d"), "d");
  EXPECT_EQ(m_config->getSettingString("s/number", "d"), "d");
  // Converting 1e30 to an int would be undefined behaviour, so the getter has to check the range
  // before it casts. The same goes for -1.5 as an unsigned number below.
  EXPECT_EQ(m_config->getSettingInt("s/huge", -1), -1);
  EXPECT_EQ(m_config->getSettingUInt("s/negative", 9), 9u);
  // A bare string is not a setting, because the getter looks for a value inside an object.
  EXPECT_EQ(m_config->getSettingString("s/plain", "d"), "d");
}

TEST_F(AppConfigTest, GetStringReadsPlainPaths) {
  m_config->document() = json::parse(R"({"video_level": "high", "n": 3})");
  EXPECT_EQ(m_config->getString("video_level", "low"), "high");
  EXPECT_EQ(m_config->getString("missing", "low"), "low");
  // The path names the string itself, with no value or default below it, and a number is not
  // turned into text.
  EXPECT_EQ(m_config->getString("n", "low"), "low");
}

TEST_F(AppConfigTest, SettersCreateThePathAndReplaceOnlyValue) {
  m_config->setSettingString("settings/subtitles", "on");
  m_config->setSettingInt("a/int", -3);
  // Four billion exceeds the largest signed 32-bit number, so it survives only if it is stored as
  // unsigned.
  m_config->setSettingUInt("a/uint", 4000000000u);
  m_config->setSettingFloat("a/float", 1.5f);
  m_config->setSettingBool("a/bool", true);
  // The setter creates the missing levels of the path and writes nothing but the value.
  EXPECT_EQ(m_config->document()["settings"]["subtitles"], json({{"value", "on"}}));
  EXPECT_EQ(m_config->getSettingInt("a/int", 0), -3);
  EXPECT_EQ(m_config->getSettingUInt("a/uint", 0), 4000000000u);
  EXPECT_EQ(m_config->getSettingFloat("a/float", 0), 1.5f);
  EXPECT_TRUE(m_config->document()["a"]["bool"]["value"].get<bool>());

  // With a default beside the value, the next call must replace one and leave the other.
  m_config->document()["settings"]["subtitles"]["default"] = "off";
  m_config->setSettingString("settings/subtitles", "off");
  EXPECT_EQ(m_config->document()["settings"]["subtitles"], json({{"value", "off"}, {"default", "off"}}));
}

TEST_F(AppConfigTest, SetterReplacesASettingStoredAsAPlainValue) {
  m_config->document() = json::parse(R"({"settings": {"subtitles": "on", "list": [1]}})");
  // In this JSON library, indexing a string or an array with a key throws, so the setter has to
  // turn the old entry into an object before it writes.
  EXPECT_NO_THROW(m_config->setSettingString("settings/subtitles", "off"));
  EXPECT_NO_THROW(m_config->setSettingBool("settings/list", true));
  EXPECT_EQ(m_config->document()["settings"]["subtitles"], json({{"value", "off"}}));
  EXPECT_EQ(m_config->document()["settings"]["list"], json({{"value", true}}));
}

TEST_F(AppConfigTest, SetterThroughANonObjectStoresNothingAndDoesNotThrow) {
  m_config->document() = json::parse(R"({"settings": "broken"})");
  // Only the last step of a path may be replaced. Here a level above it is a string, and replacing
  // that would lose whatever it held, so the call leaves the document as it is.
  EXPECT_NO_THROW(m_config->setSettingString("settings/subtitles", "on"));
  EXPECT_EQ(m_config->document(), json::parse(R"({"settings": "broken"})"));
}

// --- Loading ---

TEST_F(AppConfigTest, RuntimeConfigPrefersTheWin32Section) {
  writeText("data/config/runtime_config.json", kPathData,
            R"({"base": {"from": "base"}, "win32": {"from": "win32", "video_level": "high"}})");
  ASSERT_TRUE(m_config->loadRuntimeConfig("data/config/runtime_config.json"));
  // The chosen section's contents land at the top level of the document. The base section is not
  // merged underneath: it counts only when there is no win32 section.
  EXPECT_EQ(m_config->document(), json::parse(R"({"from": "win32", "video_level": "high"})"));
}

TEST_F(AppConfigTest, RuntimeConfigFallsBackToTheBaseSection) {
  writeText("data/config/runtime_config.json", kPathData, R"({"base": {"from": "base"}, "ios": {"from": "ios"}})");
  ASSERT_TRUE(m_config->loadRuntimeConfig("data/config/runtime_config.json"));
  EXPECT_EQ(m_config->document(), json::parse(R"({"from": "base"})"));
}

TEST_F(AppConfigTest, RuntimeConfigNeverReplacesValuesAlreadyPresent) {
  m_config->document() = json::parse(R"({"video_level": "low"})");
  writeText("rc.json", kPathData, R"({"base": {"video_level": "high", "added": 1}})");
  ASSERT_TRUE(m_config->loadRuntimeConfig("rc.json"));
  // Loading fills gaps only, so whatever reaches the document first wins.
  EXPECT_EQ(m_config->document(), json::parse(R"({"video_level": "low", "added": 1})"));
}

TEST_F(AppConfigTest, MalformedOrMissingFilesLeaveTheDocumentUnchanged) {
  const json before = json::parse(R"({"settings": {"subtitles": {"value": "on"}}})");
  // The texts cover broken syntax, roots that are not objects, an empty file and a chosen section
  // that is not an object. In the fifth, the usable base section does not stand in for the
  // unusable win32 one.
  const char* bad[] = {"{ not json", "[1, 2]", "\"text\"", "", R"({"win32": 5, "base": {"x": 1}})",
                       R"({"base": [1]})"};
  for (const char* text : bad) {
    m_config->document() = before;
    writeText("bad.json", kPathData, text);
    writeText("bad.json", kPathUser, text);
    EXPECT_FALSE(m_config->loadRuntimeConfig("bad.json")) << text;
    // User settings have no platform sections, so the two texts that contain base are ordinary
    // objects to that loader and would be merged. They are therefore left out of this check.
    if (std::string_view(text).find("base") == std::string_view::npos) {
      EXPECT_FALSE(m_config->loadUserSettings("bad.json")) << text;
    }
    EXPECT_EQ(m_config->document(), before) << text;
  }
  EXPECT_FALSE(m_config->loadRuntimeConfig("missing.json"));
  EXPECT_FALSE(m_config->loadUserSettings("missing.json"));
  EXPECT_EQ(m_config->document(), before);
}

// Merging walks the document recursively; a hundred thousand levels would
// exhaust the stack, so the reader refuses such files before any merge.
TEST_F(AppConfigTest, DeeplyNestedFilesAreRefusedBeforeTheMerge) {
  std::string nested;
  for (int level = 0; level < 100000; ++level) nested += "{\"a\":";
  nested += "1" + std::string(100000, '}');
  // The same nesting is tried inside a section and as a whole file, since the two loaders take
  // their contents from different levels.
  writeText("rc.json", kPathData, "{\"base\": " + nested + "}");
  writeText("settings.json", kPathUser, nested);
  // Shares its keys with the nested files, so a merge would have to descend into them instead of
  // just attaching a subtree.
  const json before = json::parse(R"({"a": {"a": {"value": 1}}})");
  m_config->document() = before;
  EXPECT_FALSE(m_config->loadRuntimeConfig("rc.json"));
  EXPECT_FALSE(m_config->loadUserSettings("settings.json"));
  EXPECT_EQ(m_config->document(), before);
}

TEST_F(AppConfigTest, UserSettingsMergeWhole) {
  m_config->document() = json::parse(R"({"editor_settings": {"window": {"width": {"default": 1280}}}})");
  writeText("settings.json", kPathUser, R"({"editor_settings": {"window": {"width": {"value": 1600}}}})");
  ASSERT_TRUE(m_config->loadUserSettings("settings.json"));
  // The merge goes down to single keys: the saved value joins the default already in the document,
  // and the getter prefers the value.
  EXPECT_EQ(m_config->getSettingUInt("editor_settings/window/width", 0), 1600u);
}

// --- Command line ---

TEST(ParseCommandLineArgs, TableOfCases) {
  struct Case {
    std::vector<const char*> args;
    const char* expected;
  };
  // A word with a leading dash opens a key, and the words after it become its value: none gives
  // true, one gives a string, several give an array. Words before the first key are added to that
  // key, and are dropped if no key follows. A repeated key starts over, so the later value wins.
  const Case cases[] = {
      {{"/opt/tavro/tavro"}, R"({"exe": "/opt/tavro/tavro"})"},
      {{"exe", "-gfx", "openGL", "-windowed"}, R"({"exe": "exe", "gfx": "openGL", "windowed": true})"},
      {{"exe", "-gfx"}, R"({"exe": "exe", "gfx": true})"},
      {{"exe", "-a", "x", "y"}, R"({"exe": "exe", "a": ["x", "y"]})"},
      {{"exe", "-a", "", "y"}, R"({"exe": "exe", "a": ["", "y"]})"},  // an empty argument is a value
      {{"exe", "-a", ""}, R"({"exe": "exe", "a": ""})"},
      {{"exe", "p", "q", "-k", "v"}, R"({"exe": "exe", "k": ["p", "q", "v"]})"},  // counted with the first key
      {{"exe", "stray"}, R"({"exe": "exe"})"},
      {{"exe", "-k", "1", "-k", "2"}, R"({"exe": "exe", "k": "2"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseCommandLineArgs(static_cast<int>(c.args.size()), c.args.data()), json::parse(c.expected))
        << c.expected;
  }
  // With a count of zero the argument array must not be touched, since it may be null.
  EXPECT_EQ(parseCommandLineArgs(0, nullptr), json::parse(R"({"exe": ""})"));
}

TEST_F(AppConfigTest, SetArgsReplacesEarlierArguments) {
  setArgs({"exe", "-one"});
  setArgs({"exe", "-two", "x"});
  // The earlier arguments are gone as a whole, not merged with the new ones.
  EXPECT_EQ(m_config->document()["args"], json::parse(R"({"exe": "exe", "two": "x"})"));
}

TEST_F(AppConfigTest, CommandLineChoosesTheRendererAndFullScreen) {
  struct Case {
    std::vector<const char*> args;
    RendererId renderer;
    bool fullscreen;
  };
  // Names are compared with exact case, so OpenGL is as unknown as any other word, and an unknown
  // name selects no renderer at all. When both window switches are given, full screen wins in
  // either order.
  const Case cases[] = {
      {{"exe"}, kRendererAuto, true},
      {{"exe", "-gfx", "openGL"}, kRendererOpenGL, true},
      {{"exe", "-gfx", "none"}, kRendererNone, true},
      {{"exe", "-gfx", "OpenGL"}, kRendererNone, true},
      {{"exe", "-gfx"}, kRendererAuto, true},              // true, not a name: renderer kept
      {{"exe", "-gfx", "a", "b"}, kRendererAuto, true},    // an array, not a name
      {{"exe", "-gfx", ""}, kRendererAuto, true},          // empty name: renderer kept
      {{"exe", "-windowed"}, kRendererAuto, false},
      {{"exe", "-windowed", "-fullscreen"}, kRendererAuto, true},
      {{"exe", "-fullscreen", "-windowed"}, kRendererAuto, true},
  };
  for (const Case& c : cases) {
    setArgs(c.args);
    AppDesc desc;
    // Full screen starts switched on, so a cleared bit can only come from -windowed. The four low
    // bits are set to show that other flags pass through untouched.
    desc.flags = 0xF | kAppFlagFullscreen;
    // A switch may hold true or an array instead of a name, and reading either as a string would
    // throw.
    EXPECT_NO_THROW(applyCommandLineToAppDesc(desc));
    EXPECT_EQ(desc.renderer, c.renderer) << c.args.size();
    EXPECT_EQ((desc.flags & kAppFlagFullscreen) != 0, c.fullscreen) << c.args.size();
    EXPECT_EQ(desc.flags & 0xF, 0xFu);
  }
}

// --- Device rules ---

TEST_F(AppConfigTest, DeviceRulesFillSystemAndApplyMatchingRulesInOrder) {
  m_config->document() = json::parse(R"({
    "system": {"gpu_vendor": "kept"},
    "video_level": "high",
    "settings": {"easier_reading": {"value": "off"}},
    "rules": [
      {"lookup_key": "system/gpu_family", "lookup_values": ["other", "llvmpipe"],
       "setting_key": "video_level", "setting_value": "low"},
      {"lookup_key": "video_level", "lookup_values": ["low"],
       "setting_key": "settings/easier_reading/value", "setting_value": "on"},
      {"lookup_key": "system/missing", "lookup_values": [""], "setting_key": "video_level", "setting_value": "x"},
      {"lookup_key": "system/cpu", "lookup_values": [""], "setting_key": "missing/path", "setting_value": "x"}
    ]})");
  // Rules run in order on the document they change: the first matches llvmpipe and sets
  // video_level to low, and only because of that does the second match and turn easier reading on.
  // The third looks up a missing path and so cannot match. The fourth would write to a missing
  // path, and none is created for it.
  m_config->applyDeviceRules({"llvmpipe", "Mesa", "4.5 Mesa", "4.50"});
  const json& document = m_config->document();
  // An entry that the document already has is kept, so the vendor passed in does not replace the
  // stored one. The other entries are filled in.
  EXPECT_EQ(document["system"], json::parse(R"({"manufacterer": "", "model": "", "cpu": "", "os": "",
      "os_version": "", "gpu_family": "llvmpipe", "gpu_vendor": "kept", "gpu_renderer_version": "4.5 Mesa",
      "gpu_shader_version": "4.50"})"));
  EXPECT_EQ(document["video_level"], "low");
  EXPECT_EQ(m_config->getSettingString("settings/easier_reading", ""), "on");
  EXPECT_FALSE(document.contains("missing"));
}

TEST_F(AppConfigTest, DeviceRulesAcceptAnObjectOfRulesAndSkipMalformedOnes) {
  m_config->document() = json::parse(R"({
    "level": "high", "flag": true,
    "rules": {
      "notAnObject": 5,
      "lookupNotString": {"lookup_key": 3, "lookup_values": ["x"], "setting_key": "level", "setting_value": "a"},
      "valueNotString": {"lookup_key": "flag", "lookup_values": ["true"], "setting_key": "level", "setting_value": "b"},
      "entryNotString": {"lookup_key": "system/os", "lookup_values": [1, null], "setting_key": "level", "setting_value": "c"},
      "noValues": {"lookup_key": "system/os", "setting_key": "level", "setting_value": "d"},
      "good": {"lookup_key": "system/os", "lookup_values": [""], "setting_key": "level", "setting_value": {"w": 1}}
    }})");
  // Each malformed rule would set the level to a letter of its own, so a wrong result tells which
  // one was let through. A boolean true does not match the text "true", and a rule without lookup
  // values matches nothing.
  EXPECT_NO_THROW(m_config->applyDeviceRules({"", "", "", ""}));
  // The value that a rule writes may be any JSON, here an object.
  EXPECT_EQ(m_config->document()["level"], json({{"w", 1}}));
}

TEST_F(AppConfigTest, DeviceRuleThatReplacesItsOwnLookupStaysSafe) {
  m_config->document() = json::parse(R"({"rules": [
      {"lookup_key": "system/gpu_vendor", "lookup_values": ["Mesa", "changed"],
       "setting_key": "system", "setting_value": {"gpu_vendor": "changed"}},
      {"lookup_key": "system/gpu_vendor", "lookup_values": ["changed"], "setting_key": "rules", "setting_value": []}
    ]})");
  // The first rule replaces the object that holds the string it has just compared, and the second
  // replaces the list of rules being walked. No reference into the document may therefore be used
  // after a rule has written to it.
  EXPECT_NO_THROW(m_config->applyDeviceRules({"r", "Mesa", "v", "s"}));
  EXPECT_EQ(m_config->document()["system"], json({{"gpu_vendor", "changed"}}));
  EXPECT_EQ(m_config->document()["rules"], json::array());
}

// --- Saving and the save game ---

TEST(StripSettingsSchema, TableOfCases) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // A value equal to its default is dropped along with the rest of the schema, since loading can
  // restore it from the default. The emptied object itself stays in place.
  const Case cases[] = {
      {R"({"w": {"value": 5, "default": 5, "type": "int"}})", R"({"w": {}})"},
      {R"({"w": {"value": 6, "default": 5, "type": "int"}})", R"({"w": {"value": 6}})"},
      {R"({"w": {"value": null}})", R"({"w": {}})"},  // a missing default compares as null
      {R"({"w": {"value": 1, "description": "d", "options": [1, 2]}})", R"({"w": {"value": 1}})"},
      {R"({"a": {"b": {"value": 1, "default": 2}}})", R"({"a": {"b": {"value": 1}}})"},
      {R"({"list": [{"default": 1}]})", R"({"list": [{"default": 1}]})"},  // arrays are left alone
      {R"([{"default": 1}])", R"([{"default": 1}])"},
      {"3", "3"},
  };
  for (const Case& c : cases) {
    json node = json::parse(c.input);
    // The node is changed in place, so each case parses a fresh one.
    stripSettingsSchema(node);
    EXPECT_EQ(node, json::parse(c.expected)) << c.input;
  }
}

TEST_F(AppConfigTest, SavedSectionLoadsBackIntoAFreshDocument) {
  m_config->document() = json::parse(R"({"editor_settings": {"window": {
      "width": {"value": 1600, "default": 1280, "type": "uint"},
      "height": {"value": 720, "default": 720},
      "scale": {"value": 1.5}}}, "settings": {"subtitles": {"value": "on"}}})");
  ASSERT_TRUE(m_config->saveSection("settings.json", "editor_settings"));
  const std::optional<std::string> text = readFile("settings.json", kPathUser);
  ASSERT_TRUE(text.has_value());
  // Counts 16 spaces before the value: four levels down, through editor_settings, window, width
  // and value, at 4 each.
  EXPECT_NE(text->find("\n                \"value\": 1600"), std::string::npos) << "indented by 4 per level";
  // The height equals its default and is saved as an empty object. Only the named section is
  // written, so the subtitles are missing from the file.
  EXPECT_EQ(json::parse(*text), json::parse(R"({"editor_settings": {"window": {
      "width": {"value": 1600}, "height": {}, "scale": {"value": 1.5}}}})"));

  // Stands for a new start whose runtime file supplies the height's default; without it, the saved
  // empty object would give no height.
  m_config->document() = json::parse(R"({"editor_settings": {"window": {"height": {"default": 720}}}})");
  ASSERT_TRUE(m_config->loadUserSettings("settings.json"));
  EXPECT_EQ(m_config->getSettingUInt("editor_settings/window/width", 0), 1600u);
  EXPECT_EQ(m_config->getSettingUInt("editor_settings/window/height", 0), 720u);
  EXPECT_EQ(m_config->getSettingFloat("editor_settings/window/scale", 0), 1.5f);
  EXPECT_FALSE(m_config->document().contains("settings"));
}

TEST_F(AppConfigTest, SaveSectionThatStopsPartWayKeepsTheUsersSettings) {
  m_config->document() = json::parse(R"({"editor_settings": {"window": {"width": {"value": 1600}}}})");
  ASSERT_TRUE(m_config->saveSection("settings.json", "editor_settings"));
  const std::optional<std::string> before = readFile("settings.json", kPathUser);
  ASSERT_TRUE(before.has_value());

  // A larger section whose write ends early, as in a crash or on a full disk.
  json& window = m_config->document()["editor_settings"]["window"];
  // Makes the section far larger than the saved file, so that the limit below is reached in the
  // middle of writing.
  for (int index = 0; index < 200; ++index) window["setting_" + std::to_string(index)] = {{"value", index}};
  {
    // The limit has a block of its own so that it ends before the file is read back.
    test::FileSizeLimit limit(before->size() + 64);
    EXPECT_FALSE(m_config->saveSection("settings.json", "editor_settings"));
  }
  // The old file must survive byte for byte, which rules out writing over it directly.
  EXPECT_EQ(readFile("settings.json", kPathUser), before);
}

TEST_F(AppConfigTest, SaveSectionFailsWhenTheUserFolderIsMissing) {
  // The missing parents are not created on demand; the save reports failure instead.
  setUserFolder(m_temp / "no/such/folder");
  m_config->document() = json::parse(R"({"editor_settings": {}})");
  EXPECT_FALSE(m_config->saveSection("settings.json", "editor_settings"));
}

TEST_F(AppConfigTest, SnapshotCarriesSettingsWithOptionsAndValue) {
  m_config->document() = json::parse(R"({"settings": {
      "subtitles": {"value": "on", "default": "off", "options": ["on", "off"]},
      "cellular-data": {"value": "on"},
      "fullscreen": {"default": "on", "options": ["on", "off"]},
      "plain": "x"}})");
  // An entry needs both options and a value to be included: cellular-data lacks the options,
  // fullscreen lacks the value, and plain is not an object. Only the value is carried over.
  EXPECT_EQ(m_config->getSettingsSnapshot(), json::parse(R"({"subtitles": {"value": "on"}})"));
  // Without usable settings the snapshot is still an object, never null, so a caller can store it
  // as it is.
  m_config->document() = json::parse(R"({"settings": 5})");
  EXPECT_EQ(m_config->getSettingsSnapshot(), json::object());
  m_config->document() = json();
  EXPECT_EQ(m_config->getSettingsSnapshot(), json::object());
}

TEST_F(AppConfigTest, ApplySettingsCopiesKnownValuesOnly) {
  m_config->document() = json::parse(R"({"settings": {
      "subtitles": {"value": "off", "options": ["on", "off"]},
      "fullscreen": {"value": "on"}, "plain": "x", "easier_reading": {"value": "off"}}})");
  // Only subtitles and plain qualify: each exists in the document and arrives as an object with a
  // value. An unknown name is not added, and a bare string or an object without a value changes
  // nothing.
  m_config->applySettings(json::parse(R"({"subtitles": {"value": "on"}, "unknown": {"value": 1},
      "fullscreen": "off", "easier_reading": {"novalue": 1}, "plain": {"value": "y"}})"));
  EXPECT_EQ(m_config->document()["settings"], json::parse(R"({
      "subtitles": {"value": "on", "options": ["on", "off"]},
      "fullscreen": {"value": "on"}, "plain": {"value": "y"}, "easier_reading": {"value": "off"}})"));
  // A list in place of an object is ignored without an exception.
  EXPECT_NO_THROW(m_config->applySettings(json::array()));
}

// --- Start-up ---

TEST_F(AppConfigTest, InitConfigurationCentresTheWindowWithoutSavedGeometry) {
  // The fixture's instance goes first, because initConfiguration is expected to create its own.
  destroyManagerInstance<AppConfig>();
  FakeWindow window;
  setWindowBackend(&window);
  AppDesc desc;
  initConfiguration(desc);
  ASSERT_NE(instanceOf<AppConfig>(), nullptr);
  ASSERT_NE(instanceOf<SystemManager>(), nullptr);
  EXPECT_EQ(desc.width, 1280);
  EXPECT_EQ(desc.height, 720);
  EXPECT_EQ(desc.x, 320);  // 1920 / 2 - 1280 / 2
  EXPECT_EQ(desc.y, 180);  // 1080 / 2 - 720 / 2
  EXPECT_EQ(desc.scale, 1);
  EXPECT_EQ(desc.screen, 0);
  EXPECT_FALSE(desc.maximised);
}

TEST_F(AppConfigTest, InitConfigurationRestoresSavedGeometry) {
  destroyManagerInstance<AppConfig>();
  FakeWindow window;
  setWindowBackend(&window);
  writeText("data/config/runtime_config.json", kPathData,
            R"({"win32": {"editor_settings": {"window": {"width": {"default": 1024}}}}})");
  writeText("settings.json", kPathUser, R"({"editor_settings": {"window": {
      "height": {"value": 600}, "scale": {"value": 2.5}, "screen": {"value": 1},
      "x_origin": {"value": 40}, "y_origin": {"value": -20}, "maximised": {"value": true}}}})");
  AppDesc desc;
  initConfiguration(desc);
  // The width comes from the default in the runtime file and the height from the user's file, so
  // both have to be loaded before the geometry is read.
  EXPECT_EQ(desc.width, 1024);
  EXPECT_EQ(desc.height, 600);
  // The scale is a whole number here, so 2.5 is cut to 2.
  EXPECT_EQ(desc.scale, 2);
  EXPECT_EQ(desc.screen, 1);
  // The position stays relative to the chosen monitor: it is 40, not 1920 + 40.
  EXPECT_EQ(desc.x, 40);
  EXPECT_EQ(desc.y, -20);
  EXPECT_TRUE(desc.maximised);
}

TEST_F(AppConfigTest, InitConfigurationRestoresNoSideBelowTheSaversMinimum) {
  FakeWindow window;
  setWindowBackend(&window);
  struct Case {
    int64_t saved;
    int32_t restored;
  };
  // Sides below 100 are raised to 100, while 101 passes unchanged. The last case is the largest
  // unsigned 32-bit number, which a plain conversion would turn into -1, so it is capped at the
  // signed maximum.
  for (const Case& check : {Case{0, 100}, Case{1, 100}, Case{99, 100}, Case{100, 100}, Case{101, 101},
                            Case{2560, 2560}, Case{4294967295, INT32_MAX}}) {
    SCOPED_TRACE(check.saved);
    // The previous round's document would still hold its sizes, so every round starts without an
    // instance.
    destroyManagerInstance<AppConfig>();
    const std::string side = std::to_string(check.saved);
    writeText("settings.json", kPathUser,
              R"({"editor_settings": {"window": {"width": {"value": )" + side + R"(}, "height": {"value": )" + side +
                  "}}}}");
    AppDesc desc;
    initConfiguration(desc);
    EXPECT_EQ(desc.width, check.restored);
    EXPECT_EQ(desc.height, check.restored);
  }
}

TEST_F(AppConfigTest, InitConfigurationKeepsDefaultsWhenFilesAreMalformed) {
  destroyManagerInstance<AppConfig>();
  writeText("data/config/runtime_config.json", kPathData, "{ broken");
  // Valid JSON with unusable values: a word for the width and a scale too large for an integer.
  // Each falls back by itself, so the file does not have to be refused.
  writeText("settings.json", kPathUser, R"({"editor_settings": {"window": {"width": {"value": "wide"},
      "scale": {"value": 1e30}}}})");
  AppDesc desc;
  EXPECT_NO_THROW(initConfiguration(desc));
  EXPECT_EQ(desc.width, 1280);
  EXPECT_EQ(desc.height, 720);
}

// --- Window geometry tracking ---

class TrackEditorWindowTest : public AppConfigTest {
 protected:
  // The fake window is registered before the tracking is reset, so the tracker's first look is at
  // this window.
  void SetUp() override {
    AppConfigTest::SetUp();
    setWindowBackend(&m_window);
    resetEditorWindowTracking();
  }
  std::optional<json> savedWindow() {
    // Read from disk and not from the document, so it shows what the next start would load.
    const std::optional<json> saved = readUserJson("settings.json");
    if (!saved) return std::nullopt;
    return (*saved)["editor_settings"]["window"];
  }
  FakeWindow m_window;
};

TEST_F(TrackEditorWindowTest, NothingIsStoredWhileTheWindowStaysPut) {
  // Ten seconds in all, many times the settling time, so a store caused by time alone would show
  // up.
  for (int frame = 0; frame < 100; ++frame) trackEditorWindow(0.1f);
  EXPECT_FALSE(fileExists("settings.json", kPathUser));
  EXPECT_FALSE(m_config->document().contains("editor_settings"));
}

TEST_F(TrackEditorWindowTest, ResizeIsStoredOnlyAfterTheWindowSettles) {
  // Shows the tracker the starting geometry with no time passing, so that what follows counts as a
  // change.
  trackEditorWindow(0.0f);
  m_window.width = 1600;
  m_window.height = 900;
  m_window.scale = 1.25f;
  trackEditorWindow(0.3f);
  EXPECT_FALSE(fileExists("settings.json", kPathUser)) << "0.3 s since the start";
  // The total is now 0.6 s, past the half second that has to go by before a store.
  trackEditorWindow(0.3f);
  const std::optional<json> window = savedWindow();
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ((*window)["width"]["value"], 1600);
  EXPECT_EQ((*window)["height"]["value"], 900);
  // 1.25 is exact in binary, so it comes back from the file unchanged and can be compared
  // directly.
  EXPECT_EQ((*window)["scale"]["value"], 1.25f);

  // A second resize right after: stored once more than 0.5 s have passed
  // since the first store, with the size current then.
  m_window.width = 1700;
  trackEditorWindow(0.2f);
  m_window.width = 1800;
  trackEditorWindow(0.2f);
  EXPECT_EQ(m_config->getSettingUInt("editor_settings/window/width", 0), 1600u);
  trackEditorWindow(0.05f);
  EXPECT_EQ(m_config->getSettingUInt("editor_settings/window/width", 0), 1600u) << "exactly 0.45 s";
  // 0.2 + 0.2 + 0.05 + 0.1 makes 0.55 s since the first store. The width of 1700 in between is
  // never written.
  trackEditorWindow(0.1f);
  EXPECT_EQ(m_config->getSettingUInt("editor_settings/window/width", 0), 1800u);
  EXPECT_EQ((*savedWindow())["width"]["value"], 1800);
}

TEST_F(TrackEditorWindowTest, SmallSizesAreNeverStored) {
  trackEditorWindow(0.0f);
  // Only one side is too small here, and further down only the other; either one is enough to hold
  // back the whole size.
  m_window.width = 90;
  for (int frame = 0; frame < 20; ++frame) trackEditorWindow(0.1f);
  m_window.width = 1600;
  // Exactly 100 is still too small to store, so a side has to be larger than that.
  m_window.height = 100;
  for (int frame = 0; frame < 20; ++frame) trackEditorWindow(0.1f);
  EXPECT_FALSE(resolveJsonPath(m_config->document(), "editor_settings/window/width"));
  EXPECT_FALSE(fileExists("settings.json", kPathUser));
}

TEST_F(TrackEditorWindowTest, MaximisedStateIsStoredAtOnce) {
  trackEditorWindow(0.0f);
  m_window.maximised = true;
  // No time passes between the calls, so this change does not wait for the half second that a
  // resize needs. Leaving the maximised state is stored just as directly.
  trackEditorWindow(0.0f);
  EXPECT_EQ((*savedWindow())["maximised"]["value"], true);
  m_window.maximised = false;
  trackEditorWindow(0.0f);
  EXPECT_EQ((*savedWindow())["maximised"]["value"], false);
}

TEST_F(TrackEditorWindowTest, PositionIsStoredRelativeToItsMonitorHorizontallyOnly) {
  trackEditorWindow(0.0f);
  m_window.left = 2000;
  m_window.top = 70;
  m_window.monitor = 1;
  trackEditorWindow(0.6f);
  const std::optional<json> window = savedWindow();
  ASSERT_TRUE(window.has_value());
  // The monitor's left edge is subtracted: 2000 - 1920 = 80. The vertical position is stored as
  // the window reports it.
  EXPECT_EQ((*window)["x_origin"]["value"], 80);
  EXPECT_EQ((*window)["y_origin"]["value"], 70);
  EXPECT_EQ((*window)["screen"]["value"], 1);
  // The size did not change, so it is not written along with the position.
  EXPECT_FALSE(window->contains("width"));
}

TEST_F(TrackEditorWindowTest, MinimisedWindowFreezesTheTimers) {
  trackEditorWindow(0.0f);
  m_window.minimised = true;
  m_window.width = 1600;
  // Two seconds pass while the window is minimised, and none of them count towards the half
  // second.
  for (int frame = 0; frame < 20; ++frame) trackEditorWindow(0.1f);
  EXPECT_FALSE(fileExists("settings.json", kPathUser));
  m_window.minimised = false;
  trackEditorWindow(0.3f);
  EXPECT_FALSE(fileExists("settings.json", kPathUser)) << "time spent minimised does not count";
  // Counting from the return of the window, 0.3 + 0.3 s passes the limit, and the size that
  // changed while it was minimised is stored now.
  trackEditorWindow(0.3f);
  EXPECT_EQ(m_config->getSettingUInt("editor_settings/window/width", 0), 1600u);
}

TEST_F(TrackEditorWindowTest, WithoutAConfigurationNothingHappens) {
  // Leaves the tracker with a window but no document to write to.
  destroyManagerInstance<AppConfig>();
  m_window.width = 1600;
  EXPECT_NO_THROW(trackEditorWindow(1.0f));
  // Called a second time because the tracker keeps state between calls, and that must not lead to
  // a write later on.
  EXPECT_NO_THROW(trackEditorWindow(1.0f));
  EXPECT_FALSE(fileExists("settings.json", kPathUser));
}

}  // namespace
}  // namespace bm
