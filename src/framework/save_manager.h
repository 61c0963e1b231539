#pragma once
// Save files. For now the manager takes its place with its name and flags;
// the save jobs arrive with the save-file work.
#include "framework/manager.h"

namespace bm {

class SaveManager : public Manager {
 public:
  bool init() override;
  void shutdown() override {}
};

SaveManager* createSaveManager();
void destroySaveManager();

}  // namespace bm
