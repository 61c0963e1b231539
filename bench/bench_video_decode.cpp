// The video player on a 1080p H.264 clip beside FFmpeg on the same clip with
// the same thread setting (automatic on both sides: one decoding thread per
// core), each pair measured in one run so a shared machine loads both alike:
//  - sustained playback: frames shown a second, the clock moving on as soon
//    as the frame due has been delivered, against the ffmpeg tool's
//    decode-only rate; and process CPU time per shown frame (every thread:
//    decoding, conversion, hand-over, upload, the GPU emulation's threads
//    and this loop's own polling) against the tool's CPU time per decoded
//    frame. The clip is a plain one: its frames go straight into the output
//    texture, with no composite draw. The tool's figures are its own
//    -benchmark times, which include its probing and decoder set-up (and,
//    for CPU, loading its libraries);
//  - a random frame-accurate seek, shown (conversion and upload included),
//    against FFmpeg's own seek-and-decode of the same frame in this process
//    (libavformat and libavcodec: back to the key frame, decode up to it).
//  - scrubbing: exact-frame seeks per second while a 720p clip is dragged
//    back and forth, beside the 60 a second a scrub needs and beside the
//    ffmpeg tool seeking to the same frames.
// Needs a display: run under
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_video_decode
#include <GL/glew.h>
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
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
#include "platform/ffmpeg_handles.h"
#include "platform/media_clock.h"

namespace {

namespace fs = std::filesystem;

constexpr int kClipFrames = 120;  // 4 s at 30 frames per second
constexpr double kFrameSeconds = 1.0 / 30.0;
// Time left between a timed seek and the next, for frames still in flight.
constexpr auto kSeekSettle = std::chrono::milliseconds(50);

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

struct ToolDecode {
  double realSeconds = 0.0;
  double cpuSeconds = 0.0;  // user + system, every thread
};

// The ffmpeg tool decoding the clip to nothing, its own -benchmark figures;
// the run with the best real time of three.
ToolDecode ffmpegDecode(const std::string& clip) {
  ToolDecode best;
  for (int run = 0; run < 3; ++run) {
    const std::string command = "ffmpeg -hide_banner -nostdin -benchmark -threads 0 -i \"" + clip +
                                "\" -f null - 2>&1 | grep -o 'utime=.*'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      return {};
    }
    double user = 0.0;
    double system = 0.0;
    double real = 0.0;
    if (std::fscanf(pipe, "utime=%lfs stime=%lfs rtime=%lfs", &user, &system, &real) != 3) {
      real = 0.0;
    }
    pclose(pipe);
    if (real > 0.0 && (best.realSeconds == 0.0 || real < best.realSeconds)) {
      best = {real, user + system};
    }
  }
  return best;
}

double processCpuSeconds() {
  rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values) {
  if (values.empty()) {
    return 0.0;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// FFmpeg's own frame-accurate seek: libavformat back to the key frame at or
// before the frame, libavcodec decoding up to it, automatic threads.
class ReferenceSeeker {
 public:
  bool open(const std::string& clip) {
    AVFormatContext* rawFormat = nullptr;
    if (avformat_open_input(&rawFormat, clip.c_str(), nullptr, nullptr) < 0) {
      return false;
    }
    m_format.reset(rawFormat);
    if (avformat_find_stream_info(rawFormat, nullptr) < 0) {
      return false;
    }
    const AVCodec* codec = nullptr;
    m_stream = av_find_best_stream(rawFormat, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (m_stream < 0) {
      return false;
    }
    m_codec.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(m_codec.get(), rawFormat->streams[m_stream]->codecpar);
    m_codec->thread_count = 0;
    m_codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    return avcodec_open2(m_codec.get(), codec, nullptr) >= 0;
  }

  // Decodes the frame of the given number; false if it was not reached.
  bool seekTo(int32_t frame) {
    const AVStream& stream = *m_format->streams[m_stream];
    const int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
    const int64_t target = start + av_rescale_q(frame, AVRational {1, 30}, stream.time_base);
    const int64_t halfFrame = av_rescale_q(1, AVRational {1, 60}, stream.time_base);
    if (av_seek_frame(m_format.get(), m_stream, target, AVSEEK_FLAG_BACKWARD) < 0) {
      return false;
    }
    avcodec_flush_buffers(m_codec.get());
    bool draining = false;
    for (;;) {
      const int received = avcodec_receive_frame(m_codec.get(), m_frame.get());
      if (received == 0) {
        if (m_frame->best_effort_timestamp >= target - halfFrame) {
          return true;
        }
        continue;
      }
      if (received != AVERROR(EAGAIN) || draining) {
        return false;
      }
      if (av_read_frame(m_format.get(), m_packet.get()) < 0) {
        draining = true;
        avcodec_send_packet(m_codec.get(), nullptr);
        continue;
      }
      if (m_packet->stream_index == m_stream) {
        avcodec_send_packet(m_codec.get(), m_packet.get());
      }
      av_packet_unref(m_packet.get());
    }
  }

 private:
  bm::FormatContextPtr m_format;
  bm::CodecContextPtr m_codec;
  bm::FramePtr m_frame = bm::makeFrame();
  bm::PacketPtr m_packet = bm::makePacket();
  int m_stream = -1;
};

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

// Rewinds to frame 0 and starts playing as the engine's video layers start
// clips (a step, then play); the clock then stands at frame 1.
void startFromTheBeginning(bm::WMFVideoPlayer_v2& player) {
  player.setPaused(true);
  player.seekToFrame(0);
  showFrame(player, 0);
  player.stepFrame();
  showFrame(player, 1);
  while (!player.isPlaying()) {
    player.update();
  }
}

// Plays the whole clip as fast as the pipeline allows: the clock moves on a
// frame as soon as the worker has delivered the frame due, so decoding ahead,
// hand-over, upload and composite overlap. Frames the main thread never got
// to (the triple buffer keeps only the newest) do not count as shown.
void BM_PlaybackThroughput1080p(benchmark::State& state) {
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
  const int32_t lastFrame = kClipFrames - 1;
  int64_t shownFrames = 0;
  double playedSeconds = 0.0;
  double cpuSeconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    startFromTheBeginning(*player);
    state.ResumeTiming();
    const double cpuStart = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    int32_t due = 1;
    int32_t shown = player->getShownFrame();
    while (shown < lastFrame && !player->hasError()) {
      if (due < lastFrame && player->lastDecodedFrame.load() >= due) {
        clock.advance(kFrameSeconds);
        ++due;
      }
      player->update();
      const int32_t now = player->getShownFrame();
      if (now != shown) {
        ++shownFrames;
        shown = now;
      } else {
        // Idle, as a game loop between updates: a spin would be counted as
        // the player's CPU time.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
    playedSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpuSeconds += processCpuSeconds() - cpuStart;
  }
  bm::destroyVideoPlayer(player);

  const ToolDecode tool = ffmpegDecode(clipPath());
  const double toolFramesPerSecond = tool.realSeconds > 0.0 ? kClipFrames / tool.realSeconds : 0.0;
  const double toolCpuPerFrame = tool.cpuSeconds / kClipFrames;
  const double playerFramesPerSecond = playedSeconds > 0.0 ? shownFrames / playedSeconds : 0.0;
  const double playerCpuPerFrame = shownFrames > 0 ? cpuSeconds / shownFrames : 0.0;
  state.counters["player_fps"] = playerFramesPerSecond;
  state.counters["ffmpeg_decode_fps"] = toolFramesPerSecond;
  state.counters["fps_ratio"] = toolFramesPerSecond > 0.0 ? playerFramesPerSecond / toolFramesPerSecond : 0.0;
  state.counters["player_cpu_ms_per_frame"] = playerCpuPerFrame * 1000.0;
  state.counters["ffmpeg_cpu_ms_per_frame"] = toolCpuPerFrame * 1000.0;
  state.counters["cpu_ratio"] = toolCpuPerFrame > 0.0 ? playerCpuPerFrame / toolCpuPerFrame : 0.0;
  state.counters["cores"] = std::thread::hardware_concurrency();
  state.SetItemsProcessed(shownFrames);
}

// A seek to a random frame, shown by the player (decode from the key frame
// before it, or on from the shown frame when no key frame lies between,
// conversion of that frame only, hand-over, upload),
// then FFmpeg's seek-and-decode of the same frame; medians of both.
void BM_RandomFrameAccurateSeek1080p(benchmark::State& state) {
  if (clipPath().empty() || display() == nullptr) {
    state.SkipWithError("needs ffmpeg and an OpenGL display (run under xvfb-run)");
    return;
  }
  ManualClock clock;
  bm::WMFVideoPlayer_v2* player = openReadyPlayer(clock);
  ReferenceSeeker reference;
  if (player == nullptr || !reference.open(clipPath())) {
    state.SkipWithError("the clip did not open");
    if (player != nullptr) {
      bm::destroyVideoPlayer(player);
    }
    return;
  }
  std::mt19937 random(1234);
  std::uniform_int_distribution<int32_t> anyFrame(0, kClipFrames - 1);
  std::vector<double> playerSeconds;
  std::vector<double> ffmpegSeconds;
  int32_t shown = 0;
  for (auto _ : state) {
    int32_t target = anyFrame(random);
    if (target == shown) {
      target = (target + kClipFrames / 2) % kClipFrames;
    }
    auto start = std::chrono::steady_clock::now();
    player->seekToFrame(target);
    showFrame(*player, target);
    playerSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    shown = target;

    state.PauseTiming();
    // Either side's decoding threads may still finish frames after the one
    // sought; they settle before the other side is timed.
    std::this_thread::sleep_for(kSeekSettle);
    start = std::chrono::steady_clock::now();
    if (!reference.seekTo(target)) {
      state.SkipWithError("FFmpeg's own seek failed");
      break;
    }
    ffmpegSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::this_thread::sleep_for(kSeekSettle);
    state.ResumeTiming();
  }
  bm::destroyVideoPlayer(player);
  const double playerMedian = median(playerSeconds);
  const double ffmpegMedian = median(ffmpegSeconds);
  state.counters["player_seek_ms"] = playerMedian * 1000.0;
  state.counters["ffmpeg_seek_ms"] = ffmpegMedian * 1000.0;
  state.counters["seek_ratio"] = ffmpegMedian > 0.0 ? playerMedian / ffmpegMedian : 0.0;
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

// Exact-frame seeks through the player (decode, conversion, upload), with
// the clip's key-frame interval as the argument. A clip with a key frame on
// every frame (as the sample film's scrub clips) decodes without frame
// threads.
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

BENCHMARK(BM_PlaybackThroughput1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_RandomFrameAccurateSeek1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
// Key frames every 24 frames (a common encoding), every 4, and on every frame.
BENCHMARK(BM_ScrubSeeks720p)->Arg(24)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
