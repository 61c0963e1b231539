// How the real-window plays learn the way each run of the player ended: the
// status is kept from whichever look at the process found it ended, a player
// that does not close when asked is killed and told apart, and its standard
// error is kept in a file of the run's own. Small shell programs stand in for
// the player.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/child_player.h"
#include "support/temp_folder.h"

namespace {

using bm::test::ChildPlayer;
using bm::test::ChildPlayerSetting;

class ChildPlayerEnds : public ::testing::Test {
 protected:
  // A stand-in player: a shell program with the given body.
  ChildPlayerSetting standIn(const std::string& body) {
    const std::string program = m_folder / ("player_" + std::to_string(m_programs++));
    std::ofstream(program) << "#!/bin/sh\n" << body << "\n";
    chmod(program.c_str(), 0700);
    ChildPlayerSetting setting;
    setting.program = program;
    setting.display = ":0";
    setting.userDataHome = m_folder.path();
    setting.errorFile = m_folder / "stderr.txt";
    return setting;
  }

  std::string errorText() {
    std::ifstream file(m_folder / "stderr.txt");
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  bm::test::TempFolder m_folder;
  int m_programs = 0;
};

// Tells it is ready for the signal (its trap set), then loops until asked to close; how it answers SIGTERM
// is the case's.
constexpr const char* kWaitsForTheSignal = "touch \"$XDG_DATA_HOME/ready\"; while :; do sleep 0.05; done";

struct EndCase {
  std::string name;
  std::string body;
  bool askToClose;          // stop(); otherwise it ends by itself, as after its own Quit
  bool closesInTime;        // what stop() or waitForEnd() gives
  std::string description;  // how its status reads
};

TEST_F(ChildPlayerEnds, EachWayOfEndingIsToldByItsStatus) {
  const std::vector<EndCase> cases{
      {"closes when asked", std::string("trap 'exit 0' TERM; ") + kWaitsForTheSignal, true, true, "status 0"},
      {"fails as it closes", std::string("trap 'exit 3' TERM; ") + kWaitsForTheSignal, true, true, "status 3"},
      {"crashes as it closes", std::string("trap 'kill -SEGV $$' TERM; ") + kWaitsForTheSignal, true, true,
       "signal 11"},
      {"never closes", std::string("trap '' TERM; ") + kWaitsForTheSignal, true, false, "signal 9"},
      {"quits by itself", "exit 0", false, true, "status 0"},
      {"ends by itself with a fault", "exit 70", false, true, "status 70"},
  };
  for (const EndCase& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string ready = m_folder / "ready";
    std::filesystem::remove(ready);
    ChildPlayer player(standIn(test.body));
    if (test.askToClose) {
      for (int waited = 0; waited < 20000 && !std::filesystem::exists(ready); waited += 10) usleep(10000);
      EXPECT_TRUE(player.running());
      // One that never closes is given a moment; the others all the time a busy machine may need.
      EXPECT_EQ(player.stop(test.closesInTime ? 20000 : 1000), test.closesInTime);
    } else {
      EXPECT_EQ(player.waitForEnd(10000), test.closesInTime);
    }
    ASSERT_TRUE(player.waitStatus().has_value());
    EXPECT_EQ(bm::test::describeWaitStatus(*player.waitStatus()).rfind(test.description, 0), 0u)
        << bm::test::describeWaitStatus(*player.waitStatus());
  }
}

// A look that finds the player ended collects its status: a later stop() must neither lose it nor signal a
// process of that number that is no longer the player.
TEST_F(ChildPlayerEnds, AStatusFoundByALookIsKeptForTheStop) {
  ChildPlayer player(standIn("exit 5"));
  for (int waited = 0; waited < 10000 && player.running(); waited += 10) usleep(10000);
  ASSERT_FALSE(player.running());
  EXPECT_TRUE(player.stop(1500)) << "an ended player counts as closed by itself";
  ASSERT_TRUE(player.waitStatus().has_value());
  EXPECT_TRUE(WIFEXITED(*player.waitStatus()));
  EXPECT_EQ(WEXITSTATUS(*player.waitStatus()), 5);
}

TEST_F(ChildPlayerEnds, StandardErrorGoesToTheRunsFile) {
  ChildPlayer player(standIn("echo 'no film found' >&2; exit 2"));
  ASSERT_TRUE(player.waitForEnd(10000));
  EXPECT_EQ(errorText(), "no film found\n");
}

}  // namespace
