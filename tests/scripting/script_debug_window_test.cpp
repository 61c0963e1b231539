// The window "Lua" and the popup "Jump To Node" in headless ImGui frames:
// the window shows, the popup opens and asks the engine for the jump, the
// walker switches, the debug inputs, the timers and the step-mode node list.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_state_flags.h"
#include "scripting/jump_recording_hooks.h"
#include "scripting/node_graph.h"
#include "scripting/script_debug_window.h"
#include "scripting/script_timers.h"
#include "support/imgui_frames.h"

namespace fv::test {
namespace {

using bm::test::ImGuiFrames;

// Three node functions make three graph entries. The clip folders s001 and s002 match the scenes
// the popup lists them under, and NEXT_FUNCTION links node_b to node_a, which gives the window a
// next-node button to press.
constexpr const char* kWindowStory = R"lua(
function node_b()
    playClip("s001/s001_0020_a.mp4")
    NEXT_FUNCTION = node_a
end
function node_a()
    playClip("s001/s001_0010_a.mp4")
end
function node_c()
    playClip("s002/s002_0010_a.mp4")
end
)lua";

class ScriptDebugWindowTest : public ScriptingTest {
 protected:
  // The node graph, the window's own state, the timers and the queued signals are reached through
  // free functions and outlast a manager, so they are cleared both before and after a test. The
  // story file is written last because its path depends on the base fixture's data folder.
  void SetUp() override {
    ScriptingTest::SetUp();
    resetNodeGraphForTesting();
    resetScriptDebugWindowForTesting();
    clearScriptTimers();
    dropQueuedSignals();
    manager->setEngineHooks(&hooks);
    setStoryFolderName("story");
    writeDataFile("data/story/lua/game.lua", kWindowStory);
  }
  void TearDown() override {
    clearScriptTimers();
    dropQueuedSignals();
    resetNodeGraphForTesting();
    resetScriptDebugWindowForTesting();
    setStoryFolderName("");
    ScriptingTest::TearDown();
  }

  ImGuiWindow* luaWindow() { return ImGuiFrames::window(kLuaWindowName); }

  // Signals the window queued, in order, as the recording story receives them.
  std::vector<std::string> deliveredSignals() {
    // Pumps the queue into the running story, copies what it recorded and empties its table, so a
    // second call returns just what came later. The frame signal is taken out since the window did
    // not queue it. Needs a started story that keeps a table named received.
    pumpSignals();
    std::vector<std::string> names = receivedSignals();
    runLua("received = {}");
    std::erase(names, std::string(kFrameSignal));
    return names;
  }

  JumpRecordingHooks hooks;
  bool open = true;
  // Declared last, so it is destroyed before open and hooks, which its drawing uses.
  ImGuiFrames gui {[this] { manager->drawDebugWindow(&open); }};
};

TEST_F(ScriptDebugWindowTest, WindowLuaShowsAndBuildsTheGraph) {
  manager->setCurrentNode("node_b");
  const std::string text = gui.frameText();
  EXPECT_NE(text.find("Current Node: node_b"), std::string::npos) << text;
  EXPECT_NE(text.find("Times Completed: 0"), std::string::npos) << text;
  ImGuiWindow* window = luaWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->Active);
  EXPECT_GT(window->Size.x, 0.0f);
  // SetUp reset the graph, so these entries were built by drawing the window.
  EXPECT_EQ(nodeGraph().entries.size(), 3u);
  EXPECT_EQ(ImGuiFrames::openPopupCount(), 0);
}

TEST_F(ScriptDebugWindowTest, JumpToNodePopupRequestsTheChosenNode) {
  manager->setCurrentNode("node_a");
  // One frame has to be drawn first, or there is no window for luaWindow to find.
  gui.frame();
  gui.press(luaWindow(), kJumpButtonLabel);
  ASSERT_EQ(ImGuiFrames::openPopupCount(), 1);
  ImGuiWindow* scenes = ImGuiFrames::topPopup();
  ASSERT_NE(scenes, nullptr);

  gui.press(scenes, sceneButtonLabel(1));
  // The node list opens on top of the scene list, which stays open beneath it, hence two.
  ASSERT_EQ(ImGuiFrames::openPopupCount(), 2);
  ImGuiWindow* nodes = ImGuiFrames::topPopup();
  ASSERT_NE(nodes, nullptr);
  // A button shows the node's first clip and is known by the node's name.
  gui.press(nodes, "s001/s001_0020_a.mp4###node_b");
  EXPECT_EQ(hooks.requests, (std::vector<std::string>{"node_b"}));
  gui.frame();
  EXPECT_EQ(ImGuiFrames::openPopupCount(), 0);  // both popups closed

  // Scene 0 has no nodes here, and scene 2 opens its own list.
  gui.press(luaWindow(), kJumpButtonLabel);
  gui.press(ImGuiFrames::topPopup(), sceneButtonLabel(2));
  // ImGui takes a label's id from "###" onward, so "###node_c" reaches the button without naming
  // the clip it shows.
  gui.press(ImGuiFrames::topPopup(), "###node_c");
  EXPECT_EQ(hooks.requests, (std::vector<std::string>{"node_b", "node_c"}));
}

TEST_F(ScriptDebugWindowTest, JumpPopupIsNotDrawnDuringTheCodaFade) {
  hooks.flags = kEngineCodaFade;
  gui.frame();
  gui.press(luaWindow(), kJumpButtonLabel);
  gui.frame();
  EXPECT_EQ(ImGuiFrames::drawnPopupCount(), 0);
  // The press during the fade is not lost: once the flag is gone the popup is drawn without a
  // second press.
  hooks.flags = 0;
  gui.frame();
  EXPECT_EQ(ImGuiFrames::drawnPopupCount(), 1);
}

TEST_F(ScriptDebugWindowTest, WalkerSwitchesSetTheirStartValues) {
  gui.frame();
  // Any start value other than 0.5 will do; it makes the change by the switch visible.
  manager->skipTime = 3.0f;
  gui.press(luaWindow(), "Speed Run");
  EXPECT_EQ(manager->skipTime, 0.5f);

  const struct {
    bool reverse;
    int32_t scene;
  } cases[] = {{false, 1}, {true, 2}};  // the last of the lists 0, 1 and 2
  for (const auto& test : cases) {
    // Cleared in each round, so that the press turns the switch on rather than off again.
    manager->visitEverywhere = false;
    manager->reverse = test.reverse;
    // 7 is neither of the expected indexes, so a switch that left the index alone would be
    // noticed.
    manager->sceneListIndex = 7;
    manager->skipTime = 3.0f;
    gui.press(luaWindow(), "Visit Everywhere");
    EXPECT_TRUE(manager->visitEverywhere);
    EXPECT_EQ(manager->sceneListIndex, test.scene) << test.reverse;
    EXPECT_EQ(manager->skipTime, 0.5f);
  }
  gui.press(luaWindow(), "Auto Play");
  EXPECT_TRUE(manager->autoPlay);
  gui.press(luaWindow(), "Auto Play");
  EXPECT_FALSE(manager->autoPlay);
}

TEST_F(ScriptDebugWindowTest, NodeSectionButtonsRequestTheirNodes) {
  manager->setCurrentNode("node_b");
  gui.frame();
  // The heading shows the current node, but its id is the fixed part after "###", so the section
  // stays the same item when the node changes.
  gui.press(luaWindow(), "node_b###node info");
  gui.frame();
  // Next-node buttons sit under their heading's id and their position.
  ImGuiWindow* window = luaWindow();
  const ImGuiID heading = window->GetID("Next nodes:");
  const int firstButton = 0;
  // Rebuilds the button's id the way ImGui nests ids: the heading's id seeds the hash of the
  // position 0, and that seeds the hash of the label. If the window changes how it pushes ids,
  // this line has to follow.
  ImGui::ActivateItem(ImHashStr("node_a", 0, ImHashData(&firstButton, sizeof(firstButton), heading)));
  // ImGui carries out a requested activation in the next frame.
  gui.frame();
  EXPECT_EQ(hooks.requests, (std::vector<std::string>{"node_a"}));
}

TEST_F(ScriptDebugWindowTest, DebugInputsQueueSignalsAndClampThePreloadDepth) {
  // Signals are delivered to a running story, so one must be loaded and started before the buttons
  // are pressed.
  loadMainScript(kRecordingStory);
  startStoryScript("");
  gui.frame();
  gui.press(luaWindow(), "Debug Inputs / settings");

  gui.press(luaWindow(), "Send Signal");
  gui.press(luaWindow(), "Send Swipe");
  EXPECT_EQ(deliveredSignals(), (std::vector<std::string>{"layer_0_done", "swipe_0"}));

  gui.press(luaWindow(), "Send All");
  // The order matters: for each index the layer signal comes before the input action, which makes
  // 20 signals from layer_0_done to inputaction_9_complete.
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) {
    expected.push_back("layer_" + std::to_string(i) + "_done");
    expected.push_back("inputaction_" + std::to_string(i) + "_complete");
  }
  EXPECT_EQ(deliveredSignals(), expected);

  // The range is 0 to 10 with both ends included: 12 ends as 10, -3 as 0, and 4 stays.
  const std::pair<int, int> depths[] = {{12, 10}, {-3, 0}, {4, 4}};  // typed, stored
  for (const auto& [typed, stored] : depths) {
    manager->setPreloadDepth(typed);
    gui.frame();
    EXPECT_EQ(manager->getPreloadDepth(), stored) << typed;
  }
}

TEST_F(ScriptDebugWindowTest, TimerSectionSwitchesAllTimersAndKeepsTimesPositive) {
  // A reference to the live timers, so changes made here show in the window and the buttons'
  // changes show here.
  std::map<std::string, ScriptTimer>& timers = editScriptTimers();
  timers["a"] = {true, 1.0f};
  timers["b"] = {false, -4.0f};
  gui.frame();
  gui.press(luaWindow(), "Timers");
  // Drawing the open section raises -4 to 0 and leaves the positive time of the other timer alone.
  EXPECT_EQ(timers.at("b").elapsed, 0.0f);
  EXPECT_EQ(timers.at("a").elapsed, 1.0f);

  // The section is indented but pushes no id of its own.
  gui.press(luaWindow(), "Disable All");
  EXPECT_FALSE(timers.at("a").active);
  // Timer b was inactive from the start; the check after Enable All shows that its earlier state
  // is not brought back.
  EXPECT_FALSE(timers.at("b").active);
  gui.press(luaWindow(), "Enable All");
  EXPECT_TRUE(timers.at("a").active);
  EXPECT_TRUE(timers.at("b").active);
}

TEST_F(ScriptDebugWindowTest, VariablesAndCodeSectionsLeaveTheLuaStackAsItWas) {
  // Mixes text and number keys as well as number and text values, since the section has to show
  // each kind.
  loadMainScript("vars = { trust = 2, [3] = 7, seen = 'yes' }\nfunction rungame() end\n");
  manager->setCurrentNode("node_b");
  const int top = lua_gettop(getLuaState());
  gui.frame();
  gui.press(luaWindow(), "vars");
  gui.press(luaWindow(), "lua code");
  gui.frame();
  EXPECT_EQ(lua_gettop(getLuaState()), top);
  // Reading vars[3] after the listing shows that the key is still a number and was not turned into
  // text on the way.
  runLua("trust = vars.trust; three = vars[3]");
  EXPECT_EQ(globalNumber("trust"), 2.0);
  EXPECT_EQ(globalNumber("three"), 7.0);

  gui.press(luaWindow(), "Clear Game Vars");
  runLua("trust = vars.trust");
  EXPECT_EQ(globalNumber("trust"), 0.0);
  EXPECT_EQ(lua_gettop(getLuaState()), top);
}

TEST_F(ScriptDebugWindowTest, StepModePopupStartsTheScriptAtTheChosenNode) {
  // This story has main and step instead of rungame, which puts it in step mode. The popup then
  // lists the groups of g_funcs in place of scenes, and main calls the node function it is handed.
  loadMainScript(R"lua(
g_funcs = { second = { "node_y" }, first = { "node_x", "node_w" } }
function node_x() entered = "x" end
function node_w() entered = "w" end
function node_y() entered = "y" end
function main(node) if node then node() end end
function step() end
)lua");
  startStoryScript("");
  ASSERT_TRUE(isStepMode());
  gui.frame();
  gui.press(luaWindow(), kJumpButtonLabel);
  gui.press(ImGuiFrames::topPopup(), "first");
  ASSERT_EQ(ImGuiFrames::openPopupCount(), 2);
  gui.press(ImGuiFrames::topPopup(), "node_x");
  EXPECT_EQ(globalText("entered"), "x");
  // In step mode the choice goes straight to the script, so the engine is asked for no jump.
  EXPECT_TRUE(hooks.requests.empty());
  gui.frame();
  EXPECT_EQ(ImGuiFrames::openPopupCount(), 0);
}

TEST_F(ScriptDebugWindowTest, WindowWithoutAGameScriptStillDraws) {
  // Replaces the story file from SetUp with an empty one, so there is no node to build a graph
  // from.
  writeDataFile("data/story/lua/game.lua", "");
  manager->setCurrentNode("node_b");
  gui.frame();
  gui.press(luaWindow(), kJumpButtonLabel);
  EXPECT_EQ(ImGuiFrames::drawnPopupCount(), 1);
  EXPECT_TRUE(nodeGraph().empty());
}

TEST_F(ScriptDebugWindowTest, DrawingWithoutAGuiContextDoesNothing) {
  ImGuiContext* context = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(nullptr);
  manager->drawDebugWindow(&open);
  // The context must be back before the frame helper is destroyed. The empty graph then shows that
  // the window returned before doing its work.
  ImGui::SetCurrentContext(context);
  EXPECT_TRUE(nodeGraph().empty());
}

}  // namespace
}  // namespace fv::test
