#pragma once
// The OpenGL device on a hidden window the size of the video, with the
// sample film's render configuration loaded from the built film (it alone
// holds the font files, copied at build) and an engine whose story world is
// ready for entities and holds the history overlay's quads, as the engine's
// start leaves it. Skips without a display.
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/require.h"
#include "framework/language_table.h"
#include "engine/design_matrices.h"
#include "frame_steps.h"
#include "engine/frame_weave.h"
#include "engine/render_graph.h"
#include "engine/world.h"
#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "framework/resource_manager.h"
#include "gfx/graphics_context.h"
#include "gfx/opengl/gl_setup.h"
#include "gfx/render_config.h"
#include "platform/paths.h"
#include "platform/sdl_window.h"

namespace fv::testing {

// Text languages of each of the film's three scripts: Latin, Latin with
// accents, Arabic (right to left).
constexpr bm::LanguageId kEnglish = bm::kDefaultLanguage;
constexpr bm::LanguageId kFrench = 13;
constexpr bm::LanguageId kArabic = bm::kRightToLeftLanguage;
constexpr uint64_t kPerCharacter = 0x1;  // a choice's per-character flag

class FilmOpenGLTest : public ::testing::Test {
 protected:
  static constexpr int kVideoWidth = 320;
  static constexpr int kVideoHeight = 180;

  void SetUp() override {
    const char* source = std::getenv("FW_SOURCE_DIR");
    if (source == nullptr) SKIP_UNLESS_REQUIRED() << "FW_SOURCE_DIR is not set (run through CTest)";
    m_sourceFolder = source;
    if (!bm::startX11Video()) SKIP_UNLESS_REQUIRED() << "no display: " << SDL_GetError();
    m_videoStarted = true;
    m_desc.flags = 0xF;
    m_desc.renderer = bm::kRendererOpenGL;
    bm::gfx::setGlWindowAttributes(m_desc);
    bm::gfx::registerOpenGLBackend();
    // Context creation on a loaded Xvfb now and then fails once.
    for (int attempt = 0; attempt < 3 && !m_ready; ++attempt) {
      if (m_window != nullptr) SDL_DestroyWindow(m_window);
      m_window = SDL_CreateWindow("render graph test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  kVideoWidth, kVideoHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
      if (m_window == nullptr) SKIP_UNLESS_REQUIRED() << "no OpenGL window: " << SDL_GetError();
      bm::gfx::createGraphicsContext(m_window, m_desc);
      m_ready = bm::gfx::getGraphicsContext() != nullptr &&
                bm::gfx::getGraphicsContext()->getBackendId() == bm::gfx::kBackendOpenGL;
    }
    if (!m_ready) SKIP_UNLESS_REQUIRED() << "no OpenGL 4.3 core context: " << SDL_GetError();
    device().resize(kVideoWidth, kVideoHeight);

    m_previousDataFolder = bm::getDataFolder();
    bm::setDataFolder(FW_BIN_DIR);
    bm::createManagerInstance<bm::AppConfig>()->document() = {
        {"video_resolution", {{"width", kVideoWidth}, {"height", kVideoHeight}}}};
    bm::createResourceManager();
    bm::gfx::createBuiltinStates();
    ASSERT_TRUE(bm::gfx::loadRenderConfig("data/hlg/frame_weave.json"));

    m_engine = makeEngine();
    m_engine->setVideoSizeForTests(kVideoWidth, kVideoHeight);
    m_engine->storyWorld().init(8);
    const bm::Mat4 ortho = computeOrthographicMatrix(kVideoWidth, kVideoHeight);
    registerViewMatrix("clip_ortho", constantBuffer(ortho.m, sizeof(ortho.m), false));
    graph().initConstantRings();
    graph().lookUpFrameTarget();
    // The history overlay's quads, which lay everything drawn into the
    // history target (labels, prompts, the scrub trace) over the picture.
    m_engine->setupHistoryOverlayForTests();
  }

  void TearDown() override {
    if (m_ready) {
      if (m_engine != nullptr) {
        graph().rebuildViews({});
        graph().releaseConstantRings();
        m_engine->storyWorld().reset();
        m_engine.reset();
      }
      releaseViewMatrices();
      for (bm::gfx::Buffer_t* buffer : m_buffers) device().destroyBuffer(buffer);
      bm::gfx::destroyRenderConfig();
      bm::destroyResourceManager();
      bm::destroyManagerInstance<bm::AppConfig>();
      bm::setDataFolder(m_previousDataFolder);
    }
    bm::gfx::destroyGraphicsContext();
    bm::gfx::setOpenGLContextFactory(nullptr);
    if (m_window != nullptr) SDL_DestroyWindow(m_window);
    if (m_videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // The engine under test; a test may stand in for parts of it (the script).
  virtual std::unique_ptr<FrameWeave> makeEngine() { return std::make_unique<FrameWeave>(); }

  bm::gfx::Context& device() { return *bm::gfx::getGraphicsContext(); }
  FrameWeave& engine() { return *m_engine; }
  World& world() { return m_engine->storyWorld(); }
  RenderGraph& graph() { return m_engine->renderGraph(); }

  // A buffer the fixture destroys at the end, unless another owner does
  // (the view-matrix registry, an entity's draw constants).
  bm::gfx::Buffer_t* constantBuffer(const void* data, uint64_t size, bool owned = true) {
    bm::gfx::BufferDesc desc;
    desc.data = data;
    desc.size = size;
    desc.cpuAccess = bm::gfx::kCpuAccessWrite;
    desc.flags = bm::gfx::kBufferConstant;
    bm::gfx::Buffer_t* buffer = device().createBuffer(desc);
    if (owned) m_buffers.push_back(buffer);
    return buffer;
  }

  bm::gfx::Buffer_t* storageBuffer(uint64_t size, uint64_t stride) {
    std::vector<uint8_t> zeros(size, 0);
    bm::gfx::BufferDesc desc;
    desc.data = zeros.data();
    desc.size = size;
    desc.stride = stride;
    desc.cpuAccess = bm::gfx::kCpuAccessRead;
    desc.flags = bm::gfx::kBufferShaderResource | bm::gfx::kBufferStructured;
    desc.unorderedAccess = true;
    bm::gfx::Buffer_t* buffer = device().createBuffer(desc);
    m_buffers.push_back(buffer);
    return buffer;
  }

  // The application's back-buffer pass over the frame target, read back.
  std::vector<uint8_t> blitAndReadBack() {
    device().beginPass(bm::gfx::findRenderTargetSet(bm::hashId("backbuffer")));
    graph().renderToBackbuffer(kVideoWidth, kVideoHeight, kVideoWidth, kVideoHeight, true);
    device().endPass();
    return readBackBuffer();
  }
  // One frame: the render phase, then the back-buffer pass.
  std::vector<uint8_t> drawFrame() {
    graph().render(engine(), false, kVideoWidth, kVideoHeight);
    return blitAndReadBack();
  }
  // count engine updates of a frame each (30 Hz unless told), then the frame
  // drawn from a view list rebuilt for the world as it is.
  std::vector<uint8_t> runFrames(int count, float frameTime = 1.0f / 30.0f) {
    for (int frame = 0; frame < count; ++frame) engine().update(frameTime);
    engine().buildViewList(world());
    return drawFrame();
  }

  // The window's pixels, top row first, RGBA.
  std::vector<uint8_t> readBackBuffer() {
    std::vector<uint8_t> bottomUp(static_cast<size_t>(kVideoWidth) * kVideoHeight * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kVideoWidth, kVideoHeight, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<uint8_t> topDown(bottomUp.size());
    const size_t row = static_cast<size_t>(kVideoWidth) * 4;
    for (int y = 0; y < kVideoHeight; ++y)
      std::copy_n(bottomUp.data() + (kVideoHeight - 1 - y) * row, row, topDown.data() + y * row);
    return topDown;
  }

  bool m_ready = false;

 private:
  std::string m_sourceFolder;
  std::string m_previousDataFolder;
  bm::AppDesc m_desc;
  SDL_Window* m_window = nullptr;
  bool m_videoStarted = false;
  std::unique_ptr<FrameWeave> m_engine;
  std::vector<bm::gfx::Buffer_t*> m_buffers;
};

}  // namespace fv::testing
