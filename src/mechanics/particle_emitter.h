#pragma once
// A particle emitter as the render functions see it: what "particle_render"
// draws for a generic emitter and what the smoke passes simulate and draw.
// The emitter's own update and its creation from a descriptor fill these
// fields; the render functions only read them.
#include <cstdint>

#include "gfx/context.h"

namespace fv {

enum ParticleEmitterType : uint32_t {
  kParticleEmitterGeneric = 0,
  kParticleEmitterSmoke = 1,
};

enum ParticleEmitterFlags : uint32_t {
  kParticleEmitterTextured = 0x20,
};

struct ParticleGeometry {
  bm::gfx::Buffer_t* vertexBuffer = nullptr;
  bm::gfx::Buffer_t* indexBuffer = nullptr;
  uint32_t indexFormat = bm::gfx::kIndex16;
  uint32_t indexCount = 0;
};

class ParticleEmitter {
 public:
  virtual ~ParticleEmitter() = default;

  uint32_t type = kParticleEmitterGeneric;  // ParticleEmitterType
  uint32_t flags = 0;                       // ParticleEmitterFlags
  uint32_t pipelineId = 0;
  bm::gfx::Texture_t* texture = nullptr;
  bm::gfx::Sampler_t* sampler = nullptr;
  ParticleGeometry geometry;
  uint32_t instanceCount = 0;
  bm::gfx::Buffer_t* constantBuffer = nullptr;  // 16 bytes
  bm::gfx::Buffer_t* instanceBuffer = nullptr;

  // Smoke: the first particle buffer starts with the live count (one uint).
  bm::gfx::Buffer_t* particleBuffers[3] = {};
  bm::gfx::Buffer_t* smokeConstantBuffers[2] = {};
  uint32_t maxParticleCount = 0;
};

}  // namespace fv
