/*
 * Holds the analytics settings and the achievements availability flag in file-wide variables, and
 * gives the three service managers an init() that does no more than set phase flags and a name.
 * The flag starts false and is only ever set to false here, so isSteamAvailable() reports false.
 */
#include "services/platform_services.h"

namespace bm {
namespace {
AnalyticsSettings g_analyticsSettings;
bool g_steamAvailable = false;
}  // namespace

// Replaces all three strings at once. analyticsSettings() returns a reference to this same object,
// so a caller that kept it sees the new values.
void configureAnalytics(const std::string& buildLabel, const std::string& gameKey, const std::string& secretKey) {
  g_analyticsSettings = {buildLabel, gameKey, secretKey};
}
const AnalyticsSettings& analyticsSettings() { return g_analyticsSettings; }

// No achievements service is reachable until the local stand-in exists.
void initSteamworks() { g_steamAvailable = false; }
bool isSteamAvailable() { return g_steamAvailable; }

bool AnalyticsManagerDesktop::init() {
  phaseFlags = kPhaseInitialised;
  name = "Analytics Manager";
  return true;
}

bool CrashHandlerManagerCrashpad::init() {
  phaseFlags = kPhaseInitialised;
  name = "Crash Handler Manager";
  return true;
}

bool GameCenterManagerSteam::init() {
  // Assigned rather than added, so bits set earlier are lost; the update bit is requested by this
  // manager alone.
  phaseFlags = kPhaseInitialised | kPhaseUpdate;
  name = "Steamworks API Manager";
  return true;
}

AnalyticsManagerDesktop* createAnalyticsManager() { return createManagerInstance<AnalyticsManagerDesktop>(); }
void deleteAnalyticsManager() { destroyManagerInstance<AnalyticsManagerDesktop>(); }
CrashHandlerManagerCrashpad* createCrashHandlerManager() {
  return createManagerInstance<CrashHandlerManagerCrashpad>();
}
void deleteCrashHandlerManager() { destroyManagerInstance<CrashHandlerManagerCrashpad>(); }
GameCenterManagerSteam* createGameCenterManager() { return createManagerInstance<GameCenterManagerSteam>(); }
void deleteGameCenterManager() { destroyManagerInstance<GameCenterManagerSteam>(); }

}  // namespace bm
