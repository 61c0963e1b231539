/*
 * Exercises the timer functions that scripts call, by running short Lua chunks and advancing the
 * timers by hand with tickTimers instead of whole manager updates. No story is loaded or started.
 * Values are read back through queryTimer or straight from the C++ side, so both views of the same
 * timers are covered.
 */
#include <string>

#include "framework/hash_id.h"
#include "scripting/script_timers.h"
#include "scripting/scripting_test_support.h"

namespace fv::test {
namespace {

class ScriptTimersTest : public ScriptingTest {
 protected:
  void SetUp() override {
    // The base set-up closes any Lua state, so the new one can only be created after it.
    ScriptingTest::SetUp();
    createLuaState();
  }
  static double query(const char* name) {
    // Goes through a global because runLua restores the stack and so drops whatever a chunk
    // returns.
    runLua(std::string("queried = queryTimer('") + name + "')");
    return globalNumber("queried");
  }
};

TEST_F(ScriptTimersTest, TwoTimersReachingTheLifetimeTogether_AreRemovedOverTwoFrames) {
  runLua("createTimer('alpha', false, 119.5) createTimer('beta', false, 119.5) createTimer('idle', true, 200)");
  // Both timers reach 119.5 + 0.5 = 120, but one tick removes only one of them.
  tickTimers(0.5f);
  EXPECT_TRUE(hasScriptTimer("alpha"));
  EXPECT_FALSE(hasScriptTimer("beta"));  // the later name goes first
  // A tick of zero length adds no time, yet still carries out the second removal.
  tickTimers(0.0f);
  EXPECT_FALSE(hasScriptTimer("alpha"));
  EXPECT_EQ(query("alpha"), 0.0);
  EXPECT_TRUE(hasScriptTimer("idle"));  // inactive timers are never removed
}

TEST_F(ScriptTimersTest, StartTimer_WithoutValueRestartsAndWithMinusOneResumes) {
  runLua("createTimer('t', false, 0)");
  tickTimers(2.0f);
  runLua("stopTimer('t')");
  tickTimers(1.0f);
  EXPECT_EQ(query("t"), 2.0);

  // Minus one keeps the stored 2 seconds, so the next tick gives 3; the second spent stopped is
  // not made up.
  runLua("startTimer('t', -1)");
  tickTimers(1.0f);
  EXPECT_EQ(query("t"), 3.0);

  runLua("startTimer('t')");
  EXPECT_EQ(query("t"), 0.0);
  runLua("startTimer('t', 5)");
  EXPECT_EQ(query("t"), 5.0);
}

TEST_F(ScriptTimersTest, StopTimerOnAnUnknownName_CreatesAnInactiveTimer) {
  runLua("stopTimer('never_started')");
  EXPECT_TRUE(hasScriptTimer("never_started"));
  EXPECT_EQ(query("never_started"), 0.0);
  tickTimers(1.0f);
  EXPECT_EQ(query("never_started"), 0.0);

  // With true as second argument the timer is removed instead of being kept inactive.
  runLua("stopTimer('never_started', true)");
  EXPECT_FALSE(hasScriptTimer("never_started"));
}

TEST_F(ScriptTimersTest, PausedTimer_KeepsItsValueUntilStarted) {
  runLua("createTimer('held', true, 4)");
  tickTimers(3.0f);
  EXPECT_EQ(query("held"), 4.0);
  runLua("startTimer('held', -1)");
  tickTimers(3.0f);
  EXPECT_EQ(query("held"), 7.0);
}

TEST_F(ScriptTimersTest, NumberNamesAreText_AndCallsWithoutANameDoNothing) {
  // Only the first call has a name, so one timer exists afterwards.
  runLua("createTimer(42, false, 1) startTimer() stopTimer() createTimer()");
  EXPECT_TRUE(hasScriptTimer("42"));
  EXPECT_EQ(getScriptTimers().size(), 1u);
  runLua("queried = queryTimer()");
  EXPECT_EQ(globalNumber("queried"), 0.0);
}

TEST_F(ScriptTimersTest, SubtitleSync_HandsTheLineIdAndTimerToLocalisation) {
  // The second call has no timer name and must not leave a timer-driven subtitle line.
  runLua("setSubtitleSyncLuaTimer('sub_lamp_01', 'lamp') setSubtitleSyncLuaTimer('sub_x', nil)");
  const auto syncs = subtitleSyncs();
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(syncs[0].first, bm::hashId("sub_lamp_01"));
  EXPECT_EQ(syncs[0].second, "lamp");
}

TEST_F(ScriptTimersTest, ScriptTimerValue_IsZeroForAnUnknownTimer) {
  EXPECT_FALSE(hasScriptTimer("missing"));
  EXPECT_EQ(getScriptTimerValue("missing"), 0.0f);
}

}  // namespace
}  // namespace fv::test
