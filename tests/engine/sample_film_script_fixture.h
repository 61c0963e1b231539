// The sample film's own story script on the script-function fixture: the
// source tree's data folder, the film's runtime configuration (which holds
// the script key) and the start-up the engine performs.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "framework/app_config.h"
#include "platform/paths.h"
#include "script_functions_fixture.h"
#include "scripting/script_files.h"
#include "scripting/script_loading.h"
#include "scripting/signals.h"

namespace fv::testing {

class SampleFilmScriptTest : public ScriptFunctionsTest {
 protected:
  void SetUp() override {
    ScriptFunctionsTest::SetUp();
    const char* source = std::getenv("FW_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "FW_SOURCE_DIR names the source tree";
    sourceFolder = source;
    bm::setDataFolder(source);
    config = bm::createManagerInstance<bm::AppConfig>();
    ASSERT_TRUE(config->loadRuntimeConfig("data/config/runtime_config.json"));
    setScriptKey("");  // the key comes from the configuration
  }

  void TearDown() override {
    bm::destroyManagerInstance<bm::AppConfig>();
    setScriptRoot("");
    ScriptFunctionsTest::TearDown();
  }

  // Start-up as the engine does it: the main script loads on the loader
  // thread, the story starts, and the main menu's new game jumps to the
  // intro (the film opens on its main menu).
  void startStory() {
    setStoryFolderName("maple_script");
    luaDoFileAsync(mainScriptPath("maple_script"));
    while (!isScriptLoadComplete()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(didScriptLoadFail());
    startStoryScript("");
    beforeNewGame();
    sendGotoSignal("node_intro", false);
  }
  // What a test forgets of the start-up before the new game.
  virtual void beforeNewGame() {}

  std::string sourceFolder;
  bm::AppConfig* config = nullptr;
};

}  // namespace fv::testing
