// The developer host runs the sample film with its GUI for a given number of
// frames and ends cleanly; with a display (Xvfb in the test run) it opens a
// window and draws the GUI over the film.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

// Generous: compiling the film's shaders on the software rasteriser of a busy
// machine, or under the sanitizers, takes many seconds. This checks that the
// host ends, not how fast.
constexpr int kExitLimitMs = 120000;

std::optional<int> runHost(const std::vector<std::string>& args, const std::string& userDataHome) {
  const std::string host = std::string(FW_BIN_DIR) + "/film_debug_host";
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_DATA_HOME", userDataHome.c_str(), 1);
    std::vector<char*> argv {const_cast<char*>(host.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(host.c_str(), argv.data());
    _exit(127);
  }
  for (int waited = 0; waited < kExitLimitMs; waited += 10) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return std::nullopt;
}

TEST(FilmDebugHost, RunsTheFilmWithItsGuiForTheGivenFramesAndEnds) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string> {"-windowed", "-debugFrames", "30"}, {"-gfx", "none", "-debugFrames", "5"}}) {
    bm::test::TempFolder userDataHome;
    const std::optional<int> status = runHost(args, userDataHome.path());
    ASSERT_TRUE(status.has_value()) << args[1] << ": the host did not end";
    EXPECT_EQ(*status, 0) << args[1];
  }
}

}  // namespace
