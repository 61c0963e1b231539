/*
 * Moves script variables between the Lua table vars and JSON and checks what each direction does
 * to numbers, booleans, text and missing names. It also covers clearing the variables and the name
 * of the last story function. Most checks set the globals with runLua, call the C++ function and
 * read the result back through Lua, and several end by making sure that the Lua stack is empty.
 */
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "scripting/game_vars.h"
#include "scripting/scripting_test_support.h"

namespace fv::test {
namespace {

using nlohmann::json;

class GameVarsTest : public ScriptingTest {
 protected:
  void SetUp() override {
    ScriptingTest::SetUp();
    createLuaState();
  }
  // Copies the variable into the global value and reads that. The name goes between single quotes
  // in the script, so it must not hold one itself.
  static double var(const char* name) {
    runLua(std::string("value = vars['") + name + "']");
    return globalNumber("value");
  }
};

TEST_F(GameVarsTest, Export_TruncatesTowardZeroAndSkipsAbsentNames) {
  // Flooring would make -2.9 into -3; truncation gives -2. Text that reads as a number counts as
  // one, '7.5' giving 7, but 'abc' and true give 0.
  runLua("vars = { up = 2.9, down = -2.9, word = 'abc', flag = true, numeric = '7.5', whole = 12 }");
  // The name absent is asked for below but has no variable, so its 9 has to survive, just as kept
  // does without being asked for.
  json saved = {{"kept", 5}, {"absent", 9}};
  exportGameVars({"up", "down", "word", "flag", "numeric", "whole", "absent"}, saved);
  EXPECT_EQ(saved, (json {{"up", 2}, {"down", -2}, {"word", 0}, {"flag", 0}, {"numeric", 7}, {"whole", 12},
                          {"kept", 5}, {"absent", 9}}));
  EXPECT_TRUE(saved["up"].is_number_integer());
  EXPECT_EQ(lua_gettop(getLuaState()), 0);
}

TEST_F(GameVarsTest, Export_MakesNullAnObjectAndRejectsOtherKinds) {
  runLua("vars = { a = 1 }");
  json saved;
  exportGameVars({"a"}, saved);
  EXPECT_EQ(saved, (json {{"a", 1}}));

  json text = "not an object";
  try {
    exportGameVars({"a"}, text);
    ADD_FAILURE() << "exporting into a string was accepted";
  } catch (const json::type_error& error) {
    // 305 is the JSON library's error for indexing a value that is no object by a key.
    EXPECT_EQ(error.id, 305);
  }
  EXPECT_EQ(lua_gettop(getLuaState()), 0);
}

TEST_F(GameVarsTest, Import_SetsNumbersAndTrueAsOne) {
  runLua("vars = { untouched = 4 }");
  // Values pass through float: 16777217 is 2^24 + 1, which a float cannot hold, and 2.9 comes back
  // as 2.9f widened, not as the double 2.9.
  importGameVars(json {{"a", 3}, {"b", true}, {"c", 2.9}, {"d", -2.9}, {"big", 16777217}});
  EXPECT_EQ(var("a"), 3.0);
  EXPECT_EQ(var("b"), 1.0);
  EXPECT_EQ(var("c"), static_cast<double>(2.9f));
  EXPECT_EQ(var("d"), static_cast<double>(-2.9f));
  EXPECT_EQ(var("big"), 16777216.0);  // single precision
  EXPECT_EQ(var("untouched"), 4.0);
}

TEST_F(GameVarsTest, Import_RejectsTextAndKeepsTheStack) {
  runLua("vars = {}");
  try {
    importGameVars(json {{"word", "abc"}});
    ADD_FAILURE() << "importing text was accepted";
  } catch (const json::type_error& error) {
    // 302 is the JSON library's error for reading a value as the wrong type.
    EXPECT_EQ(error.id, 302);
  }
  EXPECT_EQ(lua_gettop(getLuaState()), 0);
}

TEST_F(GameVarsTest, ExportThenImport_RoundTripsEdgeValues) {
  runLua("vars = { up = 2.9, down = -2.9, word = 'abc', flag = true }");
  json saved;
  exportGameVars({"up", "down", "word", "flag"}, saved);
  runLua("vars = {}");
  importGameVars(saved);
  EXPECT_EQ(var("up"), 2.0);
  EXPECT_EQ(var("down"), -2.0);
  EXPECT_EQ(var("word"), 0.0);
  // Import alone would turn true into 1, but export has already written the flag as 0.
  EXPECT_EQ(var("flag"), 0.0);
}

TEST_F(GameVarsTest, ClearAllGameVars_KeepsWhatTrophiesName) {
  runLua("trophies = { T01 = 1, T02 = false } vars = { T01 = 5, T02 = 6, x = 7, y = 'text' }");
  runLua("clearAllGameVars()");
  EXPECT_EQ(var("T01"), 5.0);
  // Having the key in trophies is enough to be kept, even with the value false.
  EXPECT_EQ(var("T02"), 6.0);
  EXPECT_EQ(var("x"), 0.0);
  EXPECT_EQ(var("y"), 0.0);
}

TEST_F(GameVarsTest, WithoutTables_OperationsLeaveTheStateAlone) {
  runLua("vars = nil trophies = nil");
  json saved;
  exportGameVars({"a"}, saved);
  importGameVars(json {{"a", 1}});
  clearGameVars();
  // Without vars the JSON is not even made an object, as it would be with the table there.
  EXPECT_TRUE(saved.is_null());
  runLua("vars = { a = 3 }");
  clearGameVars();  // no trophies: nothing is kept
  EXPECT_EQ(var("a"), 0.0);
  EXPECT_EQ(lua_gettop(getLuaState()), 0);
}

TEST_F(GameVarsTest, LastFunction_IsNotStartedUntilTheStoryRunsAndNamesText) {
  EXPECT_EQ(getLastFunction(), "notStarted");
  closeLuaState();
  loadMainScript("lastFunction = 'node_before_start' function rungame() lastFunction = 'node_a' end");
  // Loading the script has already set lastFunction, yet the answer stays notStarted until
  // startStoryScript has run rungame.
  EXPECT_EQ(getLastFunction(), "notStarted");
  startStoryScript("");
  EXPECT_EQ(getLastFunction(), "node_a");
  runLua("lastFunction = {}");
  EXPECT_EQ(getLastFunction(), "notStarted");
  runLua("lastFunction = 12");
  EXPECT_EQ(getLastFunction(), "12");
}

}  // namespace
}  // namespace fv::test
