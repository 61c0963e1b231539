#include "framework/resource_manager.h"

namespace bm {

bool ResourceManager::init() {
  phaseFlags = kPhaseInitialised | kPhaseUpdate;
  tag = 15;
  name = "Resource Manager";
  return true;
}

ResourceManager* createResourceManager() { return createManagerInstance<ResourceManager>(); }
void destroyResourceManager() { destroyManagerInstance<ResourceManager>(); }

}  // namespace bm
