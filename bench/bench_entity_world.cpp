// Creating and destroying entities in a story world: 100,000 creations per
// round, with destruction of every third entity and re-creation into the
// freed slots (lowest free index first), and, in the mixed variant, block
// insertions and erasures every 5,000 creations. Items are entity creations;
// a round ends with the world's reset, which is part of the cost.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "engine/world.h"

namespace {

constexpr uint64_t kEntities = 100000;
constexpr uint64_t kBlockEvery = 5000;
constexpr uint64_t kBlockSize = 8;

void runRound(fv::World& world, bool withBlocks) {
  world.init(400);
  uint64_t created = 0;
  while (created < kEntities) {
    const uint64_t index = world.createEntity();
    world.parents[index] = index > 1 ? index - 1 : 0;
    if (index % 10 == 0) world.texts[index] = fv::EditableText::create();
    ++created;
    if (withBlocks && created % kBlockEvery == 0) {
      const uint64_t middle = world.highWater() / 2;
      world.insertEntities(middle, kBlockSize);
      world.eraseEntities(middle / 2 + 1, kBlockSize);
    }
  }
  // Destroy every third entity, then fill the holes again.
  uint64_t destroyed = 0;
  for (uint64_t i = 1; i < world.highWater(); i += 3) {
    world.destroyEntity(i);
    ++destroyed;
  }
  for (uint64_t i = 0; i < destroyed; ++i) world.createEntity();
  world.reset();
}

void BM_CreateDestroy(benchmark::State& state) {
  fv::World world;
  for (auto _ : state) runRound(world, false);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kEntities));
}
BENCHMARK(BM_CreateDestroy)->Unit(benchmark::kMillisecond)->MinTime(5.0);

void BM_CreateDestroyWithInsertErase(benchmark::State& state) {
  fv::World world;
  for (auto _ : state) runRound(world, true);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kEntities));
}
BENCHMARK(BM_CreateDestroyWithInsertErase)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// A fresh world each round: the columns grow from 800 slots to 262,144,
// which is where most of a first round's time goes (new pages).
void BM_FreshWorldWithInsertErase(benchmark::State& state) {
  for (auto _ : state) {
    fv::World world;
    runRound(world, true);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kEntities));
}
BENCHMARK(BM_FreshWorldWithInsertErase)->Unit(benchmark::kMillisecond)->MinTime(5.0);

}  // namespace
