/*
 * Moves the story's variables between the script's global tables and JSON, and resets them for a
 * new game. Each operation fetches the current Lua state, does nothing without one, and leaves the
 * stack at the height it found. Clearing first lists the variable names and then hands them to the
 * reset, which strikes out those the trophies table names and writes 0 to the rest.
 */
#include "scripting/game_vars.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "framework/save_game_state.h"
#include "scripting/lua_state.h"
#include "scripting/script_loading.h"

namespace fv {
namespace {

constexpr const char* kVarsTable = "vars";
constexpr const char* kTrophiesTable = "trophies";
constexpr const char* kLastFunctionGlobal = "lastFunction";

// Saves keep whole numbers: 2.9 is saved as 2 and -2.9 as -2.
int64_t truncateToInteger(lua_Number number) {
  if (!std::isfinite(number)) return 0;
  // Slightly below 2^63 (about 9.223e18), because casting a double outside the int64_t range is
  // undefined. 9.21e18 is therefore saved as the largest int64_t instead of being cast.
  constexpr double kLimit = 9.2e18;
  if (number >= kLimit) return std::numeric_limits<int64_t>::max();
  if (number <= -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(number);
}

// Puts the stack back on every way out, the JSON library's type errors included.
class StackLevelGuard {
 public:
  explicit StackLevelGuard(lua_State* state) : m_state(state), m_top(lua_gettop(state)) {}
  ~StackLevelGuard() { lua_settop(m_state, m_top); }
  StackLevelGuard(const StackLevelGuard&) = delete;
  StackLevelGuard& operator=(const StackLevelGuard&) = delete;

 private:
  lua_State* m_state;
  int m_top;
};

// Pushes the global table of that name; false (nothing pushed) when the script
// has not made it a table.
bool pushGlobalTable(lua_State* state, const char* name) {
  lua_getglobal(state, name);
  if (lua_type(state, -1) == LUA_TTABLE) return true;
  lua_pop(state, 1);
  return false;
}

}  // namespace

void exportGameVars(const std::vector<std::string>& names, nlohmann::json& json) {
  lua_State* state = getLuaState();
  if (!state) return;
  const StackLevelGuard guard(state);
  if (!pushGlobalTable(state, kVarsTable)) return;
  for (const std::string& name : names) {
    lua_getfield(state, -1, name.c_str());
    if (!lua_isnil(state, -1)) {
      int isNumber = 0;
      const lua_Number number = lua_tonumberx(state, -1, &isNumber);
      // lua_tonumberx also converts numeric strings, so "12" is saved as 12, while a boolean or a
      // table gives 0.
      json[name] = isNumber ? truncateToInteger(number) : int64_t {0};
    }
    lua_pop(state, 1);
  }
}

void importGameVars(const nlohmann::json& object) {
  lua_State* state = getLuaState();
  if (!state) return;
  const StackLevelGuard guard(state);
  if (!pushGlobalTable(state, kVarsTable)) return;
  // Kept as an absolute index, since each pushed value would shift a relative one.
  const int varsIndex = lua_gettop(state);
  for (const auto& [key, value] : object.items()) {
    // get may throw partway through: members already written stay in vars, and the guard still
    // restores the stack.
    lua_pushnumber(state, value.get<float>());
    lua_setfield(state, varsIndex, key.c_str());
  }
}

void clearGameVars() {
  lua_State* state = getLuaState();
  if (!state || !pushGlobalTable(state, kVarsTable)) return;
  std::vector<std::string> names;
  lua_pushnil(state);
  while (lua_next(state, -2) != 0) {
    // Convert a copy: lua_tostring on the key itself would confuse lua_next.
    lua_pushvalue(state, -2);
    if (const char* key = lua_isstring(state, -1) ? lua_tostring(state, -1) : nullptr) names.emplace_back(key);
    // Drops the key copy and the value; the original key must stay on top for the next lua_next.
    lua_pop(state, 2);
  }
  lua_pop(state, 1);
  resetVarsExceptTrophies(std::move(names));
}

void resetVarsExceptTrophies(std::vector<std::string> names) {
  lua_State* state = getLuaState();
  if (!state) return;
  // Without a trophies table nothing is kept.
  if (pushGlobalTable(state, kTrophiesTable)) {
    // Runs backwards so that erasing entry i does not move the entries still to be checked.
    for (size_t i = names.size(); i-- > 0;) {
      lua_getfield(state, -1, names[i].c_str());
      // Presence is what counts, not the value: a trophy of 0 or false keeps its variable too.
      if (!lua_isnil(state, -1)) names.erase(names.begin() + static_cast<std::ptrdiff_t>(i));
      lua_pop(state, 1);
    }
    lua_pop(state, 1);
  }
  // Checked here as well, because this function can be called without clearGameVars having looked
  // at vars.
  if (!pushGlobalTable(state, kVarsTable)) return;
  for (const std::string& name : names) {
    lua_pushnumber(state, 0);
    lua_setfield(state, -2, name.c_str());
  }
  lua_pop(state, 1);
}

std::string getLastFunction() {
  std::string function = bm::kNotStartedNode;
  lua_State* state = getLuaState();
  if (!state || !isScriptRunning() || !isScriptLoadComplete()) return function;
  lua_getglobal(state, kLastFunctionGlobal);
  // lua_isstring accepts numbers too, so a numeric lastFunction comes back as its text.
  if (lua_isstring(state, -1)) function = lua_tostring(state, -1);
  lua_pop(state, 1);
  return function;
}

int luaClearAllGameVars(lua_State*) {
  clearGameVars();
  return 0;
}

}  // namespace fv
