/*
 * Pins down how Lua values become C++ values, in table fields and in function arguments. The two
 * follow different rules: table readers fall back to a default for a value of the wrong kind and
 * raise no error, while argument readers raise a script error. The table tests share one state
 * with the table t at stack index 1 and check that readers leave the stack balanced. The argument
 * tests register small C functions and call them from Lua chunks, so that a raised error ends in a
 * protected call.
 */
#include "scripting/script_args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace fv {
namespace {

// A bare state with the table t = {...} on top of the stack.
class ScriptArgsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = luaL_newstate();
    luaL_openlibs(state);
    ASSERT_EQ(luaL_dostring(state, R"lua(
      t = { n = 2.75, neg = -3.9, s = "text", numtext = "12", b = true, f = false, one = 1, big = 1e300,
            nested = {}, [5] = "five" }
    )lua"), LUA_OK);
    // Leaves t as the single stack entry: the readers reach it at index -1, and the tests expect a
    // stack height of 1 afterwards.
    lua_getglobal(state, "t");
  }
  void TearDown() override { lua_close(state); }

  lua_State* state = nullptr;
};

TEST_F(ScriptArgsTest, TableReadersTable) {
  struct NumberCase {
    const char* key;
    float fallback;
    float expected;
  };
  // Text is not converted here: numtext holds "12" and still gives the fallback 9, whereas
  // checkNumberArg below accepts '2.5'.
  const NumberCase numbers[] = {
      {"n", 9.0f, 2.75f}, {"neg", 9.0f, -3.9f}, {"missing", 9.0f, 9.0f},
      {"s", 9.0f, 9.0f},  {"numtext", 9.0f, 9.0f}, {"b", 9.0f, 9.0f}, {"nested", 9.0f, 9.0f},
  };
  for (const NumberCase& c : numbers) EXPECT_FLOAT_EQ(luaTableNumber(state, c.key, -1, c.fallback), c.expected) << c.key;

  struct IntCase {
    const char* key;
    int32_t expected;
  };
  // Fractions are cut toward zero, so 2.75 gives 2 and -3.9 gives -3. 1e300 does not fit and is
  // held at the largest int32_t.
  const IntCase ints[] = {{"n", 2}, {"neg", -3}, {"missing", 7}, {"s", 7}, {"b", 7},
                          {"big", std::numeric_limits<int32_t>::max()}};
  for (const IntCase& c : ints) EXPECT_EQ(luaTableInt(state, c.key, -1, 7), c.expected) << c.key;

  struct BoolCase {
    const char* key;
    bool fallback;
    bool expected;
  };
  // Only real booleans count: 1 and "text" are not true here.
  const BoolCase bools[] = {{"b", false, true}, {"f", true, false}, {"one", false, false},
                            {"s", false, false}, {"missing", true, true}, {"one", true, true}};
  for (const BoolCase& c : bools) EXPECT_EQ(luaTableBool(state, c.key, -1, c.fallback), c.expected) << c.key;

  EXPECT_EQ(luaTableString(state, "s", -1), "text");
  EXPECT_EQ(luaTableString(state, "one", -1), "1");
  EXPECT_EQ(luaTableString(state, "b", -1), "");
  EXPECT_EQ(luaTableString(state, "missing", -1), "");
  // The number field itself stays a number after being read as text.
  lua_getfield(state, -1, "one");
  // lua_tolstring turns a number into text in the stack slot it is given; the value stored in the
  // table must not change with it.
  EXPECT_EQ(lua_type(state, -1), LUA_TNUMBER);
  lua_pop(state, 1);

  // Every reader leaves the stack as it found it.
  EXPECT_EQ(lua_gettop(state), 1);
}

TEST_F(ScriptArgsTest, ReadersOfAValueThatIsNoTableGiveTheirDefaults) {
  // The number now lies on top of t. A reader that looked at the wrong index would find t.n and
  // give 2.75 instead of the fallback.
  lua_pushnumber(state, 4);
  EXPECT_FLOAT_EQ(luaTableNumber(state, "n", -1, 0.5f), 0.5f);
  EXPECT_EQ(luaTableInt(state, "n", -1, -1), -1);
  EXPECT_TRUE(luaTableBool(state, "b", -1, true));
  EXPECT_EQ(luaTableString(state, "s", -1), "");
  EXPECT_TRUE(luaTableToFloatMap(state).empty());
  EXPECT_EQ(lua_gettop(state), 2);
}

TEST_F(ScriptArgsTest, FloatMapReadsEveryKeyAsTextAndOtherValuesAsZero) {
  const std::map<std::string, float> values = luaTableToFloatMap(state);
  EXPECT_FLOAT_EQ(values.at("n"), 2.75f);
  EXPECT_FLOAT_EQ(values.at("one"), 1.0f);
  EXPECT_FLOAT_EQ(values.at("s"), 0.0f);
  EXPECT_FLOAT_EQ(values.at("b"), 0.0f);
  // The integer key 5 appears as the text "5"; its value "five" is no number and so becomes 0.
  EXPECT_FLOAT_EQ(values.at("5"), 0.0f);
  EXPECT_EQ(values.size(), 10u);
  EXPECT_EQ(lua_gettop(state), 1);
}

TEST_F(ScriptArgsTest, ReadersIgnoreMetamethods) {
  ASSERT_EQ(luaL_dostring(state, R"lua(
    trap = setmetatable({}, { __index = function() error("read through a metamethod") end })
  )lua"), LUA_OK);
  // The readers run outside a protected call here, so an error raised by __index would reach Lua's
  // panic handler and abort the test program. Raw access finds no field x and gives the default.
  lua_getglobal(state, "trap");
  EXPECT_FLOAT_EQ(luaTableNumber(state, "x", -1, 3.0f), 3.0f);
  EXPECT_EQ(luaTableString(state, "x", -1), "");
}

TEST(ScriptTruncation, TowardZeroAndWithinRange) {
  EXPECT_EQ(truncateToInt(4.9), 4);
  EXPECT_EQ(truncateToInt(-4.9), -4);
  EXPECT_EQ(truncateToInt(1e12), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(truncateToInt(-1e12), std::numeric_limits<int32_t>::min());
  // Converting NaN or a value out of range to an integer is undefined in C++, so these cases have
  // to be settled before the cast.
  EXPECT_EQ(truncateToInt(std::nan("")), 0);
  EXPECT_EQ(truncateToInt(HUGE_VAL), std::numeric_limits<int32_t>::max());
}

// Arguments: a missing number is 0, a number given as text is read, and any
// other kind is a script error that the protected call catches.
int readNumberArgument(lua_State* state) {
  lua_pushnumber(state, checkNumberArg(state, 1));
  return 1;
}
int readTextArgument(lua_State* state) {
  // Unlike a missing number, which reads as 0, missing text is an error.
  lua_pushstring(state, checkTextArg(state, 1));
  return 1;
}
int readTableArgument(lua_State* state) {
  // The check yields no value; its one visible effect is the error, so the function returns true
  // to let assert(tbl()) pass.
  checkOptionalTableArg(state, 1);
  lua_pushboolean(state, 1);
  return 1;
}

TEST(ScriptArguments, ConversionsAndErrors) {
  lua_State* state = luaL_newstate();
  luaL_openlibs(state);
  lua_register(state, "num", readNumberArgument);
  lua_register(state, "txt", readTextArgument);
  lua_register(state, "tbl", readTableArgument);
  struct Case {
    const char* code;
    bool runs;
  };
  const Case cases[] = {
      {"assert(num() == 0)", true},      {"assert(num(nil) == 0)", true}, {"assert(num('2.5') == 2.5)", true},
      {"num('abc')", false},             {"num({})", false},              {"num(true)", false},
      {"assert(txt(12) == '12')", true}, {"txt()", false},                {"txt({})", false},
      {"assert(tbl({}))", true},         {"assert(tbl())", true},         {"tbl(3)", false},
  };
  for (const Case& c : cases) {
    const int status = luaL_dostring(state, c.code);
    // The error message is on top of the stack just when the chunk failed, so it is read in that
    // case alone.
    EXPECT_EQ(status == LUA_OK, c.runs) << c.code << ": " << (status != LUA_OK ? lua_tostring(state, -1) : "");
    // Drops the message or the chunk's results, so that the next case starts with an empty stack.
    lua_settop(state, 0);
  }
  lua_close(state);
}

}  // namespace
}  // namespace fv
