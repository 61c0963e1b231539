// The sample film's story played to its end without a window: each road
// reaches the ending node, whose coda fades the road's three lines in and
// out, unlocks the road's achievement in the platform stand-in's file and
// rolls the credits.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app_config.h"
#include "sample_film_script_fixture.h"
#include "scripting/script_files.h"
#include "scripting/script_loading.h"
#include "scripting/signals.h"
#include "services/game_center_manager.h"
#include "support/temp_folder.h"

namespace fv::testing {
namespace {

struct SoundLog : bm::EventResponder {
  void onEvent(bm::EventId, const bm::EventArgs& args) override { events.emplace_back(args.textAt(0)); }
  std::vector<std::string> events;
};

class EndingStoryTest : public SampleFilmScriptTest {
 protected:
  void SetUp() override {
    SampleFilmScriptTest::SetUp();
    bm::instanceOf<bm::EventManager>()->subscribe(bm::hashId("wwiseEvent"), &sounds);

    // The achievements stand-in starts from the film's template.
    std::filesystem::copy_file(sourceFolder + "/data/config/steam.json", m_user / "steam.json");
    bm::initSteamworksFrom(m_user / "steam.json", "");
    gameCenter = bm::createGameCenterManager();
    ASSERT_TRUE(gameCenter->init());
    gameCenter->update(0.0f);  // the stats arrive

    engine->setFlags(kEngineCodaChecks);
    engine->loadMenuWorlds({"coda_screen_1.json", "coda_screen_2.json", "end_survey.json"});
  }

  void TearDown() override {
    if (gameCenter != nullptr) {
      gameCenter->shutdown();
      bm::deleteGameCenterManager();
    }
    engine->storyWorld().reset();
    engine->releaseMenuCache();
    SampleFilmScriptTest::TearDown();
  }


  // The scenes between the story's last choice and its end, played as a
  // viewer would: the swipe made, the timed choice picked, each mechanic of
  // the tour done or waited out, the right notes played on the piano.
  void playToTheEndingNode() {
    for (int frame = 0; frame < 6000 && manager->getCurrentNode() != "node_a24c3e"; ++frame) {
      const std::string node = manager->getCurrentNode();
      if (node == "node_hint_swipe") bm::postEvent(bm::hashId("progressAction"), {"swipe_0"});
      manager->setSelectedChoice(node == "node_hint_timed" ? 0 : -1);
      if (node == "node_Passive_S20_f85332") bm::postEvent(bm::hashId("progressAction"), {"played_right_notes"});
      runFrames(1);
    }
  }

  // One frame as the application runs it: the script, then the engine.
  void runFrames(int count) {
    for (int frame = 0; frame < count; ++frame) {
      manager->update(kFrameTime);
      engine->update(kFrameTime);
    }
  }

  bool achieved(const std::string& name) {
    std::ifstream file(m_user / "steam.json");
    const nlohmann::json state = nlohmann::json::parse(file, nullptr, false);
    if (!state.is_object()) return false;
    for (const nlohmann::json& entry : state.value("achievements", nlohmann::json::array())) {
      if (entry.value("name", "") == name) return entry.value("achieved", false);
    }
    return false;
  }

  // The coda's labels, in order, by their text keys.
  std::vector<uint32_t> codaLabelKeys() {
    std::vector<uint32_t> keys;
    World& world = engine->storyWorld();
    for (uint64_t index = engine->firstActiveEntity(); index < world.highWater(); ++index) {
      if (world.isAllocated(index) && (world.masks[index] & kCmpLabel) != 0) keys.push_back(world.textIds[index]);
    }
    return keys;
  }

  bm::test::TempFolder m_user;
  bm::GameCenterManagerSteam* gameCenter = nullptr;
  SoundLog sounds;
};

TEST_F(EndingStoryTest, TheLighthouseRoadEndsInTheCodaThenUnlocksTheKeepersAchievementAndRollsTheCredits) {
  startStory();
  ASSERT_TRUE(isScriptRunning());
  runFrames(3);
  bm::postEvent(bm::hashId("progressAction"), {"layer_0_done"});
  runFrames(2);
  manager->setSelectedChoice(0);  // the lighthouse
  runFrames(2);
  manager->setSelectedChoice(-1);
  runFrames(70);  // the lamp burns for two seconds
  playToTheEndingNode();
  ASSERT_EQ(manager->getCurrentNode(), "node_a24c3e");
  EXPECT_FALSE(achieved("T01"));

  // The coda shows itself in the frame after the ending node was entered.
  runFrames(2);
  ASSERT_TRUE(engine->hasFlags(kEngineCodaFade));
  int labels = 0;
  for (uint64_t index = engine->firstActiveEntity(); index < engine->storyWorld().highWater(); ++index)
    labels += (engine->storyWorld().masks[index] & kCmpLabel) != 0 ? 1 : 0;
  EXPECT_EQ(labels, 3);

  runFrames(13 * 30);  // three labels: the coda lasts 12 s
  EXPECT_FALSE(engine->hasFlags(kEngineCodaFade));
  EXPECT_TRUE(engine->hasFlags(kEngineCreditsShown));
  EXPECT_TRUE(achieved("T01"));
  const std::vector<std::string> screens = {"CodaScreen", "CreditsScreen"};
  std::vector<std::string> shown;
  for (const std::string& event : sounds.events) {
    if (event == "CodaScreen" || event == "CreditsScreen") shown.push_back(event);
  }
  EXPECT_EQ(shown, screens);
}

TEST_F(EndingStoryTest, TheVillageRoadEndsInItsOwnCodaAndUnlocksTheVillagesAchievement) {
  startStory();
  ASSERT_TRUE(isScriptRunning());
  runFrames(3);
  bm::postEvent(bm::hashId("progressAction"), {"layer_0_done"});
  runFrames(2);
  manager->setSelectedChoice(1);  // the village
  runFrames(2);
  manager->setSelectedChoice(-1);
  ASSERT_EQ(manager->getCurrentNode(), "node_village");
  bm::postEvent(bm::hashId("progressAction"), {"swipe_1"});  // down to the cellar
  runFrames(2);
  ASSERT_EQ(manager->getCurrentNode(), "node_cellar");
  manager->setSelectedChoice(0);
  runFrames(2);
  manager->setSelectedChoice(-1);
  playToTheEndingNode();
  ASSERT_EQ(manager->getCurrentNode(), "node_a24c3e");

  runFrames(2);
  ASSERT_TRUE(engine->hasFlags(kEngineCodaFade));
  const std::vector<uint32_t> lines = {bm::hashId("coda_village_1"), bm::hashId("coda_village_2"),
                                       bm::hashId("coda_keeper_3")};
  EXPECT_EQ(codaLabelKeys(), lines);

  runFrames(13 * 30);
  EXPECT_FALSE(engine->hasFlags(kEngineCodaFade));
  EXPECT_TRUE(engine->hasFlags(kEngineCreditsShown));
  EXPECT_TRUE(achieved("T02"));
  EXPECT_FALSE(achieved("T01"));
}

}  // namespace
}  // namespace fv::testing
