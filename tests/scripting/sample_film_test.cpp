// Runs the sample film's story the way the player does: the main script is
// loaded on the loader thread with the key from the runtime configuration,
// the story starts once the load is complete, and frames deliver signals.
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "platform/files.h"
#include "scripting/game_vars.h"
#include "scripting/signals.h"
#include "scripting/script_timers.h"
#include "scripting/scripting_test_support.h"

namespace fv::test {
namespace {

constexpr float kFrameTime = 1.0f / 30.0f;
constexpr const char* kStoryFolder = "maple_script";
constexpr const char* kMainScriptPath = "data/maple_script/lua/main.lua";

// What the story asked of the player, in order.
std::vector<std::string> g_requests;

int recordRequest(lua_State* state) {
  std::string request = lua_tostring(state, lua_upvalueindex(1));
  if (lua_isstring(state, 1)) request += std::string(" ") + lua_tostring(state, 1);
  g_requests.push_back(request);
  return 0;
}

// What the mechanic queries answer: a layer without scrubbing, nothing wiped.
double g_scrubProgress = 3.4028235e38;
double g_wipeProgress = 0.0;
// No area looked at.
double g_areaSelected = -1.0;

int scrubProgress(lua_State* state) {
  lua_pushnumber(state, g_scrubProgress);
  return 1;
}

int wipeProgress(lua_State* state) {
  lua_pushnumber(state, g_wipeProgress);
  return 1;
}

int areaSelected(lua_State* state) {
  lua_pushnumber(state, g_areaSelected);
  return 1;
}

// The player's own script functions the story calls, recorded instead of acted on.
void installPlayerStandIns(lua_State* state) {
  for (const char* name : {"debugmessage", "setSceneNumber", "playClip", "queueClip", "addTextChoice",
                           "addSwipe", "setExitPrompt", "activate", "endGame", "loadTimelines", "clearTimelines",
                           "setScrubbing", "enableWipeLayer", "disableWipeLayer", "clearLayer", "enableDepthOfField",
                           "clearGui", "clearChoices", "stopSounds"}) {
    lua_pushstring(state, name);
    lua_pushcclosure(state, recordRequest, 1);
    lua_setglobal(state, name);
  }
  // Each node's start ends the one before: nothing to record.
  lua_register(state, "deactivate", [](lua_State*) { return 0; });
  lua_register(state, "getSelectedChoice", selectedChoice);
  lua_register(state, "getLayerScrubbingProgress", scrubProgress);
  lua_register(state, "getWipeProgress", wipeProgress);
  lua_register(state, "getAreaSelected", areaSelected);
}

bool requested(const std::string& request) {
  for (const std::string& made : g_requests) {
    if (made == request) return true;
  }
  return false;
}

class SampleFilmTest : public ScriptingTest {
 protected:
  void SetUp() override {
    ScriptingTest::SetUp();
    const char* sourceFolder = std::getenv("FW_SOURCE_DIR");
    ASSERT_NE(sourceFolder, nullptr) << "FW_SOURCE_DIR names the source tree";
    // The data root holds the "data" folder of the sample film.
    bm::setDataFolder(sourceFolder);
    config = bm::createManagerInstance<bm::AppConfig>();
    ASSERT_TRUE(config->loadRuntimeConfig("data/config/runtime_config.json"));
    setScriptKey("");  // the key must come from the configuration
    g_requests.clear();
    g_scrubProgress = 3.4028235e38;
    g_wipeProgress = 0.0;
    g_areaSelected = -1.0;
  }

  void TearDown() override {
    bm::destroyManagerInstance<bm::AppConfig>();
    ScriptingTest::TearDown();
  }

  // Engine start-up: hand over the folder, load on the loader thread, wait, start.
  void startStory() {
    setStoryFolderName(kStoryFolder);
    luaDoFileAsync(kMainScriptPath);
    waitForScriptLoad();
    ASSERT_FALSE(didScriptLoadFail());
    installPlayerStandIns(getLuaState());
    if (!isScriptRunning()) startStoryScript("");
    // The film opens on its main menu, whose new game jumps to the intro.
    ASSERT_EQ(getLastFunction(), "node_88f390_b5f42b");
    g_requests.clear();
    sendGotoSignal("node_intro", false);
    engine.hideClipsCalls = 0;
  }

  void runFrames(int count) {
    for (int frame = 0; frame < count; ++frame) {
      manager->update(kFrameTime);
      engine.time += kFrameTime;
    }
  }

  // The mechanics tour in front of the story's end: each node waits for its
  // mechanic (or its time) and hands over to the next.
  void playThroughMechanicsTour() {
    EXPECT_EQ(getLastFunction(), "node_scrub");
    EXPECT_TRUE(requested("loadTimelines node_lighthouse"));
    EXPECT_TRUE(requested("setScrubbing"));
    runFrames(3);
    EXPECT_EQ(getLastFunction(), "node_scrub");  // no scrubbing mechanic yet
    g_scrubProgress = 0.5;
    runFrames(3);
    EXPECT_EQ(getLastFunction(), "node_scrub");
    g_scrubProgress = 0.97;
    runFrames(1);
    EXPECT_EQ(getLastFunction(), "node_scrub_hover");
    EXPECT_TRUE(requested("loadTimelines node_scrub_hover"));
    runFrames(1);  // the beam is followed as far as the lamp was turned
    EXPECT_EQ(getLastFunction(), "node_harbour_rope");
    EXPECT_TRUE(requested("clearTimelines"));
    EXPECT_TRUE(requested("loadTimelines node_harbour_rope"));
    runFrames(1);  // the rope is pulled as far as the scrub went
    EXPECT_EQ(getLastFunction(), "node_harbour_pan");

    runFrames(3);
    EXPECT_EQ(getLastFunction(), "node_harbour_pan");  // no boat looked at yet
    g_areaSelected = 1.0;
    runFrames(1);
    EXPECT_EQ(getLastFunction(), "node_fog_wipe");
    g_areaSelected = -1.0;
    EXPECT_TRUE(requested("enableWipeLayer"));
    runFrames(3);
    EXPECT_EQ(getLastFunction(), "node_fog_wipe");
    g_wipeProgress = 75.0;
    runFrames(1);
    EXPECT_EQ(getLastFunction(), "node_focus");
    EXPECT_TRUE(requested("disableWipeLayer"));
    EXPECT_TRUE(requested("clearLayer 1"));  // the clear view goes with the window
    EXPECT_TRUE(requested("enableDepthOfField"));

    runFrames(20 * 30 + 5);  // the focus waits twenty seconds
    EXPECT_EQ(getLastFunction(), "node_Passive_S20_f85332");
    runFrames(3);
    EXPECT_EQ(getLastFunction(), "node_Passive_S20_f85332");
    bm::postEvent(bm::hashId("progressAction"), {"played_right_notes"});
    runFrames(1);
    EXPECT_EQ(getLastFunction(), "node_fog_choice");
    runFrames(3);
    EXPECT_EQ(getLastFunction(), "node_fog_choice");  // waits for a choice
    manager->setSelectedChoice(1);
    runFrames(1);
    manager->setSelectedChoice(-1);
  }

  // The swipe scene and the timed choice that come before the story's end:
  // the viewer swipes, then lets the decision time run out.
  void finishHintScenes() {
    EXPECT_EQ(getLastFunction(), "node_hint_swipe");
    runFrames(2);
    EXPECT_EQ(getLastFunction(), "node_hint_swipe");  // waits for the swipe
    bm::postEvent(bm::hashId("progressAction"), {"swipe_0"});
    runFrames(1);
    EXPECT_EQ(getLastFunction(), "node_hint_timed");
    EXPECT_TRUE(hasScriptTimer("decision"));
    runFrames(245);  // eight seconds to decide
  }

  // The clips the node asked for, the last time it was entered.
  static std::vector<std::string> clipsOf(const std::string& node) {
    std::vector<std::string> clips;
    bool inNode = false;
    for (const std::string& request : g_requests) {
      if (request.rfind("debugmessage Entered '", 0) == 0) {
        inNode = request == "debugmessage Entered '" + node + "'";
        if (inNode) clips.clear();
      } else if (inNode && request.rfind("playClip ", 0) == 0) {
        clips.push_back(request.substr(9));
      }
    }
    return clips;
  }

  static double var(const char* name) {
    runLua(std::string("value = vars['") + name + "']");
    return globalNumber("value");
  }
  static void setVar(const char* name, double value) {
    runLua(std::string("vars['") + name + "'] = " + std::to_string(value));
  }

  bm::AppConfig* config = nullptr;
};

TEST_F(SampleFilmTest, StoryRunsFromIntroThroughTheLighthouseToItsEnd) {
  startStory();
  ASSERT_TRUE(isScriptRunning());
  EXPECT_FALSE(isStepMode());
  EXPECT_EQ(getScriptRoot(), std::string(std::getenv("FW_SOURCE_DIR")) + "/data/maple_script");
  const int top = lua_gettop(getLuaState());
  EXPECT_EQ(getLastFunction(), "node_intro");

  runFrames(3);
  EXPECT_EQ(getLastFunction(), "node_intro");
  bm::postEvent(bm::hashId("progressAction"), {"layer_0_done"});
  runFrames(1);
  EXPECT_EQ(getLastFunction(), "node_shore");

  runFrames(5);  // no choice yet
  EXPECT_EQ(getLastFunction(), "node_shore");
  manager->setSelectedChoice(0);
  runFrames(1);
  EXPECT_EQ(getLastFunction(), "node_lighthouse");
  manager->setSelectedChoice(-1);
  const auto syncs = subtitleSyncs();
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(syncs[0].first, bm::hashId("sub_lamp_01"));
  EXPECT_TRUE(hasScriptTimer("lamp"));

  runFrames(90);  // the lamp timer runs for two seconds
  finishHintScenes();
  playThroughMechanicsTour();
  EXPECT_EQ(getLastFunction(), "node_a24c3e");  // the ending follows node_end

  EXPECT_FALSE(hasScriptTimer("lamp"));
  EXPECT_EQ(var("trust"), 2.0);
  EXPECT_EQ(var("ach_keeper_T01"), 1.0);
  EXPECT_EQ(var("CodaToShow"), 1.0);
  // node_end counts the finished game; the ending node then rolls the credits clip.
  ASSERT_GE(g_requests.size(), 4u);
  const std::vector<std::string> ending(g_requests.end() - 4, g_requests.end());
  EXPECT_EQ(ending, (std::vector<std::string> {"endGame", "debugmessage Entered 'node_a24c3e'",
                                               "playClip s001/s001_9010_a.mp4", "activate"}));
  EXPECT_EQ(g_requests.front(), "debugmessage Entered 'node_intro'");
  EXPECT_EQ(lua_gettop(getLuaState()), top);

  // The save game keeps the listed variables as whole numbers.
  const std::optional<std::string> listText = bm::readFile("data/maple_script/lua/game_variables.json", bm::kPathData);
  ASSERT_TRUE(listText.has_value());
  const nlohmann::json list = nlohmann::json::parse(*listText);
  nlohmann::json saved;
  exportGameVars(list["variables"].get<std::vector<std::string>>(), saved);
  EXPECT_EQ(saved, (nlohmann::json {{"trust", 2}, {"lighthouseVisited", 1}, {"villageVisited", 0},
                                    {"ach_keeper_T01", 1}, {"ach_village_T02", 0}, {"CodaToShow", 1}}));
}

// A second new game in one sitting: the road just played leaves nothing of
// its story behind (the next road's coda is its own), only its trophy.
TEST_F(SampleFilmTest, ANewGameStartsTheStoryAfreshAndKeepsTheTrophiesEarned) {
  startStory();
  setVar("trust", 2.0);
  setVar("lighthouseVisited", 1.0);
  setVar("ach_keeper_T01", 1.0);
  setVar("CodaToShow", 1.0);
  sendGotoSignal("node_intro", false);  // the main menu's New game
  EXPECT_EQ(getLastFunction(), "node_intro");
  EXPECT_EQ(var("trust"), 0.0);
  EXPECT_EQ(var("lighthouseVisited"), 0.0);
  EXPECT_EQ(var("CodaToShow"), 0.0);
  EXPECT_EQ(var("ach_keeper_T01"), 1.0);
}

TEST_F(SampleFilmTest, GotoJumpLeavesTheNodeAndDropsItsSignals) {
  startStory();
  bm::postEvent(bm::hashId("touchUp"));  // would end the intro
  sendGotoSignal("node_village", false);
  EXPECT_EQ(getLastFunction(), "node_village");
  EXPECT_EQ(engine.hideClipsCalls, 1);

  runFrames(3);
  EXPECT_EQ(getLastFunction(), "node_village");
  bm::postEvent(bm::hashId("progressAction"), {"swipe_0"});
  runFrames(1);
  finishHintScenes();
  playThroughMechanicsTour();
  EXPECT_EQ(getLastFunction(), "node_a24c3e");

  EXPECT_EQ(var("villageVisited"), 1.0);
  EXPECT_EQ(var("ach_keeper_T01"), 0.0);  // the keeper's trust was never earned
  EXPECT_EQ(var("ach_village_T02"), 1.0);  // the village road has its own
  EXPECT_EQ(var("CodaToShow"), 2.0);
}

// The focus scene shows the quay's picture without the line its picture file
// carries, on both roads.
TEST_F(SampleFilmTest, TheFocusSceneShowsTheQuayWithoutItsLineOnBothRoads) {
  struct Road {
    const char* name;
    const char* firstNode;
    const char* leave;  // the signal that leaves the road's first node
  };
  startStory();
  for (const Road road : {Road {"lighthouse", "node_lighthouse", ""}, Road {"village", "node_village", "swipe_0"}}) {
    SCOPED_TRACE(road.name);
    runLua("for name in pairs(vars) do vars[name] = 0 end");  // a new game
    g_requests.clear();
    g_scrubProgress = 3.4028235e38;
    g_wipeProgress = 0.0;
    sendGotoSignal(road.firstNode, false);
    runFrames(1);
    if (*road.leave != 0) bm::postEvent(bm::hashId("progressAction"), {road.leave});
    runFrames(90);
    finishHintScenes();
    playThroughMechanicsTour();
    EXPECT_EQ(clipsOf("node_focus"), std::vector<std::string> {"s003/s003_0030_a.mp4"});
  }
}

TEST_F(SampleFilmTest, GameScriptIsReadableWithTheShippedKey) {
  loadScriptKeySetting();
  for (const char* path : {"data/maple_script/lua/game.lua", "data/maple_script/lua/rules.lua"}) {
    const std::optional<ScriptText> script = readScriptFile(path);
    ASSERT_TRUE(script.has_value()) << path;
    EXPECT_NE(script->text().find("function"), std::string_view::npos) << path;
  }
}

}  // namespace
}  // namespace fv::test
