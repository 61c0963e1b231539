// The builders node entry calls, in its fixed order. Each belongs to the
// system named after it and does nothing until that system lands.
#include "engine/frame_weave.h"

namespace fv {

void FrameWeave::makePromptIcon(NodeDesc&) {}
void FrameWeave::buildDragTargets(NodeDesc&) {}
void FrameWeave::buildChoiceEntities(std::vector<TextChoiceDesc> choices) {
  buildChoiceEntities(m_storyWorld, std::move(choices));
}
void FrameWeave::buildChoiceSmoke(const NodeDesc&) {}
void FrameWeave::buildSwipeEntities(NodeDesc&) {}
void FrameWeave::buildTimeoutBar(int32_t) {}

}  // namespace fv
