#pragma once
// The story script's node functions: committing the pending node (activate,
// fv_activate, deactivate), adding text and area choices, swipes, the exit
// prompt and inherited interface timelines, driving the cameras and the
// special effect, and clearing parts of the running node.
#include <string_view>
#include <vector>

#include "framework/math_types.h"
#include "scripting/script_api.h"
#include "story/node_desc.h"

namespace fv {

class FrameWeave;

// The commit step of a node by its name: the piano nodes get their seek
// descriptor, the language nodes their menus (replacing any menus).
void setNodeMenus(NodeDesc& node);

// The choice's rotation from pitch, yaw and roll in degrees, normalised.
bm::Quat choiceRotation(float pitchDegrees, float yawDegrees, float rollDegrees);

// The special effect a script's effect name selects; empty for none.
std::string_view specialEffectFor(std::string_view scriptName);

// The script functions of this file, in the table's names.
void appendNodeFunctions(std::vector<ScriptFunction>& functions);

}  // namespace fv
