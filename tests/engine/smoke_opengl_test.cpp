// The smoke passes on the OpenGL device with the sample film's compute
// shaders: particles spawn from the spawn target, the live count comes back
// through the one-uint read-back, and the clear pass empties them.
#include <cstring>

#include <nlohmann/json.hpp>

#include "engine/render_functions.h"
#include "film_opengl_fixture.h"
#include "mechanics/particle_emitter.h"
#include "story/choice_flags.h"

namespace fv::testing {
namespace {

constexpr uint32_t kMaxParticles = 1024;
constexpr uint32_t kParticleBytes = 32;
constexpr float kGridStep = 8.0f;  // one spawn per 8 x 8 pixels of the spawn target

class SmokeOpenGLTest : public FilmOpenGLTest {
 protected:
  void SetUp() override {
    FilmOpenGLTest::SetUp();
    if (!m_ready) return;
    for (const char* name : {"smoke_clear_instances", "smoke_spawn_instances", "smoke_update"})
      ASSERT_NE(bm::gfx::findComputePipeline(bm::hashId(name)), nullptr) << name;

    auto* made = new ParticleEmitter;
    made->type = kParticleEmitterSmoke;
    made->maxParticleCount = kMaxParticles;
    const bm::gfx::Geometry& quad = bm::gfx::findGeometry(bm::hashId("unit_quad_textured"));
    made->geometry = {quad.vertexBuffer, quad.indexBuffer, bm::gfx::kIndex16, quad.indexCount};
    made->particleBuffers[0] = storageBuffer(16, 4);
    made->particleBuffers[1] = storageBuffer(kMaxParticles * kParticleBytes, kParticleBytes);
    made->particleBuffers[2] = storageBuffer(16, 4);
    // Rows of the smoke constants: particle size (of the video height) and
    // opacity; life min, max and clock; velocity scale and drift influence;
    // drift, capacity and grid step. The frame: video size and frame time.
    const float constants[16] = {6.0f / kVideoHeight, 0.5f, 0, 0, 1, 2, 0, 0, 10, 1, 0, 0,
                                 0.0025f, 0.01f, kMaxParticles, kGridStep};
    const float frame[4] = {kVideoWidth, kVideoHeight, 0, 1.0f / 60};
    made->smokeConstantBuffers[0] = constantBuffer(constants, sizeof(constants));
    made->smokeConstantBuffers[1] = constantBuffer(frame, sizeof(frame));
    emitter = made;
    const uint64_t index = world().createEntity();
    world().particleEmitters[index] = adoptOwned(made);

    // The spawn target fully opaque: every grid point spawns.
    bm::gfx::RenderTargetSetDesc fill;
    fill.count = 1;
    fill.targets[0] = bm::gfx::findRenderTarget(bm::hashId("smoke_spawn"));
    fill.loadActions[0] = bm::gfx::kLoadActionClear;
    fill.clearColours[0] = {1, 1, 1, 1};
    bm::gfx::RenderTargetSet_t* set = device().createRenderTargetSet(fill);
    device().beginPass(set);
    device().endPass();
    device().destroyRenderTargetSet(set);

    const nlohmann::json& views = bm::gfx::getViewDefinitions();
    graph().readView(views.at("smoke_clear"), {"smoke_clear", -1, {}});
    graph().readView(views.at("smoke_render"), {"smoke_render", -1, {}});
  }

  uint32_t liveCount() {
    uint32_t count = 0;
    const void* mapped = device().mapBuffer(emitter->particleBuffers[0]);
    if (mapped == nullptr) return ~0u;
    std::memcpy(&count, mapped, sizeof(count));
    device().unmapBuffer(emitter->particleBuffers[0]);
    return count;
  }

  View& view(const char* name) { return *graph().findView(bm::hashId(name), -1); }

  ParticleEmitter* emitter = nullptr;
};

TEST_F(SmokeOpenGLTest, SpawnDispatchCountsEveryGridPointAndClearEmptiesIt) {
  // 320 x 180 in groups of 16 x 16: 20 x 11.25 groups, rounded up so the
  // bottom rows spawn too: 40 x 23 grid points.
  smokeRender(engine(), view("smoke_render"));
  EXPECT_EQ(liveCount(), 40u * 23u);

  // The next frame updates and draws them and spawns up to the maximum.
  smokeRender(engine(), view("smoke_render"));
  EXPECT_EQ(liveCount(), kMaxParticles);

  engine().setFlags(kEngineSmokeClear);
  smokeClear(engine(), view("smoke_clear"));
  EXPECT_EQ(liveCount(), 0u);
  EXPECT_EQ(engine().getFlags() & kEngineSmokeClear, 0u);
}

// The emitter as the particle code makes it: its buffers and constants are
// the ones the smoke passes bind and the shaders read.
TEST_F(SmokeOpenGLTest, EmitterMadeByCreateSpawnsOnItsGridAndClears) {
  ParticleEmitterDescEx desc;
  desc.m_type = vesk::kParticleSmoke;
  desc.geometryNameId = bm::hashId("unit_quad_textured");
  ParticleEmitter* made = ParticleEmitter::create(desc, nullptr, 2);
  ASSERT_NE(made, nullptr);
  made->update(1.0f / 60.0f);
  // The hand-made emitter of the fixture comes first: it goes.
  for (uint64_t index = 0; index < world().highWater(); ++index) world().particleEmitters[index].reset();
  emitter = made;
  world().particleEmitters[world().createEntity()] = Owned<ParticleEmitter>(made, &ParticleEmitter::destroy);

  // The spawn target is 320 x 180: one particle every 4 pixels each way.
  smokeRender(engine(), view("smoke_render"));
  EXPECT_EQ(liveCount(), 80u * 45u);
  made->update(1.0f / 60.0f);
  smokeRender(engine(), view("smoke_render"));
  EXPECT_EQ(liveCount(), 2u * 80u * 45u);

  engine().setFlags(kEngineSmokeClear);
  smokeClear(engine(), view("smoke_clear"));
  EXPECT_EQ(liveCount(), 0u);
}


// Story choice letters give off smoke while they come in, go out or are
// picked; once every smoking choice stands shown the spawn stops, so its
// text is not drawn under fresh smoke for the whole time it is offered.
TEST_F(SmokeOpenGLTest, ChoiceLettersSmokeOnlyWhileTheyComeAndGo) {
  const uint64_t owner = world().createEntity();
  world().masks[owner] |= kCmpChoice;
  auto choice = makeOwned<vesk::Choice>();
  choice->m_flags = vesk::kChoiceRevealMask | vesk::kChoiceSelectable;
  vesk::Choice& record = *choice;
  world().choices[owner] = std::move(choice);

  struct Case {
    const char* name;
    int32_t state;
    uint64_t extraFlags;
    bool spawns;
  };
  const Case cases[] = {
      {"fading in", 1, 0, true},
      {"shown", 2, 0, false},
      {"shown and picked", 2, vesk::kChoiceActivated, true},
      {"fading out", 3, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine().setFlags(kEngineSmokeClear);
    smokeClear(engine(), view("smoke_clear"));
    record.m_state = c.state;
    record.m_flags = vesk::kChoiceRevealMask | vesk::kChoiceSelectable | c.extraFlags;
    smokeRender(engine(), view("smoke_render"));
    EXPECT_EQ(liveCount(), c.spawns ? 40u * 23u : 0u);
  }
}

}  // namespace
}  // namespace fv::testing
