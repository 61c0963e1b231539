#pragma once
// A script state with every story function bound, over a published engine
// (1280 x 720 video, a story world, no render device), the script manager,
// the event bus and the localisation manager; the data folder is a
// temporary folder with an empty node folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/frame_weave.h"
#include "engine/script_engine_queries.h"
#include "engine/story_script_functions.h"
#include "frame_steps.h"
#include "framework/event_manager.h"
#include "framework/localization_manager.h"
#include "platform/paths.h"
#include "scripting/lua_manager.h"
#include "scripting/lua_state.h"
#include "scripting/script_api.h"
#include "story/node_desc.h"
#include "support/temp_folder.h"

namespace fv::testing {

class ScriptFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previousDataFolder = bm::getDataFolder();
    bm::setDataFolder(m_folder.path());
    std::filesystem::create_directories(m_folder / "data/maple_script/leaves");
    bm::createEventManager();
    localization = bm::createLocalizationManager();
    // Choice texts wait for the tables; the temporary folder has none.
    localization->load("data/subtitles/loc_strings");
    engine = bm::createManagerInstance<FrameWeave>();
    engine->storyWorld().init(64);
    engine->setVideoSizeForTests(1280.0f, 720.0f);
    manager = createLuaManager();
    manager->init();
    manager->setEngineHooks(engine);
    closeLuaState();
    resetScriptModuleForTesting();
    installStoryScriptFunctions();
    createLuaState();
    pendingNodeDesc() = NodeDesc {};
    forgetScrubbingProgressForTesting();
  }

  void TearDown() override {
    closeLuaState();
    clearProvidedScriptFunctions();
    resetScriptModuleForTesting();
    pendingNodeDesc() = NodeDesc {};
    destroyLuaManager();
    bm::destroyManagerInstance<FrameWeave>();
    bm::destroyLocalizationManager();
    bm::destroyEventManager();
    bm::setDataFolder(m_previousDataFolder);
  }

  // Runs a chunk; the test fails when the chunk raises an error.
  static void run(const std::string& code) {
    lua_State* state = getLuaState();
    const int top = lua_gettop(state);
    if (luaL_dostring(state, code.c_str()) != LUA_OK) ADD_FAILURE() << code << ": " << lua_tostring(state, -1);
    lua_settop(state, top);
  }

  // Runs a chunk through the protected call the engine uses; true when it
  // raised no error.
  static bool runProtected(const std::string& code) {
    lua_State* state = getLuaState();
    const int top = lua_gettop(state);
    if (luaL_loadstring(state, code.c_str()) != LUA_OK) {
      lua_settop(state, top);
      return false;
    }
    const bool ran = protectedCall(0, 0) == LUA_OK;
    lua_settop(state, top);
    return ran;
  }

  static double number(const std::string& expression) {
    lua_State* state = getLuaState();
    run("value_ = " + expression);
    lua_getglobal(state, "value_");
    const double value = lua_tonumber(state, -1);
    lua_pop(state, 1);
    return value;
  }

  void writeDataFile(const std::string& relative, const std::string& text) {
    const std::filesystem::path path = m_folder / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  NodeDesc& pending() { return pendingNodeDesc(); }

  FrameWeave* engine = nullptr;
  LuaManager* manager = nullptr;
  bm::LocalizationManagerImplementation* localization = nullptr;

 private:
  bm::test::TempFolder m_folder;
  std::string m_previousDataFolder;
};

}  // namespace fv::testing
