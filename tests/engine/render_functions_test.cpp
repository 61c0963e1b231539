/*
 * Runs the render functions against a device that records its calls, then checks the passes,
 * bindings, draws and dispatches they issue. The base fixture prepares one hand-built view of the
 * "video" target and a small world; tests add entities, raise engine flags and compare the
 * recorded calls, often in order. The world pass is tested for what it filters and binds, the
 * scrubbing GUI for redrawing on demand, and smoke for its compute steps and draws. The call list
 * grows until clearCalls(), so tests that count calls must empty it after their setup or an
 * earlier pass.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/frame_weave.h"
#include "engine/render_functions.h"
#include "engine/world.h"
#include "mechanics/particle_emitter.h"
#include "mechanics/scrub_curve.h"
#include "render_graph_fixture.h"

namespace fv::testing {
namespace {

using bm::gfx::RecordedCall;

// The view is filled in by hand instead of by readView, so a test can change one field at a time.
// Code under test reaches the graph through engine.renderGraph(), not through the graph member
// that the read view tests use.
class RenderFunctionsTest : public RenderGraphTest {
 protected:
  void SetUp() override {
    RenderGraphTest::SetUp();
    world().init(8);
    bm::gfx::RenderTargetSetDesc setDesc;
    setDesc.count = 1;
    setDesc.targets[0] = target("video");
    view.device = &device();
    view.targetSet = device().createRenderTargetSet(setDesc);
    view.viewport = {0, 0, 64, 32, 0, 1};
    view.renderMask = kCmpClip;
    // This takes no engine or view, so the first-frame state it resets lives outside both. Without
    // the reset a scrubbing GUI test would depend on which test ran before it.
    resetScrubbingGuiClear();
    device().clearCalls();
  }

  void TearDown() override {
    world().reset();
    // No graph made this target set, so none will release it; the fixture has to, before the base
    // class tears down.
    device().destroyRenderTargetSet(view.targetSet);
    RenderGraphTest::TearDown();
  }

  World& world() { return engine.storyWorld(); }

  // Each call makes a new buffer, so a recorded bind can be traced to its entity by comparing
  // pointers. Tests also use these buffers as index, constant and particle buffers, despite the
  // vertex flag.
  bm::gfx::Buffer_t* makeBuffer(uint64_t size = 128) {
    bm::gfx::BufferDesc desc;
    desc.size = size;
    desc.flags = bm::gfx::kBufferVertex;
    buffers.push_back(device().createBuffer(desc));
    return buffers.back();
  }

  // An entity that the view draws unless a case changes it.
  uint64_t drawableEntity() {
    // The mask, vertex buffer, index count and draw id set here are what the filter table takes
    // away one at a time to show that each is needed.
    const uint64_t index = world().createEntity();
    world().masks[index] = kCmpClip;
    world().renderables[index] = {makeBuffer(), makeBuffer(), 0, 6, 0};
    world().drawIds[index] = bm::hashId("quad");
    return index;
  }

  // The pointers lead into the device's own call list, so use them before clearCalls() or a
  // further render call changes it.
  std::vector<const RecordedCall*> callsOf(const char* operation) {
    std::vector<const RecordedCall*> found;
    for (const RecordedCall& call : device().calls())
      if (call.operation == operation) found.push_back(&call);
    return found;
  }

  // Vertex buffers bound at slot 0 by the draws, in order.
  std::vector<const void*> drawnVertexBuffers() {
    // A bindBuffer call records slot, bind kind, offset and size in values. Slot 1 with the vertex
    // kind carries data for instanced draws and is left out here.
    std::vector<const void*> drawn;
    for (const RecordedCall* call : callsOf("bindBuffer"))
      if (call->values[0] == 0 && call->values[1] == kBindVertexBuffer) drawn.push_back(call->objects[0]);
    return drawn;
  }

  FrameWeave engine;
  View view;
  std::vector<bm::gfx::Buffer_t*> buffers;
};

// The defaults describe an entity that is drawn, so a row has to state just its difference and the
// expected outcome. A null viewPipeline or drawId stands for id 0, meaning none.
struct FilterCase {
  const char* name;
  uint64_t extraState = 0;
  uint64_t mask = kCmpClip;
  uint32_t entityLayer = 0;
  uint64_t viewExclude = 0;
  int32_t viewLayer = -1;
  const char* viewPipeline = nullptr;
  const char* drawId = "quad";
  bool hasVertexBuffer = true;
  uint32_t indexCount = 6;
  bool clearActive = false;
  bool drawn = true;
};

TEST_F(RenderFunctionsTest, RenderWorld_FilterTable) {
  const FilterCase cases[] = {
      {"plain match"},
      {"hidden", 0x10, kCmpClip, 0, 0, -1, nullptr, "quad", true, 6, false, false},
      {"not drawn", 0x40, kCmpClip, 0, 0, -1, nullptr, "quad", true, 6, false, false},
      {"inactive is still drawn", 0, kCmpClip, 0, 0, -1, nullptr, "quad", true, 6, true, true},
      {"no render bit", 0, kCmpLabel, 0, 0, -1, nullptr, "quad", true, 6, false, false},
      {"render and exclude bit", 0, kCmpClip | kCmpGuiOverlay, 0, kCmpGuiOverlay, -1, nullptr, "quad",
       true, 6, false, false},
      {"view layer matches", 0, kCmpClip, 2, 0, 2, nullptr, "quad", true, 6, false, true},
      {"view layer differs", 0, kCmpClip, 1, 0, 2, nullptr, "quad", true, 6, false, false},
      {"every layer", 0, kCmpClip, 3, 0, -1, nullptr, "quad", true, 6, false, true},
      {"no pipeline anywhere", 0, kCmpClip, 0, 0, -1, nullptr, nullptr, true, 6, false, false},
      {"view pipeline over no draw id", 0, kCmpClip, 0, 0, -1, "quad", nullptr, true, 6, false, true},
      {"pipeline id names nothing", 0, kCmpClip, 0, 0, -1, nullptr, "no_such_pipeline", true, 6,
       false, false},
      {"no vertex buffer", 0, kCmpClip, 0, 0, -1, nullptr, "quad", false, 6, false, false},
      {"no indices", 0, kCmpClip, 0, 0, -1, nullptr, "quad", true, 0, false, false},
  };
  for (const FilterCase& testCase : cases) {
    // A fresh world for each case; entities left from earlier rows would add their own draws to
    // the count.
    world().reset();
    world().init(8);
    const uint64_t index = drawableEntity();
    // The bits are added to the state createEntity gave, so the entity stays active unless the
    // next line clears that bit.
    world().states[index] |= testCase.extraState;
    if (testCase.clearActive) world().states[index] &= ~uint64_t{kEntityActive};
    // A view draws an entity that has a render bit and no exclude bit. With the clip and overlay
    // bits both set and overlay excluded, exclusion wins and nothing is drawn.
    world().masks[index] = testCase.mask;
    world().layers[index] = testCase.entityLayer;
    world().drawIds[index] = testCase.drawId != nullptr ? bm::hashId(testCase.drawId) : 0;
    if (!testCase.hasVertexBuffer) world().renderables[index].vertexBuffer = nullptr;
    world().renderables[index].indexCount = testCase.indexCount;
    view.excludeMask = testCase.viewExclude;
    // Layer -1 accepts an entity on layer 3, while layer 2 accepts layer 2 and turns away layer 1.
    view.layer = testCase.viewLayer;
    // The view's pipeline stands in when the entity has no draw id. With neither, or with an id
    // that names no pipeline, the entity is passed over.
    view.pipelineId = testCase.viewPipeline != nullptr ? bm::hashId(testCase.viewPipeline) : 0;

    device().clearCalls();
    renderWorld(engine, view);
    EXPECT_EQ(device().countCalls("drawIndexedInstanced"), testCase.drawn ? 1u : 0u) << testCase.name;
    // The pass begins and ends even when no entity qualifies, so the target's load action still
    // takes effect.
    EXPECT_EQ(device().countCalls("beginPass"), 1u) << testCase.name;
    EXPECT_EQ(device().countCalls("endPass"), 1u) << testCase.name;
  }
}

TEST_F(RenderFunctionsTest, RenderWorld_BindsConstantsFadeAndExtraOrInstances) {
  // With no fade buffer there is no bind for it in the expected list below.
  ASSERT_EQ(engine.interfaceFadeBuffer(), nullptr);  // made by the start only
  view.extraBuffer = makeBuffer(16);
  view.viewMatrix = makeBuffer(64);

  const uint64_t single = drawableEntity();
  world().drawBuffers[single] = makeBuffer();
  const uint64_t instanced = drawableEntity();
  world().masks[instanced] |= kCmpInstanced;
  world().drawBuffers[instanced] = makeBuffer();
  // The second value is the instance count, which the draw must repeat as 12.
  world().instancedDrawCalls[instanced] = {0, 12};
  const uint64_t bare = drawableEntity();
  world().textureBindings[bare].textures[2] = target("overlay");

  device().clearCalls();
  renderWorld(engine, view);

  const auto draws = callsOf("drawIndexedInstanced");
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0]->values[1], 1u);   // one instance
  EXPECT_EQ(draws[1]->values[1], 12u);  // column 21's count
  EXPECT_EQ(draws[2]->values[1], 1u);

  std::vector<std::vector<uint64_t>> binds;
  for (const RecordedCall* call : callsOf("bindBuffer")) binds.push_back({call->values[0], call->values[1]});
  // The binds for the whole pass come first and once, then those of the entities in index order.
  // For the instanced entity, vertex slot 1 takes the place of constant slot 2. The bare entity
  // has no draw buffer and gets neither that bind nor slot 6, although the view has an extra
  // buffer.
  const std::vector<std::vector<uint64_t>> expected = {
      {1, kBindConstantVertex},                                                   // view matrix
      {3, kBindConstantPixel},                                                    // interface tint
      {2, kBindConstantBoth}, {6, kBindConstantBoth}, {0, kBindVertexBuffer},     // single
      {1, kBindVertexBuffer}, {6, kBindConstantBoth}, {0, kBindVertexBuffer},     // instanced
      {0, kBindVertexBuffer}};                                                    // bare
  EXPECT_EQ(binds, expected);
  const RecordedCall* texture = device().lastCall("bindTexture");
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->objects[0], target("overlay"));
  // The position in the entity's texture list is the slot bound: entry 2 gives slot 2. The empty
  // entries make no call, hence a count of one.
  EXPECT_EQ(texture->values[0], 2u);
  EXPECT_EQ(device().countCalls("bindTexture"), 1u);
}

// Every world pass binds the "gui" view's parameter block, where the menu
// fade and the coda write the labels' fade, for the label font to read; a
// view list without that view binds an unfaded tint instead.
TEST_F(RenderFunctionsTest, RenderWorld_BindsTheGuiViewsInterfaceTint) {
  struct TintCase {
    const char* name;
    bool guiView;
    float written;   // floats 16-19 of the "gui" view's block
    float expected;  // floats 16-19 the pass binds
  };
  const TintCase cases[] = {{"faded half-way", true, 0.5f, 0.5f},
                            {"faded out", true, 0.0f, 0.0f},
                            {"no gui view", false, 0.0f, 1.0f}};
  drawableEntity();
  for (const TintCase& testCase : cases) {
    std::vector<View>& views = engine.renderGraph().views();
    views.clear();
    if (testCase.guiView) {
      View gui;
      gui.nameId = bm::hashId("gui");
      gui.parameterBlock.assign(kViewParameterBlockBytes, 0);
      // Floats 16 to 19 are bytes 64 to 79 of the block. The rest stays zero, so a pass that read
      // the wrong floats would fail the half-way case.
      for (size_t slot = 16; slot < 20; ++slot)
        std::memcpy(gui.parameterBlock.data() + slot * sizeof(float), &testCase.written, sizeof(float));
      views.push_back(std::move(gui));
    }
    device().clearCalls();
    renderWorld(engine, view);
    // Cleared before the assertions, which leave the test at once on failure, so the hand-made
    // view never outlasts its case.
    views.clear();

    const RecordedCall* tint = nullptr;
    for (const RecordedCall* call : callsOf("bindBuffer"))
      if (call->values[0] == 3) tint = call;
    ASSERT_NE(tint, nullptr) << testCase.name;
    // The recorded bind holds just the ring's buffer, an offset and a size. The floats themselves
    // are read back from the ring's CPU copy: for a tint bound at offset 256, float 16 lies at
    // byte 256 + 64 = 320.
    const bm::gfx::DynamicBuffer& ring = engine.renderGraph().constantRing(1);
    EXPECT_EQ(tint->objects[0], ring.gpuBuffer) << testCase.name;
    EXPECT_EQ(tint->values[1], kBindConstantPixel) << testCase.name;
    ASSERT_EQ(tint->values[3], kViewParameterBlockBytes) << testCase.name;
    // Checks the range first, so the copies below cannot read beyond the ring.
    ASSERT_LE(tint->values[2] + kViewParameterBlockBytes, ring.cpuCopy.size()) << testCase.name;
    for (size_t slot = 16; slot < 20; ++slot) {
      float bound = -1.0f;
      std::memcpy(&bound, ring.cpuCopy.data() + tint->values[2] + slot * sizeof(float), sizeof(float));
      EXPECT_EQ(bound, testCase.expected) << testCase.name << ", float " << slot;
    }
  }
  engine.renderGraph().releaseConstantRings();
}

TEST_F(RenderFunctionsTest, RenderWorld_StartsAtTheFirstActiveEntity) {
  const uint64_t menuBelow = drawableEntity();
  const uint64_t shown = drawableEntity();
  // Both entities would pass the filter. The walk starts at this index, so the one created
  // earlier, with the lower index, is never reached.
  engine.setFirstActiveEntity(shown);
  renderWorld(engine, view);
  const std::vector<const void*> drawn = drawnVertexBuffers();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0], world().renderables[shown].vertexBuffer);
  EXPECT_NE(drawn[0], world().renderables[menuBelow].vertexBuffer);
}

// No separate clear call is expected: clearing is a load action of the target set and happens as
// the pass begins.
TEST_F(RenderFunctionsTest, ClearView_BeginsAndEndsThePass) {
  clearView(engine, view);
  EXPECT_EQ(device().operationNames(),
            (std::vector<std::string>{"beginPass", "setViewport", "endPass"}));
}

TEST_F(RenderFunctionsTest, PostProcess_BindsOnlyTheBlocksItHas) {
  view.pipelineId = bm::hashId("quad");
  renderPostProcess(engine, view);
  EXPECT_EQ(device().countCalls("bindBuffer") - 0, 1u);  // the quad's vertices only
  EXPECT_EQ(device().countCalls("drawIndexed"), 1u);

  device().clearCalls();
  // The blocks reach the GPU through the constant rings, so these must exist before a view with
  // blocks is drawn.
  engine.renderGraph().initConstantRings();
  view.uniformBlock.assign(32, 1);
  view.parameterBlock.assign(kViewParameterBlockBytes, 2);
  view.textureSamplers.resize(2);
  view.textureSamplers[1].texture = target("overlay");
  renderPostProcess(engine, view);
  std::vector<std::vector<uint64_t>> constantBinds;
  for (const RecordedCall* call : callsOf("bindBuffer"))
    if (call->values[1] == kBindConstantPixel) constantBinds.push_back({call->values[0], call->values[3]});
  // The uniform block goes to pixel slot 0 and the parameter block to slot 1, each bound with its
  // own byte size.
  EXPECT_EQ(constantBinds, (std::vector<std::vector<uint64_t>>{{0, 32}, {1, kViewParameterBlockBytes}}));
  const auto textures = callsOf("bindTexture");
  // Two calls, although the first entry has no texture: unlike the world pass, this one binds
  // empty entries too, and the slot is the entry's index.
  ASSERT_EQ(textures.size(), 2u);
  EXPECT_EQ(textures[1]->objects[0], target("overlay"));
  EXPECT_EQ(textures[1]->values[0], 1u);
}

TEST_F(RenderFunctionsTest, ScrubbingGui_ClearsOnTheFirstFrameThenWaitsForRedraws) {
  engine.setFlags(kEnginePromptShown);
  renderScrubbingGui(engine, view);
  EXPECT_EQ(device().operationNames(), (std::vector<std::string>{"beginPass", "endPass"}));

  device().clearCalls();
  renderScrubbingGui(engine, view);
  EXPECT_TRUE(device().calls().empty());  // nothing to redraw: the target keeps its content

  // A redraw that strokes a curve.
  const uint64_t curve = world().createEntity();
  world().masks[curve] = kCmpScrubCurve;
  world().scrubCurves[curve] = Owned<ScrubCurve>(ScrubCurve::create(ScrubCurveDesc {}), &ScrubCurve::destroy);
  // Set by hand because this curve was never built from a timeline, and a curve that is not
  // drawable is left out of the redraw.
  world().scrubCurves[curve]->drawable = true;
  engine.setFlags(kEngineScrubCurvesDirty);
  renderScrubbingGui(engine, view);
  EXPECT_EQ(device().countCalls("beginPass"), 1u);
  // The redraw uses up the request; until the flag is raised again, the target keeps its strokes.
  EXPECT_EQ(engine.getFlags() & kEngineScrubCurvesDirty, 0u);
  EXPECT_TRUE(engine.renderGraph().scrubCurvesHoldStrokes());

  device().clearCalls();
  // With the prompt gone, the strokes still in the target must go too, so one empty pass follows
  // although no redraw was asked for.
  engine.clearFlags(kEnginePromptShown);
  renderScrubbingGui(engine, view);
  EXPECT_EQ(device().operationNames(), (std::vector<std::string>{"beginPass", "endPass"}));
  EXPECT_FALSE(engine.renderGraph().scrubCurvesHoldStrokes());

  // Cleared, the target holds no stroke: clearing it again changes nothing
  // and is left out, unless the reference draws every pass.
  device().clearCalls();
  renderScrubbingGui(engine, view);
  EXPECT_TRUE(device().calls().empty());
  engine.renderGraph().setDrawEveryPass(true);
  renderScrubbingGui(engine, view);
  EXPECT_EQ(device().operationNames(), (std::vector<std::string>{"beginPass", "endPass"}));
}

TEST_F(RenderFunctionsTest, ScrubbingGui_RedrawDrawsEachShownBuiltCurveWithTheViewsPipeline) {
  view.pipelineId = bm::hashId("quad");
  struct Case {
    uint64_t mask;
    uint64_t state;
    bool built;
    bool drawn;
  };
  // A curve is drawn when its entity has the scrub curve bit, is not hidden and the curve is
  // built. Other mask bits neither help nor hurt, as the last two rows show.
  const Case cases[] = {
      {kCmpScrubCurve, 0, true, true},
      {kCmpScrubCurve, kEntityHidden, true, false},
      {kCmpScrubCurve, 0, false, false},  // never built from its timeline
      {kCmpLayer, 0, true, false},        // a curve on an entity without mask bit 37
      {kCmpScrubCurve | kCmpLayer, 0, true, true},
  };
  for (const Case& c : cases) {
    const uint64_t index = world().createEntity();
    world().masks[index] = c.mask;
    world().states[index] |= c.state;
    world().scrubCurves[index] = Owned<ScrubCurve>(ScrubCurve::create(ScrubCurveDesc {}), &ScrubCurve::destroy);
    world().scrubCurves[index]->drawable = c.built;
  }
  engine.setFlags(kEnginePromptShown);
  renderScrubbingGui(engine, view);  // the first frame only clears
  device().clearCalls();
  engine.setFlags(kEngineScrubCurvesDirty);
  renderScrubbingGui(engine, view);

  // The count comes from the table, so a new row needs no change here; the present rows give 2.
  size_t drawn = 0;
  for (const Case& c : cases) drawn += c.drawn ? 1 : 0;
  EXPECT_EQ(device().countCalls("drawIndexed"), drawn);
  // Asking with the same id, target set and signature must return the very pipeline the pass
  // bound, so pointers can be compared.
  bm::gfx::Pipeline_t* pipeline = bm::gfx::getPipeline(&device(), view.pipelineId, view.targetSet, view.targetSetSignature);
  ASSERT_NE(pipeline, nullptr);
  const auto binds = callsOf("bindPipeline");
  ASSERT_EQ(binds.size(), drawn);
  for (const RecordedCall* bind : binds) EXPECT_EQ(bind->objects[0], pipeline);
  // These buffers are shared between curves and do not belong to one of them, so they are released
  // separately.
  ScrubCurve::releaseSharedBuffers();
}

TEST_F(RenderFunctionsTest, Smoke_WithoutAnEmitterIssuesNoGpuWork) {
  drawableEntity();
  engine.setFlags(kEngineSmokeClear);
  device().clearCalls();
  smokeClear(engine, view);
  smokeRender(engine, view);
  EXPECT_TRUE(device().calls().empty());
  // The request stays raised while there is no emitter to clear, so it is not lost.
  EXPECT_NE(engine.getFlags() & kEngineSmokeClear, 0u);
}

// Adds one smoke emitter to the world. The world owns it and the emitter member just borrows it,
// so the pointer must not be used after the world is reset.
class SmokeTest : public RenderFunctionsTest {
 protected:
  void SetUp() override {
    RenderFunctionsTest::SetUp();
    const uint64_t index = world().createEntity();
    auto* made = new ParticleEmitter;
    made->type = kParticleEmitterSmoke;
    made->maxParticleCount = 1000;
    made->geometry = {makeBuffer(), makeBuffer(), bm::gfx::kIndex16, 6};
    for (auto& buffer : made->particleBuffers) buffer = makeBuffer(64);
    for (auto& buffer : made->smokeConstantBuffers) buffer = makeBuffer(32);
    // Ownership passes to the world here, so the test must not delete the emitter.
    world().particleEmitters[index] = adoptOwned(made);
    emitter = made;
    engine.setVideoSizeForTests(1280, 720);
  }
  ParticleEmitter* emitter = nullptr;
};

TEST_F(SmokeTest, Clear_ResetsTheParticlesOnceWhenAsked) {
  engine.setFlags(kEngineSmokeClear);
  smokeClear(engine, view);
  const RecordedCall* dispatch = device().lastCall("dispatch");
  ASSERT_NE(dispatch, nullptr);
  // The first three values count threads and the last three give the group size. Clearing covers
  // the emitter's maximum of 1000 particles, whatever number is alive: at 256 a group that takes 4
  // groups.
  EXPECT_EQ(dispatch->values, (std::vector<uint64_t>{1000, 1, 1, 256, 1, 1}));
  EXPECT_EQ(device().countCalls("unbindCompute"), 1u);
  EXPECT_EQ(engine.getFlags() & kEngineSmokeClear, 0u);

  device().clearCalls();
  smokeClear(engine, view);
  EXPECT_EQ(device().countCalls("dispatch"), 0u);
  // Without the flag the particle reset is left out, but the draw is still issued on this second
  // call.
  EXPECT_EQ(device().countCalls("drawIndexed"), 1u);
}

TEST_F(SmokeTest, Render_SpawnsUpdatesAndDrawsTheLiveCount) {
  const uint32_t live = 300;
  // The live count is the first 32-bit value of particle buffer 0. The test writes it there from
  // the CPU, in place of what the compute step would leave.
  device().updateBuffer(emitter->particleBuffers[0], {&live, sizeof(live)}, 0, false);
  device().clearCalls();
  smokeRender(engine, view);
  const auto dispatches = callsOf("dispatch");
  ASSERT_EQ(dispatches.size(), 2u);
  // One thread per video pixel in groups of 16 x 16.
  EXPECT_EQ(dispatches[0]->values, (std::vector<uint64_t>{1280, 720, 1, 16, 16, 1}));
  // The update runs over the 300 live particles, which fill two groups of 256, and the draw below
  // uses one instance for each of them.
  EXPECT_EQ(dispatches[1]->values, (std::vector<uint64_t>{300, 1, 1, 256, 1, 1}));
  const RecordedCall* draw = device().lastCall("drawIndexedInstanced");
  ASSERT_NE(draw, nullptr);
  EXPECT_EQ(draw->values[1], 300u);
}

// No live count is written, so this rests on a fresh buffer reading as 0. Spawning still runs,
// since it comes before the count is read.
TEST_F(SmokeTest, Render_StopsAfterSpawningWhenNothingLives) {
  smokeRender(engine, view);
  EXPECT_EQ(device().countCalls("dispatch"), 1u);
  EXPECT_EQ(device().countCalls("drawIndexedInstanced"), 0u);
}

TEST_F(SmokeTest, Render_CapsTheCountAtTheEmittersMaximum) {
  const uint32_t live = 5000;
  device().updateBuffer(emitter->particleBuffers[0], {&live, sizeof(live)}, 0, false);
  smokeRender(engine, view);
  // The buffer claims 5000, but the emitter has room for 1000. Without the cap the draw would ask
  // for particles that do not exist.
  EXPECT_EQ(device().lastCall("drawIndexedInstanced")->values[1], 1000u);
}

}  // namespace
}  // namespace fv::testing
