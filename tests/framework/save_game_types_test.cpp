// A save edited by hand or damaged on disk is read without ending the program:
// values of the wrong kind read as their defaults.
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/save_game_state.h"
#include "save_game_state_test_fixture.h"

namespace bm::test {
namespace {

using SaveGameTypesTest = SaveGameStateTest;

constexpr const char* kWrongKinds = R"({
  "luaFunction": "node_harbour",
  "vars": {"trust": "high", "visited": 2, "flag": true, "list": [1]},
  "scene": "three",
  "playthrough": [1],
  "settings": "none",
  "audioEvents": [1, "x", {"name": 7, "playingID": "y", "sourcePosition": 1.5e12}, {}]
})";

// Each field of the wrong kind is handled on its own, so one bad value does not cost the rest of
// the save: the progress still counts because luaFunction is text.
TEST_F(SaveGameTypesTest, ValuesOfTheWrongKind_ReadAsDefaults) {
  startWithFiles(kWrongKinds, std::nullopt);
  EXPECT_TRUE(state.hasSavedProgress());
  // The default differs by field: an unreadable scene reads as 1, an unreadable playthrough as 0.
  EXPECT_EQ(state.getSavedScene(), 1u);
  EXPECT_EQ(state.getPlaythrough(), 0u);
  // Settings that are not an object still count as restored, and the configuration keeps the "on"
  // that the fixture gave it.
  EXPECT_TRUE(state.restoreSettings());
  EXPECT_EQ(config->getSettingString("settings/subtitles", ""), "on");

  // Entries that are not objects are dropped, while an object with bad fields stays as a record
  // with defaults. The position 1.5e12 is a number, so it is clamped to the int32_t maximum
  // instead of becoming 0.
  state.restoreAudioEvents();
  ASSERT_EQ(audio.restored.size(), 2u);  // the two objects
  EXPECT_STREQ(audio.restored[0].name, "");
  EXPECT_EQ(audio.restored[0].playingId, 0u);
  EXPECT_EQ(audio.restored[0].positionMs, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(audio.restored[1].playingId, 0u);
  EXPECT_EQ(audio.restored[1].positionMs, 0);

  // Only numbers and true/false become script variables.
  EXPECT_TRUE(state.continueGame());
  ASSERT_EQ(story.imported.size(), 1u);
  EXPECT_EQ(story.imported[0], (json {{"visited", 2}, {"flag", true}}));

  state.incrementPlaythrough();
  EXPECT_EQ(state.getPlaythrough(), 1u);
}

// A luaFunction of 7 is no progress, yet the document stays usable: saving puts a fresh object in
// place of the text in vars, and leaves playthrough, which it does not set, alone.
TEST_F(SaveGameTypesTest, SaveOverWrongKinds_WritesAWholeDocument) {
  startWithFiles(R"({"luaFunction":7,"vars":"none","scene":"x","playthrough":1.5})", std::nullopt);
  EXPECT_FALSE(state.hasSavedProgress());
  story.lastFunction = "node_harbour";
  story.vars = {{"trust", 1}};
  state.saveProgress(2);
  saves->waitUntilIdle(kJobWaitLimitMs);
  const json saved = mainFileDocument();
  EXPECT_EQ(saved["luaFunction"], "node_harbour");
  EXPECT_EQ(saved["vars"], (json {{"trust", 1}}));
  EXPECT_EQ(saved["scene"], 2);
  EXPECT_EQ(saved["playthrough"], 1.5);  // kept as it was; it reads as 1
  EXPECT_EQ(state.getPlaythrough(), 1u);
}

struct NumberCase {
  const char* label;
  json value;
  uint32_t scene;
};

// Numbers are clamped or cut to a whole number: -3 gives 0, 2^40 gives 4294967295 and 2.75 gives
// 2. Anything else, true included, gives the default 1.
TEST_F(SaveGameTypesTest, SceneNumbers_AreClampedIntoRange) {
  const NumberCase cases[] = {
      {"whole", 5, 5},
      {"negative", -3, 0},
      {"too large", 1ull << 40, std::numeric_limits<uint32_t>::max()},
      {"fraction", 2.75, 2},
      {"text", "5", 1},
      {"null", nullptr, 1},
      {"true", true, 1},
  };
  for (const NumberCase& entry : cases) {
    SCOPED_TRACE(entry.label);
    // Files and cache slots of the previous case must go, or its scene could be read here. The
    // macro is needed because an ASSERT inside the helper ends only the helper.
    ASSERT_NO_FATAL_FAILURE(restartWithoutSaves());
    startWithFiles(json {{"scene", entry.value}}.dump(), std::nullopt);
    EXPECT_EQ(state.getSavedScene(), entry.scene);
  }
}

TEST_F(SaveGameTypesTest, InvalidUtf8FromTheScript_IsReplacedInTheSave) {
  startWithFiles(std::nullopt, std::nullopt);
  story.lastFunction = "node_\xe9t\xe9";  // Latin-1 bytes, not UTF-8
  state.saveProgress(2);
  saves->waitUntilIdle(kJobWaitLimitMs);
  const std::optional<std::string> bytes = readUserFile(kSaveName);
  ASSERT_TRUE(bytes);
  // Compares raw bytes: each lone 0xE9 has become EF BF BD, the UTF-8 form of U+FFFD, and the t
  // between them survives.
  EXPECT_NE(bytes->find("\"luaFunction\":\"node_\xef\xbf\xbdt\xef\xbf\xbd\""), std::string::npos);
  // The save reads back, progress and all.
  startState();
  state.requestLoad();
  saves->waitUntilIdle(kJobWaitLimitMs);
  EXPECT_TRUE(state.hasSavedProgress());
  EXPECT_EQ(state.getSavedScene(), 2u);
}

}  // namespace
}  // namespace bm::test
