/*
 * Creates particle emitters and steps them once per update. A generic emitter reserves a block of
 * the shared world on its first update, then on each one spawns at most one particle, ages and
 * moves the live ones, uploads them as packed instance records and reclaims the dead slots. A
 * smoke emitter moves no particles on the CPU: it creates zeroed buffers sized from the video and
 * afterwards only refreshes two constant buffers. Slot states in the world carry the life cycle,
 * and a first index of 0 means that no block is held. Without a graphics device the buffers stay
 * null and writes are skipped.
 */
#include "mechanics/particle_emitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/particle_world.h"
#include "engine/world_base.h"
#include "framework/hash_id.h"
#include "framework/murmur_hash.h"
#include "framework/random.h"
#include "gfx/graphics_context.h"
#include "gfx/render_config.h"
#include "mechanics/engine_access.h"

namespace fv {

namespace {

constexpr uint64_t kAllocatedAlive = kEntityAllocated | kEntityActive;

// Hashes the value's bytes as they lie in memory, then folds the high bits into the low ones.
uint32_t hashEightBytes(uint64_t value) {
  bm::MurmurHash2A hash;
  hash.add(&value, sizeof(value));
  const uint32_t result = hash.end();
  return result ^ (result >> 15);
}

bm::gfx::Buffer_t* makeBuffer(const void* data, uint64_t size, uint32_t flags, uint32_t cpuAccess,
                              uint64_t stride = 0, bool unorderedAccess = false) {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  // Null is a normal result here; writeBuffer and releaseBuffers both accept it, so simulation
  // also runs without a device.
  if (device == nullptr || size == 0) return nullptr;
  bm::gfx::BufferDesc desc;
  desc.data = data;
  desc.size = size;
  desc.flags = flags;
  desc.cpuAccess = cpuAccess;
  desc.stride = stride;
  desc.unorderedAccess = unorderedAccess;
  return device->createBuffer(desc);
}

void writeBuffer(bm::gfx::Buffer_t* buffer, const void* data, uint64_t size) {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device == nullptr || buffer == nullptr) return;
  device->updateBuffer(buffer, {data, size}, 0, true);
}

float lerp(float from, float to, float t) { return from + (to - from) * t; }

}  // namespace

// Depends only on the sum, so a slot gets the same seed each time it is reused by the same
// emitter, and slot 5 with seed 10 matches slot 6 with seed 9.
uint32_t particleSeed(uint64_t index, uint32_t emitterSeed) { return hashEightBytes(index + emitterSeed); }

float wobblePhase(uint32_t seed) {
  uint32_t reversed = 0;
  for (int bit = 0; bit < 32; ++bit) reversed |= ((seed >> bit) & 1u) << (31 - bit);
  // The exponent bits of 1.0 with 23 random mantissa bits make a float in [1, 2), hence the
  // subtraction. Seed 1 reverses to 0x80000000, giving 1.5 and a phase of 0.5; seed 2 gives 0.25.
  // The seed's top nine bits drop out.
  const uint32_t bits = 0x3f800000u | (reversed >> 9);
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof(value));
  return value - 1.0f;
}

ParticleEmitter* ParticleEmitter::create(const ParticleEmitterDescEx& desc, ParticleWorld* world,
                                         uint64_t identity) {
  ParticleEmitter* emitter = nullptr;
  if (desc.m_type == vesk::kParticleGeneric) {
    emitter = new ParticleEmitterGeneric();
  } else if (desc.m_type == vesk::kParticleSmoke) {
    emitter = new ParticleEmitterSmoke();
  } else {
    return nullptr;
  }
  // Assigns only the descriptor part of the new object; the emitter's own fields are filled in
  // below.
  static_cast<ParticleEmitterDescEx&>(*emitter) = desc;
  emitter->type = static_cast<uint32_t>(desc.m_type);
  emitter->flags = static_cast<uint32_t>(desc.m_flags);
  emitter->world = world;
  emitter->identity = identity;
  // Comes last because it reads the descriptor, and outside the constructor because it is virtual
  // and the smoke variant replaces it.
  emitter->init();
  return emitter;
}

void ParticleEmitter::destroy(ParticleEmitter* emitter) {
  if (emitter == nullptr) return;
  // Deleting alone would give back neither the world block nor the buffers.
  emitter->release();
  delete emitter;
}

// Sets up rendering only; the world block is reserved by the first update. The instance buffer
// holds the whole reserved range, so even a full block fits.
void ParticleEmitter::init() {
  const bm::gfx::Geometry& found = bm::gfx::findGeometry(geometryNameId);
  geometry.vertexBuffer = found.vertexBuffer;
  geometry.indexBuffer = found.indexBuffer;
  geometry.indexCount = found.indexCount;
  const float constants[4] = {m_generic.m_maxParticleTime, 0.0f, 0.0f, 0.0f};
  constantBuffer = makeBuffer(constants, sizeof(constants), bm::gfx::kBufferConstant | bm::gfx::kBufferStagePixel,
                              bm::gfx::kCpuAccessWrite);
  if (m_reservedRange > 0) {
    instanceBuffer = makeBuffer(nullptr, m_reservedRange * kParticleInstanceSize, bm::gfx::kBufferVertex,
                                bm::gfx::kCpuAccessWrite);
  }
  sampler = bm::gfx::findSampler(bm::hashId("clampLinear"));
}

// May run twice: the first call clears the index, the world and the buffer pointers, leaving the
// second nothing to do.
void ParticleEmitter::release() {
  if (world != nullptr && firstIndex != 0) {
    world->releaseBlock(firstIndex, m_reservedRange);
    world->rebuildFreeRanges();
  }
  firstIndex = 0;
  world = nullptr;
  releaseBuffers();
}

void ParticleEmitter::releaseBuffers() {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  // Only buffers made by this emitter are listed. The geometry's buffers and the sampler were
  // looked up, not created, and must not be destroyed here. Entries a variant never made are null.
  bm::gfx::Buffer_t** owned[] = {&constantBuffer,           &instanceBuffer,           &particleBuffers[0],
                                 &particleBuffers[1],       &particleBuffers[2],       &smokeConstantBuffers[0],
                                 &smokeConstantBuffers[1]};
  for (bm::gfx::Buffer_t** buffer : owned) {
    if (*buffer != nullptr && device != nullptr) device->destroyBuffer(*buffer);
    *buffer = nullptr;
  }
}

// ---- generic

void ParticleEmitterGeneric::reserveRange() {
  // Set before anything can fail, so a missing world or a full one is not tried again on later
  // updates.
  reservationTried = true;
  if (world == nullptr) return;
  // A failed reservation becomes 0, the value the other methods take as no block.
  firstIndex = world->reserveBlock(m_reservedRange).value_or(0);
  world->rebuildFreeList();
  emitterSeed = hashEightBytes(identity);
}

// Fills the first free slot of the block, so one call adds at most one particle.
void ParticleEmitterGeneric::spawn() {
  const uint64_t end = firstIndex + m_reservedRange;
  uint64_t index = firstIndex;
  while (index < end && (world->states[index] & kEntityAllocated) != 0) ++index;
  if (index == end) return;  // every slot holds a live particle

  // The reserved bit stays set beside the live ones, so that reclaimDead can tell a block's slot
  // from a loose one.
  world->states[index] = kEntityReserved | kAllocatedAlive;
  // reclaimDead scans only below the high-water mark, so the mark has to cover the new slot.
  world->recomputeHighWater();
  world->seeds[index] = static_cast<int32_t>(particleSeed(index, emitterSeed));

  const float radius = m_generic.m_spawnRegionRadius;
  bm::Vec3& position = world->positions[index];
  if ((flags & kParticleSquareSpawn) != 0) {
    const float r1 = bm::randomFloat();
    const float r2 = bm::randomFloat();
    const float r3 = bm::randomFloat();
    // A square, or a cube in three dimensions, reaching radius to each side: with x at 100, a
    // radius of 10 and a draw of 0.75, the particle starts at 105.
    position = {m_pos.x + (2.0f * r3 - 1.0f) * radius, m_pos.y + (2.0f * r2 - 1.0f) * radius,
                m_pos.z + ((flags & kParticleThreeD) != 0 ? (2.0f * r1 - 1.0f) * radius : 0.0f)};
  } else if ((flags & kParticleThreeD) == 0) {
    const bm::Vec3& normal = m_generic.m_spawnRegionNormal;
    // Spreads particles along a line through the emitter at right angles to the normal. The normal
    // must have unit length for radius to be the true half-length.
    const float along = radius * (2.0f * bm::randomFloat() - 1.0f);
    position = {m_pos.x - normal.y * along, m_pos.y + normal.x * along, m_pos.z};
  }
  // Three-dimensional without square spawning leaves the cleared slot's 0.

  bm::Vec3& velocity = world->velocities[index];
  // Without an initial velocity this stays zero, and then the wobble in update has no direction to
  // work across.
  velocity = {};
  if ((flags & kParticleInitialVelocity) != 0) {
    const bm::Vec3& low = m_generic.m_minInitialVelocity;
    const bm::Vec3& high = m_generic.m_maxInitialVelocity;
    velocity.x = lerp(low.x, high.x, bm::randomFloat());
    velocity.y = lerp(low.y, high.y, bm::randomFloat());
    velocity.z = lerp(low.z, high.z, bm::randomFloat());
  }
  const float scale = m_generic.m_minSpawnScale + bm::randomFloat() * (m_generic.m_maxSpawnScale - m_generic.m_minSpawnScale);
  world->scales[index] = {scale, scale, 1.0f};
  world->ages[index] = 0.0f;
  // Reached only after a successful spawn, so with a full block the clock runs on and a particle
  // appears as soon as a slot frees. The overshoot is dropped: a spawn time of 0.5 with steps of
  // 0.2 spawns every 0.6.
  if ((flags & kParticleTimedSpawn) != 0) spawnClock = 0.0f;
}

// Sweeps the whole world below the high-water mark, not just this emitter's block. A dead slot is
// one still allocated but no longer active.
void ParticleEmitterGeneric::reclaimDead() {
  for (uint64_t i = world->highWater(); i-- > 0;) {
    const uint64_t state = world->states[i];
    if ((state & kEntityAllocated) == 0 || (state & kEntityActive) != 0) continue;
    world->clearEntityComponents(i);
    // Back to reserved only, so spawn can use the slot again while the block remains claimed.
    if ((state & kEntityReserved) != 0) world->states[i] = kEntityReserved;
  }
  // The free list, free ranges and mark are derived from the states, so they are rebuilt after the
  // sweep.
  world->rebuildFreeList();
  world->rebuildFreeRanges();
  world->recomputeHighWater();
}

void ParticleEmitterGeneric::update(float dt) {
  if (m_reservedRange == 0) return;
  spawnClock += dt;
  if (!reservationTried) reserveRange();
  if (firstIndex == 0 || world == nullptr) {
    // Keeps the renderer from drawing instances when there is no block.
    instanceCount = 0;
    return;
  }

  // Without the timed flag one particle spawns on every update, whatever dt is.
  if ((flags & kParticleTimedSpawn) == 0 || spawnClock >= m_generic.m_spawnTime) spawn();

  std::vector<float> records;
  records.reserve(m_reservedRange * (kParticleInstanceSize / sizeof(float)));
  const uint64_t end = firstIndex + m_reservedRange;
  for (uint64_t i = firstIndex; i < end; ++i) {
    uint64_t& state = world->states[i];
    if ((flags & kParticleMaxAge) != 0 && world->ages[i] >= m_generic.m_maxParticleTime) {
      // Clearing only the active bit marks the particle for reclaimDead at the end; its slot can
      // be filled from the next update. With a maximum of 1 and steps of 0.25 it is drawn at ages
      // 0, 0.25, 0.5 and 0.75.
      state &= ~uint64_t{kEntityActive};
    }
    if ((state & kEntityActive) == 0) continue;

    bm::Vec3& position = world->positions[i];
    const bm::Vec3& velocity = world->velocities[i];
    if ((flags & kParticleInitialVelocity) != 0) {
      position.x += velocity.x * dt;
      position.y += velocity.y * dt;
      position.z += velocity.z * dt;
    }
    if ((flags & kParticleWobble) != 0) {
      const float length = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
      if (length > 0.0f) {
        const float px = -velocity.y / length;
        const float py = velocity.x / length;
        // The seed's phase shifts each particle along the sine so that neighbours do not sway in
        // step.
        const float g = wobblePhase(static_cast<uint32_t>(world->seeds[i])) + world->ages[i];
        const float speed = m_generic.m_wobbleSpeed;
        // Adds only the sine's change over this step, because position already holds the earlier
        // sway. While speed * g goes from 0 to pi / 2 the particle drifts m_wobbleStrength units
        // sideways.
        const float sideways = (std::sin(speed * g) - std::sin(speed * (g - dt))) * m_generic.m_wobbleStrength;
        position.x += px * sideways;
        position.y += py * sideways;
      }
    }
    // Flat particles lose any depth that came from the emitter's position or the velocity.
    if ((flags & kParticleThreeD) == 0) position.z = 0.0f;

    const bm::Vec3& scale = world->scales[i];
    // Twelve floats make the 48 bytes of kParticleInstanceSize. The age is written before it
    // advances, so a new particle is first drawn at age 0.
    const float record[12] = {position.x, position.y, position.z, 0.0f, scale.x, scale.y, scale.z, 0.0f,
                              world->ages[i], 0.0f, 0.0f, 0.0f};
    records.insert(records.end(), record, record + 12);
    world->ages[i] += dt;
  }

  // Live records are packed without gaps, so the count alone tells the renderer how much of the
  // buffer to use; old data behind it can stay.
  instanceCount = static_cast<uint32_t>(records.size() / 12);
  if (instanceCount > 0) writeBuffer(instanceBuffer, records.data(), records.size() * sizeof(float));
  reclaimDead();
}

// ---- smoke

void ParticleEmitterSmoke::init() {
  const bm::gfx::Geometry& found = bm::gfx::findGeometry(geometryNameId);
  geometry.vertexBuffer = found.vertexBuffer;
  geometry.indexBuffer = found.indexBuffer;
  geometry.indexCount = found.indexCount;

  const bm::Vec2 size = engineVideoSize();
  videoWidth = size.x;
  videoHeight = size.y;
  // One particle for every four pixels: 1280 x 720 gives 230400 particles in 7372800 bytes, beside
  // 3686400 bytes of per-pixel data. The sizes are fixed here and do not follow a later change of
  // video size.
  maxParticleCount = static_cast<uint32_t>(size.x * size.y / 4.0f);
  const uint64_t particleBytes = uint64_t{maxParticleCount} * kSmokeParticleBytes;
  const uint64_t pixelBytes = static_cast<uint64_t>(size.x * size.y * 4.0f);
  // One zero block serves as initial data for all five buffers, so it must be as long as the
  // largest; 64 covers the constants.
  const std::vector<uint8_t> zeros(std::max<uint64_t>({particleBytes, pixelBytes, 64}), 0);

  // The smoke passes bind the counter at slot 0, the particles at 1 and the
  // per-pixel buffer at 2, and read the live count back from the counter.
  particleBuffers[0] = makeBuffer(zeros.data(), kSmokeCounterBytes,
                                  bm::gfx::kBufferShaderResource | bm::gfx::kBufferStructured, bm::gfx::kCpuAccessRead,
                                  4, true);
  particleBuffers[1] = makeBuffer(zeros.data(), particleBytes, bm::gfx::kBufferShaderResource | bm::gfx::kBufferStructured,
                                  bm::gfx::kCpuAccessNone, kSmokeParticleBytes, true);
  particleBuffers[2] = makeBuffer(zeros.data(), pixelBytes, bm::gfx::kBufferShaderResource | bm::gfx::kBufferStructured,
                                  bm::gfx::kCpuAccessNone, 4, true);
  smokeConstantBuffers[0] = makeBuffer(zeros.data(), 64, bm::gfx::kBufferConstant | bm::gfx::kBufferStagePixel,
                                       bm::gfx::kCpuAccessWrite);
  smokeConstantBuffers[1] = makeBuffer(zeros.data(), 16, bm::gfx::kBufferConstant | bm::gfx::kBufferStagePixel,
                                       bm::gfx::kCpuAccessWrite);
}

void ParticleEmitterSmoke::update(float dt) {
  // Advanced before the upload, so the first frame already carries its own dt.
  elapsed += dt;
  const float frame[4] = {videoWidth, videoHeight, 0.0f, dt};
  writeBuffer(smokeConstantBuffers[1], frame, sizeof(frame));
  // Four rows; the free words carry what the spawn shader needs besides:
  // the clock that seeds it, the particle capacity and the spawn grid step.
  const float smoke[16] = {m_smoke.m_particleSize * 0.8f,
                           m_smoke.m_particleOpacity,
                           0.0f,
                           0.0f,
                           m_smoke.m_lifeRangeMin,
                           m_smoke.m_lifeRangeMax,
                           elapsed,
                           0.0f,
                           m_smoke.m_vectorFieldScale,
                           m_smoke.m_vectorFieldInfluence,
                           0.0f,
                           0.0f,
                           m_smoke.m_prevailingDirection.x,
                           m_smoke.m_prevailingDirection.y,
                           static_cast<float>(maxParticleCount),
                           kSmokeSpawnGridStep};
  // Sixteen floats fill the 64 bytes reserved in init exactly; another row would need a larger
  // buffer there.
  writeBuffer(smokeConstantBuffers[0], smoke, sizeof(smoke));
}

}  // namespace fv
