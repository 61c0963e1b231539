// The sample film's render graph on the recording device, around a panning
// clip: the panorama is drawn once a frame, into the picture the composite
// reads, and into no target that nothing reads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/component_mask.h"
#include "engine/design_matrices.h"
#include "engine/frame_weave.h"
#include "engine/render_graph.h"
#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "framework/resource_manager.h"
#include "gfx/graphics_context.h"
#include "gfx/render_config.h"
#include "platform/paths.h"
#include "support/recording_context.h"

namespace fv::testing {
namespace {

// The same size goes to the configuration, the engine, the orthographic matrix and the render
// call, so they must change together.
constexpr int kVideoWidth = 320;
constexpr int kVideoHeight = 180;

// Fixture that loads the film's real render configuration onto a recording device, so a test can
// read back which calls a frame made without needing a display.
class FilmPanningViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed first because the states, the render configuration and the buffers below are
    // created on the current device.
    m_device = bm::gfx::installRecordingContext();
    m_previousDataFolder = bm::getDataFolder();
    // The built film: it alone holds the shader libraries' data.
    bm::setDataFolder(FW_BIN_DIR);
    bm::createManagerInstance<bm::AppConfig>()->document() = {
        {"video_resolution", {{"width", kVideoWidth}, {"height", kVideoHeight}}}};
    bm::createResourceManager();
    bm::gfx::createBuiltinStates();
    ASSERT_TRUE(bm::gfx::loadRenderConfig("data/hlg/frame_weave.json"));
    m_engine = std::make_unique<FrameWeave>();
    m_engine->setVideoSizeForTests(kVideoWidth, kVideoHeight);
    m_engine->storyWorld().init(8);
    const bm::Mat4 ortho = computeOrthographicMatrix(kVideoWidth, kVideoHeight);
    bm::gfx::BufferDesc desc;
    desc.data = ortho.m;
    desc.size = sizeof(ortho.m);
    desc.flags = bm::gfx::kBufferConstant;
    // The registry keeps this buffer, and releaseViewMatrices lets it go in TearDown, so the
    // fixture holds no pointer to it.
    registerViewMatrix("clip_ortho", m_device->createBuffer(desc));
    m_engine->renderGraph().initConstantRings();
    m_engine->renderGraph().lookUpFrameTarget();
  }

  // Takes things down in the reverse of their dependence: the views, rings and world while the
  // engine still exists, then the configuration and managers, and the device last.
  void TearDown() override {
    m_engine->renderGraph().rebuildViews({});
    m_engine->renderGraph().releaseConstantRings();
    m_engine->storyWorld().reset();
    m_engine.reset();
    releaseViewMatrices();
    bm::gfx::destroyRenderConfig();
    bm::destroyResourceManager();
    bm::destroyManagerInstance<bm::AppConfig>();
    bm::setDataFolder(m_previousDataFolder);
    bm::gfx::removeRecordingContext();
  }

  bm::gfx::RecordingContext* m_device = nullptr;
  std::unique_ptr<FrameWeave> m_engine;

 private:
  std::string m_previousDataFolder;
};

TEST_F(FilmPanningViewsTest, APanningClipIsDrawnOnceAFrameIntoThePicture) {
  World& world = m_engine->storyWorld();
  const uint64_t clip = world.createEntity();
  world.masks[clip] = kCmpClip | kCmpTransform | kCmpLayer | kCmpPanning;
  world.renderables[clip] = bm::gfx::findGeometry(bm::hashId("unit_quad_textured"));
  world.drawIds[clip] = bm::hashId("panning_projection");
  bm::gfx::BufferDesc constants;
  constants.size = 128;
  constants.flags = bm::gfx::kBufferConstant;
  // This buffer belongs to the clip alone, so its address serves below as the mark of a draw of
  // the clip.
  world.drawBuffers[clip] = m_device->createBuffer(constants);

  m_engine->renderGraph().buildViewList(world, ViewListInputs {});
  // The log is emptied after the view list is built, so only the calls of the one rendered frame
  // are counted.
  m_device->clearCalls();
  m_engine->renderGraph().render(*m_engine, false, kVideoWidth, kVideoHeight);

  // Each time the clip's constants are bound it is drawn; note the target of
  // the pass it is drawn in.
  std::vector<const bm::gfx::Texture_t*> drawnInto;
  // Holds the target set of the latest beginPass while the log is walked in order, so each bind is
  // matched to the pass around it.
  const bm::gfx::RenderTargetSet_t* pass = nullptr;
  for (const bm::gfx::RecordedCall& call : m_device->calls()) {
    if (call.operation == "beginPass" && !call.objects.empty())
      pass = static_cast<const bm::gfx::RenderTargetSet_t*>(call.objects[0]);
    if (call.operation == "bindBuffer" && !call.objects.empty() && call.objects[0] == world.drawBuffers[clip]) {
      const bm::gfx::RenderTargetSetDesc* set = m_device->renderTargetSetDesc(pass);
      drawnInto.push_back(set != nullptr ? set->targets[0] : nullptr);
    }
  }
  // Two entries would mean the panorama was drawn twice in the frame. The assertion stops the test
  // here on a wrong count, so the index below cannot run past an empty list.
  ASSERT_EQ(drawnInto.size(), 1u);
  EXPECT_EQ(drawnInto[0], bm::gfx::findRenderTarget(bm::hashId("video")));
}

}  // namespace
}  // namespace fv::testing
