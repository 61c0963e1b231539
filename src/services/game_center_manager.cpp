/*
 * Connects the game's achievements to the Steam client interface. initSteamworks() has to run
 * before the manager's init(), because a file-wide flag holds its outcome and gates the manager's
 * work from init() on. Data arrives in steps: init() asks for the stats, update() runs the
 * callbacks, and onUserStatsReceived() rebuilds the list. Until that has succeeded, unlocking and
 * the overlay do nothing and the list is reported as null.
 */
#include "services/game_center_manager.h"

#include "framework/app_desc.h"
#include "platform/paths.h"

namespace bm {
namespace {

bool g_steamAvailable = false;

}  // namespace

void initSteamworks() {
  // The per-user folder is not set yet when the factory runs; its path is
  // known all the same, and nothing is created here.
  const std::string userFolder = userFolderPathFor(AppDesc{}.name);
  // With no known folder, the joined path would become the absolute "/data/config/steam.json", so
  // an empty template name is passed instead.
  const std::string executable = executableFolder();
  initSteamworksFrom(userFolder + "/" + kSteamStateFileName,
                     executable.empty() ? std::string() : executable + "/" + kSteamTemplatePath);
}

void initSteamworksFrom(const std::string& stateFile, const std::string& templateFile) {
  g_steamAvailable = steam::init(stateFile, templateFile);
}

bool isSteamAvailable() { return g_steamAvailable; }

GameCenterManagerSteam::GameCenterManagerSteam() {
  // The callback captures this, so the registration must not outlive the manager; the destructor
  // removes it.
  m_statsReceivedCallback = steam::registerCallback(
      steam::kUserStatsReceived, [this](const steam::CallbackData& data) { onUserStatsReceived(data); });
  // Nothing is done with the stored callbacks; they are registered all the same.
  m_statsStoredCallback = steam::registerCallback(steam::kUserStatsStored, [](const steam::CallbackData&) {});
  m_achievementStoredCallback =
      steam::registerCallback(steam::kUserAchievementStored, [](const steam::CallbackData&) {});
}

GameCenterManagerSteam::~GameCenterManagerSteam() {
  for (steam::CallbackHandle handle : {m_statsReceivedCallback, m_statsStoredCallback, m_achievementStoredCallback}) {
    if (handle) steam::unregisterCallback(handle);
  }
}

bool GameCenterManagerSteam::init() {
  // Set before the availability check, so the flags and name are in place even when init() returns
  // false.
  phaseFlags |= kPhaseInitialised | kPhaseUpdate;
  name = "Steamworks API Manager";
  if (!g_steamAvailable) return false;
  if (steam::loggedOn()) steam::requestCurrentStats();
  return true;
}

void GameCenterManagerSteam::shutdown() {
  if (g_steamAvailable) steam::shutdown();
}

void GameCenterManagerSteam::update(float dt) {
  if (g_steamAvailable) steam::runCallbacks();
}

bool GameCenterManagerSteam::isLoggedOn() { return g_steamAvailable && steam::loggedOn(); }

void GameCenterManagerSteam::onUserStatsReceived(const steam::CallbackData& data) {
  if (data.gameId != steam::appId()) return;
  if (data.result != steam::kResultOk) {
    // The old list stays in memory, but getAchievements() hides it behind this flag.
    m_statsReceived = false;
    return;
  }
  m_statsReceived = true;
  // Stats can arrive more than once; clearing makes each arrival replace the list instead of
  // appending to it. References to single elements therefore do not survive a later update().
  m_achievements.clear();
  const uint32_t count = steam::numAchievements();
  for (uint32_t index = 0; index < count; ++index) {
    AchievementInfo info;
    info.apiName = steam::achievementName(index);
    info.displayName = steam::achievementDisplayAttribute(info.apiName, "name");
    info.description = steam::achievementDisplayAttribute(info.apiName, "desc");
    steam::achievement(info.apiName, info.achieved);
    m_achievements.push_back(std::move(info));
  }
}

void GameCenterManagerSteam::unlockAchievements(const std::vector<std::string>& names) {
  // Requests before the stats arrived are dropped, not kept for later.
  if (!g_steamAvailable || !m_statsReceived) return;
  // All names are set first and stored with one request. m_achievements is not touched here.
  for (const std::string& apiName : names) steam::setAchievement(apiName);
  steam::storeStats();
}

const std::vector<AchievementInfo>* GameCenterManagerSteam::getAchievements() {
  // Null means no service or no stats yet, while an empty list means the stats came with no
  // achievements. The pointer is to the manager's own member, so it must not be kept beyond the
  // manager.
  return g_steamAvailable && m_statsReceived ? &m_achievements : nullptr;
}

void GameCenterManagerSteam::showAchievements() {
  if (g_steamAvailable && m_statsReceived) steam::activateGameOverlay(kAchievementsOverlayPage);
}

GameCenterManagerSteam* createGameCenterManager() { return createManagerInstance<GameCenterManagerSteam>(); }
void deleteGameCenterManager() { destroyManagerInstance<GameCenterManagerSteam>(); }
GameCenterManager* gameCenterManager() { return instanceOf<GameCenterManagerSteam>(); }

}  // namespace bm
