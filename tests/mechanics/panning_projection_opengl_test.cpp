// The "panning_projection" technique on the OpenGL device against the panning
// mechanic's screen-to-panorama mapping: a clip whose texels encode their own
// coordinates is drawn through the camera, and every read-back pixel must
// name the panorama position the CPU computes for it.
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/render_functions.h"
#include "support/require.h"
#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "framework/resource_manager.h"
#include "gfx/graphics_context.h"
#include "gfx/opengl/gl_setup.h"
#include "gfx/quad_drawing.h"
#include "gfx/render_config.h"
#include "mechanics/panning_mechanic.h"
#include "platform/paths.h"
#include "platform/sdl_window.h"

namespace fv {
namespace {

using namespace bm::gfx;

// The window, the configured video resolution, the viewport and the CPU projection all take these
// two sizes, so a back-buffer pixel and a CPU screen position can be matched one to one.
constexpr int kWindowWidth = 64;
constexpr int kWindowHeight = 32;
// At 256 a side, every column and row index fits one colour byte exactly. A larger clip would wrap
// in the byte casts below, and two texels could then carry the same coordinates.
constexpr int kClipSize = 256;

// Each stage of SetUp leaves a trace in a member, because googletest runs TearDown even after
// SetUp has skipped; TearDown reads these members to undo only what was reached.
class PanningProjectionOpenGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("FW_SOURCE_DIR");
    if (source == nullptr) SKIP_UNLESS_REQUIRED() << "FW_SOURCE_DIR is not set (run through CTest)";
    if (!bm::startX11Video()) SKIP_UNLESS_REQUIRED() << "no display: " << SDL_GetError();
    m_videoStarted = true;
    m_desc.flags = 0xF;
    m_desc.renderer = bm::kRendererOpenGL;
    // SDL applies GL attributes when a window is created, so they have to be in place before
    // SDL_CreateWindow.
    setGlWindowAttributes(m_desc);
    m_window = SDL_CreateWindow("panning projection test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                kWindowWidth, kWindowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (m_window == nullptr) SKIP_UNLESS_REQUIRED() << "no OpenGL window: " << SDL_GetError();
    registerOpenGLBackend();
    createGraphicsContext(m_window, m_desc);
    if (getGraphicsContext()->getBackendId() != kBackendOpenGL) SKIP_UNLESS_REQUIRED() << "no OpenGL 4.3 core context: " << SDL_GetError();
    // Set only once the context is known to be OpenGL. Everything SetUp changes after this line is
    // undone in TearDown under this flag.
    m_ready = true;
    m_previousDataFolder = bm::getDataFolder();
    bm::setDataFolder(source);
    bm::createManagerInstance<bm::AppConfig>()->document() = {
        {"video_resolution", {{"width", kWindowWidth}, {"height", kWindowHeight}}}};
    bm::createResourceManager();
    createBuiltinStates();
  }

  void TearDown() override {
    // After an early skip no previous data folder was saved and no manager was created, so
    // restoring or destroying them here would act on state this test never set.
    if (m_ready) {
      destroyRenderConfig();
      bm::destroyResourceManager();
      bm::destroyManagerInstance<bm::AppConfig>();
      bm::setDataFolder(m_previousDataFolder);
    }
    // The context goes before the window it was created on, and the window before SDL's video
    // subsystem.
    destroyGraphicsContext();
    setOpenGLContextFactory(nullptr);
    if (m_window != nullptr) SDL_DestroyWindow(m_window);
    if (m_videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  Context& device() { return *getGraphicsContext(); }

  std::string m_previousDataFolder;
  bm::AppDesc m_desc;
  SDL_Window* m_window = nullptr;
  bool m_videoStarted = false;
  bool m_ready = false;
};

TEST_F(PanningProjectionOpenGLTest, TechniqueMatchesTheCpuMapping) {
  ASSERT_TRUE(loadRenderConfig("data/hlg/frame_weave.json"));

  // Texel (column, row) holds red = column, green = row: the clip tells where it was sampled.
  std::vector<uint8_t> texels(kClipSize * kClipSize * 4);
  for (int row = 0; row < kClipSize; ++row) {
    for (int column = 0; column < kClipSize; ++column) {
      // Rows are packed without gaps at four bytes a texel: column 3 of row 2 starts at byte (2 *
      // 256 + 3) * 4 = 2060 and holds 3, 2, 0, 255.
      uint8_t* texel = &texels[(row * kClipSize + column) * 4];
      texel[0] = static_cast<uint8_t>(column);
      texel[1] = static_cast<uint8_t>(row);
      texel[2] = 0;
      texel[3] = 255;
    }
  }
  TextureDesc textureDesc;
  textureDesc.data = texels.data();
  textureDesc.dataSize = texels.size();
  textureDesc.width = kClipSize;
  textureDesc.height = kClipSize;
  textureDesc.format = kTextureFormatRgba8;
  textureDesc.flags = kTextureSampled;
  Texture_t* clip = device().createTexture(textureDesc);
  ASSERT_NE(clip, nullptr);

  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  BufferDesc viewDesc;
  viewDesc.data = identity;
  viewDesc.size = sizeof(identity);
  viewDesc.flags = kBufferConstant;
  Buffer_t* viewBuffer = device().createBuffer(viewDesc);
  ASSERT_NE(viewBuffer, nullptr);

  // The first camera has neither pitch nor distortion; the others turn 20 degrees to either side
  // with pitches of opposite sign, and the last also gives a non-zero lens distortion.
  const struct {
    float yaw, pitch, lens;
  } cameras[] = {{180, 0, 0}, {160, 12, 0}, {200, -8, 0.2f}};
  for (const auto& camera : cameras) {
    SCOPED_TRACE(camera.yaw);
    PanningMechanicDesc desc;
    desc.m_startYaw = camera.yaw;
    desc.m_startPitch = camera.pitch;
    desc.m_lensDistortion = camera.lens;
    desc.m_latitudeRange = 360.0f;
    desc.m_longitudeRange = 180.0f;
    desc.m_fov = 60.0f;
    std::unique_ptr<PanningMechanic> panning(PanningMechanic::create(desc));
    // The projection is set up for the window's size before its matrix and uniforms are copied
    // below. The same object later computes the expected positions, so both sides use one camera.
    panning->setupProjection({kWindowWidth, kWindowHeight});

    // The camera travels in the view's own buffer (slot 6); the draw-call
    // data carries the four projection uniforms after the entity's matrix.
    BufferDesc cameraDesc;
    cameraDesc.data = panning->inverseViewProjection.m;
    cameraDesc.size = sizeof(panning->inverseViewProjection.m);
    cameraDesc.cpuAccess = kCpuAccessWrite;
    cameraDesc.flags = kBufferConstant;
    Buffer_t* cameraBuffer = device().createBuffer(cameraDesc);
    ASSERT_NE(cameraBuffer, nullptr);
    // The quad is given in clip space: identity world and view matrices.
    float constants[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Floats 0 to 15 hold the world matrix, so the uniforms start at byte 64; the twelve floats
    // after them stay zero.
    constants[16] = panning->uniforms.latitudeScale;
    constants[17] = panning->uniforms.longitudeScale;
    constants[18] = panning->uniforms.longitudeOffset;
    constants[19] = panning->uniforms.lensDistortion;

    const uint32_t setId = bm::hashId("backbuffer");
    RenderTargetSet_t* backBuffer = findRenderTargetSet(setId);
    device().beginPass(backBuffer);
    device().setViewport(Viewport{0, 0, kWindowWidth, kWindowHeight, 0, 1});
    Pipeline_t* pipeline = getPipeline(&device(), bm::hashId("panning_projection"), backBuffer, setId);
    ASSERT_NE(pipeline, nullptr);
    device().bindPipeline(pipeline);
    device().bindBuffer(viewBuffer, 1, fv::kBindConstantVertex, 0, 0);
    device().bindBuffer(cameraBuffer, 6, fv::kBindConstantBoth, 0, 0);
    // From (-1, 1) with size 2 by -2 the quad reaches (1, -1), so it covers the whole viewport and
    // every pixel read back comes from the technique.
    drawTexturedQuadWithConstants(&device(), clip, {constants, sizeof(constants)}, -1.0f, 1.0f, 2.0f, -2.0f);
    std::vector<uint8_t> pixels(kWindowWidth * kWindowHeight * 4);
    // The pixels are read inside the pass, while the back buffer still holds this camera's
    // picture.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kWindowWidth, kWindowHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    device().endPass();
    device().destroyBuffer(cameraBuffer);

    int compared = 0;
    // Rows 1 to 28 and columns 1 to 61 in steps of three give at most 10 * 21 = 210 samples, none
    // on the window's border.
    for (int row = 1; row < kWindowHeight - 1; row += 3) {
      for (int column = 1; column < kWindowWidth - 1; column += 3) {
        // The CPU mapping is asked at the pixel's centre, where the rasteriser samples: column 1
        // gives 1.5 / 64, about 0.023.
        const bm::Vec2 expected = panning->screenToPanorama(
            {(static_cast<float>(column) + 0.5f) / kWindowWidth, (static_cast<float>(row) + 0.5f) / kWindowHeight});
        // Away from the clip's edges, where the clamped sampling saturates.
        if (expected.x < 0.02f || expected.x > 0.98f || expected.y < 0.02f || expected.y > 0.98f) continue;
        // glReadPixels returns the bottom row first, while the CPU mapping counts from the top, so
        // row 1 is found in buffer row 30.
        const uint8_t* pixel = &pixels[((kWindowHeight - 1 - row) * kWindowWidth + column) * 4];
        // Adding half names the centre of the texel: a red of 128 stands for 128.5 / 256. The
        // tolerance is two and a half texels, just under 0.01 of the panorama.
        EXPECT_NEAR((pixel[0] + 0.5f) / kClipSize, expected.x, 2.5f / kClipSize) << column << "," << row;
        EXPECT_NEAR((pixel[1] + 0.5f) / kClipSize, expected.y, 2.5f / kClipSize) << column << "," << row;
        ++compared;
      }
    }
    // The edge test above may skip samples, so this keeps a camera from passing with hardly any
    // pixel compared.
    EXPECT_GT(compared, 100);
  }
  device().destroyBuffer(viewBuffer);
  device().destroyTexture(clip);
}

}  // namespace
}  // namespace fv
