// Particle emitters: the reserved block, spawn cadence, ageing and death,
// reuse of dead slots, the z reset, the instance records uploaded, and the
// smoke emitter's buffers and constants.
#include "mechanics/particle_emitter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/particle_world.h"
#include "gfx/render_config_fixture.h"

namespace fv {
namespace {

// Thirty of these steps make up the half-second spawn time that make() sets.
constexpr float kFrame = 1.0f / 60.0f;

// Emitters are handed back through ParticleEmitter::destroy instead of a plain delete. A
// unique_ptr does not call its deleter on null, so a failed create can be held in one as well.
struct EmitterDeleter {
  void operator()(ParticleEmitter* emitter) const { ParticleEmitter::destroy(emitter); }
};
using EmitterPtr = std::unique_ptr<ParticleEmitter, EmitterDeleter>;

class ParticleEmitterTest : public bm::gfx::testing::RecordingDeviceTest {
 protected:
  void SetUp() override {
    RecordingDeviceTest::SetUp();
    world.init(32);  // capacity 64
  }
  void TearDown() override {
    // The emitter goes first because destroying it returns its block to the world and its buffers
    // to the device; both must still exist at that point.
    emitter.reset();
    world.reset();
    RecordingDeviceTest::TearDown();
  }

  // Every generic setting gets a value whatever the flags are, so a test can show through its
  // flags alone which of them take effect. The identity feeds the seeds.
  EmitterPtr make(uint64_t flags, uint64_t range, uint64_t identity = 7) {
    ParticleEmitterDescEx desc;
    desc.m_type = vesk::kParticleGeneric;
    desc.m_flags = flags;
    desc.m_reservedRange = range;
    desc.m_pos = {10.0f, 20.0f, 5.0f};
    desc.m_generic.m_spawnTime = 0.5f;
    desc.m_generic.m_maxParticleTime = 2.0f;
    desc.m_generic.m_spawnRegionRadius = 4.0f;
    desc.m_generic.m_spawnRegionNormal = {0.0f, 1.0f, 0.0f};
    desc.m_generic.m_minInitialVelocity = {1.0f, 1.0f, 1.0f};
    desc.m_generic.m_maxInitialVelocity = {2.0f, 2.0f, 2.0f};
    return EmitterPtr(ParticleEmitter::create(desc, &world, identity));
  }

  uint32_t aliveCount(const ParticleEmitter& made) const {
    uint32_t count = 0;
    for (uint64_t i = made.firstIndex; i < made.firstIndex + made.m_reservedRange; ++i) {
      // Only the active bit counts. A slot that is merely reserved has a non-zero state too, so
      // testing for non-zero would count dead particles as alive.
      if ((world.states[i] & kEntityActive) != 0) ++count;
    }
    return count;
  }

  // The floats of the emitter's instance buffer as last uploaded.
  std::vector<float> instances(const ParticleEmitter& made) {
    const std::vector<uint8_t>* bytes = device().bufferContents(made.instanceBuffer);
    // A record is twelve floats, with the position at 0 to 2, the scale at 4 to 6 and the age at
    // 8. The length follows instanceCount, and the floats stay zero if the device recorded no
    // contents.
    std::vector<float> out(made.instanceCount * 12);
    if (bytes != nullptr) std::memcpy(out.data(), bytes->data(), out.size() * sizeof(float));
    return out;
  }

  ParticleWorld world;
  EmitterPtr emitter;
};

TEST_F(ParticleEmitterTest, CreateMakesTheTypeTheDescriptorNames) {
  ParticleEmitterDescEx desc;
  // No emitter type answers to 5, so create returns null instead of falling back to another type.
  desc.m_type = 5;
  EXPECT_EQ(ParticleEmitter::create(desc, &world, 1), nullptr);
  desc.m_type = vesk::kParticleGeneric;
  desc.m_reservedRange = 4;
  EmitterPtr generic(ParticleEmitter::create(desc, &world, 1));
  ASSERT_NE(dynamic_cast<ParticleEmitterGeneric*>(generic.get()), nullptr);
  ASSERT_NE(generic->instanceBuffer, nullptr);
  // The instance buffer is sized for the whole reserved range at creation, before any particle is
  // alive.
  EXPECT_EQ(device().bufferDesc(generic->instanceBuffer)->size, 4 * kParticleInstanceSize);
}

TEST_F(ParticleEmitterTest, UntimedEmitterFillsItsRangeThenWaitsForADeath) {
  emitter = make(0, 3);
  // An untimed emitter adds one particle per update, so three updates fill the range of three.
  // Without the maximum-age flag none of them dies, and the ten further updates find no free slot.
  for (int i = 0; i < 3; ++i) emitter->update(kFrame);
  EXPECT_EQ(aliveCount(*emitter), 3u);
  EXPECT_EQ(emitter->instanceCount, 3u);
  for (int i = 0; i < 10; ++i) emitter->update(kFrame);
  EXPECT_EQ(aliveCount(*emitter), 3u);
  // The block stays reserved: no other creation takes it.
  const uint64_t other = world.createEntity();
  EXPECT_TRUE(other < emitter->firstIndex || other >= emitter->firstIndex + 3);
}

TEST_F(ParticleEmitterTest, TimedEmitterSpawnsAboutEveryThirtyUpdates) {
  emitter = make(kParticleTimedSpawn, 8);
  std::vector<int> spawnUpdates;
  uint32_t alive = 0;
  // With a spawn time of 0.5 s, births are due near updates 30, 60 and 90. The first waits a full
  // interval, and a fourth would come near 120, well past the 95 run here.
  for (int update = 1; update <= 95; ++update) {
    emitter->update(kFrame);
    // A changed count can be read as a birth because nothing dies in this test. The tolerance of
    // one update below allows for rounding when steps of 1/60 are summed.
    if (aliveCount(*emitter) != alive) spawnUpdates.push_back(update);
    alive = aliveCount(*emitter);
  }
  ASSERT_EQ(spawnUpdates.size(), 3u);
  EXPECT_NEAR(spawnUpdates[0], 30, 1);
  EXPECT_NEAR(spawnUpdates[1] - spawnUpdates[0], 30, 1);
  EXPECT_NEAR(spawnUpdates[2] - spawnUpdates[1], 30, 1);
}

TEST_F(ParticleEmitterTest, ParticleDiesAtItsMaximumAgeAndItsSlotIsReused) {
  // With a range of one, the next particle has only this slot to go to. The steps of 0.5 are exact
  // in binary, so the age meets the maximum of 2 exactly in the fifth update.
  emitter = make(kParticleMaxAge, 1);
  emitter->update(0.5f);  // born, drawn at age 0
  const uint64_t slot = emitter->firstIndex;
  ASSERT_EQ(aliveCount(*emitter), 1u);
  const int32_t firstSeed = world.seeds[slot];
  emitter->update(0.5f);  // age 0.5
  emitter->update(0.5f);  // age 1.0
  emitter->update(0.5f);  // age 1.5
  EXPECT_EQ(emitter->instanceCount, 1u);
  // Age 2: no longer drawn; the slot is reclaimed at the end of the update
  // and keeps only its reservation.
  emitter->update(0.5f);
  EXPECT_EQ(emitter->instanceCount, 0u);
  EXPECT_EQ(world.states[slot], uint64_t(kEntityReserved));
  // The next update spawns into the same slot, from age 0.
  emitter->update(0.5f);
  EXPECT_EQ(emitter->instanceCount, 1u);
  EXPECT_EQ(instances(*emitter)[8], 0.0f);
  // The reborn particle has the same seed as the first one in this slot, so a death does not
  // change a slot's seed.
  EXPECT_EQ(world.seeds[slot], firstSeed);
}

TEST_F(ParticleEmitterTest, WithoutThreeDEveryParticleLiesAtZDepthZero) {
  struct Case {
    uint64_t flags;
    bool zZero;
  };
  // Three-D is paired with square spawn here, since three-D alone leaves the position unset and
  // would give a zero z for another reason.
  const Case cases[] = {{kParticleInitialVelocity, true},
                        {kParticleInitialVelocity | kParticleSquareSpawn, true},
                        {kParticleInitialVelocity | kParticleThreeD | kParticleSquareSpawn, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    emitter = make(c.flags, 4);
    for (int i = 0; i < 4; ++i) emitter->update(kFrame);
    const std::vector<float> records = instances(*emitter);
    ASSERT_EQ(records.size(), 4u * 12u);
    bool allZero = true;
    // The descriptor puts the emitter at z = 5 and its initial velocities have a z between 1 and
    // 2, so a zero in every record can only come from the reset.
    for (size_t particle = 0; particle < 4; ++particle) allZero = allZero && records[particle * 12 + 2] == 0.0f;
    EXPECT_EQ(allZero, c.zZero);
    // An assignment would build the next emitter before releasing the old one; resetting here lets
    // each case start from an empty world.
    emitter.reset();
  }
}

TEST_F(ParticleEmitterTest, InstanceRecordsHoldPositionScaleAndAge) {
  emitter = make(0, 2);
  // The first update bears one particle, and the second ages it by 0.25 and bears the other, so
  // the two records differ in age.
  emitter->update(0.25f);
  emitter->update(0.25f);
  const std::vector<float> records = instances(*emitter);
  ASSERT_EQ(records.size(), 24u);
  // The first particle: on the spawn line through (10, 20) along x, scale (1, 1, 1), age 0.25.
  EXPECT_EQ(records[1], 20.0f);
  // The spawn region has radius 4 around x = 10, so x may lie from 6 to 14, while y stays at
  // exactly 20 because no velocity flag is set.
  EXPECT_GE(records[0], 6.0f);
  EXPECT_LE(records[0], 14.0f);
  EXPECT_EQ(records[3], 0.0f);
  EXPECT_EQ(records[4], 1.0f);
  EXPECT_EQ(records[6], 1.0f);
  EXPECT_EQ(records[8], 0.25f);
  EXPECT_EQ(records[20], 0.0f);  // the second, born in this update
}

TEST_F(ParticleEmitterTest, ThreeDWithoutSquareSpawnLeavesThePositionUnset) {
  emitter = make(kParticleThreeD, 1);
  emitter->update(kFrame);
  const std::vector<float> records = instances(*emitter);
  ASSERT_EQ(records.size(), 12u);
  // The emitter stands at (10, 20, 5), so zeros show that its position did not reach the record.
  EXPECT_EQ(records[0], 0.0f);
  EXPECT_EQ(records[1], 0.0f);
  EXPECT_EQ(records[2], 0.0f);
}

TEST_F(ParticleEmitterTest, FailedReservationDrawsNothing) {
  emitter = make(0, 100);  // more than the world holds
  for (int i = 0; i < 5; ++i) emitter->update(kFrame);
  // A world of 64 cannot hold a block of 100. First index 0 then goes with having no block, and
  // the high water of 1 is the same as after every block has been returned.
  EXPECT_EQ(emitter->firstIndex, 0u);
  EXPECT_EQ(emitter->instanceCount, 0u);
  EXPECT_EQ(world.highWater(), 1u);
}

TEST_F(ParticleEmitterTest, SeedsAreReproducibleFromTheEmitterIdentity) {
  emitter = make(0, 2, 42);
  emitter->update(kFrame);
  const uint32_t seed = emitter->emitterSeed;
  const int32_t particle = world.seeds[emitter->firstIndex];
  // The first emitter is released before its twin is made, so both runs start from the same world
  // and only the identity decides the seeds.
  emitter.reset();
  emitter = make(0, 2, 42);
  emitter->update(kFrame);
  EXPECT_EQ(emitter->emitterSeed, seed);
  EXPECT_EQ(world.seeds[emitter->firstIndex], particle);
  EmitterPtr other = make(0, 2, 43);
  other->update(kFrame);
  EXPECT_NE(other->emitterSeed, seed);
}

TEST_F(ParticleEmitterTest, DestroyReturnsTheBlockAndTheBuffers) {
  emitter = make(0, 3);
  for (int i = 0; i < 3; ++i) emitter->update(kFrame);
  const uint64_t first = emitter->firstIndex;
  emitter.reset();
  // A state of zero means the reservation is gone as well, unlike a dead particle's slot, which
  // keeps its reserved bit while the emitter lives.
  for (uint64_t i = first; i < first + 3; ++i) EXPECT_EQ(world.states[i], 0u) << i;
  EXPECT_EQ(world.highWater(), 1u);
  EXPECT_EQ(device().liveCount(bm::gfx::ObjectKind::Buffer), 0u);
}

TEST(ParticleWobble, PhaseIsTheReversedSeedAsAFraction) {
  EXPECT_EQ(wobblePhase(0u), 0.0f);
  EXPECT_EQ(wobblePhase(1u), 0.5f);  // bit 0 becomes the top mantissa bit
  EXPECT_EQ(wobblePhase(2u), 0.25f);
  // With every bit set the phase must still stay below 1, so it remains a fraction for the whole
  // range of seeds.
  EXPECT_LT(wobblePhase(0xffffffffu), 1.0f);
}

TEST_F(ParticleEmitterTest, SmokeOwnsBuffersSizedToTheVideoAndWritesItsConstants) {
  ParticleEmitterDescEx desc;
  desc.m_type = vesk::kParticleSmoke;
  EmitterPtr smoke(ParticleEmitter::create(desc, &world, 1));
  ASSERT_NE(smoke, nullptr);
  // Without an engine the video is 1280 x 720.
  EXPECT_EQ(smoke->maxParticleCount, 1280u * 720u / 4u);
  // In the order the smoke passes bind them: the counter read back each
  // frame, the particles, the per-pixel buffer.
  EXPECT_EQ(device().bufferDesc(smoke->particleBuffers[0])->size, 16u);
  EXPECT_EQ(device().bufferDesc(smoke->particleBuffers[0])->cpuAccess, bm::gfx::kCpuAccessRead);
  // The count is widened to 64 bits before it is multiplied by the 32-byte stride, matching the
  // type of the size.
  EXPECT_EQ(device().bufferDesc(smoke->particleBuffers[1])->size, uint64_t{smoke->maxParticleCount} * 32);
  EXPECT_EQ(device().bufferDesc(smoke->particleBuffers[1])->stride, 32u);
  EXPECT_EQ(device().bufferDesc(smoke->particleBuffers[2])->size, 1280u * 720u * 4u);
  smoke->update(0.02f);
  float frame[4] = {};
  // The second constant buffer holds the frame's values, with the video width at float 0 and the
  // time step passed to update at float 3.
  std::memcpy(frame, device().bufferContents(smoke->smokeConstantBuffers[1])->data(), sizeof(frame));
  EXPECT_EQ(frame[0], 1280.0f);
  EXPECT_EQ(frame[3], 0.02f);
  float constants[16] = {};
  std::memcpy(constants, device().bufferContents(smoke->smokeConstantBuffers[0])->data(), sizeof(constants));
  // This value is a product, 0.0128, and may differ in its last bits, so it is compared with float
  // tolerance; the plain values below must match exactly.
  EXPECT_FLOAT_EQ(constants[0], 0.016f * 0.8f);
  EXPECT_EQ(constants[12], 0.0025f);
  EXPECT_EQ(constants[13], 0.01f);
}

}  // namespace
}  // namespace fv
