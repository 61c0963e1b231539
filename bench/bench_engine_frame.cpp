// The engine's CPU time per frame (update, render and back-buffer phases) on
// the null render device, with the sample film started and its busiest node's
// scene in the story world, printed beside the 16.7 ms budget of a 60 Hz
// frame as a fraction. The busiest node of the sample film is "node_shore":
// one clip and two text choices on the choice layer, which brings in every
// choice-layer view. Until node entry builds that scene, it is laid out here
// with the same entities: the clip quad, the choice layer, two choice strings
// and one entity per character. Run by hand:
//   build/bench/bench_engine_frame
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/frame_weave_app.h"
#include "engine/frame_weave.h"
#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "framework/system_manager.h"
#include "gfx/graphics_context.h"
#include "platform/paths.h"
#include "platform/timer.h"
#include "support/temp_folder.h"

namespace {

constexpr double kFrameBudgetMs = 1000.0 / 60.0;
constexpr float kFrameStep = 1.0f / 60.0f;
constexpr const char* kChoiceTexts[] = {"Walk to the lighthouse", "Go down to the village"};

// The scene of "node_shore" as node entry will build it.
void layOutBusiestNode(fv::World& world) {
  const uint64_t clip = world.createEntity();
  world.masks[clip] = fv::kCmpClip | fv::kCmpRenderMain | fv::kCmpTransform;
  world.drawIds[clip] = bm::hashId("texture");

  const uint64_t layer = world.createEntity();
  world.masks[layer] = fv::kCmpChoiceLayer;
  for (const char* text : kChoiceTexts) {
    const uint64_t choice = world.createEntity();
    world.masks[choice] = fv::kCmpChoiceString | fv::kCmpTransform | fv::kCmpChoice;
    world.parents[choice] = layer;
    for (const char* character = text; *character != '\0'; ++character) {
      const uint64_t glyph = world.createEntity();
      world.masks[glyph] = fv::kCmpChoiceChar | fv::kCmpRenderMain | fv::kCmpTransform;
      world.parents[glyph] = choice;
      world.drawIds[glyph] = bm::hashId("blurry_char");
    }
  }
}

// The started application; made once, before the benchmark runs, and shut
// down after it (the managers cannot start twice in one process).
struct StartedFilm {
  bm::test::TempFolder userFolder;
  std::unique_ptr<bm::App> app;
  fv::FrameWeave* engine = nullptr;
  bool ready = false;

  void start() {
    bm::initTimer();
    // The film is built beside the player: build/bin/data.
    bm::setDataFolder(bm::executableFolder() + "/../bin");
    bm::setUserFolder(userFolder.path());
    bm::AppDesc desc;
    bm::createApplication(desc);
    app.reset(desc.app);
    bm::initConfiguration(desc);
    desc.renderer = bm::kRendererNone;
    bm::gfx::createGraphicsContext(nullptr, desc);
    ready = app->init();
    engine = bm::instanceOf<fv::FrameWeave>();
    if (engine == nullptr) return;
    layOutBusiestNode(engine->storyWorld());
    engine->buildViewList(engine->storyWorld());
  }

  void stop() {
    if (app) app->shutdown();
    app.reset();
    bm::gfx::destroyGraphicsContext();
  }
};

StartedFilm g_film;

void EngineFrame(benchmark::State& state) {
  fv::FrameWeave* engine = g_film.engine;
  if (!g_film.ready || engine == nullptr) {
    state.SkipWithError("the sample film did not start (build the player first)");
    return;
  }
  uint64_t totalUs = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    const uint64_t start = bm::getTimeUs();
    engine->update(kFrameStep);
    engine->render();
    engine->renderToBackbuffer();
    totalUs += bm::getTimeUs() - start;
    ++frames;
  }
  const double frameMs = frames > 0 ? static_cast<double>(totalUs) / 1000.0 / static_cast<double>(frames) : 0.0;
  const size_t views = engine->renderGraph().views().size();
  state.counters["views"] = static_cast<double>(views);
  state.counters["ms_per_frame"] = frameMs;
  state.counters["of_16.7ms_budget"] = frameMs / kFrameBudgetMs;
  std::printf("engine frame: %.4f ms of the %.1f ms budget (%.4f), %zu views\n", frameMs, kFrameBudgetMs,
              frameMs / kFrameBudgetMs, views);
}
BENCHMARK(EngineFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Sound mixes into SDL's silent output unless the caller chose a driver.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  g_film.start();
  benchmark::RunSpecifiedBenchmarks();
  g_film.stop();
  benchmark::Shutdown();
  return 0;
}
