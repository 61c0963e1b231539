// What the platform layer's pthread_mutex_destroy costs the viewer
// (platform/mutex_destroy_wait.cpp: a destroy that meets a mutex another
// thread holds waits for its unlock): the player of the build folder started
// in a window of an X server of its own, as a viewer starts it, once with the
// waits and once going straight to the C library's destroy (the variable
// FW_DESTROY_HELD_MUTEX_AT_ONCE=1, the same program), in turns whose order
// alternates. Each run times its start, from the spawn to the first look
// that shows the main menu, then takes New game to the shore, the film's
// busiest node, and counts the new frames its window shows there for a
// while (support/viewer_frame_meter.h). Prints each run, then the medians of
// each way. Run by hand (it starts its own X server):
//   build/bench/bench_mutex_destroy_wait
// FW_BENCH_ROUNDS sets the rounds (3 unless told), FW_BENCH_SHORE_SECONDS
// how long the shore is watched (20 unless told); the player takes the
// software renderer's LP_NUM_THREADS from the environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/mutex_destroy_wait.h"
#include "support/scoped_variable.h"
#include "support/temp_folder.h"
#include "support/viewer_play.h"

namespace {

using Clock = std::chrono::steady_clock;

struct RunFigures {
  double startSeconds = 0.0;          // spawn to the first look showing the main menu
  double shoreFramesPerSecond = 0.0;  // new frames the window showed a second at the shore
};

struct Way {
  const char* name;
  const char* destroyAtOnce;  // the variable's value; null leaves it unset
};
constexpr Way kWaits {"waits", nullptr};
constexpr Way kStraight {"straight", "1"};

int numberFromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

RunFigures playToTheShoreAndWatch(const Way& way, int round, std::chrono::seconds watch) {
  RunFigures figures;
  const bm::test::ScopedVariable destroyAtOnce(bm::kDestroyHeldMutexAtOnceVariable, way.destroyAtOnce);
  bm::test::TempFolder userData;
  fw::viewer::ViewerPlay play(FW_BIN_DIR, userData.path(),
                              "bench_mutex_destroy_wait_" + std::string(way.name) + "_" + std::to_string(round));
  if (!play.window.serverRunning()) {
    ADD_FAILURE() << play.window.problem();
    return figures;
  }
  const Clock::time_point spawn = Clock::now();
  play.window.start();
  if (::testing::Test::HasFatalFailure()) return figures;
  play.menus.waitForMenu("main_menu", play.menu("main_menu"), fw::viewer::kWindowLimitMs);
  figures.startSeconds = secondsSince(spawn);
  bm::test::ScreenPicture reference;
  play.playToShore(reference);
  if (::testing::Test::HasFatalFailure()) return figures;
  const size_t framesBefore = play.window.meter.framesSeen();
  const Clock::time_point watchStart = Clock::now();
  while (Clock::now() - watchStart < watch) play.window.grab();
  figures.shoreFramesPerSecond =
      static_cast<double>(play.window.meter.framesSeen() - framesBefore) / secondsSince(watchStart);
  play.window.stop();
  return figures;
}

TEST(MutexDestroyWaitCost, StartAndShoreFramesWithTheWaitsAndStraightThrough) {
  const int rounds = numberFromEnvironment("FW_BENCH_ROUNDS", 3);
  const std::chrono::seconds watch {numberFromEnvironment("FW_BENCH_SHORE_SECONDS", 20)};
  const char* threads = std::getenv("LP_NUM_THREADS");
  std::printf("%d rounds, the shore watched %lld s a run, LP_NUM_THREADS=%s\n", rounds,
              static_cast<long long>(watch.count()), threads != nullptr ? threads : "(driver default)");
  std::printf("%-6s %-9s %12s %16s\n", "round", "way", "start s", "shore frames/s");
  std::vector<double> starts[2];
  std::vector<double> shoreRates[2];
  for (int round = 1; round <= rounds; ++round) {
    const Way* order[2] = {&kWaits, &kStraight};
    if (round % 2 == 0) std::swap(order[0], order[1]);
    for (const Way* way : order) {
      const RunFigures figures = playToTheShoreAndWatch(*way, round, watch);
      if (::testing::Test::HasFailure()) return;
      const int index = way == &kWaits ? 0 : 1;
      starts[index].push_back(figures.startSeconds);
      shoreRates[index].push_back(figures.shoreFramesPerSecond);
      std::printf("%-6d %-9s %12.2f %16.2f\n", round, way->name, figures.startSeconds, figures.shoreFramesPerSecond);
      std::fflush(stdout);
    }
  }
  std::printf("median %-9s %12.2f %16.2f\n", kWaits.name, median(starts[0]), median(shoreRates[0]));
  std::printf("median %-9s %12.2f %16.2f\n", kStraight.name, median(starts[1]), median(shoreRates[1]));
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
