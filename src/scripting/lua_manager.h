#pragma once
// The script manager as the shell sees it (placeholder until the scripting core lands).
#include "framework/manager.h"

namespace fv {

class LuaManager : public bm::Manager {
 public:
  bool init() override;
  void shutdown() override {}
};

LuaManager* createLuaManager();
void destroyLuaManager();
void createLuaState();
void closeLuaState();

}  // namespace fv
