// Runs the real player binary with the sample film and stops it the way a
// user or a service manager would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/film_tones.h"
#include "framework/thread_manager.h"
#include "platform/display_loss.h"
#include "support/case_names.h"
#include "support/child_process.h"
#include "support/process_threads.h"
#include "support/recorded_sound.h"
#include "support/temp_folder.h"
#include "support/x11_viewer.h"

namespace {

// How long the player may take to end on its own (a film it cannot play) or to
// reach a point of its story: a whole start. On a busy machine, or under the
// sanitizers, compiling the film's shaders on the software rasteriser alone
// takes many seconds.
constexpr int kStartLimitMs = 60000;

// The stop a signal asks for, from the signal to the end of the process. Most
// tests send it early in the start, which goes on to its end before the quit
// is read (shaders, sound banks, menus; the fonts' bakes are cut short); then
// the managers stop, the window and its context close, and in the sanitizer
// build the leak check stops the process's threads, scans its memory and has
// llvm-symbolizer name the frames of the leaks its suppressions hold back.
// That is processor work more than waiting. Measured in the sanitizer build
// (windowed, and with an endless main script): at most 1.5 processor-seconds
// a stop, most of it the start's remainder, a tenth the leak check.
constexpr int kStopProcessorMs = 1500;
// Its time on the clock is that work slowed by the machine's load: on two
// processors shared with four spinning loops and twelve players stopping at
// once (a load of 40 to 45), the slowest stops took 16 times their processor
// time (18 s); this allows twice that.
constexpr int kBusyMachineSlowdown = 32;
// The one bounded wait of the stop's own that a busy machine may run out: the
// job threads' exit bound (a save job still writing).
constexpr int kSignalStopLimitMs = kStopProcessorMs * kBusyMachineSlowdown + static_cast<int>(bm::kExitWaitMs);

// Where a player's standard error goes, and the display it opens.
struct ProcessSetting {
  std::string stderrFile = {};  // empty: the test's own
  std::string display = {};     // empty: the test's own
  std::string soundFile = {};   // the output recorded there (recorded_sound.h); empty: the test's driver
};

bm::test::ChildProcessSetting playerSetting(const std::vector<std::string>& args, const std::string& userDataHome,
                                           const std::string& player, const ProcessSetting& setting) {
  bm::test::ChildProcessSetting process;
  process.command = {player};
  process.command.insert(process.command.end(), args.begin(), args.end());
  process.environment["XDG_DATA_HOME"] = userDataHome;
  if (!setting.display.empty()) process.environment["DISPLAY"] = setting.display;
  if (!setting.soundFile.empty()) {
    process.environment["SDL_AUDIODRIVER"] = "disk";
    process.environment["SDL_DISKAUDIOFILE"] = setting.soundFile;
  }
  process.errorFile = setting.stderrFile;
  // A parent that ignores SIGINT must not hide how the player answers it.
  process.defaultSignals = {SIGINT, SIGTERM};
  return process;
}

// The player run with the given arguments; one still running when the test ends is killed.
class PlayerProcess {
 public:
  PlayerProcess(const std::vector<std::string>& args, const std::string& userDataHome,
                const std::string& player = std::string(FW_BIN_DIR) + "/tavro",
                const ProcessSetting& setting = {})
      : m_process(playerSetting(args, userDataHome, player, setting)) {}

  bool running() { return m_process.running(); }

  // Waits up to the limit (generous: this checks that the player stops, not how fast); gives its exit
  // status, or 128 and the signal's number for one a signal ended.
  std::optional<int> waitForExit(int limitMs) {
    if (!m_process.waitForEnd(limitMs)) return std::nullopt;
    const std::optional<int> status = m_process.waitStatus();
    if (!status) return std::nullopt;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
  }

  void sendSignal(int number) { m_process.signal(number); }

  // For the message of a player that did not stop: what each of its threads
  // waits in, and the programs it started (the leak check's symbolizer, say).
  std::string describeThreads() const { return bm::test::describeProcessThreads(m_process.pid()); }

 private:
  bm::test::ChildProcess m_process;
};

struct StopCase {
  std::vector<std::string> args;
  int signalNumber;
};

// "-gfx none" stopped by SIGINT reads "GfxNone_SIGINT".
std::string stopCaseName(const ::testing::TestParamInfo<StopCase>& info) {
  std::string args;
  for (const std::string& arg : info.param.args) args += " " + arg;
  return bm::test::caseNameFromText(args) + (info.param.signalNumber == SIGINT ? "_SIGINT" : "_SIGTERM");
}

class PlayerStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(PlayerStops, RunsFramesThenExitsCleanlyOnTheSignal) {
  bm::test::TempFolder userDataHome;
  PlayerProcess player(GetParam().args, userDataHome.path());
  // The player makes its user folder once it listens for the signals; a busy
  // machine may take a while to get there.
  const std::string userFolder = userDataHome.path() + "/Brightmoor/Tavro";
  for (int waited = 0; waited < 30000 && !std::filesystem::exists(userFolder) && player.running(); waited += 10)
    usleep(10000);
  usleep(700 * 1000);
  ASSERT_TRUE(player.running()) << "the player ended before it was asked to";
  player.sendSignal(GetParam().signalNumber);
  const std::optional<int> status = player.waitForExit(kSignalStopLimitMs);
  ASSERT_TRUE(status.has_value()) << "the player did not stop within " << kSignalStopLimitMs
                                  << " ms of the signal; its threads:\n" << player.describeThreads();
  EXPECT_EQ(*status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    SampleFilm, PlayerStops,
    ::testing::Values(StopCase{{"-gfx", "none"}, SIGINT}, StopCase{{"-gfx", "none"}, SIGTERM},
                      // Renderers without a back-end here run windowless on the null device.
                      StopCase{{"-gfx", "metal"}, SIGTERM}, StopCase{{"-gfx", "Direct3D11"}, SIGTERM},
                      // An option without its value, or of the wrong shape, must not end start-up.
                      StopCase{{"-gfx"}, SIGTERM}, StopCase{{"-gfx", "none", "openGL"}, SIGTERM},
                      // With a display (Xvfb in the test run) these open a window.
                      StopCase{{"-windowed"}, SIGINT}, StopCase{{"-gfx", "openGL", "-windowed"}, SIGTERM}),
    stopCaseName);

// The crash handler program is optional: a player without it beside it runs
// without crash reports.
TEST(PlayerWithoutCrashHandler, StartsAndStopsCleanly) {
  bm::test::TempFolder playerFolder;
  bm::test::TempFolder userDataHome;
  const std::string player = playerFolder / "tavro";
  std::filesystem::copy_file(std::string(FW_BIN_DIR) + "/tavro", player);
  std::filesystem::create_directory_symlink(std::string(FW_BIN_DIR) + "/data", playerFolder / "data");
  ASSERT_FALSE(std::filesystem::exists(playerFolder / "crash_handler"));
  PlayerProcess process({"-gfx", "none"}, userDataHome.path(), player);
  const std::string userFolder = userDataHome.path() + "/Brightmoor/Tavro";
  for (int waited = 0; waited < 30000 && !std::filesystem::exists(userFolder + "/crashpad") && process.running();
       waited += 10)
    usleep(10000);
  usleep(700 * 1000);
  ASSERT_TRUE(process.running()) << "the player ended before it was asked to";
  process.sendSignal(SIGTERM);
  const std::optional<int> status = process.waitForExit(kSignalStopLimitMs);
  ASSERT_TRUE(status.has_value()) << "the player did not stop within " << kSignalStopLimitMs
                                  << " ms of the signal; its threads:\n" << process.describeThreads();
  EXPECT_EQ(*status, 0);
}

// ---- a film whose main script never returns

// A copy of the player beside the sample film, the film's folders linked in
// and its story's main script replaced by source (the data folder is the
// executable's own folder, so the binary itself is copied).
void makeFilmWithMainScript(const std::string& folder, const std::string& source) {
  namespace fs = std::filesystem;
  const fs::path built(FW_BIN_DIR);
  fs::copy_file(built / "tavro", fs::path(folder) / "tavro");
  fs::create_directories(fs::path(folder) / "data");
  for (const fs::directory_entry& entry : fs::directory_iterator(built / "data")) {
    const fs::path target = fs::path(folder) / "data" / entry.path().filename();
    if (entry.path().filename() == "maple_script") {
      fs::copy(entry.path(), target, fs::copy_options::recursive);
    } else {
      fs::create_symlink(entry.path(), target);
    }
  }
  std::ofstream(fs::path(folder) / "data/maple_script/lua/main.lua", std::ios::trunc) << source;
}

class EndlessMainScript : public ::testing::TestWithParam<StopCase> {};

TEST_P(EndlessMainScript, StartUpEndsOnTheSignalWithStatusZero) {
  bm::test::TempFolder film;
  bm::test::TempFolder userDataHome;
  makeFilmWithMainScript(film.path(), "spinning = true\nwhile spinning do end\n");
  PlayerProcess player(GetParam().args, userDataHome.path(), film.path() + "/tavro");
  const std::string userFolder = userDataHome.path() + "/Brightmoor/Tavro";
  for (int waited = 0; waited < 30000 && !std::filesystem::exists(userFolder) && player.running(); waited += 10)
    usleep(10000);
  usleep(700 * 1000);  // well into the endless top level
  ASSERT_TRUE(player.running()) << "the player ended before it was asked to";
  player.sendSignal(GetParam().signalNumber);
  const std::optional<int> status = player.waitForExit(kSignalStopLimitMs);
  ASSERT_TRUE(status.has_value()) << "start-up ignored the quit request for " << kSignalStopLimitMs
                                  << " ms; its threads:\n" << player.describeThreads();
  EXPECT_EQ(*status, 0);
}

INSTANTIATE_TEST_SUITE_P(FixtureFilm, EndlessMainScript,
                         ::testing::Values(StopCase{{"-gfx", "none"}, SIGTERM}, StopCase{{"-gfx", "none"}, SIGINT},
                                           StopCase{{"-windowed"}, SIGTERM}),
                         stopCaseName);

// ---- a film that cannot be played

std::string readWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A copy of the player beside the sample film with some of the film's files
// (paths under the player's folder) replaced by text, or removed where the
// text is absent. Folders holding a changed file are copied, the others
// linked; with withData false the player has no data folder at all.
void makeFilmWith(const std::string& folder, const std::map<std::string, std::optional<std::string>>& changes,
                  bool withData = true) {
  namespace fs = std::filesystem;
  const fs::path built(FW_BIN_DIR);
  fs::copy_file(built / "tavro", fs::path(folder) / "tavro");
  if (!withData) return;
  fs::create_directories(fs::path(folder) / "data");
  for (const fs::directory_entry& entry : fs::directory_iterator(built / "data")) {
    const std::string prefix = "data/" + entry.path().filename().string() + "/";
    bool changed = false;
    for (const auto& [path, text] : changes) changed |= path.starts_with(prefix);
    const fs::path target = fs::path(folder) / "data" / entry.path().filename();
    if (changed) {
      fs::copy(entry.path(), target, fs::copy_options::recursive);
    } else {
      fs::create_symlink(entry.path(), target);
    }
  }
  for (const auto& [path, text] : changes) {
    const fs::path target = fs::path(folder) / path;
    if (text) {
      std::ofstream(target, std::ios::binary | std::ios::trunc) << *text;
    } else {
      fs::remove(target);
    }
  }
}

std::string sampleFilmFile(const std::string& path) { return readWholeFile(std::string(FW_BIN_DIR) + "/" + path); }

struct UnplayableFilm {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::optional<std::string>> changes;
  bool withData;
  // What standard error must hold after the folder of the film: the file
  // (relative to the film's folder), and the line and reason where there are.
  std::string told;
};

std::string unplayableFilmName(const ::testing::TestParamInfo<UnplayableFilm>& info) { return info.param.name; }

class FilmThatCannotBePlayed : public ::testing::TestWithParam<UnplayableFilm> {};

TEST_P(FilmThatCannotBePlayed, SaysWhyOnStandardErrorAndEndsWithANonZeroStatus) {
  bm::test::TempFolder film;
  bm::test::TempFolder userDataHome;
  bm::test::TempFolder output;
  const UnplayableFilm& unplayable = GetParam();
  makeFilmWith(film.path(), unplayable.changes, unplayable.withData);
  const std::string told = output / "stderr.txt";
  PlayerProcess player(unplayable.args, userDataHome.path(), film.path() + "/tavro", {told, ""});
  const std::optional<int> status = player.waitForExit(kStartLimitMs);
  ASSERT_TRUE(status.has_value()) << "the player went on with a film it cannot play";
  EXPECT_NE(*status, 0);
  const std::string text = readWholeFile(told);
  EXPECT_NE(text.find("cannot play the film: " + film.path() + "/" + unplayable.told), std::string::npos) << text;
  // The player writes no log file: the user folder holds no text it wrote.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(userDataHome.path())) {
    EXPECT_FALSE(entry.path().extension() == ".log" || entry.path().extension() == ".txt") << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(
    FixtureFilm, FilmThatCannotBePlayed,
    ::testing::Values(
        UnplayableFilm{"NoDataFolder", {"-gfx", "none"}, {}, false, "data: the film's data folder is missing"},
        UnplayableFilm{"NoDataFolderWindowed", {"-windowed"}, {}, false, "data: the film's data folder is missing"},
        UnplayableFilm{"NoRuntimeConfiguration",
                       {"-gfx", "none"},
                       {{"data/config/runtime_config.json", std::nullopt}},
                       true,
                       "data/config/runtime_config.json: No such file or directory"},
        UnplayableFilm{"BrokenRuntimeConfiguration",
                       {"-gfx", "none"},
                       {{"data/config/runtime_config.json", "{\n  \"base\": {,\n}\n"}},
                       true,
                       "data/config/runtime_config.json: line 2, column"},
        UnplayableFilm{"BrokenRenderConfiguration",
                       {"-gfx", "none"},
                       {{"data/hlg/frame_weave.json", "[1, 2"}},
                       true,
                       "data/hlg/frame_weave.json: line 1, column"},
        UnplayableFilm{"NoMainScript",
                       {"-gfx", "none"},
                       {{"data/maple_script/lua/main.lua", std::nullopt}},
                       true,
                       "data/maple_script/lua/main.lua: No such file or directory"},
        UnplayableFilm{"StoryModuleDoesNotCompile",
                       {"-gfx", "none"},
                       {{"data/maple_script/lua/game.lua",
                         "this is not Lua\n" + sampleFilmFile("data/maple_script/lua/game.lua")}},
                       true,
                       "data/maple_script/lua/game.lua:1:"},
        UnplayableFilm{"StoryModuleDoesNotCompileWindowed",
                       {"-gfx", "openGL", "-windowed"},
                       {{"data/maple_script/lua/game.lua",
                         sampleFilmFile("data/maple_script/lua/game.lua") + "\nfunction node_broken(\n"}},
                       true,
                       "data/maple_script/lua/game.lua:"},
        // The other JSON files the start reads may be absent, but not broken.
        UnplayableFilm{"BrokenResourceRegistry",
                       {"-gfx", "none"},
                       {{"data/config/resource_registry.json", "{\n  \"high\": {\n    \"x\": 1,\n  }\n}\n"}},
                       true,
                       "data/config/resource_registry.json: line 4, column"},
        UnplayableFilm{"EngineConfigurationWithANumberTooLarge",
                       {"-gfx", "none"},
                       {{"data/config/frame_weave_config.json", "{\n  \"fadeTime\": 1e400\n}\n"}},
                       true,
                       "data/config/frame_weave_config.json: line 2, column 15: number overflow parsing '1e400'"},
        UnplayableFilm{"StoryTextNestingTooDeeply",
                       {"-gfx", "none"},
                       {{"data/maple_script/text/text.json", "{\"a\": " + std::string(300, '[') + std::string(300, ']') + "}"}},
                       true,
                       "data/maple_script/text/text.json: line 1, column 262: nests arrays and objects too deeply"},
        UnplayableFilm{"TimelinesThatAreNoObject",
                       {"-gfx", "none"},
                       {{"data/maple_script/timelines/new_timelines.json", "[]"}},
                       true,
                       "data/maple_script/timelines/new_timelines.json: holds no JSON object"},
        UnplayableFilm{"ShaderLibraryCutShort",
                       {"-gfx", "none"},
                       {{"data/shaders/util/info.json", "{\"techniques\": ["}},
                       true,
                       "data/shaders/util/info.json: line 1, column"},
        UnplayableFilm{"MainMenuWithANulByte",
                       {"-gfx", "none"},
                       {{"data/menus/main_menu.json", std::string("{\"entities\": []}\0 garbage", 25)}},
                       true,
                       "data/menus/main_menu.json: line 1, column 17: holds a NUL byte"},
        UnplayableFilm{"MainScriptFailsWhileLoading",
                       {"-gfx", "none"},
                       {{"data/maple_script/lua/main.lua",
                         "error('the keeper is gone')\n" + sampleFilmFile("data/maple_script/lua/main.lua")}},
                       true,
                       "data/maple_script/lua/main.lua:1: the keeper is gone"}),
    unplayableFilmName);

// A story script error after the start is dropped as the design drops
// every script error: nothing is written, the player goes on, and stops as
// usual. The script leaves a mark in the user's folder just before its error.
TEST(StoryScriptErrorAfterTheStart, IsDroppedAndThePlayerGoesOn) {
  bm::test::TempFolder film;
  bm::test::TempFolder userDataHome;
  bm::test::TempFolder output;
  makeFilmWith(film.path(), {{"data/maple_script/lua/main.lua",
                              sampleFilmFile("data/maple_script/lua/main.lua") +
                                  "\nlocal openMenu = rungame\n"
                                  "function rungame()\n"
                                  "    openMenu()\n"
                                  "    io.open(os.getenv('XDG_DATA_HOME') .. '/raised', 'w'):close()\n"
                                  "    error('a fault after the start')\n"
                                  "end\n"}});
  const std::string told = output / "stderr.txt";
  const std::string raised = userDataHome / "raised";
  PlayerProcess player({"-gfx", "none"}, userDataHome.path(), film.path() + "/tavro", {told, ""});
  for (int waited = 0; waited < kStartLimitMs && player.running() && !std::filesystem::exists(raised); waited += 10)
    usleep(10000);
  ASSERT_TRUE(std::filesystem::exists(raised)) << "the script never came to its error: " << readWholeFile(told);
  usleep(700 * 1000);  // frames after the error
  ASSERT_TRUE(player.running()) << "the player ended on a script error: " << readWholeFile(told);
  player.sendSignal(SIGTERM);
  const std::optional<int> status = player.waitForExit(kSignalStopLimitMs);
  ASSERT_TRUE(status.has_value()) << "the player did not stop within " << kSignalStopLimitMs
                                  << " ms of the signal; its threads:\n" << player.describeThreads();
  EXPECT_EQ(*status, 0);
  const std::string text = readWholeFile(told);
  EXPECT_EQ(text.find("a fault after the start"), std::string::npos) << text;
  EXPECT_EQ(text.find("stack traceback"), std::string::npos) << text;
}

// ---- a display that goes away

// The stuck-detection bound: a player that has not ended this long after its
// display went away never will.
constexpr int kDisplayLossLimitMs = 30000;

// A story that goes straight into its nodes, no menu, no clip, once the start
// is over (a node entered in the start itself is not saved): the first is
// saved as usual; the second waits until the test says "go" (a file in the
// folder the player's user folder lives in), the third follows it at once
// and then stays. The first and last tell the test they were entered the
// same way.
constexpr const char* kHeldSaveStory = R"(
local marks = os.getenv("XDG_DATA_HOME") .. "/"
local function mark(name)
    local file = io.open(marks .. name, "w")
    if file then file:close() end
end
local function present(name)
    local file = io.open(marks .. name, "r")
    if file then file:close() return true end
    return false
end

function node_held_first()
    lastFunction = "node_held_first"
    activate()
    mark("first")
    repeat flow.waitFor("frame") until present("go")
    NEXT_FUNCTION = node_held_blocked
end

function node_held_blocked()
    lastFunction = "node_held_blocked"
    activate()
    flow.waitFor("frame")
    NEXT_FUNCTION = node_held_last
end

function node_held_last()
    lastFunction = "node_held_last"
    activate()
    mark("last")
    repeat flow.waitFor("frame") until false
end

function node_held_start()
    flow.waitFor("frame")
    NEXT_FUNCTION = node_held_first
end

function rungame()
    clearAllGameVars()
    flow.start(node_held_start)
end
)";

bool waitForFile(const std::string& path, const std::string& holding, PlayerProcess& player) {
  for (int waited = 0; waited < kStartLimitMs && player.running(); waited += 10) {
    if (std::filesystem::exists(path) && readWholeFile(path).find(holding) != std::string::npos) return true;
    usleep(10000);
  }
  return std::filesystem::exists(path) && readWholeFile(path).find(holding) != std::string::npos;
}

struct DisplayLossCase {
  const char* what;
  // The save job stuck in the FIFO is let go once the display has gone.
  bool saveJobLetGo;
};

class PlayerLosingItsDisplay : public ::testing::TestWithParam<DisplayLossCase> {};

// The display goes while a node's save waits for the save job before it, which
// the save's place, made a FIFO, holds in its read of the old save. The
// player ends with the display-loss status; the held save reaches the disk
// when the job before it ends, and a job that never ends does not hold the
// player's end.
TEST_P(PlayerLosingItsDisplay, EndsWithItsStatusAndTheHeldSaveArrives) {
  bm::test::PrivateXServer server(1280, 720);
  ASSERT_TRUE(server.running()) << server.problem();
  bm::test::TempFolder film;
  bm::test::TempFolder userDataHome;
  bm::test::TempFolder output;
  makeFilmWith(film.path(), {{"data/maple_script/lua/main.lua",
                              sampleFilmFile("data/maple_script/lua/main.lua") + kHeldSaveStory}});
  const std::string told = output / "stderr.txt";
  const std::string save = userDataHome.path() + "/Brightmoor/Tavro/Tavro";
  PlayerProcess player({"-gfx", "openGL", "-windowed"}, userDataHome.path(), film.path() + "/tavro",
                       {told, server.displayName()});
  // Into the frames: the window is on the server (a busy machine takes a
  // while to get there). The test's own connection closes before the server goes.
  {
    bm::test::X11Viewer viewer(server.displayName());
    ASSERT_TRUE(viewer.connected()) << "cannot open the test's own display";
    ASSERT_TRUE(viewer.findWindow("Tavro", 60000)) << "the player's window never came: " << readWholeFile(told);
  }
  ASSERT_TRUE(waitForFile(save, "node_held_first", player)) << "the first node was not saved: " << readWholeFile(told);

  // The next save reads the old save first, and waits there for a writer.
  ASSERT_EQ(unlink(save.c_str()), 0);
  ASSERT_EQ(mkfifo(save.c_str(), 0600), 0);
  std::ofstream(userDataHome / "go").flush();
  ASSERT_TRUE(waitForFile(userDataHome / "last", "", player)) << "the last node was not entered: " << readWholeFile(told);
  ASSERT_TRUE(player.running()) << "the player ended before its display went away: " << readWholeFile(told);

  server.kill();
  if (GetParam().saveJobLetGo) {
    // Opening the FIFO's other end ends the job's wait; the job may only now
    // come to it.
    int writer = -1;
    for (int waited = 0; waited < kStartLimitMs && writer < 0; waited += 10) {
      writer = open(save.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer < 0) usleep(10000);
    }
    ASSERT_GE(writer, 0) << "the save job never came to the old save";
    close(writer);
  }
  const std::optional<int> status = player.waitForExit(kDisplayLossLimitMs);
  ASSERT_TRUE(status.has_value()) << "the player did not end once its display went away";
  EXPECT_EQ(*status, bm::kDisplayLostStatus) << readWholeFile(told);
  // The status tells the loss; the player writes no log of it.
  EXPECT_EQ(readWholeFile(told).find("tavro:"), std::string::npos) << readWholeFile(told);
  if (GetParam().saveJobLetGo) {
    const nlohmann::json saved = nlohmann::json::parse(readWholeFile(save), nullptr, false);
    ASSERT_TRUE(saved.is_object()) << "no save on disk";
    EXPECT_EQ(saved["luaFunction"], "node_held_last") << "the held save did not arrive";
  }
}

INSTANTIATE_TEST_SUITE_P(HeldSave, PlayerLosingItsDisplay,
                         ::testing::Values(DisplayLossCase {"save job let go after the loss", true},
                                           DisplayLossCase {"save job that never ends", false}),
                         bm::test::CaseNamedByWhat());

// ---- temporaries left behind

// A player killed while it wrote left its temporaries beside the saves: the
// next start removes them, and never the temporary another player running
// now is writing (it holds it locked until its rename).
TEST(PlayerStart, RemovesTheTemporariesOfKilledWritersAndNoRunningWritersOwn) {
  bm::test::TempFolder userDataHome;
  const std::filesystem::path userFolder = userDataHome.path() + "/Brightmoor/Tavro";
  std::filesystem::create_directories(userFolder);
  const std::string stale[] = {"Tavro.tmp.K1lled", "settings.json.tmp.Gone42"};
  for (const std::string& name : stale) std::ofstream(userFolder / name) << "half written";
  const std::string running = userFolder / "Tavro_backup.tmp.Run1ng";
  const int held = open(running.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  PlayerProcess player({"-gfx", "none"}, userDataHome.path());
  const auto staleLeft = [&] {
    for (const std::string& name : stale) {
      if (std::filesystem::exists(userFolder / name)) return true;
    }
    return false;
  };
  for (int waited = 0; waited < kStartLimitMs && staleLeft() && player.running(); waited += 10) usleep(10000);
  EXPECT_FALSE(staleLeft()) << "the killed writers' temporaries stayed";
  EXPECT_TRUE(std::filesystem::exists(running)) << "a running writer's temporary went";
  close(held);
  ASSERT_TRUE(player.running()) << "the player ended before it was asked to";
  player.sendSignal(SIGTERM);
  const std::optional<int> status = player.waitForExit(kSignalStopLimitMs);
  ASSERT_TRUE(status.has_value()) << "the player did not stop within " << kSignalStopLimitMs
                                  << " ms of the signal; its threads:\n" << player.describeThreads();
  EXPECT_EQ(*status, 0);
}

// A player that has shown its menu and sounded nothing by this much output
// never will.
constexpr double kStingListenSeconds = 120.0;
constexpr int kStingStuckLimitMs = 180000;

// Heard as a viewer hears it, in the output of the player started afresh:
// its first main menu sounds its sting, as every later one does.
TEST(PlayerSound, TheFirstMainMenuSoundsItsSting) {
  bm::test::TempFolder userDataHome;
  bm::test::TempFolder output;
  const std::string told = output / "stderr.txt";
  const std::string sound = output / "output.raw";
  PlayerProcess player({"-gfx", "none", "-windowed"}, userDataHome.path(), std::string(FW_BIN_DIR) + "/tavro",
                       {.stderrFile = told, .soundFile = sound});
  std::optional<double> heard;
  double recorded = 0.0;
  // Bounded by the output's length: the driver writes at a device's pace
  // once the player runs, however long its start took. The wall-clock bound
  // only ends a player stuck before its output opens.
  for (int waited = 0; !heard && recorded < kStingListenSeconds && waited < kStingStuckLimitMs && player.running();
       waited += 250) {
    usleep(250 * 1000);
    const bm::test::RecordedSound so_far(sound);
    recorded = so_far.seconds();
    heard = so_far.firstHeard(bm::test::kMenuSting, bm::test::kStingLevel);
  }
  EXPECT_TRUE(heard.has_value()) << "no sting in " << recorded << " s of output: " << readWholeFile(told);
  player.sendSignal(SIGTERM);
  EXPECT_TRUE(player.waitForExit(kSignalStopLimitMs).has_value()) << "the player did not stop; its threads:\n"
                                                                  << player.describeThreads();
}

}  // namespace
