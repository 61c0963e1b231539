// The particle system: every emitter of the active range steps once a frame.
#include "engine/frame_weave.h"
#include "mechanics/particle_emitter.h"

namespace fv {

void FrameWeave::updateParticles(float dt) {
  World& world = m_storyWorld;
  for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
    if (world.particleEmitters[index]) world.particleEmitters[index]->update(dt);
  }
}

}  // namespace fv
