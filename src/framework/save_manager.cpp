#include "framework/save_manager.h"

namespace bm {

bool SaveManager::init() {
  phaseFlags = kPhaseInitialised;
  name = "Save Manager";
  return true;
}

SaveManager* createSaveManager() { return createManagerInstance<SaveManager>(); }
void destroySaveManager() { destroyManagerInstance<SaveManager>(); }

}  // namespace bm
