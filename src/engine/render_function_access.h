/*
 * Gives the render functions inline, read-only access to the world's per-entity columns, so that a
 * loop can test an entity's state, mask and layer and then fetch what it draws. No accessor checks
 * its index, so callers keep it below highWater().
 */
#pragma once
// What the world-scanning render functions read of a story-world entity, in
// one place: the columns they test and the objects they draw.
#include <cstdint>

#include "engine/world.h"
#include "gfx/context.h"
#include "mechanics/particle_emitter.h"
#include "mechanics/scrub_curve.h"

namespace fv::render_access {

inline uint64_t highWater(const World& world) { return world.highWater(); }
inline uint64_t state(const World& world, uint64_t i) { return world.states[i]; }
inline uint64_t mask(const World& world, uint64_t i) { return world.masks[i]; }
inline uint32_t layer(const World& world, uint64_t i) { return world.layers[i]; }
inline uint32_t drawId(const World& world, uint64_t i) { return world.drawIds[i]; }
inline const bm::hlg::Renderable& renderable(const World& world, uint64_t i) { return world.renderables[i]; }
inline bm::gfx::Buffer_t* drawConstantBuffer(const World& world, uint64_t i) { return world.drawBuffers[i]; }
// renderWorld reads this only for entities with kCmpInstanced in their mask and draws the others
// as a single instance.
inline uint32_t instanceCount(const World& world, uint64_t i) { return world.instancedDrawCalls[i].instanceCount; }
inline const CmpTexture& textures(const World& world, uint64_t i) { return world.textureBindings[i]; }
// The world keeps ownership, and the pointer is null where the column holds no emitter, so callers
// test it first.
inline ParticleEmitter* particleEmitter(const World& world, uint64_t i) { return world.particleEmitters[i].get(); }
inline const ScrubCurve* scrubCurve(const World& world, uint64_t i) { return world.scrubCurves[i].get(); }

}  // namespace fv::render_access
