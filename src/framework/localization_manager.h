#pragma once
// Localisation. The manager is named and flagged when constructed, as the
// design has it; string tables and subtitles arrive with the localisation work.
#include "framework/manager.h"

namespace bm {

class LocalizationManager : public Manager {
 public:
  LocalizationManager();
};

class LocalizationManagerImplementation : public LocalizationManager {
 public:
  bool init() override { return true; }
  void shutdown() override {}
};

LocalizationManagerImplementation* createLocalizationManager();
void destroyLocalizationManager();

}  // namespace bm
