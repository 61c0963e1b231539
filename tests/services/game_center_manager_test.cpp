// Achievements through the local stand-in of the platform, set up by a state
// file per test.
#include "services/game_center_manager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/case_names.h"
#include "support/temp_folder.h"

namespace bm {
namespace {

using json = nlohmann::json;

// Nested braces become objects where each element is a pair starting with a string, and an array
// otherwise, so "achievements" holds two objects. T01 starts locked and T02 achieved, which lets a
// test see both values of the flag.
json standInState() {
  return {{"app_id", 2024},
          {"logged_on", true},
          {"achievements",
           {{{"name", "T01"}, {"display_name", "Keeper"}, {"description", "Kept the light"}, {"achieved", false}},
            {{"name", "T02"}, {"display_name", "Walker"}, {"description", "Walked the shore"}, {"achieved", true}}}}};
}

class GameCenterTest : public ::testing::Test {
 protected:
  // The manager is shut down and deleted before the platform under it goes away. The null check
  // matters for a test that never calls start(), since only start() sets m_manager.
  void TearDown() override {
    if (m_manager) m_manager->shutdown();
    deleteGameCenterManager();
    steam::shutdown();
  }

  GameCenterManagerSteam* start(const json& state, bool expectInit = true) {
    // The unnamed stream is destroyed at the end of this statement, which closes the file, so the
    // full state is on disk before the platform reads it.
    std::ofstream(stateFile()) << state.dump();
    initSteamworksFrom(stateFile(), "");
    m_manager = createGameCenterManager();
    // A failed init is only compared with expectInit, and the manager is still returned, because
    // some cases go on to use it after init has returned false.
    EXPECT_EQ(m_manager->init(), expectInit);
    // The expected flags are the same whether init succeeds or fails.
    EXPECT_EQ(m_manager->phaseFlags, 0x5u);
    return m_manager;
  }

  std::string stateFile() const { return folder / kSteamStateFileName; }
  // Reads the file afresh on each call, so it shows what was written back to disk. With exceptions
  // turned off, malformed text gives a discarded value instead of a throw.
  json readState() const {
    std::ifstream file(stateFile());
    std::stringstream text;
    text << file.rdbuf();
    return json::parse(text.str(), nullptr, false);
  }

  test::TempFolder folder;
  GameCenterManagerSteam* m_manager = nullptr;
};

TEST_F(GameCenterTest, StatsRequestedAtInitBuildTheListOnTheNextUpdate) {
  GameCenterManagerSteam* manager = start(standInState());
  EXPECT_TRUE(manager->isLoggedOn());
  EXPECT_EQ(manager->getAchievements(), nullptr) << "callbacks run only in the update";
  manager->update(0.016f);
  const std::vector<AchievementInfo>* list = manager->getAchievements();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].apiName, "T01");
  EXPECT_EQ((*list)[0].displayName, "Keeper");
  EXPECT_EQ((*list)[0].description, "Kept the light");
  EXPECT_FALSE((*list)[0].achieved);
  EXPECT_TRUE((*list)[1].achieved);
  EXPECT_TRUE(manager->endOfStoryStep(0.016f));
}

struct SwitchCase {
  const char* what;
  const char* key;
  bool value;
  bool initSucceeds;
  bool loggedOn;
};

class GameCenterSwitches : public GameCenterTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(GameCenterSwitches, WithoutReceivedStatsNothingIsListedUnlockedOrShown) {
  json state = standInState();
  // Overwrites a key that standInState() already has, such as "logged_on", or adds one it lacks,
  // such as "available".
  state[GetParam().key] = GetParam().value;
  GameCenterManagerSteam* manager = start(state, GetParam().initSucceeds);
  manager->update(0.016f);
  EXPECT_EQ(manager->isLoggedOn(), GetParam().loggedOn) << GetParam().what;
  EXPECT_FALSE(manager->statsReceived()) << GetParam().what;
  EXPECT_EQ(manager->getAchievements(), nullptr) << GetParam().what;
  manager->unlockAchievements({"T01"});
  manager->showAchievements();
  EXPECT_TRUE(steam::setAchievementCalls().empty()) << GetParam().what;
  EXPECT_EQ(steam::storeStatsCalls(), 0) << GetParam().what;
  EXPECT_TRUE(steam::overlayRequests().empty()) << GetParam().what;
}

// In the last case init succeeds and the user is logged on, yet nothing may be listed or unlocked:
// received stats are the condition, not the login.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameCenterSwitches,
    ::testing::Values(SwitchCase{"platform not available", "available", false, false, false},
                      SwitchCase{"user logged off", "logged_on", false, true, false},
                      // The answer names another game: the list and the flag stay as they were.
                      SwitchCase{"stats for another game id", "wrong_game_id", true, true, true}),
    test::CaseNamedByWhat());

TEST_F(GameCenterTest, UnlockBeforeTheStatsArriveIsDroppedNotQueued) {
  GameCenterManagerSteam* manager = start(standInState());
  manager->unlockAchievements({"T01"});
  // A queued unlock would have its chance to go out in this update, so zero calls afterwards show
  // that the request was dropped.
  manager->update(0.016f);
  EXPECT_TRUE(steam::setAchievementCalls().empty());
  EXPECT_EQ(steam::storeStatsCalls(), 0);
  EXPECT_FALSE(readState()["achievements"][0]["achieved"].get<bool>());
}

TEST_F(GameCenterTest, EachUnlockSetsEveryNameAndStoresOnceWritingTheStateBack) {
  GameCenterManagerSteam* manager = start(standInState());
  manager->update(0.016f);
  manager->unlockAchievements({"T01"});
  manager->unlockAchievements({"T01"});
  // The repeated name is not filtered out: two unlocks of T01 give two set calls and two stores.
  EXPECT_EQ(steam::setAchievementCalls(), (std::vector<std::string>{"T01", "T01"}));
  EXPECT_EQ(steam::storeStatsCalls(), 2);
  EXPECT_TRUE(readState()["achievements"][0]["achieved"].get<bool>());
  // An untouched key must survive the write-back.
  EXPECT_EQ(readState()["app_id"], 2024);
  // The list changes only with the next stats answer.
  EXPECT_FALSE((*manager->getAchievements())[0].achieved);
}

TEST_F(GameCenterTest, OverlayOpensOnTheAchievementsPage) {
  GameCenterManagerSteam* manager = start(standInState());
  manager->update(0.016f);
  manager->showAchievements();
  EXPECT_EQ(steam::overlayRequests(), (std::vector<std::string>{"achievements"}));
}

TEST_F(GameCenterTest, NoStateFileMeansNoPlatform) {
  // This bypasses start(), which would have written a state file.
  initSteamworksFrom(folder / "missing.json", "");
  EXPECT_FALSE(isSteamAvailable());
  GameCenterManagerSteam* manager = createGameCenterManager();
  EXPECT_FALSE(manager->init());
  EXPECT_FALSE(manager->isLoggedOn());
}

}  // namespace
}  // namespace bm
