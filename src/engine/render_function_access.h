#pragma once
// What the world-scanning render functions read of a story-world entity, in
// one place: the columns they test and the objects they draw.
#include <cstdint>

#include "engine/world.h"
#include "gfx/context.h"
#include "mechanics/particle_emitter.h"

namespace fv::render_access {

// EntityStateFlags and ComponentMask bits the render functions test.
inline constexpr uint64_t kStateHidden = 0x10;
inline constexpr uint64_t kStateNotDrawn = 0x40;
inline constexpr uint64_t kMaskInstanced = 0x800000;
inline constexpr uint64_t kMaskScrubCurve = 1ull << 37;

inline uint64_t highWater(const World& world) { return world.highWater(); }
inline uint64_t state(const World& world, uint64_t i) { return world.state(i); }
inline uint64_t mask(const World& world, uint64_t i) { return world.mask(i); }
inline uint32_t layer(const World& world, uint64_t i) { return world.layer(i); }
inline uint32_t drawId(const World& world, uint64_t i) { return world.drawId(i); }
inline const bm::hlg::Renderable& renderable(const World& world, uint64_t i) { return world.renderable(i); }
inline bm::gfx::Buffer_t* drawConstantBuffer(const World& world, uint64_t i) { return world.drawConstants(i); }
inline uint32_t instanceCount(const World& world, uint64_t i) { return world.instancedDrawCall(i).instanceCount; }
inline const CmpTexture& textures(const World& world, uint64_t i) { return world.textures(i); }
inline ParticleEmitter* particleEmitter(const World& world, uint64_t i) { return world.particleEmitter(i); }

}  // namespace fv::render_access
