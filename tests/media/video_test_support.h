/*
 * Lets a test open a player on a generated clip, move its time by hand and compare the pixels it
 * composited. openPlayer gives the player the fixture's clock, waitUntil polls for what the worker
 * threads do meanwhile, and the clips carry their frame number as bars that readFrameIndex turns
 * back into an integer. VideoGlTest extends the no-players-left check with a device, a hidden
 * window and shaders. The shaders reach the player code through the process-wide
 * setVideoDecodeShaders, so teardown must withdraw them before it destroys the device objects
 * behind them.
 */
#pragma once
// Shared pieces of the video player tests: the generated clips, a clock the
// tests advance by hand, waiting with a hang guard, and a fixture with the
// OpenGL device as the process-wide render device and small GLSL stand-ins
// for the "video_decode" techniques.
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "framework/app_desc.h"
#include "gfx/graphics_context.h"
#include "gfx/opengl/gl_setup.h"
#include "gfx/opengl/opengl_context.h"
#include "media/video_composite.h"
#include "media/video_player.h"
#include "media/video_player_v2.h"
#include "media/video_worker.h"
#include "platform/media_clock.h"
#include "support/require.h"
#include "support/test_clips.h"
#include "platform/sdl_window.h"

namespace bm::testing {

namespace fs = std::filesystem;

// Only a guard against a hang: every wait in these tests ends in milliseconds.
inline constexpr auto kWaitLimit = std::chrono::seconds(30);
inline constexpr int kIndexClipFrames = 30;  // frame_index.mp4: 30 frames at 30 per second
// The step to pass to ManualClock::advance for one frame of that clip; 30 such steps cover its
// full second.
inline constexpr double kIndexFrameSeconds = 1.0 / 30.0;

class ManualClock final : public MediaClock {
 public:
  // Atomic, so another thread may read the time while the test moves it.
  double seconds() const override { return m_now.load(); }
  // The load and the store are two steps, so only one thread may advance the clock; two at once
  // could lose a step.
  void advance(double seconds) { m_now.store(m_now.load() + seconds); }

 private:
  // Starting away from zero makes a reading mistaken for elapsed time stand out: it is 100 seconds
  // off.
  std::atomic<double> m_now {100.0};
};

// Polls condition (running step first each time) until it holds; false when
// the hang guard ran out.
inline bool waitUntil(const std::function<bool()>& condition,
                      const std::function<void()>& step = [] {}) {
  const auto giveUp = std::chrono::steady_clock::now() + kWaitLimit;
  for (;;) {
    // Runs before the first check too, so step is called at least once even when the condition
    // already holds.
    step();
    if (condition()) {
      return true;
    }
    // Looked at only after the condition, so a result that arrives during a late wake-up still
    // counts as success.
    if (std::chrono::steady_clock::now() > giveUp) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Reads a frame index written as 8 black/white bars (bar 0 the high bit).
inline int readFrameIndex(const uint8_t* rgba, uint32_t width, uint32_t height, size_t rowPitch) {
  // One row is enough because the bars run from top to bottom; the middle one keeps away from the
  // edges.
  const size_t row = height / 2;
  int index = 0;
  for (uint32_t bar = 0; bar < 8; ++bar) {
    // The centre of the bar, where blur from its neighbours is least. At width 64 each bar is 8
    // pixels wide, so bar 0 is read at x = 4 and bar 7 at x = 60.
    const size_t x = (2 * bar + 1) * width / 16;
    // Only the red byte of the four is read, and the threshold at half scale allows for
    // compression noise. Index 5 is 00000101, so bars 5 and 7 are white.
    index = (index << 1) | (rgba[row * rowPitch + x * 4] >= 128 ? 1 : 0);
  }
  return index;
}


// The static runs the script at most once per process and keeps the outcome, also a failed one: an
// empty path, which makes every later SKIP_WITHOUT_TEST_CLIPS skip as well.
inline const fs::path& testClipFolder() {
  static const fs::path folder = test::makeClipsOnce("make_test_clips.sh", "media_clips_", "corrupt.mp4");
  return folder;
}

// With an empty folder this is just the bare name, so a test has to use SKIP_WITHOUT_TEST_CLIPS
// first.
inline std::string testClip(const std::string& name) { return (testClipFolder() / name).string(); }

// A macro, so that the skip statement stands in the test's own body; the do-while makes it one
// statement that needs its semicolon.
#define SKIP_WITHOUT_TEST_CLIPS()                                                            \
  do {                                                                                       \
    if (::bm::testing::testClipFolder().empty()) {                                           \
      SKIP_UNLESS_REQUIRED() << "the test clips could not be made (ffmpeg, FW_SOURCE_DIR?)"; \
    }                                                                                        \
  } while (false)

// A player made through the factory, with the test's clock and its settings
// applied before open.
struct PlayerSettings {
  int32_t startFrame = -1;
  int32_t endFrame = -1;
  float startPosition = -1.0f;
  int32_t loopMode = 0;
  int32_t loopStart = -1;
  int32_t loopEnd = -1;
  // Flags given by a test replace this value, so a test that adds another flag must repeat this
  // one to keep it.
  uint32_t flags = kVideoOpenPathAsGiven;
};

// Returns right after open, without looking at the outcome: the caller waits for isReady or
// hasError. The player gets the clock by pointer, so the clock must outlive it; the fixture's
// m_clock does, as players are shut down in TearDown, before the fixture's members go.
inline WMFVideoPlayer_v2* openPlayer(const std::string& path, const MediaClock* clock,
                                     const PlayerSettings& settings = {}) {
  auto* player = static_cast<WMFVideoPlayer_v2*>(createVideoPlayer());
  player->setMediaClock(clock);
  player->setStartPosition(settings.startPosition);
  player->setStartFrame(settings.startFrame);
  player->setEndFrame(settings.endFrame);
  player->setLoopMode(settings.loopMode);
  player->setLoopRange(settings.loopStart, settings.loopEnd);
  player->open(path.c_str(), settings.flags);
  return player;
}

// Every test ends with no player left and no worker running.
class VideoPlayerTest : public ::testing::Test {
 protected:
  // The counts are read only after the shutdown, so a test that fails early and never destroys its
  // players is still cleaned up here.
  void TearDown() override {
    shutdownVideoPlayers();
    EXPECT_EQ(runningVideoWorkerCount(), 0);
    EXPECT_EQ(videoPlayerObjectCount(), 0);
  }

  ManualClock m_clock;
};

// GLSL stand-ins for the "video_decode" techniques: the quad's float4
// position and float2 coordinates, the decoded frame at texture slot 0.
inline constexpr const char* kVideoVertexShader = R"(#version 430 core
layout(location = 0) in vec4 position;
layout(location = 1) in vec2 texCoord;
uniform float v_flip;
out vec2 vertexTexCoord;
void main() {
  vertexTexCoord = texCoord;
  gl_Position = vec4(position.x, position.y * v_flip, position.z, position.w);
}
)";

// The colour comes from the frame and the alpha from the constant buffer at binding 0, so the
// frame's own alpha is ignored.
inline constexpr const char* kFillAlphaShader = R"(#version 430 core
in vec2 vertexTexCoord;
uniform sampler2D decoded;
layout(std140, binding = 0) uniform VideoConstants { vec4 ones; };
out vec4 pixelColour;
void main() { pixelColour = vec4(texture(decoded, vertexTexCoord).rgb, ones.w); }
)";

// The frame holds the colour picture above its alpha picture. An output y of 0.6 takes colour at
// 0.3 and alpha, from the red channel, at 0.8.
inline constexpr const char* kStackedUnpackShader = R"(#version 430 core
in vec2 vertexTexCoord;
uniform sampler2D decoded;
out vec4 pixelColour;
void main() {
  vec2 upper = vec2(vertexTexCoord.x, vertexTexCoord.y * 0.5);
  pixelColour = vec4(texture(decoded, upper).rgb, texture(decoded, upper + vec2(0.0, 0.5)).r);
}
)";

// The same halves as above, but the alpha also goes to a second render target as an opaque grey.
inline constexpr const char* kStackedUnpackSeparateShader = R"(#version 430 core
in vec2 vertexTexCoord;
uniform sampler2D decoded;
layout(location = 0) out vec4 pixelColour;
layout(location = 1) out vec4 alphaColour;
void main() {
  vec2 upper = vec2(vertexTexCoord.x, vertexTexCoord.y * 0.5);
  float alpha = texture(decoded, upper + vec2(0.0, 0.5)).r;
  pixelColour = vec4(texture(decoded, upper).rgb, alpha);
  alphaColour = vec4(alpha, alpha, alpha, 1.0);
}
)";

// The OpenGL device as the process-wide render device on a hidden window,
// with the technique stand-ins installed. Skips without a display.
class VideoGlTest : public VideoPlayerTest {
 protected:
  // A skip can leave this at several points, and TearDown still runs then, so each member must
  // show how far set-up came.
  void SetUp() override {
    if (!bm::startX11Video()) {
      SKIP_UNLESS_REQUIRED() << "no display: " << SDL_GetError();
    }
    m_videoStarted = true;
    m_desc.flags = 0xF;
    // SDL reads the OpenGL attributes when it creates the window, so they have to be set before
    // the loop.
    gfx::setGlWindowAttributes(m_desc);
    gfx::registerOpenGLBackend();
    // Context creation on a loaded Xvfb now and then fails once; a fresh
    // window usually succeeds.
    for (int attempt = 0; attempt < 3 && m_device == nullptr; ++attempt) {
      // Drops the window of the failed attempt. The window of the last attempt stays for TearDown.
      if (m_window != nullptr) {
        SDL_DestroyWindow(m_window);
      }
      m_window = SDL_CreateWindow("video test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  64, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
      if (m_window == nullptr) {
        SKIP_UNLESS_REQUIRED() << "no OpenGL window: " << SDL_GetError();
      }
      gfx::createGraphicsContext(m_window, m_desc);
      m_device = gfx::getGraphicsContext();
      // A context of another backend counts as a failed attempt, as the GLSL sources below need
      // OpenGL.
      if (m_device != nullptr && m_device->getBackendId() != gfx::kBackendOpenGL) {
        gfx::destroyGraphicsContext();
        m_device = nullptr;
      }
    }
    if (m_device == nullptr) {
      SKIP_UNLESS_REQUIRED() << "no OpenGL 4.3 core context: " << SDL_GetError();
    }
    installTechniques();
  }

  // The order matters: players stop while the device still exists, the shader lookup is withdrawn
  // before its shaders are destroyed, and the context goes before its window and SDL's video part.
  void TearDown() override {
    VideoPlayerTest::TearDown();
    setVideoDecodeShaders({});
    if (m_device != nullptr) {
      for (gfx::Shader_t* shader : m_shaders) m_device->destroyShader(shader);
      if (m_layout != nullptr) m_device->destroyVertexLayout(m_layout);
      if (m_sampler != nullptr) m_device->destroySampler(m_sampler);
      gfx::destroyGraphicsContext();
      gfx::setOpenGLContextFactory({});
    }
    if (m_window != nullptr) {
      SDL_DestroyWindow(m_window);
    }
    if (m_videoStarted) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
  }

  // Only shaders that compiled are kept for TearDown. A null result is handed back and later makes
  // the technique lookup fail.
  gfx::Shader_t* compile(int32_t kind, const char* source) {
    gfx::ShaderDesc desc;
    desc.code = source;
    desc.size = std::char_traits<char>::length(source);
    desc.kind = kind;
    if (kind == gfx::kShaderPixel) {
      // The GLSL gives the sampler no binding of its own, so this ties the name to texture slot 0.
      desc.bindings = {{"decoded", 0, gfx::kBindingTextureUniform}};
    }
    gfx::Shader_t* shader = m_device->createShader(desc);
    if (shader != nullptr) {
      m_shaders.push_back(shader);
    }
    return shader;
  }

  void installTechniques() {
    gfx::VertexLayoutDesc layoutDesc;
    layoutDesc.elementCount = 2;
    layoutDesc.elements[0] = {gfx::kSemanticPosition, 0, 0, 0, gfx::kVertexFloat4};
    // The position's four floats fill bytes 0 to 15, so the coordinates start at 16; their 8 bytes
    // bring the stride to 24.
    layoutDesc.elements[1] = {gfx::kSemanticTexCoord, 0, 0, 16, gfx::kVertexFloat2};
    layoutDesc.slotCount = 1;
    layoutDesc.slots[0].stride = 24;
    m_layout = m_device->createVertexLayout(layoutDesc);
    gfx::SamplerDesc samplerDesc;
    samplerDesc.filter = gfx::kFilterLinear;
    samplerDesc.addressU = samplerDesc.addressV = samplerDesc.addressW = gfx::kAddressClamp;
    m_sampler = m_device->createSampler(samplerDesc);

    gfx::Shader_t* vertex = compile(gfx::kShaderVertex, kVideoVertexShader);
    std::vector<std::pair<std::string, gfx::Shader_t*>> techniques = {
        {kVideoTechniqueFillAlpha, compile(gfx::kShaderPixel, kFillAlphaShader)},
        {kVideoTechniqueStackedUnpack, compile(gfx::kShaderPixel, kStackedUnpackShader)},
        {kVideoTechniqueStackedUnpackSeparate,
         compile(gfx::kShaderPixel, kStackedUnpackSeparateShader)},
    };
    VideoDecodeShaders shaders;
    shaders.clampLinear = m_sampler;
    // A local copy, so the lambda holds the pointer itself and not the fixture.
    gfx::VertexLayout_t* layout = m_layout;
    // Captures by value because the lambda outlives this function. The pointers stay good until
    // TearDown, which clears the lambda first.
    shaders.findTechnique = [vertex, layout, techniques](const std::string& name,
                                                         VideoDecodeTechnique& technique) {
      for (const auto& [techniqueName, pixel] : techniques) {
        // A shader that failed to compile makes its technique unknown, so no caller gets a
        // half-filled one.
        if (techniqueName == name && vertex != nullptr && pixel != nullptr) {
          technique = {vertex, pixel, layout};
          return true;
        }
      }
      return false;
    };
    setVideoDecodeShaders(std::move(shaders));
  }

  struct Image {
    std::vector<uint8_t> bytes;
    uint32_t width = 0, height = 0;
    std::array<uint8_t, 4> at(uint32_t x, uint32_t y) const {
      // Rows are packed without padding, and x and y are not checked. At width 64, texel (3, 2)
      // starts at byte (2 * 64 + 3) * 4 = 524.
      const uint8_t* texel = &bytes[(static_cast<size_t>(y) * width + x) * 4];
      return {texel[0], texel[1], texel[2], texel[3]};
    }
  };

  // A failure is recorded without ending the test and gives an image with no bytes, which callers
  // must check before they use at().
  Image readTexture(gfx::Texture_t* texture) {
    Image image;
    const gfx::TextureDesc* desc = m_device->getTextureDesc(texture);
    if (desc == nullptr) {
      ADD_FAILURE() << "no texture to read";
      return image;
    }
    gfx::TextureReadRegion region;
    region.width = desc->width;
    region.height = desc->height;
    region.format = gfx::kTextureFormatRgba8;
    int32_t rowPitch = 0;
    int32_t size = 0;
    void* memory = m_device->readTexture(texture, region, &rowPitch, &size);
    if (memory == nullptr) {
      ADD_FAILURE() << "read-back returned nothing";
      return image;
    }
    image.width = static_cast<uint32_t>(desc->width);
    image.height = static_cast<uint32_t>(desc->height);
    const auto* bytes = static_cast<const uint8_t*>(memory);
    for (uint32_t y = 0; y < image.height; ++y) {
      // Copied row by row because the device's pitch may be larger than width * 4; the padding is
      // left out.
      const uint8_t* row = bytes + static_cast<size_t>(y) * rowPitch;
      image.bytes.insert(image.bytes.end(), row, row + image.width * 4);
    }
    m_device->freeReadback(memory);
    return image;
  }

  // The frame index the player's output texture shows now.
  int outputFrameIndex(WMFVideoPlayer_v2& player) {
    // An empty image gives -1, which no real index can be, as eight bars give 0 to 255.
    Image image = readTexture(player.getOutputTexture());
    if (image.bytes.empty()) {
      return -1;
    }
    return readFrameIndex(image.bytes.data(), image.width, image.height, image.width * 4);
  }

  // Updates the player until it has composited its first frame.
  bool waitForFirstComposite(WMFVideoPlayer_v2& player) {
    // The updates run on the calling thread, and the clock is not moved.
    return waitUntil([&] { return player.getShownFrame() >= 0; }, [&] { player.update(); });
  }

  // Updates the player until it composites the given frame.
  bool waitForShownFrame(WMFVideoPlayer_v2& player, int frame) {
    // Waits for exactly this frame without moving the clock, so the test advances it beforehand.
    // If the player is already past the frame, the wait can run until the hang guard and return
    // false.
    return waitUntil([&] { return player.getShownFrame() == frame; }, [&] { player.update(); });
  }

  gfx::Context* m_device = nullptr;

 private:
  AppDesc m_desc;
  bool m_videoStarted = false;
  SDL_Window* m_window = nullptr;
  std::vector<gfx::Shader_t*> m_shaders;
  gfx::VertexLayout_t* m_layout = nullptr;
  gfx::Sampler_t* m_sampler = nullptr;
};

}  // namespace bm::testing
