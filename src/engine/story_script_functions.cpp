/*
 * Builds one list from the four groups of engine functions and hands it over in a single call, so
 * a new group must be appended before that call.
 */
#include "engine/story_script_functions.h"

#include <vector>

#include "engine/script_clip_functions.h"
#include "engine/script_engine_queries.h"
#include "engine/script_mechanic_setup.h"
#include "engine/script_node_functions.h"
#include "scripting/script_api.h"

namespace fv {

void installStoryScriptFunctions() {
  std::vector<ScriptFunction> functions;
  appendEngineQueryFunctions(functions);
  appendNodeFunctions(functions);
  appendClipFunctions(functions);
  registerMechanicSetupFunctions(functions);
  provideScriptFunctions(functions);
}

}  // namespace fv
