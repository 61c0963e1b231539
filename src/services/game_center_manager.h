#pragma once
// Achievements: the platform's user, its achievement list (fetched once the
// stats arrive), unlocking at the end of the story and the overlay page.
#include <string>
#include <vector>

#include "framework/manager.h"
#include "platform/steam/steam_client.h"

namespace bm {

struct AchievementInfo {
  std::string apiName;
  std::string displayName;
  std::string description;
  bool achieved = false;
};

class GameCenterManager : public Manager {
 public:
  virtual bool isLoggedOn() = 0;
  virtual void unlockAchievements(const std::vector<std::string>& names) = 0;
  virtual const std::vector<AchievementInfo>* getAchievements() = 0;
  virtual void showAchievements() = 0;
  virtual void notifyMenusShown(bool menusShown) = 0;
  virtual bool endOfStoryStep(float dt) = 0;
};

// The stand-in's state file in the per-user folder, and the film's template
// beside the player that a user without a state file starts from.
inline constexpr const char* kSteamStateFileName = "steam.json";
inline constexpr const char* kSteamTemplatePath = "data/config/steam.json";
inline constexpr const char* kAchievementsOverlayPage = "achievements";

// Starts the platform interface once, before any manager exists, and
// records whether it is available.
void initSteamworks();
// For tests: starts it from the given files instead.
void initSteamworksFrom(const std::string& stateFile, const std::string& templateFile);
bool isSteamAvailable();

class GameCenterManagerSteam : public GameCenterManager {
 public:
  GameCenterManagerSteam();
  ~GameCenterManagerSteam() override;

  bool init() override;
  void shutdown() override;
  void update(float dt) override;

  bool isLoggedOn() override;
  void unlockAchievements(const std::vector<std::string>& names) override;
  const std::vector<AchievementInfo>* getAchievements() override;
  void showAchievements() override;
  // Steam has no use for it: the state is only kept.
  void notifyMenusShown(bool menusShown) override { m_menusShown = menusShown; }
  bool endOfStoryStep(float dt) override { return true; }

  bool statsReceived() const { return m_statsReceived; }
  bool menusShown() const { return m_menusShown; }

 private:
  void onUserStatsReceived(const steam::CallbackData& data);

  steam::CallbackHandle m_statsReceivedCallback = 0;
  steam::CallbackHandle m_statsStoredCallback = 0;
  steam::CallbackHandle m_achievementStoredCallback = 0;
  std::vector<AchievementInfo> m_achievements;
  bool m_statsReceived = false;
  bool m_menusShown = false;
};

GameCenterManagerSteam* createGameCenterManager();
void deleteGameCenterManager();
// The published achievements manager through its interface (null when none exists).
GameCenterManager* gameCenterManager();

}  // namespace bm
