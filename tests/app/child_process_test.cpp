// How the tests run a program as a child process (the player, an X server):
// what the child is given before its program runs (environment, standard
// error, signals, priority, descriptors), how it is stopped, and that its
// status is collected once and kept. Small shell programs stand in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scoped_variable.h"
#include "support/temp_folder.h"

namespace {

using bm::test::ChildProcess;
using bm::test::ChildProcessSetting;
using bm::test::describeWaitStatus;

// Bounds that end a stuck test; a child that behaves is done long before.
constexpr int kEndLimitMs = 20000;

// Neither running nor left uncollected: a zombie still answers kill(pid, 0).
bool processGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

class ChildProcessRun : public ::testing::Test {
 protected:
  // A shell program with the given body, its standard error in the folder's "stderr.txt".
  ChildProcessSetting shell(const std::string& body) {
    ChildProcessSetting setting;
    setting.command = {"/bin/sh", "-c", body};
    setting.errorFile = m_folder / "stderr.txt";
    return setting;
  }

  std::string errorText() {
    std::ifstream file(m_folder / "stderr.txt");
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  // Waits for the file the program touches once it is ready for what the test does next.
  bool ready() {
    for (int waited = 0; waited < kEndLimitMs; waited += 10) {
      if (std::filesystem::exists(m_folder / "ready")) return true;
      usleep(10000);
    }
    return false;
  }

  std::string readyMark() { return "touch '" + m_folder / "ready" + "'; "; }

  bm::test::TempFolder m_folder;
};

struct StopCase {
  std::string name;
  std::string answer;   // the program's trap for SIGTERM ("" ignores it)
  bool testIgnoresTerm;  // the test's own process ignores SIGTERM as the child starts
  std::vector<int> defaultSignals;
  bool endsWhenAsked;   // what stop() gives
  std::string ending;   // how its status reads
};

TEST_F(ChildProcessRun, AStopAsksThenKillsAndKeepsHowItEnded) {
  const std::vector<StopCase> cases{
      {"closes when asked", "trap 'exit 0' TERM;", false, {SIGTERM}, true, "status 0"},
      {"fails as it closes", "trap 'exit 3' TERM;", false, {SIGTERM}, true, "status 3"},
      {"ends by the signal itself", "", false, {SIGTERM}, true, "signal 15"},
      {"ignores the signal", "trap '' TERM;", false, {SIGTERM}, false, "signal 9"},
      // An ignored signal stays ignored across exec unless set back in the child.
      {"under a test that ignores it", "", true, {SIGTERM}, true, "signal 15"},
      {"under a test that ignores it, left so", "", true, {}, false, "signal 9"},
  };
  for (const StopCase& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove(m_folder / "ready");
    ChildProcessSetting setting = shell(test.answer + readyMark() + "while :; do sleep 0.05; done");
    setting.defaultSignals = test.defaultSignals;
    struct sigaction old {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    if (test.testIgnoresTerm) sigaction(SIGTERM, &ignore, &old);
    ChildProcess child(setting);
    if (test.testIgnoresTerm) sigaction(SIGTERM, &old, nullptr);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(ready());
    EXPECT_TRUE(child.running());
    EXPECT_FALSE(child.waitStatus().has_value()) << "a status while it runs";
    // One that never closes is given a moment; the others all the time a busy machine may need.
    EXPECT_EQ(child.stop(test.endsWhenAsked ? kEndLimitMs : 500), test.endsWhenAsked);
    ASSERT_TRUE(child.waitStatus().has_value());
    EXPECT_EQ(describeWaitStatus(*child.waitStatus()).rfind(test.ending, 0), 0u)
        << describeWaitStatus(*child.waitStatus());
    EXPECT_TRUE(processGone(child.pid())) << "left uncollected";
    EXPECT_FALSE(child.running());
  }
}

// Whichever look finds it ended collects its status, and every later one has it: none waits for or signals
// a process of that number, which may be another's by now.
TEST_F(ChildProcessRun, TheStatusIsCollectedOnceAndKept) {
  ChildProcess child(shell("exit 5"));
  for (int waited = 0; waited < kEndLimitMs && child.running(); waited += 10) usleep(10000);
  ASSERT_FALSE(child.running());
  ASSERT_TRUE(child.waitStatus().has_value());
  EXPECT_TRUE(processGone(child.pid())) << "the look left it uncollected";
  child.signal(SIGTERM);
  EXPECT_TRUE(child.waitForEnd(0));
  EXPECT_TRUE(child.stop(500)) << "an ended child counts as ended when asked";
  child.kill();
  ASSERT_TRUE(child.waitStatus().has_value());
  EXPECT_EQ(describeWaitStatus(*child.waitStatus()), "status 5");
}

TEST_F(ChildProcessRun, OneStillRunningAtItsEndIsKilledAndCollected) {
  pid_t pid = -1;
  {
    ChildProcess child(shell(readyMark() + "exec sleep 600"));
    ASSERT_TRUE(ready());
    pid = child.pid();
    EXPECT_FALSE(child.waitForEnd(100)) << "a sleeping child ended by itself";
  }
  EXPECT_TRUE(processGone(pid));
}

TEST_F(ChildProcessRun, ItsEnvironmentIsTheTestsWithTheSettingsOver) {
  const bm::test::ScopedVariable kept("FW_CHILD_PROCESS_KEPT", "the test's");
  const bm::test::ScopedVariable replaced("FW_CHILD_PROCESS_REPLACED", "the test's");
  ChildProcessSetting setting = shell(
      "echo \"kept=$FW_CHILD_PROCESS_KEPT replaced=$FW_CHILD_PROCESS_REPLACED added=$FW_CHILD_PROCESS_ADDED\" >&2");
  setting.environment = {{"FW_CHILD_PROCESS_REPLACED", "the child's"}, {"FW_CHILD_PROCESS_ADDED", "a b=c"}};
  ChildProcess child(setting);
  ASSERT_TRUE(child.waitForEnd(kEndLimitMs));
  EXPECT_EQ(errorText(), "kept=the test's replaced=the child's added=a b=c\n");
}

// The file is written anew: what an earlier run left there is not taken for this one's.
TEST_F(ChildProcessRun, StandardErrorGoesToItsFileWrittenAnew) {
  std::ofstream(m_folder / "stderr.txt") << "an earlier run's long account of itself\n";
  ChildProcess child(shell("echo 'no film found' >&2; exit 2"));
  ASSERT_TRUE(child.waitForEnd(kEndLimitMs));
  EXPECT_EQ(errorText(), "no film found\n");
  EXPECT_EQ(describeWaitStatus(*child.waitStatus()), "status 2");
}

struct NoRunCase {
  std::string name;
  std::string program;    // under the test's folder
  std::string errorFile;  // under the test's folder
  int status;
  std::string told;  // what its standard error file holds
};

TEST_F(ChildProcessRun, OneThatCannotRunItsProgramSaysWhyByItsStatus) {
  // A shell program without the right to run it.
  std::ofstream(m_folder / "not_executable") << "#!/bin/sh\n";
  chmod((m_folder / "not_executable").c_str(), 0600);
  const std::vector<NoRunCase> cases{
      {"a missing program", "missing", "stderr.txt", bm::test::kCannotRunStatus,
       "cannot run " + m_folder / "missing" + ": No such file or directory\n"},
      {"a file that is no program", "not_executable", "stderr.txt", bm::test::kCannotRunStatus,
       "cannot run " + m_folder / "not_executable" + ": Permission denied\n"},
      {"no folder for its standard error", "missing", "no_such_folder/stderr.txt", bm::test::kNoErrorFileStatus, ""},
  };
  for (const NoRunCase& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove(m_folder / "stderr.txt");
    ChildProcessSetting setting;
    setting.command = {m_folder / test.program};
    setting.errorFile = m_folder / test.errorFile;
    ChildProcess child(setting);
    ASSERT_TRUE(child.waitForEnd(kEndLimitMs));
    ASSERT_TRUE(child.waitStatus().has_value());
    EXPECT_EQ(describeWaitStatus(*child.waitStatus()), "status " + std::to_string(test.status));
    EXPECT_EQ(errorText(), test.told);
  }
}

// What the running program holds, as /proc shows it: its output quieted, the one descriptor of the test's
// it was to keep and no other, its priority lowered. The test's descriptors lie on both sides of the kept
// one, some close-on-exec and some not: a file stream and a plain pipe are opened without it.
TEST_F(ChildProcessRun, ItsOutputDescriptorsAndPriorityAreSetBeforeItRuns) {
  std::ofstream heldFile(m_folder / "held.txt");
  ASSERT_TRUE(heldFile.is_open());
  const std::filesystem::path heldPath = std::filesystem::canonical(m_folder / "held.txt");
  int keptPipe[2];
  int otherPipe[2];
  int plainPipe[2];
  ASSERT_EQ(pipe2(keptPipe, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(otherPipe, O_CLOEXEC), 0);
  ASSERT_EQ(pipe(plainPipe), 0);
  ChildProcessSetting setting = shell(readyMark() + "exec sleep 600");
  setting.quietOutput = true;
  setting.keptDescriptor = keptPipe[1];
  setting.niceness = 5;
  const int testsNiceness = getpriority(PRIO_PROCESS, 0);
  ChildProcess child(setting);
  ASSERT_TRUE(ready());
  const std::filesystem::path descriptors = "/proc/" + std::to_string(child.pid()) + "/fd";
  std::error_code error;
  EXPECT_EQ(std::filesystem::read_symlink(descriptors / "1", error), "/dev/null");
  EXPECT_TRUE(std::filesystem::exists(descriptors / std::to_string(keptPipe[1]), error)) << "the kept one is not";
  EXPECT_FALSE(std::filesystem::exists(descriptors / std::to_string(otherPipe[1]), error)) << "another is kept";
  for (const int plain : plainPipe)
    EXPECT_FALSE(std::filesystem::exists(descriptors / std::to_string(plain), error)) << "a plain pipe's end is kept";
  for (const auto& entry : std::filesystem::directory_iterator(descriptors, error))
    EXPECT_NE(std::filesystem::read_symlink(entry.path(), error), heldPath)
        << "the test's open file stream is kept as " << entry.path().filename();
  errno = 0;
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(child.pid())), std::min(testsNiceness + 5, 19));
  EXPECT_EQ(fcntl(keptPipe[1], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "the test's own descriptor was changed";
  EXPECT_TRUE(child.stop(kEndLimitMs));
  for (const int descriptor : {keptPipe[0], keptPipe[1], otherPipe[0], otherPipe[1], plainPipe[0], plainPipe[1]})
    close(descriptor);
}

}  // namespace
