#pragma once
// How the script functions read their arguments and the fields of the tables
// they are given. Numbers are read with the library's conversions; a missing
// or nil number reads as 0, and a value of another kind raises a script
// error (caught by the protected call that runs the story), so a function
// never works on garbage. The checking readers may raise: call them before
// any object with a destructor exists in the calling function, since a
// script error leaves the function without unwinding it.
//
// The table readers never raise: they read fields raw (no metamethods), and
// a field of the wrong kind gives the default.
#include <cstdint>
#include <map>
#include <string>

#include <lua.hpp>

namespace fv {

// A double as an integer, truncated toward zero; values past the range of
// int32_t stop at its ends and NaN gives 0.
int32_t truncateToInt(double value);

// Argument readers (index: the argument's position, from 1).
double checkNumberArg(lua_State* state, int index);    // none or nil -> 0
int32_t checkIntArg(lua_State* state, int index);      // checkNumberArg truncated
bool boolArg(lua_State* state, int index);             // false only for none, nil, false
const char* checkTextArg(lua_State* state, int index);  // a string or a number, as text
void checkTableArg(lua_State* state, int index);
// A table, or none or nil (whose fields all read as their defaults).
void checkOptionalTableArg(lua_State* state, int index);

// Field readers of the table at index (relative indexes allowed).
float luaTableNumber(lua_State* state, const char* key, int index, float fallback);
int32_t luaTableInt(lua_State* state, const char* key, int index, int32_t fallback);
// Only a real boolean counts; numbers and strings give the fallback.
bool luaTableBool(lua_State* state, const char* key, int index, bool fallback);
// The text of a string or number field, else empty.
std::string luaTableString(lua_State* state, const char* key, int index);
// The table on top of the stack: each key as text -> the value as float
// (0 for a value that is not a number). Keys that are neither strings nor
// numbers are skipped.
std::map<std::string, float> luaTableToFloatMap(lua_State* state);

}  // namespace fv
