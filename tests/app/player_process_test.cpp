// Runs the real player binary with the sample film and stops it the way a
// user or a service manager would.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/case_names.h"

#include "support/temp_folder.h"

namespace {

// A signal that arrives during start-up is answered once start-up is done; on a
// busy machine, or under the sanitizers, compiling the film's shaders on the
// software rasteriser alone takes many seconds.
constexpr int kStopLimitMs = 60000;

class PlayerProcess {
 public:
  PlayerProcess(const std::vector<std::string>& args, const std::string& userDataHome,
                const std::string& player = std::string(FW_BIN_DIR) + "/tavro") {
    m_pid = fork();
    if (m_pid == 0) {
      setenv("XDG_DATA_HOME", userDataHome.c_str(), 1);
      ::signal(SIGINT, SIG_DFL);  // a parent that ignores it must not hide the behaviour
      ::signal(SIGTERM, SIG_DFL);
      std::vector<char*> argv{const_cast<char*>(player.c_str())};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(player.c_str(), argv.data());
      _exit(127);
    }
  }
  ~PlayerProcess() {
    if (m_pid > 0 && !m_reaped) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }

  bool running() {
    int status = 0;
    return m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == 0;
  }

  // Waits up to the limit (generous: this checks that the player stops, not how fast).
  std::optional<int> waitForExit(int limitMs) {
    for (int waited = 0; waited < limitMs; waited += 10) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(10000);
    }
    return std::nullopt;
  }

  void sendSignal(int number) { kill(m_pid, number); }

 private:
  pid_t m_pid = -1;
  bool m_reaped = false;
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
  const std::optional<int> status = player.waitForExit(kStopLimitMs);
  ASSERT_TRUE(status.has_value()) << "the player did not stop";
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
  const std::optional<int> status = process.waitForExit(kStopLimitMs);
  ASSERT_TRUE(status.has_value()) << "the player did not stop";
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
  const std::optional<int> status = player.waitForExit(kStopLimitMs);
  ASSERT_TRUE(status.has_value()) << "start-up ignored the quit request";
  EXPECT_EQ(*status, 0);
}

INSTANTIATE_TEST_SUITE_P(FixtureFilm, EndlessMainScript,
                         ::testing::Values(StopCase{{"-gfx", "none"}, SIGTERM}, StopCase{{"-gfx", "none"}, SIGINT},
                                           StopCase{{"-windowed"}, SIGTERM}),
                         stopCaseName);

}  // namespace
