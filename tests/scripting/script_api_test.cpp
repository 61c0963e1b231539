// The script function table as the scripting core binds it, without an
// engine: the shared functions, the node announcement and the setters.
#include "scripting/script_api.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "scripting/scripting_test_support.h"

namespace fv::test {
namespace {

// Script functions without effect, bound to the one C function luaDoNothing. A name that gains a
// behaviour of its own has to leave this list, because the identity test below compares function
// pointers.
const char* const kDoNothing[] = {"clearChoice", "clearClipQueue", "setGUIConstants", "setDepthMap",
                                  "setGlobalPanningSettings", "setCursorStartPos", "setCameraNoiseStrength",
                                  "displayText", "clearText", "setRemapScrubGuiPos"};
const char* const kReturnLast[] = {"addtouchguide", "setInteractionMode", "pause"};

class ScriptApiTest : public ScriptingTest {
 protected:
  void SetUp() override {
    ScriptingTest::SetUp();
    // Provided functions are held outside the Lua state and taken up when a state is created, so
    // leftovers must go before createLuaState binds the table.
    clearProvidedScriptFunctions();
    createLuaState();
  }
  void TearDown() override {
    clearProvidedScriptFunctions();
    ScriptingTest::TearDown();
  }

  // Gives the C function behind a global, or null when the global is nil or holds something else,
  // since lua_tocfunction returns null for both. The pop keeps the stack balanced.
  static lua_CFunction globalFunction(const char* name) {
    lua_State* state = getLuaState();
    lua_getglobal(state, name);
    lua_CFunction function = lua_tocfunction(state, -1);
    lua_pop(state, 1);
    return function;
  }
};

TEST_F(ScriptApiTest, TableHoldsSixtyEightDistinctNamesEndingWithTheEngineTwo) {
  const auto names = scriptFunctionNames();
  ASSERT_EQ(names.size(), 68u);
  EXPECT_STREQ(names[0], "debugmessage");
  EXPECT_STREQ(names[37], "setVideoSpeed");
  EXPECT_STREQ(names[65], "clearMenu");
  EXPECT_STREQ(names[66], "fv_print");
  EXPECT_STREQ(names[67], "fv_activate");
  // A set drops repeats, so 68 here means that no name occurs twice in the table.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 68u);
}

TEST_F(ScriptApiTest, SharedFunctionsAreSingleIdentities) {
  for (const char* name : kDoNothing) EXPECT_EQ(globalFunction(name), &luaDoNothing) << name;
  for (const char* name : kReturnLast) EXPECT_EQ(globalFunction(name), &luaReturnLastArgument) << name;
  // Lua compares C functions without upvalues by their pointer, so scripts see the shared names as
  // equal values too.
  runLua("same = (clearChoice == setDepthMap) and (pause == addtouchguide)");
  runLua("assert(same)");
}

TEST_F(ScriptApiTest, ReturningFunctionGivesItsLastArgumentOrItself) {
  // Called without arguments the function hands back itself, so c equals pause although it came
  // from setInteractionMode. select('#', ...) counts results, which tells no result (0) from a
  // returned nil (1).
  runLua("a = pause(5); b = addtouchguide(1, 2); c = setInteractionMode(); d = (c == pause); e = select('#', clearText(1, 2))");
  EXPECT_EQ(globalNumber("a"), 5.0);
  EXPECT_EQ(globalNumber("b"), 2.0);
  runLua("assert(d)");
  EXPECT_EQ(globalNumber("e"), 0.0);
}

TEST_F(ScriptApiTest, EngineNamesStayUnboundUntilProvidedAndProvidedOnesReplace) {
  EXPECT_EQ(globalFunction("activate"), nullptr);
  EXPECT_EQ(globalFunction("fv_activate"), nullptr);
  // Two names that start out unbound, one that the table does not list and that must stay unbound,
  // and getTime, whose provided function takes the place of the built-in one.
  const ScriptFunction provided[] = {{"activate", luaDoNothing}, {"fv_activate", luaReturnLastArgument},
                                     {"notInTheTable", luaDoNothing}, {"getTime", luaDoNothing}};
  provideScriptFunctions(provided);
  // The table is bound when a state is created, so the state is rebuilt to take up the provided
  // functions.
  closeLuaState();
  createLuaState();
  EXPECT_EQ(globalFunction("activate"), &luaDoNothing);
  EXPECT_EQ(globalFunction("fv_activate"), &luaReturnLastArgument);
  EXPECT_EQ(globalFunction("getTime"), &luaDoNothing);
  EXPECT_EQ(globalFunction("notInTheTable"), nullptr);
}

TEST_F(ScriptApiTest, DebugMessageAnnouncesOnlyTheQuotedNodeInItsFirstArgument) {
  struct Case {
    const char* call;
    const char* current;
  };
  // The cases run in order on one manager, so a call that announces nothing shows the node left by
  // an earlier case. The name must stand between two single quotes: "Entered '" has one quote and
  // changes nothing, while '' gives an empty node name.
  const Case cases[] = {
      {"debugmessage(\"Entered 'node_x'\")", "node_x"},
      {"debugmessage(\"Entered node_y\")", "node_x"},
      {"debugmessage('hello', \"Entered 'node_z'\")", "node_x"},
      {"debugmessage(12)", "node_x"},
      {"debugmessage()", "node_x"},
      {"debugmessage(\"Entered '\")", "node_x"},
      {"debugmessage(\"Entered 'node_w'\", 'more')", "node_w"},
      {"debugmessage(\"Entered ''\")", ""},
  };
  for (const Case& c : cases) {
    runLua(c.call);
    EXPECT_EQ(manager->getCurrentNode(), c.current) << c.call;
  }
  // The last case moved from node_w to the empty name, so node_w is the previous node.
  EXPECT_EQ(manager->getPreviousNode(), "node_w");
}

TEST_F(ScriptApiTest, ScriptManagerQueriesAndSetters) {
  manager->setSelectedChoice(3);
  manager->setPressedChoice(1);
  // This time has more digits than a float holds. The script gets it rounded to float, so the
  // expected value below takes the same detour.
  engine.time = 2.123456789012;
  runLua("sel = getSelectedChoice(); pre = getPressedChoice(); depth = getPreloadDepth(); t = getTime()");
  EXPECT_EQ(globalNumber("sel"), 3.0);
  EXPECT_EQ(globalNumber("pre"), 1.0);
  EXPECT_EQ(globalNumber("depth"), 2.0);
  EXPECT_EQ(globalNumber("t"), static_cast<double>(static_cast<float>(2.123456789012)));

  runLua("setSceneNumber(4.9)");
  EXPECT_EQ(manager->getSceneNumber(), 4);
  // -2.7 becomes -2, which tells truncation toward zero from rounding down to -3.
  runLua("setSceneNumber(-2.7)");
  EXPECT_EQ(manager->getSceneNumber(), -2);

  // Compared as a difference, so the test does not depend on the count it starts from.
  const int completed = getCompletedGames();
  runLua("endGame(); endGame()");
  EXPECT_EQ(getCompletedGames(), completed + 2);
}

TEST_F(ScriptApiTest, LocalisationNamesChangeWhenDifferentOrForced) {
  runLua("setLocalizationUniqueName('s01')");
  EXPECT_EQ(localization->getUniqueName(), "s01");
  EXPECT_EQ(localization->getUniqueNameId(), bm::hashId("s01"));
  runLua("setLocalizationSubsectionName('part_a'); setLocalizationSubsectionName('part_b', true)");
  EXPECT_EQ(localization->getSubsectionName(), "part_b");
  runLua("setLocalizationSubsectionName('part_b', true)");
  EXPECT_EQ(localization->getSubsectionName(), "part_b");
}

// Records the sound events the story posts.
class AudioEventRecorder : public bm::EventResponder {
 public:
  void onEvent(bm::EventId, const bm::EventArgs& args) override {
    // Packs a post as name@emitter#count, so one string also shows how many arguments the event
    // carried.
    posts.emplace_back(std::string(args.textAt(0)) + "@" + args.textAt(1) + "#" + std::to_string(args.size()));
  }
  std::vector<std::string> posts;
};

TEST_F(ScriptApiTest, WwisePostEventPostsOnTheClipEventsEmitter) {
  AudioEventRecorder recorder;
  bm::instanceOf<bm::EventManager>()->subscribe(bm::hashId("playAudioEvent"), &recorder);
  // The second script argument does not reach the event: the emitter stays clipEvents and the
  // count stays 2.
  runLua("wwisepostevent('Play_Door'); wwisepostevent('Play_Bell', 'ignored')");
  EXPECT_EQ(recorder.posts, (std::vector<std::string>{"Play_Door@clipEvents#2", "Play_Bell@clipEvents#2"}));
}

TEST_F(ScriptApiTest, PrintTakesAnythingAndReturnsNothing) {
  runLua("n = select('#', fv_print(1, 'a', {}, nil, true))");
  EXPECT_EQ(globalNumber("n"), 0.0);
}

}  // namespace
}  // namespace fv::test
