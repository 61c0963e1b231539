#pragma once
// Analytics, achievements and crash reporting as the application shell sees
// them: configuration calls made by the application factory and the managers'
// create and delete functions.
#include <string>

#include "framework/manager.h"

namespace bm {

// Stored for the analytics manager's own configuration at its init.
struct AnalyticsSettings {
  std::string buildLabel;
  std::string gameKey;
  std::string secretKey;
};
void configureAnalytics(const std::string& buildLabel, const std::string& gameKey, const std::string& secretKey);
const AnalyticsSettings& analyticsSettings();

// Starts the achievements service and records whether it is available.
void initSteamworks();
bool isSteamAvailable();

class AnalyticsManager : public Manager {};
class AnalyticsManagerDesktop : public AnalyticsManager {
 public:
  bool init() override;
  void shutdown() override {}
};

class CrashHandlerManager : public Manager {};
class CrashHandlerManagerCrashpad : public CrashHandlerManager {
 public:
  bool init() override;
  void shutdown() override {}
};

class GameCenterManager : public Manager {};
class GameCenterManagerSteam : public GameCenterManager {
 public:
  bool init() override;
  void shutdown() override {}
};

AnalyticsManagerDesktop* createAnalyticsManager();
void deleteAnalyticsManager();
CrashHandlerManagerCrashpad* createCrashHandlerManager();
void deleteCrashHandlerManager();
GameCenterManagerSteam* createGameCenterManager();
void deleteGameCenterManager();

}  // namespace bm
