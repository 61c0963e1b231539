// The sample film's render configuration on the OpenGL device: every
// pipeline compiles and links, and the quad helpers reach the window.
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "framework/resource_manager.h"
#include "gfx/graphics_context.h"
#include "gfx/opengl/gl_setup.h"
#include "gfx/quad_drawing.h"
#include "gfx/render_config.h"
#include "gfx/shader_library_cache.h"
#include "platform/paths.h"
#include "support/require.h"
#include "platform/sdl_window.h"

namespace bm::gfx {
namespace {

// The window, the configured video resolution, the viewport and the pixel read-back all use this
// size, so they stay in step when it changes.
constexpr int kWindowWidth = 64;
constexpr int kWindowHeight = 32;

// SetUp can stop at several points, and GoogleTest still runs TearDown after a skipped or failed
// SetUp. m_videoStarted, m_window and m_ready record how far it got, so that only what was set up
// is undone.
class SampleFilmOpenGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("FW_SOURCE_DIR");
    // This check comes before the assignment because building a std::string from a null pointer is
    // undefined.
    if (source == nullptr) SKIP_UNLESS_REQUIRED() << "FW_SOURCE_DIR is not set (run through CTest)";
    m_sourceFolder = source;
    if (!bm::startX11Video()) SKIP_UNLESS_REQUIRED() << "no display: " << SDL_GetError();
    // Set before the window is created, so that a failed window still shuts the video subsystem
    // down.
    m_videoStarted = true;
    m_desc.flags = 0xF;
    m_desc.renderer = kRendererOpenGL;
    // SDL applies its OpenGL attributes when a window is created, so they are set first.
    setGlWindowAttributes(m_desc);
    m_window = SDL_CreateWindow("render config test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                kWindowWidth, kWindowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (m_window == nullptr) SKIP_UNLESS_REQUIRED() << "no OpenGL window: " << SDL_GetError();
    registerOpenGLBackend();
    createGraphicsContext(m_window, m_desc);
    // The backend id tells which device was really created; on another one the tests would not
    // exercise OpenGL.
    if (getGraphicsContext()->getBackendId() != kBackendOpenGL) SKIP_UNLESS_REQUIRED() << "no OpenGL 4.3 core context: " << SDL_GetError();
    // The steps below this line are the ones TearDown undoes under this flag. A step that can skip
    // belongs above it.
    m_ready = true;

    m_previousDataFolder = getDataFolder();
    setDataFolder(m_sourceFolder);
    // Render targets sized by a path look it up in this document while a configuration loads, so
    // it is filled before a test calls loadRenderConfig.
    createManagerInstance<AppConfig>()->document() = {
        {"video_resolution", {{"width", kWindowWidth}, {"height", kWindowHeight}}}};
    createResourceManager();
    createBuiltinStates();
  }

  void TearDown() override {
    // Without this guard an early skip would set the data folder to the still empty
    // m_previousDataFolder. The configuration goes first, while the device that holds its objects
    // still exists.
    if (m_ready) {
      destroyRenderConfig();
      destroyResourceManager();
      destroyManagerInstance<AppConfig>();
      setDataFolder(m_previousDataFolder);
    }
    // Outside the guard, because a context of another backend may exist although m_ready is false.
    // The context goes before its window.
    destroyGraphicsContext();
    setOpenGLContextFactory(nullptr);
    if (m_window != nullptr) SDL_DestroyWindow(m_window);
    if (m_videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Parses the film's file independently of the loader, to get the names that loading should have
  // registered. A file that cannot be opened makes parse throw.
  nlohmann::json sampleFilmConfig() const {
    std::ifstream file(m_sourceFolder + "/data/hlg/frame_weave.json");
    return nlohmann::json::parse(file);
  }

  Context& device() { return *getGraphicsContext(); }

  std::string m_sourceFolder;
  std::string m_previousDataFolder;
  AppDesc m_desc;
  SDL_Window* m_window = nullptr;
  bool m_videoStarted = false;
  bool m_ready = false;
};

TEST_F(SampleFilmOpenGLTest, EveryPipelineOfTheSampleFilmCompilesAndLinks) {
  ASSERT_TRUE(loadRenderConfig("data/hlg/frame_weave.json"));
  const nlohmann::json config = sampleFilmConfig();
  RenderTargetSet_t* backBuffer = findRenderTargetSet(hashId("backbufferNoClear"));
  ASSERT_NE(backBuffer, nullptr);
  // An empty section would let the loop below pass without checking a single pipeline.
  ASSERT_FALSE(config["pipelines"].empty());
  for (const auto& [name, entry] : config["pipelines"].items()) {
    SCOPED_TRACE(name);
    // Compute pipelines are kept apart from graphics ones and getPipeline gives null for them, so
    // finding one here is the check.
    if (findComputePipeline(hashId(name)) != nullptr) continue;
    EXPECT_NE(getPipeline(&device(), hashId(name), backBuffer, hashId("backbufferNoClear")), nullptr);
  }
  // These two are built in by createBuiltinStates, so the loop over the film's own pipelines does
  // not cover them.
  for (const char* utilPipeline : {"draw_list", "draw_list_lines"}) {
    SCOPED_TRACE(utilPipeline);
    EXPECT_NE(getPipeline(&device(), hashId(utilPipeline), backBuffer, hashId("backbufferNoClear")), nullptr);
  }
  for (const auto& [name, target] : config["render_targets"].items()) {
    SCOPED_TRACE(name);
    EXPECT_NE(findRenderTarget(hashId(name)), nullptr);
  }
  // The built-in sampler is spelled clampLinear; this name has to come from the film's file.
  EXPECT_NE(findSampler(hashId("clamp_linear")), nullptr);
}

TEST_F(SampleFilmOpenGLTest, VideoDecodeTechniquesLinkIntoPipelines) {
  PmfxLibrary_t* library = acquirePmfxLibrary("data/shaders/video_decode");
  ASSERT_EQ(library->state(), ShaderLibraryState::Ready);
  for (const char* name : {"fill_alpha", "alpha_vstack_unpack", "alpha_vstack_unpack_separate"}) {
    SCOPED_TRACE(name);
    const PmfxTechnique technique = library->findTechnique(hashId(name), 0);
    PipelineDesc desc;
    desc.vertex = technique.vertexShader;
    desc.pixel = technique.pixelShader;
    desc.vertexLayout = technique.vertexLayout;
    // Created directly on the device and not through getPipeline, so no cache keeps it and the
    // test destroys it itself.
    Pipeline_t* pipeline = device().createPipeline(desc);
    EXPECT_NE(pipeline, nullptr);
    device().destroyPipeline(pipeline);
  }
}

TEST_F(SampleFilmOpenGLTest, ATexturedQuadReachesTheBackBuffer) {
  ASSERT_TRUE(loadRenderConfig("data/hlg/frame_weave.json"));
  // Two rows: red above green.
  const uint8_t texels[] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  // Four texels of 4 bytes each make the 16 bytes of dataSize for a 2 x 2 texture.
  TextureDesc textureDesc;
  textureDesc.data = texels;
  textureDesc.dataSize = sizeof(texels);
  textureDesc.width = 2;
  textureDesc.height = 2;
  textureDesc.format = kTextureFormatRgba8;
  textureDesc.flags = kTextureSampled;
  Texture_t* texture = device().createTexture(textureDesc);
  ASSERT_NE(texture, nullptr);

  const uint32_t setId = hashId("backbuffer");
  RenderTargetSet_t* backBuffer = findRenderTargetSet(setId);
  device().beginPass(backBuffer);
  device().setViewport(Viewport{0, 0, kWindowWidth, kWindowHeight, 0, 1});
  device().bindPipeline(getPipeline(&device(), hashId("blit_video"), backBuffer, setId));
  // The red texel row belongs at clip-space y = 1, the top of the window, which is what the checks
  // below expect.
  drawTexturedQuad(&device(), texture, -1.0f, 1.0f, 2.0f, -2.0f, 0.0f, 0.0f, 1.0f, 1.0f);

  // 64 x 32 x 4 = 8192 bytes. A row is 256 bytes, a multiple of OpenGL's default pack alignment of
  // 4, so rows have no padding.
  std::vector<uint8_t> pixels(kWindowWidth * kWindowHeight * 4);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, kWindowWidth, kWindowHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  device().endPass();
  device().destroyTexture(texture);

  // glReadPixels rows run from the bottom.
  const auto at = [&pixels](int x, int rowFromTop) {
    // For x = 32 and row 2 from the top, the OpenGL row is 32 - 1 - 2 = 29 and the byte offset (29
    // * 64 + 32) * 4 = 7552.
    const uint8_t* texel = &pixels[((kWindowHeight - 1 - rowFromTop) * kWindowWidth + x) * 4];
    return std::vector<int>{texel[0], texel[1], texel[2]};
  };
  // Rows 2 and 29 are far from the seam at row 16. Linear filtering would mix the two colours
  // between about rows 8 and 24, which would break an exact comparison.
  EXPECT_EQ(at(kWindowWidth / 2, 2), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(at(kWindowWidth / 2, kWindowHeight - 3), (std::vector<int>{0, 255, 0}));
}

}  // namespace
}  // namespace bm::gfx
