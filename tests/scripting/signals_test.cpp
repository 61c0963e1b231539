/*
 * Follows events from the bus to the script's signal function. Posted events wait in a queue as
 * named signals, and the manager's update hands them to Lua, with "frame" queued behind those
 * already waiting. GOTO signals and sendSignal skip the queue and arrive during the call itself.
 * Lock and unlock events decide whether queued signals are delivered or thrown away. The recording
 * story notes each name in a Lua table, which the tests compare in order.
 */
#include <string>
#include <vector>

#include "scripting/scripting_test_support.h"

namespace fv::test {
namespace {

using Signals = std::vector<std::string>;

class SignalsTest : public ScriptingTest {
 protected:
  void startRecordingStory(const std::string& extra = "") {
    // The extra code runs after the recording story, so a signal function in it replaces the
    // recording one while the "received" table stays.
    loadMainScript(std::string(kRecordingStory) + extra);
    startStoryScript("");
  }
};

// Lets a test script raise progressAction the way the engine's systems do.
int raiseProgressAction(lua_State* state) {
  // lua_tostring gives null for anything but a string or a number, so the script has to pass a
  // name.
  bm::postEvent(bm::hashId("progressAction"), {lua_tostring(state, 1)});
  return 0;
}

TEST_F(SignalsTest, EventsOfOneFrame_ArriveInOrderFollowedByFrame) {
  startRecordingStory();
  postEvent("touchDown");
  postEvent("progressAction", {"layer_0_done"});
  postEvent("touchUp");
  postEvent("noAction");
  manager->update(0.1f);
  // Touch events and noAction arrive under fixed names, while progressAction arrives under the
  // name it carries.
  EXPECT_EQ(receivedSignals(), (Signals {"inputaction_2_complete", "layer_0_done", "inputaction_3_complete",
                                         "inputaction_7_complete", "frame"}));
}

TEST_F(SignalsTest, SignalsQueuedByTheHandler_AreDeliveredInTheSameBatch) {
  startRecordingStory(R"lua(
    function signal(name, value)
      received[#received + 1] = name
      if name == "touch_up" then raiseProgressAction("swipe_2") end
    end
  )lua");
  // Needs the state made by the load, and has to come before the update in which the handler calls
  // it.
  lua_register(getLuaState(), "raiseProgressAction", raiseProgressAction);
  postEvent("progressAction", {"touch_up"});
  manager->update(0.1f);
  // "frame" was already queued when the handler ran, so "swipe_2" lands behind it but still goes
  // out in this update.
  EXPECT_EQ(receivedSignals(), (Signals {"touch_up", "frame", "swipe_2"}));
  EXPECT_EQ(queuedSignalCount(), 0u);
  EXPECT_EQ(getSignalsSent(), 0);  // the collector step took the count
}

TEST_F(SignalsTest, GotoSignal_EmptiesTheQueueDespiteTheLock) {
  startRecordingStory();
  // Both choices get real values first, so that the -1 read later proves the jump reset them.
  manager->setSelectedChoice(3);
  manager->setPressedChoice(2);
  postEvent("lock");
  postEvent("touchDown");
  postEvent("progressAction", {"layer_1_done"});

  sendGotoSignal("node_b", false);

  // Neither queued signal gets through, and there is no "frame" because no update ran.
  EXPECT_EQ(receivedSignals(), (Signals {"GOTO:node_b"}));
  EXPECT_EQ(queuedSignalCount(), 0u);
  EXPECT_EQ(manager->getSelectedChoice(), -1);
  EXPECT_EQ(manager->getPressedChoice(), -1);
  EXPECT_EQ(engine.hideClipsCalls, 1);
  EXPECT_EQ(engine.hideChoicesCalls, 1);
}

TEST_F(SignalsTest, GotoSignalKeepingClips_HidesOnlyChoices) {
  startRecordingStory();
  sendGotoSignal("node_88f390_b5f42b_ae2947", true);
  EXPECT_EQ(engine.hideClipsCalls, 0);
  EXPECT_EQ(engine.hideChoicesCalls, 1);
  EXPECT_EQ(receivedSignals(), (Signals {"GOTO:node_88f390_b5f42b_ae2947"}));
}

TEST_F(SignalsTest, WhileLocked_QueuedSignalsAreDiscarded) {
  startRecordingStory();
  postEvent("lock");
  postEvent("touchDown");
  manager->update(0.1f);
  EXPECT_TRUE(receivedSignals().empty());
  EXPECT_EQ(queuedSignalCount(), 0u);

  postEvent("unlock");
  postEvent("touchUp");
  manager->update(0.1f);
  // The touchDown posted under the lock is gone for good; unlocking does not bring it back.
  EXPECT_EQ(receivedSignals(), (Signals {"inputaction_3_complete", "frame"}));
}

TEST_F(SignalsTest, FailingHandler_LosesOnlyThatSignal) {
  startRecordingStory(R"lua(
    function signal(name, value)
      if name == "swipe_0" then error("handler failed") end
      received[#received + 1] = name
    end
  )lua");
  postEvent("progressAction", {"swipe_0"});
  postEvent("progressAction", {"swipe_1"});
  manager->update(0.1f);
  EXPECT_EQ(receivedSignals(), (Signals {"swipe_1", "frame"}));
}

TEST_F(SignalsTest, WithoutSignalFunction_OneSignalIsTakenPerFrame) {
  loadMainScript("function rungame() end");
  startStoryScript("");
  postEvent("touchDown");
  postEvent("touchUp");
  const int top = lua_gettop(getLuaState());

  manager->update(0.1f);  // takes touchDown; touchUp and frame stay
  EXPECT_EQ(queuedSignalCount(), 2u);
  manager->update(0.1f);  // takes touchUp; two frames stay
  // Each frame adds one signal and takes one, so the queue stays at two and does not drain.
  EXPECT_EQ(queuedSignalCount(), 2u);
  EXPECT_EQ(lua_gettop(getLuaState()), top);
}

TEST_F(SignalsTest, BeforeTheStoryStarts_QueuedSignalsAreDiscarded) {
  loadMainScript(kRecordingStory);
  postEvent("touchDown");
  manager->update(0.1f);
  // The loaded script already has a signal function, but nothing is delivered or kept until the
  // story starts.
  EXPECT_EQ(queuedSignalCount(), 0u);
  startStoryScript("");
  manager->update(0.1f);
  EXPECT_EQ(receivedSignals(), (Signals {"frame"}));
}

TEST_F(SignalsTest, SendSignal_DeliversAtOnceWhateverTheLock) {
  startRecordingStory();
  setSignalDelivery(false);
  sendSignal("played_notes", 0);
  EXPECT_EQ(receivedSignals(), (Signals {"played_notes"}));
  // The count stays at one because no update has run, and it is the update that takes it.
  EXPECT_EQ(getSignalsSent(), 1);
}

}  // namespace
}  // namespace fv::test
