/*
 * Gathers the script's positive variables first, then looks each one up in the trophy table and
 * compares whole parts. Both passes use the same Lua stack, one after the other, and each puts it
 * back to its height at entry.
 */
#include "scripting/earned_achievements.h"

#include <cmath>
#include <utility>

#include <lua.hpp>

#include "scripting/lua_state.h"

namespace fv {
namespace {

constexpr size_t kSuffixLength = 3;

// The whole part of a finite number; nothing for anything else.
bool wholePart(lua_State* state, int index, double& whole) {
  // Tests the type itself, because lua_isnumber would also accept a string such as "5".
  if (lua_type(state, index) != LUA_TNUMBER) return false;
  const double number = lua_tonumber(state, index);
  if (!std::isfinite(number)) return false;
  whole = std::trunc(number);
  return true;
}

}  // namespace

std::vector<std::string> earnedAchievementSuffixes() {
  std::vector<std::string> suffixes;
  lua_State* state = getLuaState();
  if (state == nullptr) return suffixes;
  const int top = lua_gettop(state);

  // Names are copied, so they stay valid once the vars table has left the stack.
  std::vector<std::pair<std::string, double>> earned;
  lua_getglobal(state, "vars");
  if (lua_type(state, -1) == LUA_TTABLE) {
    lua_pushnil(state);
    while (lua_next(state, -2) != 0) {
      double value = 0.0;
      // Only string keys are read as text, so lua_next keeps its place.
      if (lua_type(state, -2) == LUA_TSTRING && wholePart(state, -1, value) && value > 0.0)
        earned.emplace_back(lua_tostring(state, -2), value);
      lua_pop(state, 1);
    }
  }
  lua_settop(state, top);

  lua_getglobal(state, "trophies");
  if (lua_type(state, -1) == LUA_TTABLE) {
    for (const auto& [name, value] : earned) {
      lua_getfield(state, -1, name.c_str());
      double needed = 0.0;
      // 2.9 in vars matches 2 in trophies, since both are cut to 2. A name without a trophy gives
      // nil, which wholePart refuses.
      if (wholePart(state, -1, needed) && needed == value && name.size() >= kSuffixLength)
        suffixes.push_back(name.substr(name.size() - kSuffixLength));
      lua_pop(state, 1);
    }
  }
  lua_settop(state, top);
  return suffixes;
}

}  // namespace fv
