#pragma once
// Particle emitters. A generic emitter simulates its particles on the CPU in
// a block of the shared particle world and uploads one 48-byte instance
// record per live particle; a smoke emitter owns the buffers and per-frame
// constants of the smoke passes. The render functions only read the fields
// of the render-facing part below.
#include <cstdint>

#include "gfx/context.h"
#include "story/mechanic_descs.h"

namespace fv {

class ParticleWorld;

enum ParticleEmitterType : uint32_t {
  kParticleEmitterGeneric = 0,
  kParticleEmitterSmoke = 1,
};

enum ParticleEmitterFlags : uint32_t {
  kParticleTimedSpawn = 0x2,
  kParticleInitialVelocity = 0x4,
  kParticleMaxAge = 0x8,
  kParticleEmitterTextured = 0x20,
  kParticleThreeD = 0x40,
  kParticleWobble = 0x80,
  kParticleSquareSpawn = 0x100,
};

// Bytes of one instance record: position xyz0, scale xyz0, age 000.
inline constexpr uint64_t kParticleInstanceSize = 48;

struct ParticleGeometry {
  bm::gfx::Buffer_t* vertexBuffer = nullptr;
  bm::gfx::Buffer_t* indexBuffer = nullptr;
  uint32_t indexFormat = bm::gfx::kIndex16;
  uint32_t indexCount = 0;
};

// The descriptor and what its builders add to it.
struct ParticleEmitterDescEx : vesk::ParticleEmitterDesc {
  virtual ~ParticleEmitterDescEx() = default;
  uint32_t geometryNameId = 0;
  int32_t unread0 = 0;  // carried, not read by the emitters
  uint64_t unread1 = 0;
};

class ParticleEmitter : public ParticleEmitterDescEx {
 public:
  // Type 0 makes a generic emitter, 1 a smoke emitter, any other nothing.
  // identity is stable per emitter (its entity index): it seeds the emitter.
  static ParticleEmitter* create(const ParticleEmitterDescEx& desc, ParticleWorld* world, uint64_t identity);
  // Releases, then deletes; nothing for null.
  static void destroy(ParticleEmitter* emitter);

  virtual void init();
  virtual void release();
  // Each variant steps itself; the base (a bare render record) has nothing to do.
  virtual void update(float /*dt*/) {}

  // ---- read by the render functions
  uint32_t type = kParticleEmitterGeneric;  // ParticleEmitterType
  uint32_t flags = 0;                       // ParticleEmitterFlags
  uint32_t pipelineId = 0;
  bm::gfx::Texture_t* texture = nullptr;
  bm::gfx::Sampler_t* sampler = nullptr;
  ParticleGeometry geometry;
  uint32_t instanceCount = 0;
  bm::gfx::Buffer_t* constantBuffer = nullptr;  // 16 bytes
  bm::gfx::Buffer_t* instanceBuffer = nullptr;

  // Smoke, in the order the smoke passes bind them (slots 0, 1, 2): the
  // counter (live count first, read back each frame), the particles (32
  // bytes each), the per-pixel buffer (4 bytes a pixel); then the smoke and
  // frame constants.
  bm::gfx::Buffer_t* particleBuffers[3] = {};
  bm::gfx::Buffer_t* smokeConstantBuffers[2] = {};
  uint32_t maxParticleCount = 0;

  // ---- simulation
  uint64_t firstIndex = 0;  // of the reserved block; 0: none
  ParticleWorld* world = nullptr;
  uint64_t identity = 0;
  uint32_t emitterSeed = 0;
  float spawnClock = 0.0f;
  bool reservationTried = false;

 protected:
  void releaseBuffers();
};

class ParticleEmitterGeneric : public ParticleEmitter {
 public:
  void update(float dt) override;

 private:
  void reserveRange();
  void spawn();
  void reclaimDead();
};

class ParticleEmitterSmoke : public ParticleEmitter {
 public:
  void init() override;
  void update(float dt) override;

  float videoWidth = 0.0f;
  float videoHeight = 0.0f;
  float elapsed = 0.0f;  // seconds since init: seeds the spawn shader
};

// The smoke counter: live count, particles spawned, two words of padding.
inline constexpr uint64_t kSmokeCounterBytes = 16;
inline constexpr uint64_t kSmokeParticleBytes = 32;
// One spawn candidate per 4 x 4 video pixels: at most a quarter of the
// particle buffer each frame.
inline constexpr float kSmokeSpawnGridStep = 4.0f;

// The seed of the particle at index for an emitter seed.
uint32_t particleSeed(uint64_t index, uint32_t emitterSeed);
// A seed's bits reversed, taken as a mantissa: a phase in [0, 1).
float wobblePhase(uint32_t seed);

}  // namespace fv
