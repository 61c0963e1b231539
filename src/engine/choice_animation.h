#pragma once
// The choice animation's state machine, apart from the engine so it is
// tested on a bare record.
#include "story/entity_records.h"

namespace fv {

// One step of a choice at time t (seconds of its own clock): waiting, fading
// in, shown, fading out, gone. Returns the alpha, 0..1. A fade-out end of 0
// stands for the end of the layer-0 clip, taken from clipDuration once that
// is known (not negative); a negative fade-out start then counts back from it.
float advanceChoiceState(vesk::Choice& choice, float t, float clipDuration);

}  // namespace fv
