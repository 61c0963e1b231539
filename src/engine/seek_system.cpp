// The seek system: every piano of the active range steps with its own clip
// entity.
#include "engine/frame_weave.h"
#include "mechanics/seek_mechanic.h"

namespace fv {

void FrameWeave::updateSeekMechanics(float dt) {
  World& world = m_storyWorld;
  for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpSeek) != 0 && world.seeks[index]) world.seeks[index]->update(dt, index, world);
  }
}

}  // namespace fv
