// Start-up: from the moment the process is spawned to the first frame that
// shows the sample film's main menu, on OpenGL (needs a display: run under
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_startup)
// and on the null device. Each run is a new process: this program spawns
// itself as the player (the same runPlayer the player's main calls), on a new
// user's folder or on the one a previous run left (its caches warm). The run
// reports when each start step ended; the benchmark prints the milliseconds of
// each step and the total, as medians over the repetitions.
//
// The reference, spawned and timed the same way, is the least any player
// could do: a bare SDL window with the same OpenGL context attributes showing
// one cleared frame (OpenGL), or a process that only reports (null device).
// The goals are ratios to that reference, measured side by side in one run:
// a new user's main menu within 2.0 times the bare window's first frame, a
// warm folder's within 1.5 times.
//
// Work moved after the first frame must not come back as a stall when the
// story first draws, so the OpenGL player goes on past its menu: the child
// starts a new game at once (a jump to the first story node, as the menu's
// "New game" makes) and reports how long the first frame that shows the
// story took, and the longest frame between the menu and it.
//
// Figures (Xvfb, llvmpipe, medians of five; a machine loaded by other work
// at 15 to 26 on 8 cores, so the bare window itself ranged 0.5 s to 5 s
// between runs, and single ratios are noise):
//   before the first frame drew only the menu: new user 1577 ms against a
//     511 ms bare window (3.09x), warm 969 ms (1.90x); first story frame
//     168 ms new user, 73 ms warm. Side by side later, at heavier load:
//     first story frame 273 and 329 ms new user, 102 and 142 ms warm.
//   after: new user 1773 ms against 1166 ms (1.52x), warm 2021 ms (1.73x);
//     in two side-by-side rounds 0.34x / 2.93x new user (bare window 5065
//     and 769 ms); first story frame 127 to 145 ms new user, 108 to 144 ms
//     warm; the frame that finishes the start under the new game's loading
//     overlay is the longest before it (0.7 to 1.2 s new user, 0.3 s warm).
//   with the cases taking turns, held to two cores of a machine whose other
//     six ran builds: new user 1252 ms against a 416 ms bare window (3.01x),
//     warm 956 ms (2.30x); a bare process 201 ms, so the spawn of this
//     program and its libraries is half the bare window's time. The player's
//     largest step is its first frames to the menu (446 ms warm, 636 ms new
//     user), then reading the configuration (242 to 264 ms, the spawn
//     included). First story frame 95 ms warm, 110 ms new user.
//   with the global sound banks loaded again before the first frame (read on
//     the kit's bank thread from the managers' start on), side by side with
//     the player before, in two rounds on a machine at load 95 to 108 on 8
//     cores: before new user 5082 and 4568 ms, warm 4589 and 4458 ms; after
//     new user 5760 and 4493 ms, warm 4020 and 4147 ms (bare window 1508 to
//     1803 ms). The "sound" step itself took 0 to 33 ms (OpenGL) where
//     loading the banks there without the early read took 91 to 467 ms.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "app/main_loop.h"
#include "engine/engine_state_flags.h"
#include "engine/frame_weave.h"
#include "framework/app_desc.h"
#include "framework/manager.h"
#include "framework/start_steps.h"
#include "gfx/graphics_context.h"
#include "gfx/opengl/gl_setup.h"
#include "platform/quit.h"
#include "scripting/game_vars.h"
#include "scripting/signals.h"

extern char** environ;

namespace {

constexpr const char* kChildFlag = "--start-child";
constexpr int kRepetitions = 5;
constexpr double kNewUserGoal = 2.0;
constexpr double kWarmGoal = 1.5;
constexpr const char* kFirstStoryNode = "node_intro";
// A run that has not shown the menu by then has hung; it ends the benchmark.
constexpr int kFrameLimit = 3000;

enum class ChildKind { kPlayerOpenGL, kPlayerNull, kBareWindow, kBareProcess };

const char* kindName(ChildKind kind) {
  switch (kind) {
    case ChildKind::kPlayerOpenGL: return "player-opengl";
    case ChildKind::kPlayerNull: return "player-null";
    case ChildKind::kBareWindow: return "bare-window";
    case ChildKind::kBareProcess: return "bare-process";
  }
  return "";
}

// The child's report: the step marks, then the time the first frame was
// done; an OpenGL player adds its first story frame's length and the longest
// frame the menu stood for before it (0 when not measured).
struct StartReport {
  bm::StartStepTimes steps {};
  uint64_t firstFrameNs = 0;
  uint64_t storyFrameNs = 0;
  uint64_t longestMenuFrameNs = 0;
};
constexpr size_t kReportValues = std::tuple_size_v<bm::StartStepTimes> + 3;

void writeReport(int fd, const StartReport& report) {
  std::string line;
  for (uint64_t mark : report.steps) line += std::to_string(mark) + " ";
  line += std::to_string(report.firstFrameNs) + " " + std::to_string(report.storyFrameNs) + " " +
          std::to_string(report.longestMenuFrameNs) + "\n";
  [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
}

bool readReport(int fd, StartReport& report) {
  std::string text;
  char buffer[512];
  ssize_t count = 0;
  // Up to the end of the line: a process the child started (its crash
  // handler) may hold the pipe open after the child has gone.
  while (text.find('\n') == std::string::npos && (count = read(fd, buffer, sizeof(buffer))) > 0)
    text.append(buffer, static_cast<size_t>(count));
  std::vector<uint64_t> values;
  char* cursor = text.data();
  char* end = nullptr;
  for (uint64_t value = std::strtoull(cursor, &end, 10); end != cursor; value = std::strtoull(cursor, &end, 10)) {
    values.push_back(value);
    cursor = end;
  }
  if (values.size() != kReportValues) return false;
  std::copy_n(values.begin(), report.steps.size(), report.steps.begin());
  report.firstFrameNs = values[report.steps.size()];
  report.storyFrameNs = values[report.steps.size() + 1];
  report.longestMenuFrameNs = values[report.steps.size() + 2];
  return report.firstFrameNs != 0;
}

// --- Children -----------------------------------------------------------

bool mainMenuShown() {
  fv::FrameWeave* engine = bm::instanceOf<fv::FrameWeave>();
  if (engine == nullptr || (engine->getFlags() & fv::kEngineMenuOverlay) != 0) return false;
  for (fv::World* shown : engine->shownMenus()) {
    for (const auto& [id, world] : engine->menuCache()) {
      if (world.get() != shown) continue;
      const auto name = engine->menuNames().find(id);
      if (name != engine->menuNames().end() && name->second.starts_with("main_menu")) return true;
    }
  }
  return false;
}

// The first story node has begun and its first frame stands on screen: its
// clips are ready and the overlay that covered the jump is gone.
bool firstStoryFrameShown() {
  fv::FrameWeave* engine = bm::instanceOf<fv::FrameWeave>();
  return engine != nullptr && fv::getLastFunction() == kFirstStoryNode &&
         (engine->getFlags() & fv::kEngineNodeReady) != 0 && (engine->getFlags() & fv::kEngineMenuOverlay) == 0;
}

int runPlayerChild(int reportFd, bool openGL) {
  std::vector<std::string> arguments {"bench_startup", "-windowed", "-gfx", openGL ? "openGL" : "none"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  StartReport report;
  bool menuShown = false;
  uint64_t previousFrameEndNs = 0;
  int frames = 0;
  bm::PlayerLoopHooks hooks;
  hooks.afterTick = [&] {
    if (++frames > kFrameLimit) {
      bm::requestQuit();
      return;
    }
    // A frame is complete once the device has drawn it; the swap that
    // follows only shows it.
    if (openGL) glFinish();
    const uint64_t frameEndNs = bm::startClockNs();
    const uint64_t frameNs = previousFrameEndNs != 0 ? frameEndNs - previousFrameEndNs : 0;
    previousFrameEndNs = frameEndNs;
    if (!menuShown) {
      if (!mainMenuShown()) return;
      menuShown = true;
      report.firstFrameNs = frameEndNs;
      report.steps = bm::startStepTimes();
      if (!openGL) {
        writeReport(reportFd, report);
        bm::requestQuit();
        return;
      }
      // New game at once, as the menu's choice would ask for it.
      fv::sendGotoSignal(kFirstStoryNode, false);
      return;
    }
    if (!firstStoryFrameShown()) {
      report.longestMenuFrameNs = std::max(report.longestMenuFrameNs, frameNs);
      return;
    }
    report.storyFrameNs = std::max<uint64_t>(frameNs, 1);
    writeReport(reportFd, report);
    bm::requestQuit();
  };
  return bm::runPlayer(static_cast<int>(argv.size()), argv.data(), hooks);
}

int runBareWindowChild(int reportFd) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  bm::AppDesc desc;
  bm::gfx::setGlWindowAttributes(desc);
  SDL_Window* window = SDL_CreateWindow("bare", 0, 0, desc.width, desc.height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
  if (context == nullptr) return 1;
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  StartReport report;
  report.firstFrameNs = bm::startClockNs();
  writeReport(reportFd, report);
  SDL_GL_SwapWindow(window);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}

int runChild(ChildKind kind, int reportFd) {
  switch (kind) {
    case ChildKind::kPlayerOpenGL: return runPlayerChild(reportFd, true);
    case ChildKind::kPlayerNull: return runPlayerChild(reportFd, false);
    case ChildKind::kBareWindow: return runBareWindowChild(reportFd);
    case ChildKind::kBareProcess: {
      StartReport report;
      report.firstFrameNs = bm::startClockNs();
      writeReport(reportFd, report);
      return 0;
    }
  }
  return 1;
}

// --- Parent ---------------------------------------------------------------

std::string selfPath() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

// A new user's folders: no settings, no saves, no caches of any kind.
struct UserFolders {
  UserFolders() {
    char pattern[] = "/tmp/bench_startup_XXXXXX";
    root = mkdtemp(pattern) != nullptr ? pattern : "";
  }
  ~UserFolders() {
    std::error_code error;
    if (!root.empty()) std::filesystem::remove_all(root, error);
  }
  std::string root;
};

// Spawns one child and returns its report with times relative to the spawn.
bool spawnAndTime(ChildKind kind, const UserFolders& folders, StartReport& report, uint64_t& spawnNs) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("XDG_DATA_HOME=") || text.starts_with("XDG_CACHE_HOME=")) continue;
    environment.emplace_back(text);
  }
  environment.push_back("XDG_DATA_HOME=" + folders.root + "/data");
  environment.push_back("XDG_CACHE_HOME=" + folders.root + "/cache");
  environment.push_back("SDL_AUDIODRIVER=dummy");
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string path = selfPath();
  std::string flag = kChildFlag;
  std::string kindArg = std::to_string(static_cast<int>(kind));
  std::string fdArg = std::to_string(pipeFds[1]);
  char* argv[] = {path.data(), flag.data(), kindArg.data(), fdArg.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t child = 0;
  spawnNs = bm::startClockNs();
  const int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  bool ok = spawned == 0 && readReport(pipeFds[0], report);
  close(pipeFds[0]);
  int status = 0;
  if (spawned == 0) waitpid(child, &status, 0);
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double msBetween(uint64_t from, uint64_t to) { return to > from ? static_cast<double>(to - from) / 1.0e6 : 0.0; }

constexpr const char* kStepNames[] = {"configuration", "window and device", "managers", "targets and pipelines",
                                      "fonts", "engine set-up", "script loaded", "sound", "menus preloaded"};
static_assert(std::size(kStepNames) == static_cast<size_t>(bm::StartStep::kCount));
constexpr const char* kFirstFrames = "first frames to the menu";
constexpr const char* kTotal = "total";

// Every run's step times per case, for the table printed at the end.
struct CaseRuns {
  std::string name;
  std::vector<std::vector<std::pair<std::string, double>>> runs;
  // Per run, OpenGL player only: the first story frame's length and the
  // longest frame between the menu and it, in milliseconds.
  std::vector<double> storyFrames;
  std::vector<double> longestMenuFrames;
};
std::vector<CaseRuns>& recordedCases() {
  static std::vector<CaseRuns> cases;
  return cases;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// Per case: each step's median in milliseconds and its share of the median total.
void printStepTable() {
  for (const CaseRuns& runs : recordedCases()) {
    if (runs.runs.empty()) continue;
    std::printf("\n%s: medians of %zu runs\n", runs.name.c_str(), runs.runs.size());
    const size_t steps = runs.runs.front().size();
    std::vector<double> totals;
    for (const auto& run : runs.runs) totals.push_back(run.back().second);
    const double total = median(totals);
    for (size_t step = 0; step < steps; ++step) {
      std::vector<double> values;
      for (const auto& run : runs.runs) values.push_back(run[step].second);
      const double value = median(values);
      std::printf("  %-26s %9.1f ms  %5.1f %%\n", runs.runs.front()[step].first.c_str(), value,
                  total > 0.0 ? 100.0 * value / total : 0.0);
    }
    if (!runs.storyFrames.empty()) {
      std::printf("  then a new game at once:\n");
      std::printf("  %-26s %9.1f ms\n", "first story frame", median(runs.storyFrames));
      std::printf("  %-26s %9.1f ms\n", "longest frame before it", median(runs.longestMenuFrames));
    }
  }
}

double medianTotalOf(const char* caseName) {
  for (const CaseRuns& runs : recordedCases()) {
    if (runs.name != caseName) continue;
    std::vector<double> totals;
    for (const auto& run : runs.runs) totals.push_back(run.back().second);
    return median(totals);
  }
  return 0.0;
}

// The goals' ratios: each player case's median against the bare window's.
void printRatios() {
  const double bare = medianTotalOf("reference_bare_window");
  const struct {
    const char* caseName;
    const char* label;
    double goal;
  } kRatios[] = {{"player_opengl_new_user", "new user", kNewUserGoal}, {"player_opengl_warm", "warm folder", kWarmGoal}};
  std::printf("\nmain menu against the bare window's first frame (%.1f ms):\n", bare);
  for (const auto& ratio : kRatios) {
    const double player = medianTotalOf(ratio.caseName);
    if (bare <= 0.0 || player <= 0.0) {
      std::printf("  %-12s not measured\n", ratio.label);
      continue;
    }
    const double value = player / bare;
    std::printf("  %-12s %7.1f ms  %4.2fx  goal %.1fx  %s\n", ratio.label, player, value, ratio.goal,
                value <= ratio.goal ? "met" : "missed");
  }
}

// One start per iteration; warm runs reuse the user's folders of a first,
// untimed start, so every cache the player keeps there is filled.
void startToMainMenu(benchmark::State& state, const char* caseName, ChildKind kind, bool warm) {
  if ((kind == ChildKind::kPlayerOpenGL || kind == ChildKind::kBareWindow) && std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs a display (run under xvfb-run)");
    return;
  }
  UserFolders warmFolders;
  if (warm) {
    StartReport ignored;
    uint64_t spawnNs = 0;
    if (!spawnAndTime(kind, warmFolders, ignored, spawnNs)) {
      state.SkipWithError("the warming start did not reach the main menu");
      return;
    }
  }
  // Each repetition calls this again; its runs join the case's.
  auto found = std::find_if(recordedCases().begin(), recordedCases().end(),
                            [&](const CaseRuns& runs) { return runs.name == caseName; });
  CaseRuns& recorded = found != recordedCases().end() ? *found : recordedCases().emplace_back(CaseRuns {caseName, {}, {}, {}});
  for (auto _ : state) {
    UserFolders freshFolders;
    StartReport report;
    uint64_t spawnNs = 0;
    if (!spawnAndTime(kind, warm ? warmFolders : freshFolders, report, spawnNs)) {
      state.SkipWithError("the child did not report its first frame");
      return;
    }
    const double totalMs = msBetween(spawnNs, report.firstFrameNs);
    state.SetIterationTime(totalMs / 1000.0);
    auto& run = recorded.runs.emplace_back();
    if (kind == ChildKind::kPlayerOpenGL || kind == ChildKind::kPlayerNull) {
      uint64_t previous = spawnNs;
      for (size_t step = 0; step < report.steps.size(); ++step) {
        const uint64_t mark = report.steps[step] != 0 ? report.steps[step] : previous;
        run.emplace_back(kStepNames[step], msBetween(previous, mark));
        previous = mark;
      }
      // From the end of the start to the frame that shows the menu: what the
      // menu still waited for, and the first frames' drawing.
      run.emplace_back(kFirstFrames, msBetween(previous, report.firstFrameNs));
    }
    run.emplace_back(kTotal, totalMs);
    if (kind == ChildKind::kPlayerOpenGL) {
      recorded.storyFrames.push_back(static_cast<double>(report.storyFrameNs) / 1.0e6);
      recorded.longestMenuFrames.push_back(static_cast<double>(report.longestMenuFrameNs) / 1.0e6);
    }
  }
  state.SetLabel(std::string(kindName(kind)) + (warm ? ", warm user folder" : ", new user"));
}

void registerBenchmarks() {
  const struct {
    const char* name;
    ChildKind kind;
    bool warm;
  } kCases[] = {
      {"reference_bare_window", ChildKind::kBareWindow, false},
      {"player_opengl_new_user", ChildKind::kPlayerOpenGL, false},
      {"player_opengl_warm", ChildKind::kPlayerOpenGL, true},
      {"reference_bare_process", ChildKind::kBareProcess, false},
      {"player_null_new_user", ChildKind::kPlayerNull, false},
  };
  for (const auto& benchCase : kCases) {
    benchmark::RegisterBenchmark(benchCase.name, startToMainMenu, benchCase.name, benchCase.kind, benchCase.warm)
        ->Iterations(1)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], kChildFlag) == 0) {
    return runChild(static_cast<ChildKind>(std::atoi(argv[2])), std::atoi(argv[3]));
  }
  registerBenchmarks();
  // The cases' repetitions take turns, so a swing in the machine's load
  // falls on every case alike rather than on whichever ran then.
  std::vector<char*> arguments(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  if (std::none_of(arguments.begin(), arguments.end(),
                   [](const char* argument) { return std::strstr(argument, "random_interleaving") != nullptr; }))
    arguments.insert(arguments.begin() + 1, interleave.data());
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printStepTable();
  printRatios();
  return 0;
}
