// Decoding plus upload of a 1080p H.264 clip through the video player, beside
// the ffmpeg tool's own decode-only rate on the same clip with the same
// thread setting (both automatic: one decoding thread per core), printed as
// a ratio; the time of a random frame-accurate seek, upload and composite
// included; and scrubbing: exact-frame seeks per second while a 720p clip is
// dragged back and forth, beside the 60 a second a scrub needs and beside the
// ffmpeg tool seeking to the same frames. Needs a display: run under
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_video_decode
#include <GL/glew.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "framework/app_desc.h"
#include "gfx/graphics_context.h"
#include "gfx/opengl/gl_setup.h"
#include "media/video_composite.h"
#include "media/video_internal_player.h"
#include "media/video_player_v2.h"
#include "platform/media_clock.h"

namespace {

namespace fs = std::filesystem;

constexpr int kClipFrames = 120;  // 4 s at 30 frames per second
constexpr double kFrameSeconds = 1.0 / 30.0;

class ManualClock final : public bm::MediaClock {
 public:
  double seconds() const override { return m_now.load(); }
  void advance(double seconds) { m_now.store(m_now.load() + seconds); }

 private:
  std::atomic<double> m_now {10.0};
};

const char* const kVertexShader = R"(#version 430 core
layout(location = 0) in vec4 position;
layout(location = 1) in vec2 texCoord;
uniform float v_flip;
out vec2 vertexTexCoord;
void main() {
  vertexTexCoord = texCoord;
  gl_Position = vec4(position.x, position.y * v_flip, position.z, position.w);
}
)";

const char* const kPixelShader = R"(#version 430 core
in vec2 vertexTexCoord;
uniform sampler2D decoded;
out vec4 pixelColour;
void main() { pixelColour = vec4(texture(decoded, vertexTexCoord).rgb, 1.0); }
)";

std::string clipPath() {
  static const std::string path = [] {
    const fs::path clip = fs::current_path() / "bench_video_1080p.mp4";
    if (!fs::exists(clip)) {
      const std::string command =
          "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=4 "
          "-c:v libx264 -preset veryfast -crf 23 -g 30 -pix_fmt yuv420p \"" +
          clip.string() + "\"";
      if (std::system(command.c_str()) != 0) {
        return std::string();
      }
    }
    return clip.string();
  }();
  return path;
}

// ffmpeg's own real time for decoding the clip to nothing, best of three.
double ffmpegDecodeSeconds(const std::string& clip) {
  double best = 0.0;
  for (int run = 0; run < 3; ++run) {
    const std::string command = "ffmpeg -hide_banner -nostdin -benchmark -threads 0 -i \"" + clip +
                                "\" -f null - 2>&1 | grep -o 'rtime=[0-9.]*'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      return 0.0;
    }
    double seconds = 0.0;
    if (std::fscanf(pipe, "rtime=%lf", &seconds) != 1) {
      seconds = 0.0;
    }
    pclose(pipe);
    if (seconds > 0.0 && (best == 0.0 || seconds < best)) {
      best = seconds;
    }
  }
  return best;
}

// A hidden window with the OpenGL device and the plain composite technique.
class Display {
 public:
  bool open() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      return false;
    }
    m_desc.flags = 0xF;
    bm::gfx::setGlWindowAttributes(m_desc);
    m_window = SDL_CreateWindow("bench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 32,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (m_window == nullptr) {
      return false;
    }
    bm::gfx::registerOpenGLBackend();
    bm::gfx::createGraphicsContext(m_window, m_desc);
    m_device = bm::gfx::getGraphicsContext();
    if (m_device == nullptr || m_device->getBackendId() != bm::gfx::kBackendOpenGL) {
      return false;
    }
    bm::gfx::VertexLayoutDesc layout;
    layout.elementCount = 2;
    layout.elements[0] = {bm::gfx::kSemanticPosition, 0, 0, 0, bm::gfx::kVertexFloat4};
    layout.elements[1] = {bm::gfx::kSemanticTexCoord, 0, 0, 16, bm::gfx::kVertexFloat2};
    layout.slotCount = 1;
    layout.slots[0].stride = 24;
    bm::VideoDecodeTechnique technique;
    technique.vertexLayout = m_device->createVertexLayout(layout);
    technique.vertexShader = compile(bm::gfx::kShaderVertex, kVertexShader);
    technique.pixelShader = compile(bm::gfx::kShaderPixel, kPixelShader);
    bm::gfx::SamplerDesc samplerDesc;
    samplerDesc.addressU = samplerDesc.addressV = samplerDesc.addressW = bm::gfx::kAddressClamp;
    bm::VideoDecodeShaders shaders;
    shaders.clampLinear = m_device->createSampler(samplerDesc);
    shaders.findTechnique = [technique](const std::string&, bm::VideoDecodeTechnique& found) {
      found = technique;
      return true;
    };
    bm::setVideoDecodeShaders(shaders);
    return true;
  }

  ~Display() {
    bm::shutdownVideoPlayers();
    bm::setVideoDecodeShaders({});
    bm::gfx::destroyGraphicsContext();
    if (m_window != nullptr) {
      SDL_DestroyWindow(m_window);
    }
    SDL_Quit();
  }

 private:
  bm::gfx::Shader_t* compile(int32_t kind, const char* source) {
    bm::gfx::ShaderDesc desc;
    desc.code = source;
    desc.size = std::char_traits<char>::length(source);
    desc.kind = kind;
    if (kind == bm::gfx::kShaderPixel) {
      desc.bindings = {{"decoded", 0, bm::gfx::kBindingTextureUniform}};
    }
    return m_device->createShader(desc);
  }

  bm::AppDesc m_desc;
  SDL_Window* m_window = nullptr;
  bm::gfx::Context* m_device = nullptr;
};

Display* display() {
  static std::unique_ptr<Display> shared = [] {
    auto made = std::make_unique<Display>();
    return made->open() ? std::move(made) : nullptr;
  }();
  return shared.get();
}

// Updates until the player has composited frame; false if it reported an error.
bool showFrame(bm::WMFVideoPlayer_v2& player, int32_t frame) {
  while (player.getShownFrame() != frame) {
    if (player.hasError()) {
      return false;
    }
    player.update();
    if (player.getShownFrame() != frame) {
      std::this_thread::yield();
    }
  }
  return true;
}

bm::WMFVideoPlayer_v2* openReadyPlayer(const ManualClock& clock) {
  auto* player = static_cast<bm::WMFVideoPlayer_v2*>(bm::createVideoPlayer());
  player->setMediaClock(&clock);
  player->open(clipPath().c_str(), bm::kVideoOpenPathAsGiven);
  if (!showFrame(*player, 0)) {
    bm::destroyVideoPlayer(player);
    return nullptr;
  }
  return player;
}

// Plays the whole clip as fast as the pipeline allows: the clock moves one
// frame as soon as the previous frame has been uploaded and composited.
void BM_DecodeAndUpload1080p(benchmark::State& state) {
  if (clipPath().empty()) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  if (display() == nullptr) {
    state.SkipWithError("no OpenGL display (run under xvfb-run)");
    return;
  }
  ManualClock clock;
  bm::WMFVideoPlayer_v2* player = openReadyPlayer(clock);
  if (player == nullptr) {
    state.SkipWithError("the clip did not open");
    return;
  }
  int64_t frames = 0;
  double playedSeconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    player->setPaused(true);
    player->seekToFrame(0);
    showFrame(*player, 0);
    // Started as the engine's video layers start clips: a step, then play.
    player->stepFrame();
    showFrame(*player, 1);
    while (!player->isPlaying()) {
      player->update();
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (int32_t frame = 2; frame < kClipFrames; ++frame) {
      clock.advance(kFrameSeconds);
      showFrame(*player, frame);
    }
    playedSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    frames += kClipFrames - 2;
  }
  bm::destroyVideoPlayer(player);

  const double decodeOnlySeconds = ffmpegDecodeSeconds(clipPath());
  const double ffmpegFramesPerSecond = decodeOnlySeconds > 0.0 ? kClipFrames / decodeOnlySeconds : 0.0;
  const double playerFramesPerSecond = playedSeconds > 0.0 ? frames / playedSeconds : 0.0;
  state.counters["player_fps"] = playerFramesPerSecond;
  state.counters["ffmpeg_decode_only_fps"] = ffmpegFramesPerSecond;
  // Player (decode + RGBA conversion + upload + composite) over decode only.
  state.counters["ratio"] = ffmpegFramesPerSecond > 0.0 ? playerFramesPerSecond / ffmpegFramesPerSecond : 0.0;
  state.counters["cores"] = std::thread::hardware_concurrency();
  state.SetItemsProcessed(frames);
}

// A seek to a random frame, shown: decode from the key frame before it,
// conversion, upload and composite.
void BM_RandomFrameAccurateSeek1080p(benchmark::State& state) {
  if (clipPath().empty() || display() == nullptr) {
    state.SkipWithError("needs ffmpeg and an OpenGL display (run under xvfb-run)");
    return;
  }
  ManualClock clock;
  bm::WMFVideoPlayer_v2* player = openReadyPlayer(clock);
  if (player == nullptr) {
    state.SkipWithError("the clip did not open");
    return;
  }
  std::mt19937 random(1234);
  std::uniform_int_distribution<int32_t> anyFrame(0, kClipFrames - 1);
  int32_t shown = 0;
  for (auto _ : state) {
    int32_t target = anyFrame(random);
    if (target == shown) {
      target = (target + kClipFrames / 2) % kClipFrames;
    }
    player->seekToFrame(target);
    showFrame(*player, target);
    shown = target;
  }
  bm::destroyVideoPlayer(player);
}

// --- Scrubbing

constexpr int kScrubClipFrames = 96;  // 4 s at 24 frames per second
constexpr double kScrubNeed = 60.0;   // one exact frame every 60 Hz update

// A 720p clip with a key frame every `keyInterval` frames.
std::string scrubClipPath(int keyInterval) {
  const fs::path clip = fs::current_path() / ("bench_scrub_720p_g" + std::to_string(keyInterval) + ".mp4");
  if (!fs::exists(clip)) {
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=1280x720:r=24:d=4 "
        "-c:v libx264 -preset veryfast -crf 23 -g " + std::to_string(keyInterval) + " -pix_fmt yuv420p \"" +
        clip.string() + "\"";
    if (std::system(command.c_str()) != 0) return std::string();
  }
  return clip.string();
}

// The frames a finger asks for: forward two frames an update to the end,
// back three an update to the start, and so on.
std::vector<int32_t> scrubFrames() {
  std::vector<int32_t> frames;
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t frame = 1; frame < kScrubClipFrames; frame += 2) frames.push_back(frame);
    for (int32_t frame = kScrubClipFrames - 2; frame >= 0; frame -= 3) frames.push_back(frame);
  }
  return frames;
}

// The ffmpeg tool's seeks to the same frames, one decode of exactly one
// frame per seek (accurate seeking), in seeks per second.
double ffmpegSeeksPerSecond(const std::string& clip, const std::vector<int32_t>& frames) {
  const auto start = std::chrono::steady_clock::now();
  for (int32_t frame : frames) {
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), "%.6f", frame / 24.0);
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -threads 0 -ss " +
                                std::string(seconds) + " -i \"" + clip + "\" -frames:v 1 -f null - 2>/dev/null";
    if (std::system(command.c_str()) != 0) return 0.0;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return elapsed > 0.0 ? frames.size() / elapsed : 0.0;
}

// Exact-frame seeks through the player (decode, conversion, upload and
// composite), with the clip's key-frame interval as the argument.
void BM_ScrubSeeks720p(benchmark::State& state) {
  const int keyInterval = static_cast<int>(state.range(0));
  const std::string clip = scrubClipPath(keyInterval);
  if (clip.empty() || display() == nullptr) {
    state.SkipWithError("needs ffmpeg and an OpenGL display (run under xvfb-run)");
    return;
  }
  ManualClock clock;
  auto* player = static_cast<bm::WMFVideoPlayer_v2*>(bm::createVideoPlayer());
  player->setMediaClock(&clock);
  player->open(clip.c_str(), bm::kVideoOpenPathAsGiven);
  if (!showFrame(*player, 0)) {
    bm::destroyVideoPlayer(player);
    state.SkipWithError("the clip did not open");
    return;
  }
  player->setPaused(true);
  const std::vector<int32_t> frames = scrubFrames();
  int64_t seeks = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t frame : frames) {
      player->seekToFrame(frame);
      showFrame(*player, frame);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    seeks += static_cast<int64_t>(frames.size());
  }
  bm::destroyVideoPlayer(player);

  const double playerRate = seconds > 0.0 ? seeks / seconds : 0.0;
  const double ffmpegRate = ffmpegSeeksPerSecond(clip, frames);
  state.counters["player_seeks_per_s"] = playerRate;
  state.counters["need_per_s"] = kScrubNeed;
  state.counters["ffmpeg_seeks_per_s"] = ffmpegRate;
  state.counters["ratio"] = ffmpegRate > 0.0 ? playerRate / ffmpegRate : 0.0;
  state.SetItemsProcessed(seeks);
}

BENCHMARK(BM_DecodeAndUpload1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RandomFrameAccurateSeek1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
// Key frames every 24 frames (a common encoding), every 4, and on every frame.
BENCHMARK(BM_ScrubSeeks720p)->Arg(24)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
