#include "framework/localization_manager.h"

namespace bm {

LocalizationManager::LocalizationManager() {
  phaseFlags = kPhaseInitialised;
  name = "Localization Manager";
}

LocalizationManagerImplementation* createLocalizationManager() {
  return createManagerInstance<LocalizationManagerImplementation>();
}
void destroyLocalizationManager() { destroyManagerInstance<LocalizationManagerImplementation>(); }

}  // namespace bm
