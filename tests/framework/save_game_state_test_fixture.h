#pragma once
// Set-up of the save-game document tests: the save files' fixture plus a data
// folder holding a variables file, the settings, and recording stand-ins for
// the story script, the engine and the sound manager.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "framework/save_game_state.h"
#include "save_test_fixture.h"

namespace bm::test {

using nlohmann::json;

class FakeStory : public SaveGameStoryHooks {
 public:
  std::string getLastFunction() override { return lastFunction; }
  bool isMenuNode(uint32_t nodeId) override { return menuNodes.count(nodeId) != 0; }
  uint64_t getEngineFlags() override { return engineFlags; }
  void exportGameVars(const std::vector<std::string>& names, json& saved) override {
    for (const std::string& name : names) {
      if (const auto found = vars.find(name); found != vars.end()) saved[name] = found->second;
    }
  }
  void importGameVars(const json& saved) override { imported.push_back(saved); }
  void restoreSceneNumber(int32_t scene) override { restoredScenes.push_back(scene); }
  void requestGotoNode(std::string nodeFunction) override { gotoRequests.push_back(std::move(nodeFunction)); }

  std::string lastFunction = "notStarted";
  std::set<uint32_t> menuNodes = {hashId("notStarted"), hashId("node_main_menu")};
  uint64_t engineFlags = 0;
  std::map<std::string, int64_t> vars;  // the script's variables
  std::vector<json> imported;
  std::vector<int32_t> restoredScenes;
  std::vector<std::string> gotoRequests;
};

class FakeAudio : public AudioEventStateSource {
 public:
  size_t copyAudioEventStates(AudioEventState* out, uint32_t maxCount) override {
    const size_t count = std::min<size_t>(captured.size(), maxCount);
    std::copy_n(captured.begin(), count, out);
    return count;
  }
  void restoreAudioEventStates(const AudioEventState* records, size_t count) override {
    restored.assign(records, records + count);
    ++restoreCalls;
  }

  std::vector<AudioEventState> captured;
  std::vector<AudioEventState> restored;
  int restoreCalls = 0;
};

inline AudioEventState audioEvent(const std::string& name, uint32_t playingId, int32_t positionMs) {
  AudioEventState record;
  name.copy(record.name, sizeof(record.name) - 1);
  record.playingId = playingId;
  record.positionMs = positionMs;
  return record;
}

inline const char* kTestSettings = R"({"settings": {
    "subtitles": {"value": "on", "default": "off", "options": ["on", "off"]},
    "volume": {"value": 5, "default": 8, "options": [0, 5, 8]},
    "window": {"value": "x"}}})";

class SaveGameStateTest : public SaveTest {
 public:
  void SetUp() override {
    SaveTest::SetUp();
    dataRoot = m_temp / "film";
    setDataFolder(dataRoot);
    writeDataFile("data/maple_script/lua/game_variables.json", R"({"variables": ["trust", "visited"]})");
    config = createManagerInstance<AppConfig>();
    config->document() = json::parse(kTestSettings);
    startState();
  }

  void TearDown() override {
    destroyManagerInstance<AppConfig>();
    setDataFolder("");
    SaveTest::TearDown();
  }

  // A fresh document bound to the fakes, as at engine start.
  void startState() {
    state = SaveGameState {};
    SaveGame requestTemplate;
    requestTemplate.name = kSaveName;
    ASSERT_TRUE(state.init(requestTemplate, gameVariablesPath("maple_script")));
    state.setStoryHooks(&story);
    state.setAudioEventSource(&audio);
  }

  // A clean slate for one case of a table: no save files, an empty cache and a
  // fresh document.
  void restartWithoutSaves() {
    std::filesystem::remove_all(userFolder);
    destroySaveManager();
    saves = createSaveManager();
    ASSERT_TRUE(saves->init());
    startState();
  }

  void writeDataFile(const std::string& relativePath, const std::string& bytes) const {
    const std::filesystem::path path = dataRoot + "/" + relativePath;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Places the save files and runs the start-up load to its end.
  void startWithFiles(const std::optional<std::string>& main, const std::optional<std::string>& backup) {
    if (main) writeUserFile(kSaveName, *main);
    if (backup) writeUserFile(std::string(kSaveName) + kBackupSuffix, *backup);
    state.requestLoad();
    saves->waitUntilIdle(kJobWaitLimitMs);
  }

  // Saves made since the mark: each finished job moves the cache on by one.
  int32_t mark() {
    saves->waitUntilIdle(kJobWaitLimitMs);
    return saves->currentIndex();
  }
  int32_t savesSince(int32_t markIndex) {
    saves->waitUntilIdle(kJobWaitLimitMs);
    return (saves->currentIndex() - markIndex + kSaveCacheSlots) % kSaveCacheSlots;
  }

  json mainFileDocument() const {
    const std::optional<std::string> bytes = readUserFile(kSaveName);
    return bytes ? json::parse(*bytes, nullptr, false) : json();
  }

  std::string dataRoot;
  AppConfig* config = nullptr;
  FakeStory story;
  FakeAudio audio;
  SaveGameState state;
};

}  // namespace bm::test
