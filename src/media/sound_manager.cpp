#include "media/sound_manager.h"

bool WwiseSoundManager::init() {
  phaseFlags = bm::kPhaseInitialised | bm::kPhaseUpdate;
  name = "Sound Manager";
  return true;
}

WwiseSoundManager* createSoundManager() { return bm::createManagerInstance<WwiseSoundManager>(); }
void destroySoundManager() { bm::destroyManagerInstance<WwiseSoundManager>(); }
