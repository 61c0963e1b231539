// The developer walkers: visit everywhere steps through the scene lists,
// auto play follows next-node links, both wait the skip time and stand still
// while the engine is paused; on the sample film visit everywhere reaches
// every node that plays a clip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "scripting/node_graph.h"
#include "scripting/script_walkers.h"
#include "scripting/signals.h"
#include "scripting/jump_recording_hooks.h"
#include "scripting/scripting_test_support.h"

namespace fv::test {
namespace {

// Scene 1 in file order a1, a0 (sorted: a0, a1); scene 2 b; scene 3 c1, c2;
// scene 0 and a node without clips, which the walkers never visit.
constexpr const char* kWalkerStory = R"lua(
function node_a1()
    playClip("s001/s001_0020_a.mp4")
    NEXT_FUNCTION = node_b
end
function node_a0()
    playClip("s001/s001_0010_a.mp4")
    NEXT_FUNCTION = node_a1
end
function node_zero()
    playClip("intro.mp4")
end
function node_b()
    playClip("s002/s002_0010_a.mp4")
    NEXT_FUNCTION = node_c1
    NEXT_FUNCTION = node_c2
end
function node_c1()
    playClip("s003/s003_0010_a.mp4")
end
function node_c2()
    playClip("s003/s003_0020_a.mp4")
end
function node_menu()
    NEXT_FUNCTION = node_a0
end
)lua";

class ScriptWalkersTest : public ScriptingTest {
 protected:
  void SetUp() override {
    ScriptingTest::SetUp();
    resetNodeGraphForTesting();
    manager->setEngineHooks(&hooks);
    setStoryFolderName("story");
    writeDataFile("data/story/lua/game.lua", kWalkerStory);
    buildNodeGraph();
  }
  void TearDown() override {
    resetNodeGraphForTesting();
    setStoryFolderName("");
    ScriptingTest::TearDown();
  }

  // Moves the game time on so that the node has been shown for `seconds`.
  void stayInNode(double seconds) { hooks.time += seconds; }

  JumpRecordingHooks hooks;
};

TEST_F(ScriptWalkersTest, VisitEverywhereStepsThroughTheScenesInListOrder) {
  const struct {
    bool reverse;
    int32_t startScene;
    std::vector<std::string> visits;
  } cases[] = {
      // Position 0 is passed before the first visit: scene 1 starts at its second entry.
      {false, 1, {"node_a1", "node_b", "node_c1", "node_c2", "node_a0", "node_a1", "node_b"}},
      {true, 3, {"node_c2", "node_b", "node_a0", "node_a1", "node_c1", "node_c2", "node_b"}},
      // An index left outside the lists by a larger graph comes back in.
      {false, 50, {"node_a0", "node_a1", "node_b"}},
      {true, 50, {"node_c1", "node_c2", "node_b"}},
  };
  for (const auto& test : cases) {
    hooks.requests.clear();
    manager->reverse = test.reverse;
    manager->sceneListIndex = test.startScene;
    manager->sceneListPosition = 0;
    manager->skipTime = 0.5f;
    manager->setCurrentNode("node_a0");
    stayInNode(1.0);  // the walker itself does not restart the node clock
    for (size_t visit = 0; visit < test.visits.size(); ++visit) runVisitEverywhereWalker(*manager);
    EXPECT_EQ(hooks.requests, test.visits) << "reverse " << test.reverse << " from " << test.startScene;
  }
}

TEST_F(ScriptWalkersTest, WalkersWaitTheSkipTimeAndStandStillWhilePaused) {
  manager->skipTime = 0.5f;
  manager->setCurrentNode("node_b");
  stayInNode(0.5);  // not more than the skip time
  runVisitEverywhereWalker(*manager);
  runAutoPlayWalker(*manager);
  EXPECT_TRUE(hooks.requests.empty());

  stayInNode(0.25);
  hooks.flags = kEngineStatePaused;
  runVisitEverywhereWalker(*manager);
  runAutoPlayWalker(*manager);
  EXPECT_TRUE(hooks.requests.empty());
  EXPECT_EQ(manager->sceneListPosition, 0);

  hooks.flags = 0;
  runAutoPlayWalker(*manager);
  EXPECT_EQ(hooks.requests.size(), 1u);
}

TEST_F(ScriptWalkersTest, AutoPlayPicksAmongTheNextNodesAndWaitsAgain) {
  manager->skipTime = 0.5f;
  std::set<std::string> picked;
  for (int move = 0; move < 64; ++move) {
    manager->setCurrentNode("node_b");
    stayInNode(0.75);
    runAutoPlayWalker(*manager);
    ASSERT_EQ(hooks.requests.size(), static_cast<size_t>(move + 1));
    picked.insert(hooks.requests.back());
    // The node clock starts again, so the walker waits before its next move.
    EXPECT_EQ(manager->getTimeInNode(), 0.0f);
    runAutoPlayWalker(*manager);
    EXPECT_EQ(hooks.requests.size(), static_cast<size_t>(move + 1));
  }
  EXPECT_EQ(picked, (std::set<std::string>{"node_c1", "node_c2"}));
}

TEST_F(ScriptWalkersTest, AutoPlayLeavesAMenuNodeForTheFixedNode) {
  hooks.menuNodes.insert(bm::hashId("node_menu"));
  manager->setCurrentNode("node_menu");
  stayInNode(2.0);
  runAutoPlayWalker(*manager);
  EXPECT_EQ(hooks.requests, (std::vector<std::string>{std::string(kAutoPlayMenuExit)}));
}

TEST_F(ScriptWalkersTest, AutoPlayWithoutNextNodesOnlyRestartsTheClock) {
  manager->setCurrentNode("node_c1");
  stayInNode(2.0);
  runAutoPlayWalker(*manager);
  EXPECT_TRUE(hooks.requests.empty());
  EXPECT_EQ(manager->getTimeInNode(), 0.0f);
}

// A node without an entry is walked from the entry found for the node before it.
TEST_F(ScriptWalkersTest, AutoPlayOnAnUnlistedNodeWorksFromThePreviousEntry) {
  manager->setCurrentNode("node_a0");
  stayInNode(2.0);
  runAutoPlayWalker(*manager);
  manager->setCurrentNode("node_not_in_game_lua");
  stayInNode(2.0);
  runAutoPlayWalker(*manager);
  EXPECT_EQ(hooks.requests, (std::vector<std::string>{"node_a1", "node_a1"}));

  // Before any entry was found there is nothing to walk from.
  resetNodeGraphForTesting();
  hooks.requests.clear();
  manager->setCurrentNode("node_unknown");
  stayInNode(2.0);
  runAutoPlayWalker(*manager);
  EXPECT_TRUE(hooks.requests.empty());
}

TEST_F(ScriptWalkersTest, VisitEverywhereNeedsASceneBesidesSceneZero) {
  writeDataFile("data/story/lua/game.lua", "function node()\n    playClip(\"intro.mp4\")\nend\n");
  buildNodeGraph();
  manager->sceneListIndex = 1;
  stayInNode(5.0);
  for (bool reverse : {false, true}) {
    manager->reverse = reverse;
    runVisitEverywhereWalker(*manager);
  }
  EXPECT_TRUE(hooks.requests.empty());
}

TEST_F(ScriptWalkersTest, UpdateRunsTheWalkersOnlyOnceSwitchedOn) {
  manager->setCurrentNode("node_a0");
  stayInNode(5.0);
  manager->update(0.0f);
  EXPECT_TRUE(hooks.requests.empty());
  manager->autoPlay = true;
  manager->update(0.0f);
  manager->autoPlay = false;
  stayInNode(5.0);  // auto play started the node clock again
  manager->visitEverywhere = true;
  manager->update(0.0f);
  EXPECT_EQ(hooks.requests, (std::vector<std::string>{"node_a1", "node_a1"}));
}

// The sample film's story, run headless: jumps go through the script's GOTO
// signal and each node's announcement names the current node.
int announceNode(lua_State* state) {
  const std::string message = lua_tostring(state, 1) ? lua_tostring(state, 1) : "";
  const size_t open = message.find('\'');
  const size_t close = open == std::string::npos ? open : message.find('\'', open + 1);
  if (close != std::string::npos) bm::instanceOf<LuaManager>()->setCurrentNode(message.substr(open + 1, close - open - 1));
  return 0;
}

int ignoreCall(lua_State*) { return 0; }

TEST_F(ScriptWalkersTest, VisitEverywhereReachesEveryClipNodeOfTheSampleFilm) {
  const char* source = std::getenv("FW_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  bm::setDataFolder(source);
  struct ConfigGuard {
    ~ConfigGuard() { bm::destroyManagerInstance<bm::AppConfig>(); }
  } configGuard;
  auto* config = bm::createManagerInstance<bm::AppConfig>();
  ASSERT_TRUE(config->loadRuntimeConfig("data/config/runtime_config.json"));
  loadScriptKeySetting();
  setStoryFolderName("maple_script");
  resetNodeGraphForTesting();
  buildNodeGraph();
  std::set<std::string> clipNodes;
  for (const NodeGraphEntry& entry : nodeGraph().entries) {
    if (entry.scene >= 1) clipNodes.insert(entry.name);
  }
  ASSERT_GE(clipNodes.size(), 5u);

  luaDoFileAsync(mainScriptPath("maple_script"));
  waitForScriptLoad();
  ASSERT_FALSE(didScriptLoadFail());
  lua_State* state = getLuaState();
  lua_register(state, "debugmessage", announceNode);
  for (const char* name : {"setSceneNumber", "playClip", "queueClip", "addTextChoice", "addSwipe", "setExitPrompt",
                           "setLocalizationUniqueName", "activate", "deactivate", "endGame"}) {
    lua_register(state, name, ignoreCall);
  }
  lua_register(state, "getSelectedChoice", selectedChoice);
  startStoryScript("");
  // The film opens on its main menu, whose new game jumps to the intro.
  sendGotoSignal("node_intro", false);
  ASSERT_EQ(manager->getCurrentNode(), "node_intro");

  // As the window switches it on.
  manager->visitEverywhere = true;
  manager->sceneListIndex = 1;
  manager->skipTime = 0.5f;
  std::set<std::string> visited;
  constexpr float kFrame = 1.0f / 30.0f;
  for (int frame = 0; frame < 30 * 60 && visited != clipNodes; ++frame) {
    // The engine carries out a request in its next update.
    if (!hooks.requests.empty()) {
      sendGotoSignal(hooks.requests.back(), false);
      hooks.requests.clear();
    }
    manager->update(kFrame);
    hooks.time += kFrame;
    if (clipNodes.count(manager->getCurrentNode()) != 0) visited.insert(manager->getCurrentNode());
  }
  EXPECT_EQ(visited, clipNodes);
}

}  // namespace
}  // namespace fv::test
