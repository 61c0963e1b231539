/*
 * Runs small Lua scripts that set the globals vars and trophies, then compares the suffixes
 * earnedAchievementSuffixes reads from them. The Lua state is shared through getLuaState, so it
 * has to be created before the scripts run, and closing it at the end shows the answer without
 * one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scripting/earned_achievements.h"
#include "scripting/lua_state.h"

namespace fv {
namespace {

TEST(EarnedAchievements, VariablesMatchingTheirTrophyValueGiveTheLastThreeCharacters) {
  struct Case {
    const char* script;
    std::vector<std::string> suffixes;
  };
  const Case cases[] = {
      {"vars = {ach_T01 = 1} trophies = {ach_T01 = 1}", {"T01"}},
      {"vars = {ach_T01 = 2} trophies = {ach_T01 = 1}", {}},
      {"vars = {ach_T01 = 1.75} trophies = {ach_T01 = 1}", {"T01"}},  // whole parts compared
      {"vars = {ach_T01 = 0} trophies = {ach_T01 = 0}", {}},          // 0 never unlocks
      {"vars = {ach_T01 = -3} trophies = {ach_T01 = -3}", {}},
      {"vars = {ach_T01 = 0.5} trophies = {ach_T01 = 0}", {}},
      {"vars = {ach_T01 = 1/0} trophies = {ach_T01 = 1/0}", {}},      // not a finite number
      {"vars = {ach_T01 = 1} trophies = {ach_T01 = '1'}", {}},        // a trophy must be a number
      {"vars = {ach_T01 = '1'} trophies = {ach_T01 = 1}", {}},
      {"vars = {ab = 1} trophies = {ab = 1}", {}},                    // too short to name one
      {"vars = {abc = 1, [7] = 1} trophies = {abc = 1, [7] = 1}", {"abc"}},
      {"vars = {ach_T01 = 1} trophies = nil", {}},
      {"vars = nil trophies = {ach_T01 = 1}", {}},
  };
  createLuaState();
  lua_State* state = getLuaState();
  const int top = lua_gettop(state);
  // One state serves all cases because each script assigns both globals anew, leaving nothing of
  // the case before.
  for (const Case& c : cases) {
    ASSERT_EQ(luaL_dostring(state, c.script), 0) << c.script;
    EXPECT_EQ(earnedAchievementSuffixes(), c.suffixes) << c.script;
    // The stack has to be level again even where a global is nil or a value is refused.
    EXPECT_EQ(lua_gettop(state), top) << c.script;
  }
  ASSERT_EQ(luaL_dostring(state, "vars = {ach_T01 = 1, ach_T02 = 2, ach_T03 = 3} "
                                 "trophies = {ach_T01 = 1, ach_T02 = 5, ach_T03 = 3}"),
            0);
  std::vector<std::string> several = earnedAchievementSuffixes();
  // Lua walks a table's keys in no set order, so the suffixes are sorted first. T02 is missing
  // because 2 does not match 5.
  std::sort(several.begin(), several.end());
  EXPECT_EQ(several, (std::vector<std::string> {"T01", "T03"}));
  closeLuaState();
  EXPECT_TRUE(earnedAchievementSuffixes().empty()) << "no script state";
}

}  // namespace
}  // namespace fv
