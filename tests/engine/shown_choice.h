#pragma once
// A choice built by hand for a test that draws no frames: in view in every
// frame, as one the viewer has long been reading (the choice animation, which
// records what each frame draws, does not run).
#include "engine/frame_weave.h"
#include "story/entity_records.h"

namespace fv::testing {

inline void showInEveryFrame(vesk::Choice& choice) {
  choice.m_inViewFromFrame = 0;
  choice.m_inViewUntilFrame = FrameWeave::kLatestFrame - 1;
}

}  // namespace fv::testing
