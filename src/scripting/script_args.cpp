/*
 * Converts values on the Lua stack into C++ values for the script functions. Argument readers lean
 * on the auxiliary library's checks, which can raise a script error, while field readers share
 * pushRawField and fall back to a default. Each field reader pops the one value that pushRawField
 * pushed, so the stack is level again when it returns.
 */
#include "scripting/script_args.h"

#include <cmath>
#include <limits>

namespace fv {
namespace {

// Pushes table[key] without metamethods; the table must be a table.
int pushRawField(lua_State* state, const char* key, int index) {
  // Fixed before anything is pushed: a table at -1 would be at -2 once the key is on the stack.
  const int table = lua_absindex(state, index);
  if (lua_type(state, table) != LUA_TTABLE) {
    // Something is pushed in this case too, so callers can pop one value without asking which path
    // was taken.
    lua_pushnil(state);
    return LUA_TNIL;
  }
  lua_pushstring(state, key);
  lua_rawget(state, table);
  return lua_type(state, -1);
}

}  // namespace

int32_t truncateToInt(double value) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  // The cast is undefined outside int32_t's range, so the ends are handled first: 3e9 gives
  // 2147483647, while 3.9 gives 3 and -3.9 gives -3.
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// A string that reads as a number is accepted too, so "12" gives 12.
double checkNumberArg(lua_State* state, int index) { return luaL_optnumber(state, index, 0.0); }

int32_t checkIntArg(lua_State* state, int index) { return truncateToInt(checkNumberArg(state, index)); }

bool boolArg(lua_State* state, int index) { return lua_toboolean(state, index) != 0; }

const char* checkTextArg(lua_State* state, int index) { return luaL_checkstring(state, index); }

void checkTableArg(lua_State* state, int index) { luaL_checktype(state, index, LUA_TTABLE); }

void checkOptionalTableArg(lua_State* state, int index) {
  if (!lua_isnoneornil(state, index)) luaL_checktype(state, index, LUA_TTABLE);
}

float luaTableNumber(lua_State* state, const char* key, int index, float fallback) {
  float value = fallback;
  // Tests the field's real type, so the string "2" gives the fallback and is not converted.
  if (pushRawField(state, key, index) == LUA_TNUMBER) value = static_cast<float>(lua_tonumber(state, -1));
  lua_pop(state, 1);
  return value;
}

int32_t luaTableInt(lua_State* state, const char* key, int index, int32_t fallback) {
  int32_t value = fallback;
  if (pushRawField(state, key, index) == LUA_TNUMBER) value = truncateToInt(lua_tonumber(state, -1));
  lua_pop(state, 1);
  return value;
}

bool luaTableBool(lua_State* state, const char* key, int index, bool fallback) {
  bool value = fallback;
  if (pushRawField(state, key, index) == LUA_TBOOLEAN) value = lua_toboolean(state, -1) != 0;
  lua_pop(state, 1);
  return value;
}

std::string luaTableString(lua_State* state, const char* key, int index) {
  std::string value;
  const int type = pushRawField(state, key, index);
  if (type == LUA_TSTRING || type == LUA_TNUMBER) {
    size_t length = 0;
    // tolstring turns a number field's copy on the stack into text, not the field.
    const char* text = lua_tolstring(state, -1, &length);
    // Copied with its length, so zero bytes inside the text survive, and before the pop, after
    // which Lua may free it.
    value.assign(text, length);
  }
  lua_pop(state, 1);
  return value;
}

std::map<std::string, float> luaTableToFloatMap(lua_State* state) {
  std::map<std::string, float> values;
  const int table = lua_gettop(state);
  if (lua_type(state, table) != LUA_TTABLE) return values;
  // nil as the key starts the traversal; each later round needs the previous key on top of the
  // stack.
  lua_pushnil(state);
  while (lua_next(state, table) != 0) {
    const int keyType = lua_type(state, -2);
    if (keyType == LUA_TSTRING || keyType == LUA_TNUMBER) {
      // A copy of the key: converting the key itself would confuse next.
      lua_pushvalue(state, -2);
      size_t length = 0;
      const char* text = lua_tolstring(state, -1, &length);
      // With the key's copy on top, the value is at -2 and the original key at -3.
      const float value = lua_type(state, -2) == LUA_TNUMBER ? static_cast<float>(lua_tonumber(state, -2)) : 0.0f;
      // The number key 1 and the string key "1" become the same text, so whichever is visited
      // later overwrites the other.
      values[std::string(text, length)] = value;
      lua_pop(state, 1);
    }
    // Drops the value and leaves the key for lua_next.
    lua_pop(state, 1);
  }
  return values;
}

}  // namespace fv
