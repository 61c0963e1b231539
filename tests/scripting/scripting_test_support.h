#pragma once
// Shared set-up of the scripting tests: a fresh Lua state, a temporary data
// folder holding a story under data/story/lua, the event bus, the
// localisation manager, the script manager and a recording stand-in for the
// engine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "framework/event_manager.h"
#include "framework/localization_manager.h"
#include "platform/paths.h"
#include "support/temp_folder.h"
#include "scripting/lua_manager.h"
#include "scripting/lua_state.h"
#include "scripting/script_files.h"
#include "scripting/script_hooks.h"
#include "scripting/script_loading.h"
#include "scripting/signals.h"

namespace fv::test {

inline constexpr const char* kTestScriptKey = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+-";
inline constexpr const char* kTestMainScript = "data/story/lua/main.lua";

// The script function "selectedChoice": the choice the story last saw picked.
inline int selectedChoice(lua_State* state) {
  lua_pushnumber(state, bm::instanceOf<LuaManager>()->getSelectedChoice());
  return 1;
}

class RecordingEngineHooks : public ScriptEngineHooks {
 public:
  uint64_t getFlags() const override { return flags; }
  double getTime() const override { return time; }
  void hideClips() override { ++hideClipsCalls; }
  void hideChoices() override { ++hideChoicesCalls; }

  uint64_t flags = 0;
  double time = 0.0;
  int hideClipsCalls = 0;
  int hideChoicesCalls = 0;
};

class ScriptingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_temp.path().empty());
    closeLuaState();
    resetScriptModuleForTesting();
    setScriptRoot("");
    bm::setDataFolder(m_temp.path());
    setScriptKey(kTestScriptKey);
    bm::createEventManager();
    localization = bm::createLocalizationManager();
    manager = createLuaManager();
    manager->init();
    manager->setEngineHooks(&engine);
  }

  void TearDown() override {
    destroyLuaManager();
    bm::destroyEventManager();
    bm::destroyLocalizationManager();
    closeLuaState();
    resetScriptModuleForTesting();
    setScriptRoot("");
    bm::setDataFolder("");
  }

  // Writes a file under the temporary data folder, creating its folders.
  void writeDataFile(const std::string& relativePath, const std::string& bytes) {
    const std::filesystem::path path = m_temp / relativePath;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  static std::string encipher(std::string text) {
    rc4Transform(std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), text.size()), kTestScriptKey);
    return std::string(kScriptTag) + text;
  }

  // Writes the story's main script and loads it the way engine start-up does
  // (the loader thread, then a wait), without starting the story.
  void loadMainScript(const std::string& source) {
    writeDataFile(kTestMainScript, source);
    luaDoFileAsync(kTestMainScript);
    waitForScriptLoad();
  }

  static void waitForScriptLoad() {
    while (!isScriptLoadComplete()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // Runs a chunk on the state; the test fails when it does not run.
  static void runLua(const std::string& code) {
    lua_State* state = getLuaState();
    ASSERT_NE(state, nullptr);
    const int top = lua_gettop(state);
    if (luaL_dostring(state, code.c_str()) != LUA_OK) {
      ADD_FAILURE() << lua_tostring(state, -1);
    }
    lua_settop(state, top);
  }

  static std::string globalText(const char* name) {
    lua_State* state = getLuaState();
    lua_getglobal(state, name);
    const char* text = lua_tostring(state, -1);
    std::string result = text ? text : "<not text>";
    lua_pop(state, 1);
    return result;
  }

  static double globalNumber(const char* name) {
    lua_State* state = getLuaState();
    lua_getglobal(state, name);
    const double number = lua_tonumber(state, -1);
    lua_pop(state, 1);
    return number;
  }

  // The values the script's signal handler appended to the global "received".
  static std::vector<std::string> receivedSignals() {
    lua_State* state = getLuaState();
    std::vector<std::string> names;
    lua_getglobal(state, "received");
    if (lua_istable(state, -1)) {
      const int count = static_cast<int>(lua_rawlen(state, -1));
      for (int i = 1; i <= count; ++i) {
        lua_rawgeti(state, -1, i);
        names.emplace_back(lua_tostring(state, -1));
        lua_pop(state, 1);
      }
    }
    lua_pop(state, 1);
    return names;
  }

  static void postEvent(const char* name, std::initializer_list<bm::EventValue> args = {}) {
    bm::postEvent(bm::hashId(name), args);
  }

  std::string dataPath(const std::string& relativePath) const { return m_temp / relativePath; }

  // The subtitle lines the localisation manager times by a script timer:
  // line id and timer name, in the order the script asked.
  std::vector<std::pair<uint32_t, std::string>> subtitleSyncs() const {
    std::vector<std::pair<uint32_t, std::string>> syncs;
    for (const bm::SubtitleSyncTimer& track : localization->getSubtitleTracks()) {
      if (track.timerDriven) syncs.emplace_back(track.key, track.timerName);
    }
    return syncs;
  }

  bm::test::TempFolder m_temp;
  LuaManager* manager = nullptr;
  bm::LocalizationManagerImplementation* localization = nullptr;
  RecordingEngineHooks engine;
};

// A main script that records every signal it receives in the table "received".
inline constexpr const char* kRecordingStory = R"lua(
received = {}
function rungame() end
function signal(name, value) received[#received + 1] = name end
)lua";

}  // namespace fv::test
