#pragma once
// The story's state lives in the script: its variables are the global table
// "vars", the variables a new game keeps are named by "trophies", and
// "lastFunction" names the node function it entered last. These operations
// work directly on the state, outside any protected call, on the main thread.
#include <string>
#include <vector>

#include <lua.hpp>
#include <nlohmann/json_fwd.hpp>

namespace fv {

// json[name] = vars[name] truncated toward zero to an integer, for each listed
// name the script holds (a non-number gives 0; absent names are skipped). A
// null value becomes an object; any other non-object raises the JSON library's
// type error. Nothing happens when vars is not a table.
void exportGameVars(const std::vector<std::string>& names, nlohmann::json& json);
// vars[key] = value as a single-precision number (true reads as 1) for every
// member; a member of another kind raises the JSON library's type error.
void importGameVars(const nlohmann::json& object);
// Sets every variable to 0 except those "trophies" names.
void clearGameVars();
void resetVarsExceptTrophies(std::vector<std::string> names);
// The script's "lastFunction", or "notStarted" before the story runs, while a
// load is pending or when it is not text.
std::string getLastFunction();

int luaClearAllGameVars(lua_State* state);  // clearAllGameVars()

}  // namespace fv
