#include <string>

#include "scripting/script_timers.h"
#include "scripting/scripting_test_support.h"

namespace fv::test {
namespace {

using ScriptManagerTest = ScriptingTest;

TEST_F(ScriptManagerTest, InitSubscribesAndSetsUpdatePhase) {
  EXPECT_EQ(manager->phaseFlags, 0x5u);
  EXPECT_STREQ(manager->name, "Lua Manager");
  EXPECT_EQ(manager->getPreloadDepth(), 2);
  // No script is loaded at this point, so these listeners can only come from init in the fixture's
  // set-up.
  for (const char* event : {"touchDown", "touchUp", "lock", "unlock", "progressAction", "noAction"}) {
    EXPECT_TRUE(bm::instanceOf<bm::EventManager>()->hasListeners(bm::hashId(event))) << event;
  }
}

TEST_F(ScriptManagerTest, MainAndRungameBothDefined_RunsMainInStepMode) {
  loadMainScript(R"lua(
    mainCalls = 0
    rungameCalls = 0
    stepCalls = 0
    function main() mainCalls = mainCalls + 1 end
    function rungame() rungameCalls = rungameCalls + 1 end
    function step() stepCalls = stepCalls + 1 end
  )lua");
  startStoryScript("");

  EXPECT_TRUE(isStepMode());
  EXPECT_TRUE(isScriptRunning());
  EXPECT_EQ(globalNumber("mainCalls"), 1);
  EXPECT_EQ(globalNumber("rungameCalls"), 0);

  // The step function runs once per update whatever the frame time, so two updates of half a
  // second give two calls.
  manager->update(0.5f);
  manager->update(0.5f);
  EXPECT_EQ(globalNumber("stepCalls"), 2);
  EXPECT_EQ(globalNumber("rungameCalls"), 0);
}

TEST_F(ScriptManagerTest, StepMode_LeavesEngineSignalsQueued) {
  loadMainScript("function main() end function step() end function signal() end");
  startStoryScript("");
  postEvent("touchDown");
  manager->update(0.1f);
  // One also means that update added no "frame" signal in step mode; that would have made it two.
  EXPECT_EQ(queuedSignalCount(), 1u);
}

TEST_F(ScriptManagerTest, MainReceivesTheNamedGlobalOrNil) {
  struct Case {
    const char* nodeName;
    const char* expectedArguments;  // what main saw: count and type of the first
  };
  // An empty name calls main with no argument at all, while an unknown name still passes one
  // argument, which is nil. The inner parentheses in the script turn an empty argument list into
  // nil, since type() raises an error without an argument.
  const Case cases[] = {
      {"", "0 nil"},
      {"node_a", "1 function"},
      {"no_such_node", "1 nil"},
  };
  loadMainScript(R"lua(
    function node_a() end
    function main(...)
      seen = select('#', ...) .. " " .. type((...))
    end
  )lua");
  for (const Case& testCase : cases) {
    // Clears the previous answer, so a main that is not called shows up as "<not text>" instead of
    // passing on old text.
    runLua("seen = nil");
    startStoryScript(testCase.nodeName);
    EXPECT_EQ(globalText("seen"), testCase.expectedArguments) << "node name '" << testCase.nodeName << "'";
  }
  runLua("assert(node_a ~= nil)");
}

TEST_F(ScriptManagerTest, RungameError_IsDroppedAndTheStateStaysUsable) {
  loadMainScript(std::string(kRecordingStory) + R"lua(
    function rungame() error("rungame failed") end
    return "top level result", 7
  )lua");
  // Measured after loading, so the comparison covers only what the failed start leaves behind,
  // such as its error message.
  const int top = lua_gettop(getLuaState());
  startStoryScript("");

  EXPECT_TRUE(isScriptRunning());
  EXPECT_FALSE(isStepMode());
  EXPECT_EQ(lua_gettop(getLuaState()), top);
  postEvent("progressAction", {"after_error"});
  manager->update(0.1f);
  EXPECT_EQ(receivedSignals(), (std::vector<std::string> {"after_error", "frame"}));
}

TEST_F(ScriptManagerTest, MainScriptResults_DoNotStayOnTheStack) {
  loadMainScript("function rungame() end return 1, 2, 3");
  EXPECT_EQ(lua_gettop(getLuaState()), 0);
}

TEST_F(ScriptManagerTest, WithoutEntryFunction_ScriptIsNotRunningAndSignalsAreDropped) {
  loadMainScript("received = {} function signal(name) received[#received + 1] = name end");
  startStoryScript("");
  EXPECT_FALSE(isScriptRunning());
  postEvent("touchUp");
  manager->update(0.1f);
  EXPECT_TRUE(receivedSignals().empty());
  // The queue is emptied even though no story runs; otherwise the old touch would reach a story
  // started later.
  EXPECT_EQ(queuedSignalCount(), 0u);
}

TEST_F(ScriptManagerTest, Paused_StopsTimersAndFrameUntilResumed) {
  loadMainScript(kRecordingStory);
  startStoryScript("");
  runLua("createTimer('clock', false, 1)");
  engine.flags = kEngineStatePaused;
  postEvent("progressAction", {"while_paused"});

  manager->update(0.5f);
  manager->update(0.5f);
  EXPECT_TRUE(receivedSignals().empty());
  EXPECT_FLOAT_EQ(getScriptTimerValue("clock"), 1.0f);
  // The event waits in the queue, and no "frame" signal joined it during the two paused updates.
  EXPECT_EQ(queuedSignalCount(), 1u);

  engine.flags = 0;
  manager->update(0.5f);
  EXPECT_EQ(receivedSignals(), (std::vector<std::string> {"while_paused", "frame"}));
  // Only the resumed update counts: 1 + 0.5 = 1.5. Had the paused ones counted too, the timer
  // would show 2.5.
  EXPECT_FLOAT_EQ(getScriptTimerValue("clock"), 1.5f);
}

TEST_F(ScriptManagerTest, ManyFrames_LeaveTheStackTopUnchanged) {
  struct Case {
    const char* name;
    const char* script;
  };
  const Case cases[] = {
      {"rungame with failing handler",
       "function rungame() end function signal(n) if n == 'swipe_1' then error('bad') end end"},
      {"rungame without handler", "function rungame() end"},
      {"step mode with failing step", "function main() end function step() error('no step') end"},
  };
  for (const Case& testCase : cases) {
    // Globals live in the state, so without closing it a signal or rungame function of the
    // previous case would still be found by the next.
    closeLuaState();
    resetScriptModuleForTesting();
    loadMainScript(testCase.script);
    startStoryScript("");
    const int top = lua_gettop(getLuaState());
    for (int frame = 0; frame < 1000; ++frame) {
      // Odd frames send "swipe_1", so the failing handler raises its error in 500 of the 1000
      // frames.
      postEvent("progressAction", {frame % 2 ? "swipe_1" : "touch_up"});
      postEvent("touchDown");
      runLua("startTimer('t" + std::to_string(frame % 5) + "')");
      manager->update(1.0f / 30.0f);
    }
    EXPECT_EQ(lua_gettop(getLuaState()), top) << testCase.name;
  }
}

TEST_F(ScriptManagerTest, Restart_KeepsStepModeAndStepFailsHarmlessly) {
  loadMainScript("function main() end");
  startStoryScript("");
  manager->restart();

  EXPECT_NE(getLuaState(), nullptr);
  EXPECT_TRUE(isStepMode());
  EXPECT_FALSE(isScriptRunning());
  // The script never defined a step function, so this frame's call fails and must leave nothing on
  // the stack.
  manager->update(0.1f);
  EXPECT_EQ(lua_gettop(getLuaState()), 0);
  runLua("assert(type(createTimer) == 'function')");
}

TEST_F(ScriptManagerTest, TimeInNode_StartsAtZeroAndFollowsGameTime) {
  // Starts away from zero so that the time in the node has to be a difference: 12.5 - 10 = 2.5.
  engine.time = 10.0;
  manager->setCurrentNode("node_a");
  EXPECT_FLOAT_EQ(manager->getTimeInNode(), 0.0f);
  engine.time = 12.5;
  EXPECT_FLOAT_EQ(manager->getTimeInNode(), 2.5f);
  manager->setCurrentNode("node_b");
  EXPECT_EQ(manager->getPreviousNode(), "node_a");
  EXPECT_EQ(manager->getCurrentNode(), "node_b");
}

TEST_F(ScriptManagerTest, CloseLuaState_EndsRunningAndPendingLoad) {
  loadMainScript("function rungame() end");
  startStoryScript("");
  closeLuaState();
  EXPECT_EQ(getLuaState(), nullptr);
  EXPECT_FALSE(isScriptRunning());
  // A closed state has to count as loaded, or a loop that waits for the load, like the fixture's,
  // would never end.
  EXPECT_TRUE(isScriptLoadComplete());
}

}  // namespace
}  // namespace fv::test
