// The builders node entry calls, in its fixed order. Each belongs to the
// system named after it and does nothing until that system lands.
#include "engine/frame_weave.h"

namespace fv {

void FrameWeave::attachWiping(NodeDesc&) {}
void FrameWeave::attachScrubbing(NodeDesc&) {}
void FrameWeave::attachPanning(NodeDesc&) {}
void FrameWeave::attachDepthOfField(NodeDesc&) {}
void FrameWeave::attachSeek(NodeDesc&) {}
void FrameWeave::placeScrubCursor(bool) {}
void FrameWeave::buildChoiceEntities(std::vector<TextChoiceDesc> choices) {
  buildChoiceEntities(m_storyWorld, std::move(choices));
}

}  // namespace fv
