#pragma once
// The developer window "Lua" (fv::LuaManager::drawDebugWindow) and its popup
// "Jump To Node", drawn with Dear ImGui by a host that calls the manager's
// debug-window operation between the GUI frame's begin and end.
#include <cstdint>
#include <string>

namespace fv {

class LuaManager;

inline constexpr const char* kLuaWindowName = "Lua";
inline constexpr const char* kJumpPopupName = "Jump To Node";
inline constexpr const char* kJumpButtonLabel = "Jump To Node...";
// Packed colour of the current node's button: red 151, green 64, blue 249, opaque.
inline constexpr uint32_t kCurrentNodeButtonColour = 0xFFF94097;
inline constexpr float kWalkerSkipTime = 0.5f;  // "Speed Run" and the visit-everywhere start
inline constexpr int32_t kMaxPreloadDepth = 10;
inline constexpr int32_t kMaxLayerSignal = 10;
inline constexpr int32_t kSendAllCount = 10;

// Draws the popup "Jump To Node" while it is open (never during the coda fade).
void drawJumpToNodeWindow(LuaManager& manager);

// The button label of a scene in the jump popup: "  Scene %4d  ".
std::string sceneButtonLabel(int32_t scene);

// The window's own inputs back to their start values, for tests.
void resetScriptDebugWindowForTesting();

}  // namespace fv
