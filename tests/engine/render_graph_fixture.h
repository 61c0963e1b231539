/*
 * Gives render graph tests a graph on a recording device: SetUp loads the configuration, a test
 * feeds view descriptions to the graph, and TearDown empties it.
 */
#pragma once
// The recording device with a small render configuration: a few render
// targets, the "clamp_linear" sampler and a pipeline, for building views.
#include <nlohmann/json.hpp>

#include "engine/render_graph.h"
#include "framework/hash_id.h"
#include "gfx/render_config_fixture.h"

namespace fv::testing {

class RenderGraphTest : public bm::gfx::testing::RecordingDeviceTest {
 protected:
  // The library is written first because the configuration's pipeline names it and its "quad"
  // technique.
  void SetUp() override {
    RecordingDeviceTest::SetUp();
    writeLibrary("frame_weave", nlohmann::json::array({technique("quad")}));
    ASSERT_TRUE(loadConfig(configDocument()));
  }

  // The graph member outlives TearDown, so its views and rings are released here, before the base
  // class tears down.
  void TearDown() override {
    graph.rebuildViews({});
    graph.releaseConstantRings();
    releaseViewMatrices();
    RecordingDeviceTest::TearDown();
  }

  // Only "frame_weave" has mips; render_phase_test reads its average colour at level 5, where 64 x
  // 32 has halved to 2 x 1.
  static nlohmann::json configDocument() {
    const nlohmann::json target = {{"format", "rgba8"}, {"size", {64, 32}}};
    return {
        {"sampler_states", {{"clamp_linear", {{"filter", "linear"}, {"address", "clamp"}}}}},
        {"render_targets",
         {{"video", target}, {"overlay", target}, {"scratch", target},
          {"frame_weave", {{"format", "rgba8"}, {"size", {64, 32}}, {"mips", true}}}}},
        {"pipelines", {{"quad", {{"pmfx", "frame_weave"}, {"technique", "quad"}}}}},
    };
  }

  static nlohmann::json view(const char* target, const char* renderFunction = "clear_view") {
    return {{"target", target}, {"render_function", renderFunction}};
  }

  bm::gfx::Texture_t* target(const char* name) { return bm::gfx::findRenderTarget(bm::hashId(name)); }

  RenderGraph graph;
};

}  // namespace fv::testing
