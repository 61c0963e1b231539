// The developer host runs the sample film with its GUI for a given number of
// frames and ends cleanly; with a display (Xvfb in the test run) it opens a
// window and draws the GUI over the film.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

// Generous: compiling the film's shaders on the software rasteriser of a busy
// machine, or under the sanitizers, takes many seconds. This checks that the
// host ends, not how fast.
constexpr int kExitLimitMs = 120000;

// How the host ended, as waitpid tells it; nothing when it did not end within the bound (it is killed then).
std::optional<int> runHost(const std::vector<std::string>& args, const std::string& userDataHome) {
  bm::test::ChildProcessSetting setting;
  setting.command = {std::string(FW_BIN_DIR) + "/film_debug_host"};
  setting.command.insert(setting.command.end(), args.begin(), args.end());
  setting.environment["XDG_DATA_HOME"] = userDataHome;
  bm::test::ChildProcess host(setting);
  if (!host.waitForEnd(kExitLimitMs)) return std::nullopt;
  return host.waitStatus();
}

TEST(FilmDebugHost, RunsTheFilmWithItsGuiForTheGivenFramesAndEnds) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string> {"-windowed", "-debugFrames", "30"}, {"-gfx", "none", "-debugFrames", "5"}}) {
    bm::test::TempFolder userDataHome;
    const std::optional<int> status = runHost(args, userDataHome.path());
    ASSERT_TRUE(status.has_value()) << args[1] << ": the host did not end";
    EXPECT_EQ(bm::test::describeWaitStatus(*status), "status 0") << args[1];
  }
}

}  // namespace
