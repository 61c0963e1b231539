// Node switch latency on the OpenGL device: the sample film's "node_intro"
// plays, the next node's clip is prefetched (loaded and its player ready),
// then a jump to "node_shore" is requested. Counted in frames: from the
// frame that serves the request to the first frame whose window shows the
// new clip (read back from the frame-number strip of the stand-ins that take
// the place of the film's first clips, tools/make_test_clips.sh). The goal is 2
// frames or fewer. Needs a display: run under
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_node_switch
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/film_opengl_fixture.h"
#include "app/video_decode_setup.h"
#include "framework/clip_resource.h"
#include "media/video_test_support.h"
#include "platform/paths.h"
#include "story/node_desc.h"
#include "support/strip_film.h"
#include "support/temp_folder.h"

namespace {

constexpr uint32_t kStripTop = 172;  // the stand-ins' 8 strip rows
constexpr float kFrameStep = 1.0f / 60.0f;
constexpr int kFrameLimit = 3000;  // a guard against a hang only
constexpr double kGoalFrames = 2.0;

// The film on a hidden OpenGL window, set up as the engine tests set it up.
class Film final : public fv::testing::FilmOpenGLTest {
 public:
  bool start() {
    SetUp();
    if (!m_ready) return false;
    const std::filesystem::path film = bm::test::makeStripFilm(FW_BIN_DIR, m_film.path());
    if (film.empty()) return false;
    bm::setDataFolder(film.string());
    bm::installVideoDecodeShaders();
    bm::instanceOf<bm::AppConfig>()->document()["video_level"] = "high";
    return bm::ResourceManager::instance()->registryTable().load();
  }

  void stop() {
    bm::shutdownVideoPlayers();
    bm::setVideoDecodeShaders({});
    TearDown();
  }

  static NodeDesc node(const std::string& name, const std::string& clip) {
    NodeDesc desc;
    desc.nodeName = name;
    fv::ClipDesc clipDesc;
    clipDesc.name = bm::resolveClipPath(clip);
    desc.clips.push_back(clipDesc);
    return desc;
  }

  // One application frame; the frame number shown on the window, or -1
  // while the picture is black.
  int playFrame() {
    bm::ResourceManager::instance()->update(kFrameStep);
    engine().update(kFrameStep);
    engine().render();
    device().beginPass(bm::gfx::findRenderTargetSet(bm::hashId("backbuffer")));
    graph().renderToBackbuffer(kVideoWidth, kVideoHeight, kVideoWidth, kVideoHeight, true);
    device().endPass();
    const std::vector<uint8_t> pixels = readBackBuffer();
    uint64_t brightness = 0;
    for (size_t i = 0; i < static_cast<size_t>(kVideoWidth) * 160 * 4; i += 4) brightness += pixels[i] + pixels[i + 1];
    if (brightness == 0) return -1;
    const uint8_t* strip = pixels.data() + static_cast<size_t>(kStripTop) * kVideoWidth * 4;
    return bm::testing::readFrameIndex(strip, kVideoWidth, 8, kVideoWidth * 4);
  }

  // Frames from the jump request to the new node's first frame on screen; -1
  // when it never came.
  int switchOnce() {
    NodeDesc intro = node("node_intro", "s001/s001_0010_a.mp4");
    engine().enterNode(intro);
    int introFrame = -1;
    for (int i = 0; i < kFrameLimit && !(engine().clipViewsOn() && introFrame >= 12); ++i) introFrame = playFrame();

    // The prefetch: the next node's clip loaded and its player ready.
    NodeDesc shore = node("node_shore", "s001/s001_0020_a.mp4");
    bm::ResourceRef<fv::Clip_t*> prefetched = bm::ResourceManager::instance()->loadClip(shore.clips[0]);
    for (int i = 0; i < kFrameLimit && !prefetched->hasFlags(bm::kResourceReady); ++i) introFrame = playFrame();

    engine().requestGotoNode("node_shore");
    int frames = 1;
    int shown = playFrame();  // serves the jump; the script enters the next node
    engine().deactivateNode();
    engine().enterNode(shore);
    while (frames < kFrameLimit && !(engine().clipViewsOn() && shown >= 0 && shown < introFrame)) {
      shown = playFrame();
      ++frames;
    }
    engine().deactivateNode();
    return frames < kFrameLimit ? frames : -1;
  }

 private:
  void TestBody() override {}

  bm::test::TempFolder m_film;
};

Film* g_film = nullptr;

void BM_NodeSwitchFrames(benchmark::State& state) {
  if (g_film == nullptr) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  double total = 0.0;
  int worst = 0;
  for (auto _ : state) {
    const int frames = g_film->switchOnce();
    if (frames < 0) {
      state.SkipWithError("the new node's clip never reached the window");
      return;
    }
    total += frames;
    worst = std::max(worst, frames);
  }
  const double mean = total / static_cast<double>(state.iterations());
  state.counters["frames_mean"] = mean;
  state.counters["frames_worst"] = worst;
  state.counters["goal_frames"] = kGoalFrames;
  std::printf("node switch: %.2f frames on average, %d at worst (goal %.0f or fewer)\n", mean, worst, kGoalFrames);
}
BENCHMARK(BM_NodeSwitchFrames)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The stand-in clips are made from the source tree's tools/ and kept
  // beside the benchmark.
  setenv("FW_SOURCE_DIR", FW_SOURCE_TREE, 0);
  std::filesystem::current_path(bm::executableFolder());
  Film film_;
  if (film_.start()) g_film = &film_;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_film = nullptr;
  film_.stop();
  return 0;
}
