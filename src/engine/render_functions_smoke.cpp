// The smoke passes: particles simulated by compute shaders on the GPU and
// drawn instanced. Only the live count (one uint) comes back to the CPU.
#include <algorithm>
#include <cstring>

#include "engine/frame_weave.h"
#include "engine/render_function_access.h"
#include "engine/render_functions.h"
#include "framework/hash_id.h"
#include "gfx/quad_drawing.h"
#include "gfx/render_config.h"
#include "story/choice_flags.h"

namespace fv {
namespace {

namespace access = render_access;

constexpr uint32_t kParticleGroupSize = 256;
constexpr uint32_t kSpawnGroupSize = 16;
constexpr uint32_t kSpawnTextureSlot = 3;
// Entry n is the slot of the emitter's constant buffer n.
constexpr uint32_t kSmokeConstantSlots[2] = {3, 4};
constexpr uint32_t kParticleInstanceSlot = 6;
constexpr uint32_t kSmokeViewMatrixSlot = 1;

// The first smoke emitter from index first below the high-water count.
ParticleEmitter* findSmokeEmitter(const World& world, uint64_t first) {
  const uint64_t end = access::highWater(world);
  for (uint64_t index = first; index < end; ++index) {
    ParticleEmitter* emitter = access::particleEmitter(world, index);
    // Only the emitter's presence and type count here. The entity's state and mask are not looked
    // at, so a hidden entity's emitter is found too.
    if (emitter != nullptr && emitter->type == kParticleEmitterSmoke) return emitter;
  }
  return nullptr;
}

// Whether the choice letters give off smoke this frame. Letters come out of
// smoke as they appear and go back into it as they leave or are picked; once
// every smoking choice stands shown, none spawns, so the last particles clear
// within their short life and the text reads plainly for as long as it is
// offered. Without such a choice the spawn target alone decides.
bool choiceLettersSmoke(const World& world, uint64_t first) {
  constexpr int32_t kChoiceShown = 2;
  const uint64_t end = access::highWater(world);
  bool anySmoking = false;
  for (uint64_t index = first; index < end; ++index) {
    // Inactive entities, and those whose choice the world does not count as owned, have no say in
    // the result.
    if ((access::state(world, index) & kEntityActive) == 0 || !world.ownsChoice(index)) continue;
    const vesk::Choice* choice = world.choices[index].get();
    if (choice == nullptr || (choice->m_flags & vesk::kChoiceRevealMask) == 0) continue;
    anySmoking = true;
    // One choice is enough to keep the smoke coming: with one at state 2 and unpicked and another
    // at state 1, the second returns true.
    if (choice->m_state != kChoiceShown || (choice->m_flags & vesk::kChoiceActivated) != 0) return true;
  }
  // With no smoking choice this gives true; with two, both at state 2 and not activated, it gives
  // false.
  return !anySmoking;
}

// Returns 0 if the buffer cannot be mapped, and smokeRender then skips the update and the draw for
// that call. The value is copied out before unmapping, as the mapped pointer is not valid
// afterwards.
uint32_t readLiveCount(bm::gfx::Context& device, bm::gfx::Buffer_t* counter) {
  uint32_t count = 0;
  if (const void* mapped = device.mapBuffer(counter)) {
    std::memcpy(&count, mapped, sizeof(count));
    device.unmapBuffer(counter);
  }
  return count;
}

// The stages are passed per buffer because they differ by pass: both buffers go to compute for
// spawning and updating, while the draw gives the first to the pixel stage and the second to both
// stages.
void bindSmokeConstants(bm::gfx::Context& device, const ParticleEmitter& emitter, uint32_t flags0,
                        uint32_t flags1) {
  device.bindBuffer(emitter.smokeConstantBuffers[0], kSmokeConstantSlots[0], flags0, 0, 0);
  device.bindBuffer(emitter.smokeConstantBuffers[1], kSmokeConstantSlots[1], flags1, 0, 0);
}

}  // namespace

void smokeClear(FrameWeave& engine, View& view) {
  if (view.device == nullptr) return;
  // The search starts at 0, not at the first active entity as in smokeRender, so a clear still
  // finds its emitter while the overlay sets the story aside.
  ParticleEmitter* emitter = findSmokeEmitter(engine.storyWorld(), 0);
  // Returning here leaves kEngineSmokeClear set, so a requested clear waits until there is an
  // emitter.
  if (emitter == nullptr) return;
  bm::gfx::Context& device = *view.device;

  if ((engine.getFlags() & kEngineSmokeClear) != 0) {
    device.beginPass(view.targetSet);
    device.bindPipeline(bm::gfx::getPipeline(view.device, bm::hashId("smoke_clear_full"),
                                             view.targetSet, view.targetSetSignature));
    device.setViewport(view.viewport);
    bm::gfx::drawFullscreenQuad(view.device);
    device.endPass();

    device.bindComputePipeline(bm::gfx::findComputePipeline(bm::hashId("smoke_clear_instances")));
    device.bindBuffer(emitter->particleBuffers[0], 0, kBindStructuredCompute, 0, 0);
    device.bindBuffer(emitter->particleBuffers[1], 1, kBindStructuredCompute, 0, 0);
    // Runs over the full capacity, not the live count, so that no particle slot is left out.
    device.dispatch({emitter->maxParticleCount, 1, 1}, {kParticleGroupSize, 1, 1});
    device.unbindCompute();
    // Dropped only after both the target and the particle buffers are dealt with, so one request
    // leads to one full clear.
    engine.clearFlags(kEngineSmokeClear);
    return;
  }
  device.beginPass(view.targetSet);
  device.setViewport(view.viewport);
  // Without a request, the view's own pipeline draws the quad and the particle buffers stay
  // untouched.
  device.bindPipeline(
      bm::gfx::getPipeline(view.device, view.pipelineId, view.targetSet, view.targetSetSignature));
  bm::gfx::drawFullscreenQuad(view.device);
  device.endPass();
}

void smokeRender(FrameWeave& engine, View& view) {
  if (view.device == nullptr) return;
  ParticleEmitter* emitter = findSmokeEmitter(engine.storyWorld(), engine.firstActiveEntity());
  if (emitter == nullptr) return;
  bm::gfx::Context& device = *view.device;

  // Read before the spawn dispatch, so particles spawned below are counted by a later call at the
  // earliest.
  const uint32_t liveCount = readLiveCount(device, emitter->particleBuffers[0]);

  // Spawn from the smoke source target: one thread per video pixel.
  if (choiceLettersSmoke(engine.storyWorld(), engine.firstActiveEntity())) {
    const bm::Vec2 videoSize = engine.getVideoSize();
    device.bindComputePipeline(bm::gfx::findComputePipeline(bm::hashId("smoke_spawn_instances")));
    device.bindTexture(bm::gfx::findRenderTarget(bm::hashId("smoke_spawn")), nullptr, kSpawnTextureSlot,
                       bm::gfx::kStageCompute);
    for (uint32_t slot = 0; slot < 3; ++slot)
      device.bindBuffer(emitter->particleBuffers[slot], slot, kBindStructuredCompute, 0, 0);
    bindSmokeConstants(device, *emitter, kBindConstantCompute, kBindConstantCompute);
    // The size is cut to whole pixels: 1920 by 1080 asks for 2,073,600 threads, in groups of 16 by
    // 16.
    device.dispatch({static_cast<uint32_t>(videoSize.x), static_cast<uint32_t>(videoSize.y), 1},
                    {kSpawnGroupSize, kSpawnGroupSize, 1});
    device.unbindCompute();
  }

  // The counter is held to the buffer's capacity, since the update and the draw both use this
  // number: with room for 1000, a count of 1200 gives 1000.
  const uint32_t count = std::min(emitter->maxParticleCount, liveCount);
  // Spawning has already run by now, so an empty system can still start; only the update and the
  // pass on the view's target are skipped.
  if (count == 0) return;

  device.bindComputePipeline(bm::gfx::findComputePipeline(bm::hashId("smoke_update")));
  device.bindBuffer(emitter->particleBuffers[1], 1, kBindStructuredCompute, 0, 0);
  bindSmokeConstants(device, *emitter, kBindConstantCompute, kBindConstantCompute);
  device.dispatch({count, 1, 1}, {kParticleGroupSize, 1, 1});
  // The draw reads particle buffer 1 in the vertex stage, so its compute binding is released
  // first.
  device.unbindCompute();

  // The pipeline is chosen by this fixed name; the view's own pipelineId is not used here.
  bm::gfx::Pipeline_t* pipeline = bm::gfx::getPipeline(view.device, bm::hashId("smoke_render"),
                                                       view.targetSet, view.targetSetSignature);
  device.beginPass(view.targetSet);
  device.setViewport(view.viewport);
  device.bindPipeline(pipeline);
  device.bindBuffer(emitter->geometry.vertexBuffer, 0, kBindVertexBuffer, 0, 0);
  device.bindBuffer(emitter->particleBuffers[1], kParticleInstanceSlot, kBindStructuredVertex, 0, 0);
  device.bindBuffer(view.viewMatrix, kSmokeViewMatrixSlot, kBindConstantVertex, 0, 0);
  bindSmokeConstants(device, *emitter, kBindConstantPixel, kBindConstantBoth);
  // One mesh is drawn count times, and what sets the copies apart comes from the structured buffer
  // at slot 6, not from a second vertex stream.
  device.drawIndexedInstanced(emitter->geometry.indexCount, count, emitter->geometry.indexBuffer,
                              emitter->geometry.indexFormat, 0);
  device.endPass();
}

}  // namespace fv
