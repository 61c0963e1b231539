// The story's save file and the game-variables list, as read at start-up:
// the same bytes serve as both.
// SEEDS: data/maple_script/lua/game_variables.json data/config/runtime_config.json
#include <cstddef>
#include <cstdint>

#include "framework/app_config.h"
#include "framework/save_game_state.h"
#include "framework/save_manager.h"
#include "framework/thread_manager.h"
#include "fuzz_support.h"

namespace {
constexpr const char* kSaveName = "FuzzSave";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  bm::fuzz::scratchFolder();
  if (!bm::createThreadManager()->init() || !bm::createSaveManager()->init()) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = bm::fuzz::asText(data, size);
  bm::fuzz::writeScratchFile(kSaveName, bytes);
  bm::fuzz::writeScratchFile("data/fuzz/lua/game_variables.json", bytes);
  bm::createManagerInstance<bm::AppConfig>();  // restoreSettings writes into it
  {
    bm::SaveGameState state;
    bm::SaveGame requestTemplate;
    requestTemplate.name = kSaveName;
    state.init(requestTemplate, bm::gameVariablesPath("fuzz"));
    state.requestLoad();
    state.hasSavedProgress();
    state.getSavedScene();
    state.getPlaythrough();
    state.restoreSettings();
  }
  bm::destroyManagerInstance<bm::AppConfig>();
  return 0;
}
