// The frame's drawing time at the film's busiest pictures on the OpenGL
// device (under Xvfb: Mesa's software renderer), in the player's window at
// the film's 1280x720: each frame's render and back-buffer phases, finished
// by reading the window back, drawn as the player draws it (only the passes
// that can change a pixel) and as the render graph's reference draws it
// (every switched-on pass in full, RenderGraph::setDrawEveryPass), the two
// from the same updated state, in turns whose order alternates. Prints ms a
// frame side by side and the player's share of the reference; at the shore
// the goal is 40% or less. Beside them, the frame's update phase, the same
// for both ways, in which a clip's newly handed-over frame is uploaded to
// its texture. Run by hand:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_frame_passes
// LP_NUM_THREADS sets the software renderer's threads; FW_BENCH_FRAMES the
// frames timed at each picture (20 unless told).
//
// Figures on the shared 8-core machine while other builds ran (10 frames a
// picture, the driver's own thread count), ms a frame, player / reference:
// shore 44.4 / 242.1 (18%), timed choice 36.8 / 128.9 (29%), beam 63.0 /
// 86.6 (73%), wipe 80.1 / 111.8 (72%), main menu 25.4 / 135.1 (19%).
// The update at the beam, whose scrubbed clip is sought to its frame every
// frame: 0.7-0.8 ms while the frame handed over again was uploaded each
// time, 0.3-0.4 ms since it is not (two or three runs each way).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/film_at_nodes.h"
#include "platform/paths.h"
#include "platform/timer.h"

namespace {

constexpr double kShoreGoal = 0.40;

class Film final : public bm::test::FilmAtNodes {
 public:
  bm::RendererId renderer() const override { return bm::kRendererOpenGL; }
  void begin() { SetUp(); }
  void end() { TearDown(); }

  // Mean ms a frame of each way over frames updates.
  struct Figures {
    double playerMs = 0.0;
    double referenceMs = 0.0;
    double updateMs = 0.0;
  };
  Figures time(int frames) {
    Figures figures;
    for (int frame = 0; frame < frames; ++frame) {
      const uint64_t updateStart = bm::getTimeUs();
      update();
      figures.updateMs += static_cast<double>(bm::getTimeUs() - updateStart) / 1000.0 / frames;
      for (int turn = 0; turn < 2; ++turn) {
        const bool everyPass = (frame + turn) % 2 == 1;
        const uint64_t start = bm::getTimeUs();
        drawOnly(everyPass);
        const double ms = static_cast<double>(bm::getTimeUs() - start) / 1000.0;
        (everyPass ? figures.referenceMs : figures.playerMs) += ms / frames;
      }
    }
    return figures;
  }

 private:
  void TestBody() override {}
};

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  ::testing::InitGoogleTest(&argc, argv);
  const char* framesText = std::getenv("FW_BENCH_FRAMES");
  const int frames = framesText != nullptr ? std::max(2, std::atoi(framesText)) : 20;
  std::filesystem::current_path(bm::executableFolder());
  const char* threads = std::getenv("LP_NUM_THREADS");
  std::printf("frame drawing at 1280x720, %d frames a picture, LP_NUM_THREADS=%s\n", frames,
              threads != nullptr ? threads : "(driver default)");
  std::printf("%-14s %12s %14s %8s %11s\n", "picture", "player ms", "reference ms", "share", "update ms");
  int failures = 0;
  for (const bm::test::FilmPicture& picture : bm::test::kBusiestPictures) {
    Film film;
    film.begin();
    if (!film.reach(picture)) {
      std::printf("%-14s the film never came to it (no display?)\n", picture.name);
      ++failures;
      film.stop();
      film.end();
      continue;
    }
    const Film::Figures figures = film.time(frames);
    const double share = figures.referenceMs > 0.0 ? figures.playerMs / figures.referenceMs : 0.0;
    std::printf("%-14s %12.1f %14.1f %7.0f%% %11.1f%s\n", picture.name, figures.playerMs, figures.referenceMs,
                share * 100.0, figures.updateMs,
                std::string(picture.name) == "shore" ? (share <= kShoreGoal ? "  (goal 40%: met)" : "  (goal 40%: NOT met)")
                                                     : "");
    std::fflush(stdout);
    film.stop();
    film.end();
  }
  return failures == 0 ? 0 : 1;
}
