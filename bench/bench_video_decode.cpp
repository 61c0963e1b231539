// The video player beside FFmpeg decoding the same clip in this process
// (libavformat and libavcodec with the player's own thread setting: frame
// and slice threads, one per core from 1080p up, two below), each pair measured in
// one run, interleaved, so a shared machine loads both alike. The clips are
// 40 seconds long (1,200 frames), at 1080p and at 720p (the sample film's
// size), made once by the ffmpeg tool and kept (see bench_clips.h).
//  - sustained playback: from a rewound clip with nothing decoded ahead to
//    its last frame, frames shown a second, the clock moving on as soon as
//    the frame due has been delivered; against the decoder rewound in the
//    same way and decoding every frame to the end. And process CPU time per
//    shown frame (every thread: decoding, conversion, hand-over, upload, the
//    GPU emulation's threads; the loop's own idle polling between frames is
//    left out and printed apart) against the decoder's CPU time per decoded
//    frame. Goals: at least 0.9x the rate, at
//    most 1.3x the CPU. The clips are plain ones: their frames go straight
//    into the output texture, with no composite draw. The ffmpeg tool's
//    -benchmark figures on the same clip are printed as a second reference
//    (they include its start-up and probing).
//  - a random frame-accurate seek on the long 1080p clip, shown (conversion
//    and upload included), against FFmpeg's seek-and-decode of the same
//    frame in this process (back to the key frame, decode up to it). Goal:
//    at most 1.1x its median.
//  - scrubbing: exact-frame seeks per second while a 720p clip is dragged
//    back and forth, beside the 60 a second a scrub needs and beside the
//    ffmpeg tool seeking to the same frames.
// Needs a display: run under
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_video_decode
#include <GL/glew.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_clips.h"
#include "framework/app_desc.h"
#include "gfx/graphics_context.h"
#include "gfx/opengl/gl_setup.h"
#include "media/video_composite.h"
#include "media/video_internal_player.h"
#include "media/video_player_v2.h"
#include "platform/ffmpeg_handles.h"
#include "platform/media_clock.h"
#include "video_reference.h"

namespace {

// The long clips of the playback and seek benchmarks: 1,200 frames each.
const bench::ClipRecipe kLongClip1080p {1920, 1080, 30, 40, 30};
const bench::ClipRecipe kLongClip720p {1280, 720, 30, 40, 30};
// Time left between a timed seek and the next, for frames still in flight.
constexpr auto kSeekSettle = std::chrono::milliseconds(50);
// Time left between a timed playback and the decoder's run, for the other
// side's threads to go idle.
constexpr auto kRunSettle = std::chrono::milliseconds(200);
// A playback that has not ended after this long is stuck (a guard only).
constexpr auto kRunLimit = std::chrono::seconds(120);

constexpr double kThroughputGoal = 0.9;  // at least, player rate / decoder rate
constexpr double kCpuGoal = 1.3;         // at most, player CPU / decoder CPU per frame
constexpr double kSeekGoal = 1.1;        // at most, player seek / decoder seek

// The loop's clock: moved on by hand, a frame at a time. A worker waiting
// for the next frame's time wakes as soon as it is moved there, as it would
// on a clock that runs in real time.
class ManualClock final : public bm::MediaClock {
 public:
  double seconds() const override { return m_now.load(); }

  void waitUntil(double reading, std::chrono::microseconds limit) const override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_moved.wait_for(lock, limit, [&] { return m_now.load() >= reading; });
  }

  void advance(double seconds) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_now.store(m_now.load() + seconds);
    }
    m_moved.notify_all();
  }

 private:
  std::atomic<double> m_now {10.0};
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_moved;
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

double median(std::vector<double> values) {
  if (values.empty()) {
    return 0.0;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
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

bm::WMFVideoPlayer_v2* openReadyPlayer(const ManualClock& clock, const std::string& clip) {
  auto* player = static_cast<bm::WMFVideoPlayer_v2*>(bm::createVideoPlayer());
  player->setMediaClock(&clock);
  player->open(clip.c_str(), bm::kVideoOpenPathAsGiven);
  if (!showFrame(*player, 0)) {
    bm::destroyVideoPlayer(player);
    return nullptr;
  }
  return player;
}

struct PlaybackRun {
  double seconds = 0.0;
  double cpuSeconds = 0.0;      // every thread but the loop's idle polling
  double loopCpuSeconds = 0.0;  // the loop's idle polling
  int64_t shownFrames = 0;
  bool failed = false;
};

// Plays the whole clip as fast as the pipeline allows, from a rewind: the
// seek back to frame 0 and the step that starts the clip (as the engine's
// video layers start clips) are timed, and the decode-ahead queue starts
// empty, as the reference decoder's does. The clock moves on a frame as soon
// as the worker has delivered the frame due, so decoding ahead, hand-over,
// upload and composite overlap. Frames the main thread never got to (the
// triple buffer keeps only the newest) do not count as shown.
PlaybackRun playThrough(bm::WMFVideoPlayer_v2& player, ManualClock& clock, const bench::ClipRecipe& recipe) {
  const int32_t lastFrame = recipe.frameCount() - 1;
  PlaybackRun run;
  // The loop's own polling between frames is this benchmark's, not the
  // player's: an engine updates its players once a display frame. Only the
  // main thread's updates that show a frame count of its time.
  double showingCpuSeconds = 0.0;
  const double threadCpuStart = bench::threadCpuSeconds();
  const double cpuStart = bench::processCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  player.seekToFrame(0);
  player.stepFrame();
  // The shown frame of the previous run is the last one: frames count from
  // the first one the rewind shows (frame 0, or 1 when the step came first).
  int32_t shown = -1;
  bool rewound = false;
  bool started = false;
  int32_t due = 0;
  for (;;) {
    if (player.hasError() || std::chrono::steady_clock::now() - start > kRunLimit) {
      run.failed = true;
      break;
    }
    // The clock only moves the media time while the clip plays; the step
    // starts it on the frame it showed.
    if (player.isPlaying()) {
      if (!started) {
        started = true;
        due = player.lastDecodedFrame.load();
      }
      if (due < lastFrame && player.lastDecodedFrame.load() >= due) {
        clock.advance(1.0 / recipe.framesPerSecond);
        ++due;
      }
    }
    if (player.hasNewFrame()) {
      const double updateStart = bench::threadCpuSeconds();
      player.update();
      showingCpuSeconds += bench::threadCpuSeconds() - updateStart;
    } else {
      player.update();
    }
    const int32_t now = player.getShownFrame();
    rewound = rewound || now <= 1;
    if (rewound && now != shown) {
      ++run.shownFrames;
      shown = now;
      if (shown == lastFrame) {
        break;
      }
    } else {
      // Idle, as a game loop between updates: a spin would be counted as
      // the player's CPU time.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double loopCpuSeconds = bench::threadCpuSeconds() - threadCpuStart - showingCpuSeconds;
  run.cpuSeconds = bench::processCpuSeconds() - cpuStart - loopCpuSeconds;
  run.loopCpuSeconds = loopCpuSeconds;
  // Paused on the last frame, the worker waits for commands instead of
  // polling for frames while the other side is timed.
  player.setPaused(true);
  while (player.isPlaying() && !player.hasError()) {
    player.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return run;
}

struct DecoderRun {
  double seconds = 0.0;
  double cpuSeconds = 0.0;
  int64_t frames = 0;
};

DecoderRun decodeThrough(bench::ReferenceDecoder& decoder) {
  DecoderRun run;
  const double cpuStart = bench::processCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  if (decoder.rewind()) {
    run.frames = decoder.decodeToEnd();
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpuSeconds = bench::processCpuSeconds() - cpuStart;
  return run;
}

// Sustained playback of a long clip against the in-process decoder, with
// the clip's height as the argument. Each iteration plays the clip through
// once and decodes it through once, in alternating order; the benchmark's
// own time is the player's.
void BM_PlaybackThroughput(benchmark::State& state) {
  const bench::ClipRecipe recipe = state.range(0) == 720 ? kLongClip720p : kLongClip1080p;
  const std::string clip = bench::benchClip(recipe);
  if (clip.empty()) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  if (display() == nullptr) {
    state.SkipWithError("no OpenGL display (run under xvfb-run)");
    return;
  }
  ManualClock clock;
  bm::WMFVideoPlayer_v2* player = openReadyPlayer(clock, clip);
  bench::ReferenceDecoder decoder;
  if (player == nullptr || !decoder.open(clip, recipe.framesPerSecond)) {
    state.SkipWithError("the clip did not open");
    if (player != nullptr) {
      bm::destroyVideoPlayer(player);
    }
    return;
  }
  // Untimed, once: from here on every run starts where the last one ended,
  // on the last frame with nothing left to decode ahead.
  if (playThrough(*player, clock, recipe).failed) {
    state.SkipWithError("the player reported an error");
    bm::destroyVideoPlayer(player);
    return;
  }
  PlaybackRun played;
  DecoderRun decoded;
  bool playerFirst = true;
  for (auto _ : state) {
    PlaybackRun playerRun;
    DecoderRun decoderRun;
    for (int side = 0; side < 2; ++side) {
      std::this_thread::sleep_for(kRunSettle);
      if ((side == 0) == playerFirst) {
        playerRun = playThrough(*player, clock, recipe);
      } else {
        decoderRun = decodeThrough(decoder);
      }
    }
    playerFirst = !playerFirst;
    if (playerRun.failed) {
      state.SkipWithError("the player reported an error or stalled");
      break;
    }
    state.SetIterationTime(playerRun.seconds);
    played.seconds += playerRun.seconds;
    played.cpuSeconds += playerRun.cpuSeconds;
    played.loopCpuSeconds += playerRun.loopCpuSeconds;
    played.shownFrames += playerRun.shownFrames;
    decoded.seconds += decoderRun.seconds;
    decoded.cpuSeconds += decoderRun.cpuSeconds;
    decoded.frames += decoderRun.frames;
  }
  bm::destroyVideoPlayer(player);

  const double playerRate = played.seconds > 0.0 ? played.shownFrames / played.seconds : 0.0;
  const double playerCpu = played.shownFrames > 0 ? played.cpuSeconds / played.shownFrames : 0.0;
  const double decoderRate = decoded.seconds > 0.0 ? decoded.frames / decoded.seconds : 0.0;
  const double decoderCpu = decoded.frames > 0 ? decoded.cpuSeconds / decoded.frames : 0.0;
  const double rateRatio = decoderRate > 0.0 ? playerRate / decoderRate : 0.0;
  const double cpuRatio = decoderCpu > 0.0 ? playerCpu / decoderCpu : 0.0;
  state.counters["clip_frames"] = recipe.frameCount();
  state.counters["player_fps"] = playerRate;
  state.counters["decoder_fps"] = decoderRate;
  state.counters["fps_ratio"] = rateRatio;
  state.counters["fps_goal_met"] = rateRatio >= kThroughputGoal ? 1 : 0;
  state.counters["player_cpu_ms_per_frame"] = playerCpu * 1000.0;
  state.counters["decoder_cpu_ms_per_frame"] = decoderCpu * 1000.0;
  state.counters["loop_idle_cpu_ms_per_frame"] =
      played.shownFrames > 0 ? played.loopCpuSeconds / played.shownFrames * 1000.0 : 0.0;
  state.counters["cpu_ratio"] = cpuRatio;
  state.counters["cpu_goal_met"] = cpuRatio > 0.0 && cpuRatio <= kCpuGoal ? 1 : 0;

  const bench::ToolDecode tool = bench::ffmpegToolDecode(clip);
  const double toolRate = tool.realSeconds > 0.0 ? recipe.frameCount() / tool.realSeconds : 0.0;
  state.counters["ffmpeg_tool_fps"] = toolRate;
  state.counters["ffmpeg_tool_cpu_ms_per_frame"] = tool.cpuSeconds / recipe.frameCount() * 1000.0;
  state.counters["cores"] = std::thread::hardware_concurrency();
  state.SetItemsProcessed(played.shownFrames);
}

// A seek to a random frame of the long 1080p clip, shown by the player
// (decode from the key frame before it, or on from the shown frame when no
// key frame lies between, conversion of that frame only, hand-over, upload),
// then FFmpeg's seek-and-decode of the same frame; medians of both.
void BM_RandomFrameAccurateSeek1080p(benchmark::State& state) {
  const bench::ClipRecipe& recipe = kLongClip1080p;
  const std::string clip = bench::benchClip(recipe);
  if (clip.empty() || display() == nullptr) {
    state.SkipWithError("needs ffmpeg and an OpenGL display (run under xvfb-run)");
    return;
  }
  ManualClock clock;
  bm::WMFVideoPlayer_v2* player = openReadyPlayer(clock, clip);
  bench::ReferenceDecoder reference;
  if (player == nullptr || !reference.open(clip, recipe.framesPerSecond)) {
    state.SkipWithError("the clip did not open");
    if (player != nullptr) {
      bm::destroyVideoPlayer(player);
    }
    return;
  }
  const int32_t frameCount = recipe.frameCount();
  std::mt19937 random(1234);
  std::uniform_int_distribution<int32_t> anyFrame(0, frameCount - 1);
  std::vector<double> playerSeconds;
  std::vector<double> ffmpegSeconds;
  int32_t shown = 0;
  for (auto _ : state) {
    int32_t target = anyFrame(random);
    if (target == shown) {
      target = (target + frameCount / 2) % frameCount;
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
  const double ratio = ffmpegMedian > 0.0 ? playerMedian / ffmpegMedian : 0.0;
  state.counters["clip_frames"] = frameCount;
  state.counters["player_seek_ms"] = playerMedian * 1000.0;
  state.counters["ffmpeg_seek_ms"] = ffmpegMedian * 1000.0;
  state.counters["seek_ratio"] = ratio;
  state.counters["seek_goal_met"] = ratio > 0.0 && ratio <= kSeekGoal ? 1 : 0;
}

// --- Scrubbing

constexpr int kScrubClipFrames = 96;  // 4 s at 24 frames per second
constexpr double kScrubNeed = 60.0;   // one exact frame every 60 Hz update

// A 720p clip of 4 s at 24 frames per second with a key frame every
// `keyInterval` frames.
std::string scrubClipPath(int keyInterval) {
  return bench::benchClip({1280, 720, 24, 4, keyInterval});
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

// Clips of 1080p and 720p (the sample film's size).
BENCHMARK(BM_PlaybackThroughput)->Arg(1080)->Arg(720)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_RandomFrameAccurateSeek1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
// Key frames every 24 frames (a common encoding), every 4, and on every frame.
BENCHMARK(BM_ScrubSeeks720p)->Arg(24)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
