// The builders node entry calls, in its fixed order. Each belongs to the
// system named after it and does nothing until that system lands.
#include "engine/frame_weave.h"

namespace fv {

void FrameWeave::buildChoiceEntities(std::vector<TextChoiceDesc> choices) {
  buildChoiceEntities(m_storyWorld, std::move(choices));
}

}  // namespace fv
