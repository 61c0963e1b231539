#include "scripting/lua_manager.h"

namespace fv {

bool LuaManager::init() {
  phaseFlags = bm::kPhaseInitialised | bm::kPhaseUpdate;
  name = "Lua Manager";
  return true;
}

LuaManager* createLuaManager() { return bm::createManagerInstance<LuaManager>(); }
void destroyLuaManager() { bm::destroyManagerInstance<LuaManager>(); }
void createLuaState() {}
void closeLuaState() {}

}  // namespace fv
