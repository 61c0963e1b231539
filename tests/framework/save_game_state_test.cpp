#include "framework/save_game_state.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "save_game_state_test_fixture.h"
#include "support/returns_while_blocked.h"

namespace bm::test {
namespace {

constexpr const char* kCompleteSave =
    R"({"luaFunction":"node_lighthouse","playthrough":2,"scene":4,"vars":{"trust":3,"visited":1}})";
constexpr const char* kOlderSave =
    R"({"luaFunction":"node_village","playthrough":1,"scene":2,"vars":{"trust":1,"visited":0}})";

// --- The variables file ---

struct VariablesCase {
  const char* label;
  std::optional<std::string> file;
  bool accepted;
  std::vector<std::string> names;
};

TEST_F(SaveGameStateTest, Init_ReadsTheStringsOfTheVariablesList) {
  const VariablesCase cases[] = {
      {"names", R"({"variables": ["a", "b"]})", true, {"a", "b"}},
      {"non-strings skipped", R"({"variables": ["a", 5, null, {"b": 1}, "c"]})", true, {"a", "c"}},
      {"no list", R"({"other": ["a"]})", true, {}},
      {"list not an array", R"({"variables": "a"})", true, {}},
      {"missing file", std::nullopt, true, {}},
      {"not JSON", R"({"variables": ["a",)", false, {}},
      {"not an object", R"(["a", "b"])", false, {}},
      {"invalid UTF-8", "{\"variables\": [\"a\xff\"]}", false, {}},
  };
  for (const VariablesCase& entry : cases) {
    SCOPED_TRACE(entry.label);
    std::filesystem::remove_all(dataRoot);
    if (entry.file) writeDataFile("data/script/lua/game_variables.json", *entry.file);
    SaveGameState fresh;
    SaveGame requestTemplate;
    requestTemplate.name = kSaveName;
    EXPECT_EQ(fresh.init(requestTemplate, gameVariablesPath("script")), entry.accepted);
    EXPECT_EQ(fresh.savedVariableNames(), entry.names);
  }
}

TEST_F(SaveGameStateTest, Init_ReadsTheSampleFilmVariables) {
  const char* sourceFolder = std::getenv("FW_SOURCE_DIR");
  ASSERT_NE(sourceFolder, nullptr) << "FW_SOURCE_DIR names the source tree";
  setDataFolder(sourceFolder);
  EXPECT_EQ(gameVariablesPath("maple_script"), "data\\maple_script\\lua\\game_variables.json");
  SaveGameState fresh;
  ASSERT_TRUE(fresh.init(SaveGame {nullptr, 0, kSaveName}, gameVariablesPath("maple_script")));
  EXPECT_EQ(fresh.savedVariableNames(),
            (std::vector<std::string> {"trust", "lighthouseVisited", "villageVisited", "ach_keeper_T01",
                                       "ach_village_T02", "CodaToShow"}));
}

// --- Loading and parsing ---

struct ParseCase {
  const char* label;
  std::optional<std::string> main;
  std::optional<std::string> backup;
  SaveLoadState loadState;
  bool progress;
  uint32_t scene;
  uint32_t playthrough;
};

TEST_F(SaveGameStateTest, Readers_ParseTheMainSaveAndFallBackOnTheBackup) {
  const ParseCase cases[] = {
      {"complete main", kCompleteSave, kOlderSave, kSaveLoadParsed, true, 4, 2},
      {"main without luaFunction, complete backup", R"({"scene":9,"vars":{"trust":5}})", kOlderSave,
       kSaveLoadParsed, true, 2, 1},
      {"main without vars, complete backup", R"({"luaFunction":"x","scene":9})", kOlderSave, kSaveLoadParsed, true,
       2, 1},
      {"main not JSON, complete backup", R"({"luaFunction":"x",)", kOlderSave, kSaveLoadParsed, true, 2, 1},
      {"main with invalid UTF-8, complete backup", "{\"luaFunction\":\"x\xc3\",\"vars\":{}}", kOlderSave,
       kSaveLoadParsed, true, 2, 1},
      {"luaFunction not text, complete backup", R"({"luaFunction":5,"vars":{},"scene":9})", kOlderSave,
       kSaveLoadParsed, true, 2, 1},
      {"vars not an object, complete backup", R"({"luaFunction":"x","vars":[1],"scene":9})", kOlderSave,
       kSaveLoadParsed, true, 2, 1},
      {"backup only", std::nullopt, kOlderSave, kSaveLoadParsed, true, 2, 1},
      {"settings-only main, no backup", R"({"playthrough":3,"settings":{}})", std::nullopt, kSaveLoadParsed, false,
       1, 3},
      {"settings-only main, damaged backup", R"({"playthrough":3,"settings":{}})", "{\"vars\":", kSaveLoadParsed,
       false, 1, 3},
      {"incomplete main, incomplete backup", R"({"scene":9})", R"({"scene":6})", kSaveLoadParsed, false, 6, 0},
      {"neither parses", "not json", "[1,", kSaveLoadLoaded, false, 1, 0},
      {"not an object", "[1,2]", std::nullopt, kSaveLoadLoaded, false, 1, 0},
      {"no files", std::nullopt, std::nullopt, kSaveLoadNone, false, 1, 0},
      {"empty main, no backup", "", std::nullopt, kSaveLoadNone, false, 1, 0},
  };
  for (const ParseCase& entry : cases) {
    SCOPED_TRACE(entry.label);
    ASSERT_NO_FATAL_FAILURE(restartWithoutSaves());

    startWithFiles(entry.main, entry.backup);
    EXPECT_EQ(state.hasSavedProgress(), entry.progress);
    EXPECT_EQ(state.loadState(), entry.loadState);
    EXPECT_EQ(state.getSavedScene(), entry.scene);
    EXPECT_EQ(state.getPlaythrough(), entry.playthrough);
    EXPECT_TRUE(state.isLoadComplete());
  }
}

TEST_F(SaveGameStateTest, PollLoad_NoticesTheLoadedBlockButNeverConcludesNothing) {
  startWithFiles(kCompleteSave, std::nullopt);
  EXPECT_FALSE(state.isLoadComplete());
  EXPECT_EQ(state.pollLoad(), kSaveDataReady);
  EXPECT_EQ(state.loadState(), kSaveLoadLoaded);
  EXPECT_TRUE(state.hasSaveData());
  EXPECT_TRUE(state.isLoadComplete());
  EXPECT_EQ(state.document(), json());  // parsed only when read
  EXPECT_EQ(state.getSavedScene(), 4u);

  std::filesystem::remove_all(userFolder);
  startState();
  startWithFiles(std::nullopt, std::nullopt);
  EXPECT_EQ(state.pollLoad(), kSaveFoundNothing);
  EXPECT_EQ(state.loadState(), kSaveLoadPending);
  EXPECT_FALSE(state.hasSavedProgress());
  EXPECT_EQ(state.loadState(), kSaveLoadNone);
  EXPECT_FALSE(state.hasSaveData());
}

TEST_F(SaveGameStateTest, NoSave_ReadersGiveTheDefaults) {
  startWithFiles(std::nullopt, std::nullopt);
  EXPECT_FALSE(state.hasSavedProgress());
  EXPECT_EQ(state.getSavedScene(), 1u);
  EXPECT_EQ(state.getPlaythrough(), 0u);
  EXPECT_FALSE(state.restoreSettings());
  EXPECT_FALSE(state.continueGame());
  state.restoreAudioEvents();
  EXPECT_EQ(audio.restoreCalls, 0);
}

// --- Saving progress ---

TEST_F(SaveGameStateTest, SaveProgress_SameNodeTwiceSavesOnce) {
  startWithFiles(std::nullopt, std::nullopt);
  story.lastFunction = "node_harbour";
  story.vars = {{"trust", 2}};
  const int32_t before = mark();
  state.saveProgress(3);
  EXPECT_EQ(savesSince(before), 1);
  state.saveProgress(3);
  state.saveProgress(4);
  EXPECT_EQ(savesSince(before), 1);
  EXPECT_EQ(mainFileDocument()["luaFunction"], "node_harbour");

  story.lastFunction = "node_cliff";
  state.saveProgress(4);
  EXPECT_EQ(savesSince(before), 2);
  EXPECT_EQ(mainFileDocument()["luaFunction"], "node_cliff");
}

TEST_F(SaveGameStateTest, SaveProgress_OnTheSavedNodeAfterStartSavesNothing) {
  startWithFiles(kCompleteSave, std::nullopt);
  story.lastFunction = "node_lighthouse";
  const int32_t before = mark();
  state.saveProgress(4);
  EXPECT_EQ(savesSince(before), 0);
}

struct NoSaveCase {
  const char* label;
  std::string function;
  uint64_t engineFlags;
  uint32_t stateFlags;
};

TEST_F(SaveGameStateTest, SaveProgress_SavesNothingOnMenusUnderMenusOrWhenDisabled) {
  const NoSaveCase cases[] = {
      {"not started", "notStarted", 0, 0},
      {"menu node", "node_main_menu", 0, 0},
      {"story held under menus", "node_harbour", kStoryHeldUnderMenusFlag, 0},
      {"saving disabled", "node_harbour", 0, kSavingDisabledFlag},
  };
  startWithFiles(kCompleteSave, std::nullopt);
  for (const NoSaveCase& entry : cases) {
    SCOPED_TRACE(entry.label);
    story.lastFunction = entry.function;
    story.engineFlags = entry.engineFlags;
    state.flags = entry.stateFlags;
    const int32_t before = mark();
    state.saveProgress(5);
    EXPECT_EQ(savesSince(before), 0);
    EXPECT_EQ(readUserFile(kSaveName), kCompleteSave);
    EXPECT_FALSE(readUserFile(std::string(kSaveName) + kBackupSuffix));
  }
}

TEST_F(SaveGameStateTest, SaveProgress_WhileTheManagerIsBusyWaitsAndIsWrittenAsTakenOnceItIsFree) {
  startWithFiles(std::nullopt, std::nullopt);
  destroySaveManager();
  destroyThreadManager();
  threads = createThreadManager();  // workers not started: a queued job stays queued
  saves = createSaveManager();
  ASSERT_TRUE(saves->init());
  ASSERT_TRUE(saves->requestLoad(kSaveName));
  story.lastFunction = "node_harbour";
  story.vars = {{"trust", 1}};
  state.saveProgress(2);
  state.saveWaitingProgress();  // still busy: it keeps waiting
  // The node goes on meanwhile; the save holds it as it was entered.
  story.vars = {{"trust", 2}};
  ASSERT_TRUE(threads->init());
  EXPECT_EQ(saves->waitUntilIdle(kJobWaitLimitMs), kSaveFoundNothing);
  EXPECT_FALSE(readUserFile(kSaveName));

  // The next update finds the manager free and writes the held-back progress, once.
  state.saveWaitingProgress();
  saves->waitUntilIdle(kJobWaitLimitMs);
  ASSERT_TRUE(readUserFile(kSaveName));
  EXPECT_EQ(mainFileDocument()["luaFunction"], "node_harbour");
  EXPECT_EQ(mainFileDocument()["scene"], 2);
  EXPECT_EQ(mainFileDocument()["vars"]["trust"], 1);
  const int32_t before = mark();
  state.saveWaitingProgress();
  EXPECT_EQ(savesSince(before), 0);
}

TEST_F(SaveGameStateTest, SaveProgress_SerialisesTheDocumentByteExactly) {
  // "playthrough" is never written by saveProgress: it comes from the loaded save.
  startWithFiles(R"({"luaFunction":"node_start","playthrough":2,"scene":1,"vars":{"trust":1,"visited":1}})",
                 std::nullopt);
  story.lastFunction = "node_b";
  story.vars = {{"trust", 4}};  // "visited" has no value in the script: its saved entry stays
  audio.captured = {audioEvent("Ambience_\xc3\xa9t\xc3\xa9", 7, -1500), audioEvent("bad\xff", 0, 0)};
  state.saveProgress(3);
  saves->waitUntilIdle(kJobWaitLimitMs);

  const std::string expected =
      "{\"audioEvents\":[{\"name\":\"Ambience_\xc3\xa9t\xc3\xa9\",\"playingID\":7,\"sourcePosition\":-1500},"
      "{\"name\":\"bad\xef\xbf\xbd\",\"playingID\":0,\"sourcePosition\":0}],"
      "\"luaFunction\":\"node_b\",\"playthrough\":2,\"scene\":3,"
      "\"settings\":{\"subtitles\":{\"value\":\"on\"},\"volume\":{\"value\":5}},"
      "\"vars\":{\"trust\":4,\"visited\":1}}";
  EXPECT_EQ(readUserFile(kSaveName), expected);
  EXPECT_EQ(bytesOf(saves->getCurrent()), expected);
}

TEST_F(SaveGameStateTest, SaveProgress_FirstSaveAfterStartKeepsThePlaythrough) {
  startWithFiles(kCompleteSave, std::nullopt);
  story.lastFunction = "node_new";
  state.saveProgress(6);  // no reader has run yet
  saves->waitUntilIdle(kJobWaitLimitMs);
  EXPECT_EQ(mainFileDocument()["playthrough"], 2);
  EXPECT_EQ(readUserFile(std::string(kSaveName) + kBackupSuffix), kCompleteSave);
}

TEST_F(SaveGameStateTest, ReadersAfterASave_ParseTheSavedBytes) {
  startWithFiles(kCompleteSave, std::nullopt);
  story.lastFunction = "node_new";
  story.vars = {{"trust", 8}, {"visited", 0}};
  state.saveProgress(6);
  EXPECT_EQ(state.loadState(), kSaveLoadPending);
  EXPECT_TRUE(state.hasSavedProgress());
  EXPECT_EQ(state.loadState(), kSaveLoadParsed);
  EXPECT_EQ(state.getSavedScene(), 6u);
  EXPECT_EQ(state.document()["vars"], (json {{"trust", 8}, {"visited", 0}}));
}

TEST_F(SaveGameStateTest, FailedSave_KeepsTheDocumentInMemory) {
  startWithFiles(std::nullopt, std::nullopt);
  // A folder where the save file should be: the save cannot replace it.
  std::filesystem::create_directories(userPath(kSaveName) + "/inside");
  story.lastFunction = "node_harbour";
  state.saveProgress(7);
  EXPECT_EQ(saves->waitUntilIdle(kJobWaitLimitMs), kSaveFailed);
  EXPECT_TRUE(state.hasSavedProgress());
  EXPECT_EQ(state.getSavedScene(), 7u);
}

// --- Settings and reset ---

TEST_F(SaveGameStateTest, SaveSettings_ReplacesTheSettingsAndKeepsTheRest) {
  startWithFiles(kCompleteSave, std::nullopt);
  config->setSettingString("settings/subtitles", "off");
  state.saveSettings();
  saves->waitUntilIdle(kJobWaitLimitMs);
  json expected = json::parse(kCompleteSave);
  expected["settings"] = {{"subtitles", {{"value", "off"}}}, {"volume", {{"value", 5}}}};
  EXPECT_EQ(mainFileDocument(), expected);
}

TEST_F(SaveGameStateTest, RestoreSettings_AppliesTheSavedValues) {
  startWithFiles(R"({"settings":{"subtitles":{"value":"off"},"volume":{"value":0}}})", std::nullopt);
  EXPECT_TRUE(state.restoreSettings());
  EXPECT_EQ(config->getSettingString("settings/subtitles", ""), "off");
  EXPECT_EQ(config->getSettingInt("settings/volume", -1), 0);
}

TEST_F(SaveGameStateTest, ResetProgress_SavesTheStartAndKeepsTheOtherKeys) {
  startWithFiles(R"({"luaFunction":"node_end","playthrough":2,"scene":9,"settings":{},"vars":{"trust":3}})",
                 std::nullopt);
  EXPECT_EQ(state.getSavedScene(), 9u);
  story.vars = {{"trust", 0}, {"visited", 0}};
  state.resetProgress();
  EXPECT_EQ(state.getSavedScene(), 0u);  // at once, from the document in memory
  saves->waitUntilIdle(kJobWaitLimitMs);
  EXPECT_EQ(mainFileDocument(),
            json::parse(R"({"luaFunction":"notStarted","playthrough":2,"scene":0,"settings":{},
                            "vars":{"trust":0,"visited":0}})"));
}

// saveSettings and resetProgress wait for a busy manager instead of being
// refused: the next update once it is free writes them.
class SaveGameStateQueuedTest : public SaveGameStateTest {
 public:
  void SetUp() override {
    startWorkers = false;
    SaveGameStateTest::SetUp();
  }
};

TEST_F(SaveGameStateQueuedTest, SettingsAndReset_WaitForABusyManager) {
  using Writer = void (*)(SaveGameState&);
  const std::pair<const char*, Writer> writers[] = {
      {"saveSettings", [](SaveGameState& state) { state.saveSettings(); }},
      {"resetProgress", [](SaveGameState& state) { state.resetProgress(); }},
  };
  for (const auto& [label, write] : writers) {
    SCOPED_TRACE(label);
    destroySaveManager();
    destroyThreadManager();
    std::filesystem::remove_all(userFolder);
    threads = createThreadManager();
    saves = createSaveManager();
    ASSERT_TRUE(saves->init());
    startState();
    writeUserFile(kSaveName, kCompleteSave);
    state.requestLoad();
    ASSERT_EQ(saves->getState(), kSaveBusy);

    // The workers start while the writer waits (or just before: either way
    // the load runs first and the writer's save after it).
    std::thread starter([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      threads->init();
    });
    write(state);
    starter.join();
    EXPECT_EQ(saves->waitUntilIdle(kJobWaitLimitMs), kSaveDataReady);
    // The next update finds the manager free and writes what waited.
    state.saveWaitingProgress();
    EXPECT_EQ(saves->waitUntilIdle(kJobWaitLimitMs), kSaveDataReady);
    const json saved = mainFileDocument();
    EXPECT_EQ(saved["playthrough"], 2);
    EXPECT_EQ(saved.contains("settings"), std::string(label) == "saveSettings");
    EXPECT_EQ(saved["luaFunction"], std::string(label) == "resetProgress" ? "notStarted" : "node_lighthouse");
  }
}

// --- A disk that does not answer ---

// The save file, or its backup, made a FIFO that the save job waits in.
using SaveGameStateStuckDiskTest = SaveGameStateTest;

// Runs the engine's per-update step until the main file holds what is
// wanted; the bound only keeps a broken build from hanging the suite.
bool updatesUntilSaved(SaveGameState& state, const std::function<bool()>& saved) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!saved()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    state.pollLoad();
    state.saveWaitingProgress();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A settings click and the story's end go on while the save before them is
// stuck on a disk that does not answer. What they changed is written once the
// disk answers, with the newest settings.
TEST_F(SaveGameStateStuckDiskTest, SettingsAndReset_GoOnWhileASaveIsStuckAndAreWrittenOnceTheDiskAnswers) {
  using Writer = void (*)(SaveGameState&);
  const struct {
    const char* label;
    Writer write;
    const char* function;  // what the main file resumes at afterwards
    int scene;
  } cases[] = {
      {"saveSettings", [](SaveGameState& state) { state.saveSettings(); }, "node_harbour", 5},
      {"resetProgress", [](SaveGameState& state) { state.resetProgress(); }, "notStarted", 0},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.label);
    restartWithoutSaves();
    config->document() = json::parse(kTestSettings);
    startWithFiles(kCompleteSave, std::nullopt);
    ASSERT_TRUE(state.hasSavedProgress());
    // The node's save reads the old save first, and waits there.
    stallFile(kSaveName);
    story.lastFunction = "node_harbour";
    story.vars = {{"trust", 6}};
    state.saveProgress(5);
    ASSERT_EQ(saves->getState(), kSaveBusy);

    config->setSettingString("settings/subtitles", "off");
    EXPECT_TRUE(returnsWhileBlocked([&] { entry.write(state); }, [this] { letStalledFileGo(kSaveName); }))
        << "the click waited for the stuck save";
    EXPECT_EQ(state.getSavedScene(), static_cast<uint32_t>(entry.scene));  // the document in memory
    // A second click while the disk still does not answer.
    config->setSettingInt("settings/volume", 0);
    EXPECT_TRUE(returnsWhileBlocked([&] { state.saveSettings(); }, [this] { letStalledFileGo(kSaveName); }))
        << "the second click waited for the stuck save";
    state.saveWaitingProgress();  // an update while it is still stuck

    ASSERT_TRUE(letStalledFileGo(kSaveName));
    EXPECT_TRUE(updatesUntilSaved(state, [&] {
      const json saved = mainFileDocument();
      return saves->getState() != kSaveBusy && saved.is_object() && saved["luaFunction"] == entry.function &&
             saved["settings"]["volume"]["value"] == 0;
    })) << mainFileDocument().dump();
    const json saved = mainFileDocument();
    EXPECT_EQ(saved["scene"], entry.scene);
    EXPECT_EQ(saved["settings"]["subtitles"]["value"], "off");
    EXPECT_EQ(saved["playthrough"], 2);
    EXPECT_EQ(saved["vars"]["trust"], 6);
  }
}

// The start's load answers after the main menu stopped waiting for it: the
// viewer has meanwhile changed a setting (and maybe begun a new game) over the
// configuration's own values. Once the load answers, the saved settings the
// viewer did not touch come back, in memory and on disk, and the change stays.
TEST_F(SaveGameStateStuckDiskTest, ASettingChangedBeforeALateLoadAnswersKeepsTheOtherSavedSettings) {
  using Write = void (*)(SaveGameState&, FakeStory&);
  const struct {
    const char* label;
    Write afterTheClick;
    const char* function;  // what the main file resumes at afterwards
  } cases[] = {
      {"a settings click", [](SaveGameState&, FakeStory&) {}, "node_lighthouse"},
      {"a settings click, then a new game's first node",
       [](SaveGameState& state, FakeStory& story) {
         story.lastFunction = "node_harbour";
         state.saveProgress(1);
       },
       "node_harbour"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.label);
    restartWithoutSaves();
    config->document() = json::parse(kTestSettings);  // subtitles on, volume 5
    writeUserFile(kSaveName,
                  R"({"luaFunction":"node_lighthouse","playthrough":2,"scene":4,"vars":{"trust":3},
                      "settings":{"subtitles":{"value":"off"},"volume":{"value":0}}})");
    stallFile(std::string(kSaveName) + kBackupSuffix);  // the load reads the backup first
    state.requestLoad();
    ASSERT_EQ(saves->getState(), kSaveBusy);

    // The viewer turns the volume up while the load is out.
    config->setSettingInt("settings/volume", 8);
    state.saveSettings();
    entry.afterTheClick(state, story);

    ASSERT_TRUE(letStalledFileGo(std::string(kSaveName) + kBackupSuffix));
    ASSERT_EQ(saves->waitUntilIdle(kJobWaitLimitMs), kSaveDataReady);
    // The frame that finds the load answered: the held writes go, then the
    // loaded settings are applied.
    state.pollLoad();
    state.saveWaitingProgress();
    state.restoreSettings();
    EXPECT_EQ(config->getSettingString("settings/subtitles", ""), "off") << "the saved setting in memory";
    EXPECT_EQ(config->getSettingInt("settings/volume", -1), 8) << "the viewer's change in memory";

    EXPECT_TRUE(updatesUntilSaved(state, [&] {
      const json saved = mainFileDocument();
      return saves->getState() != kSaveBusy && saved.is_object() && saved["luaFunction"] == entry.function;
    })) << mainFileDocument().dump();
    const json saved = mainFileDocument();
    EXPECT_EQ(saved["settings"]["subtitles"]["value"], "off") << "the saved setting on disk";
    EXPECT_EQ(saved["settings"]["volume"]["value"], 8) << "the viewer's change on disk";
    EXPECT_EQ(saved["playthrough"], 2);
  }
}

// The main menu asks whether a game can be continued while the save cannot
// be read: it waits for the read only within a bound, offers no Continue
// meanwhile, and offers it once the disk has answered.
TEST_F(SaveGameStateStuckDiskTest, MainMenuDoesNotWaitForEverForALoadThatIsStuck) {
  writeUserFile(kSaveName, kCompleteSave);
  stallFile(std::string(kSaveName) + kBackupSuffix);  // the load reads the backup first
  state.requestLoad();
  bool offered = true;
  EXPECT_TRUE(returnsWhileBlocked([&] { offered = state.hasSavedProgress(); },
                                  [this] { letStalledFileGo(std::string(kSaveName) + kBackupSuffix); }))
      << "the main menu waited for the stuck load";
  EXPECT_FALSE(offered);
  // Later readers do not wait again.
  EXPECT_TRUE(returnsWhileBlocked([&] { offered = state.hasSavedProgress(); },
                                  [this] { letStalledFileGo(std::string(kSaveName) + kBackupSuffix); }));

  letStalledFileGo(std::string(kSaveName) + kBackupSuffix);
  EXPECT_TRUE(updatesUntilSaved(state, [this] { return saves->getState() != kSaveBusy; }));
  state.pollLoad();
  EXPECT_TRUE(state.hasSavedProgress());
  EXPECT_EQ(state.getSavedScene(), 4u);
}

// The way out of the process: a node's save is stuck on the disk, and the
// next node's save waits behind it. Every wait of the exit shares one bound.
class SaveGameStateExitTest : public SaveGameStateStuckDiskTest {
 public:
  void SetUp() override {
    SaveGameStateStuckDiskTest::SetUp();
    startWithFiles(kCompleteSave, std::nullopt);
    ASSERT_TRUE(state.hasSavedProgress());
    stallFile(kSaveName);
    story.lastFunction = "node_harbour";
    state.saveProgress(5);
    story.lastFunction = "node_cliff";
    state.saveProgress(6);
    ASSERT_EQ(saves->getState(), kSaveBusy);
  }
  // As the player's end runs it: the engine, the save manager, the job threads.
  void exitSteps() {
    state.finishWaitingProgress();
    saves->shutdown();
    threads->shutdown();
  }
};

// The disk answers while the exit still waits: the last node entered is on disk.
TEST_F(SaveGameStateExitTest, TheLastNodeReachesTheDiskWhenItAnswersWithinTheBound) {
  threads->setExitWaitForTests(600000);
  std::thread exit([this] { exitSteps(); });
  const bool letGo = letStalledFileGo(kSaveName);
  exit.join();
  ASSERT_TRUE(letGo) << "the save job never came to the old save";
  EXPECT_EQ(mainFileDocument()["luaFunction"], "node_cliff");
  EXPECT_EQ(mainFileDocument()["scene"], 6);
}

// The disk does not answer within the bound: the exit gives the held node up,
// and then waits for nothing more (a job that returned after that would write
// the node before it, and Continue would resume one node back).
TEST_F(SaveGameStateExitTest, OnceTheBoundHasPassedTheExitWaitsForNothingMore) {
  threads->setExitWaitForTests(50);
  state.finishWaitingProgress();
  saves->shutdown();
  EXPECT_TRUE(returnsWhileBlocked([this] { threads->shutdown(); }, [this] { letStalledFileGo(kSaveName); }))
      << "the job threads waited on after the held node was given up";
  // The stuck job ends once the disk answers, writing what it held.
  letStalledFileGo(kSaveName);
  EXPECT_TRUE(updatesUntilSaved(state, [this] { return mainFileDocument()["luaFunction"] == "node_harbour"; }));
}

TEST_F(SaveGameStateTest, RefusedReset_IsNotUndoneInMemory) {
  startWithFiles(kCompleteSave, std::nullopt);
  EXPECT_EQ(state.getSavedScene(), 4u);
  // Without job workers every request is refused.
  destroyThreadManager();
  threads = nullptr;
  state.resetProgress();
  EXPECT_EQ(state.getSavedScene(), 0u);
  EXPECT_EQ(state.document()["luaFunction"], "notStarted");
  EXPECT_EQ(readUserFile(kSaveName), kCompleteSave);
  threads = createThreadManager();
}

// --- Playthrough, continue and clear ---

TEST_F(SaveGameStateTest, IncrementPlaythrough_OnANullDocumentCreatesIt) {
  startWithFiles(std::nullopt, std::nullopt);
  state.incrementPlaythrough();
  EXPECT_EQ(state.document(), (json {{"playthrough", 1}}));
  state.incrementPlaythrough();
  EXPECT_EQ(state.getPlaythrough(), 2u);
}

TEST_F(SaveGameStateTest, ContinueGame_PutsTheVariablesAndSceneBackAndJumpsToTheSavedNode) {
  startWithFiles(kCompleteSave, std::nullopt);
  EXPECT_TRUE(state.continueGame());
  ASSERT_EQ(story.imported.size(), 1u);
  EXPECT_EQ(story.imported[0], (json {{"trust", 3}, {"visited", 1}}));
  // The scene the next node entry saves with its node.
  EXPECT_EQ(story.restoredScenes, std::vector<int32_t> {4});
  EXPECT_EQ(story.gotoRequests, std::vector<std::string> {"node_lighthouse"});
}

TEST_F(SaveGameStateTest, Clear_ForgetsNamesDocumentAndFlags) {
  startWithFiles(kCompleteSave, std::nullopt);
  ASSERT_TRUE(state.hasSavedProgress());
  state.flags = kSavingDisabledFlag;
  state.clear();
  EXPECT_TRUE(state.savedVariableNames().empty());
  EXPECT_EQ(state.document(), json());
  EXPECT_EQ(state.flags, 0u);
}

}  // namespace
}  // namespace bm::test
