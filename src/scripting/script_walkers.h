#pragma once
// The developer walkers: auto play follows the script's next-node links at
// random, visit everywhere jumps through every node that plays a clip, scene
// by scene. They run at the end of the script manager's update, only after
// the window "Lua" switched them on. Main thread only.
#include <string_view>

namespace fv {

class LuaManager;

// Where auto play goes from a menu node that names next nodes.
inline constexpr std::string_view kAutoPlayMenuExit = "node_Interaction_S01_35b5b7";

void runAutoPlayWalker(LuaManager& manager);
void runVisitEverywhereWalker(LuaManager& manager);
// Auto play first, then visit everywhere; nothing while both are off.
void runDeveloperWalkers(LuaManager& manager);

}  // namespace fv
