#pragma once
// The story script's queries of the running engine and its simple setters:
// the selected area, scrubbing, frame and wipe queries, layer switching and
// speed, the saving switch and the sound manager's capture and stop.
#include <cstdint>
#include <vector>

#include "scripting/script_api.h"

namespace fv {

// The fastest a script may play a layer's clips.
inline constexpr float kMaxScriptVideoSpeed = 1.5f;

// The value getLayerScrubbingProgress gives for what the engine answered:
// a real progress is returned and remembered, the engine's "no mechanic"
// value gives the last remembered one (the first answer is remembered
// whatever it is).
float rememberScrubbingProgress(float engineProgress);
void forgetScrubbingProgressForTesting();

void appendEngineQueryFunctions(std::vector<ScriptFunction>& functions);

}  // namespace fv
