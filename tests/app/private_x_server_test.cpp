// How a real-window play gets its own X server: a server that gives no
// display number in time is stopped and tried once more, and one that never
// does tells why (how each try ended, the end of its standard error), leaving
// no process of it behind and no descriptor for the player to inherit. Small
// shell programs stand in for Xvfb; one test starts the real one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/require.h"
#include "support/scoped_variable.h"
#include "support/temp_folder.h"
#include "support/test_notes.h"
#include "support/x11_viewer.h"

namespace {

using bm::test::PrivateXServer;
using bm::test::PrivateXServerSetting;

// The descriptors of the test's process that a child it starts (the player) inherits: those not closed on exec.
std::set<int> descriptorsInherited() {
  std::set<int> inherited;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int descriptor = std::stoi(entry.path().filename().string());
    const int flags = fcntl(descriptor, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) inherited.insert(descriptor);
  }
  return inherited;
}

// Neither running nor left unreaped: a zombie still answers kill(pid, 0).
bool serverProcessGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

class PrivateXServerStart : public ::testing::Test {
 protected:
  // A stand-in server: a shell program that notes its process number, then runs the body. It is given
  // Xvfb's arguments: "$2" is the descriptor to write the display number to.
  PrivateXServerSetting standIn(const std::string& body, int waitLimitMs) {
    const std::string program = m_folder / ("server_" + std::to_string(m_programs++));
    std::ofstream(program) << "#!/bin/sh\necho $$ >> '" << m_folder / "tries" << "'\n" << body << "\n";
    chmod(program.c_str(), 0700);
    return {program, waitLimitMs};
  }

  // The process numbers of the stand-ins' tries, in order.
  std::vector<pid_t> tries() {
    std::ifstream file(m_folder / "tries");
    std::vector<pid_t> started;
    for (pid_t pid; file >> pid;) started.push_back(pid);
    return started;
  }

  // A stand-in a failed test left running is not left to the machine.
  void TearDown() override {
    for (const pid_t pid : tries()) {
      if (serverProcessGone(pid)) continue;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  bm::test::TempFolder m_folder;
  int m_programs = 0;
};

// Each try first writes a line of its own to its standard error.
constexpr const char* kSaysItCannotStart = "echo \"server $$ cannot start\" >&2; ";

struct NoStartCase {
  std::string name;
  std::string body;  // after kSaysItCannotStart
  int waitLimitMs;
  bool waitsTheLimit;  // otherwise it ends by itself, and is told without waiting the limit out
  std::string ending;  // how each try's end reads in the problem
};

TEST_F(PrivateXServerStart, OneThatDoesNotStartIsTriedTwiceAndToldWhy) {
  const std::vector<NoStartCase> cases{
      {"never answers", "exec sleep 600", 1000, true, "was still running, stopped"},
      {"fails at once", "exit 3", 120000, false, "ended with status 3 after"},
      {"crashes at once", "kill -SEGV $$", 120000, false, "ended with signal 11 (Segmentation fault) after"},
  };
  for (const NoStartCase& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove(m_folder / "tries");
    const PrivateXServerSetting setting = standIn(kSaysItCannotStart + test.body, test.waitLimitMs);
    const std::set<int> inheritedBefore = descriptorsInherited();
    const auto started = std::chrono::steady_clock::now();
    const PrivateXServer server(640, 360, setting);
    const auto waited = std::chrono::steady_clock::now() - started;

    EXPECT_FALSE(server.running());
    EXPECT_EQ(server.displayName(), "");
    if (!test.waitsTheLimit) {
      EXPECT_LT(waited, std::chrono::milliseconds(test.waitLimitMs));
    }
    const std::string& problem = server.problem();
    EXPECT_EQ(problem.rfind(setting.program + " gave no display number within " +
                                std::to_string(test.waitLimitMs / 1000) + " s (tried twice)",
                            0),
              0u)
        << problem;
    const std::vector<pid_t> tried = tries();
    for (const pid_t pid : tried) EXPECT_TRUE(serverProcessGone(pid)) << "the try " << pid << " is left";
    EXPECT_EQ(descriptorsInherited(), inheritedBefore);
    EXPECT_EQ(tried.size(), 2u);
    if (tried.size() != 2) continue;
    // Each try's account, in order, with its own standard error's line.
    const std::size_t first = problem.find("the first try " + test.ending);
    const std::size_t firstLine = problem.find("server " + std::to_string(tried[0]) + " cannot start");
    const std::size_t second = problem.find("the second try " + test.ending);
    const std::size_t secondLine = problem.find("server " + std::to_string(tried[1]) + " cannot start");
    EXPECT_NE(secondLine, std::string::npos) << problem;
    EXPECT_TRUE(first < firstLine && firstLine < second && second < secondLine) << problem;
  }
}

TEST_F(PrivateXServerStart, AMissingProgramIsNamed) {
  const std::string missing = m_folder / "no_such_server";
  const PrivateXServer server(640, 360, {missing, 120000});
  EXPECT_FALSE(server.running());
  const std::string cannotRun = "cannot run " + missing + ": No such file or directory";
  for (const char* part : {"the first try ended with status 127", "the second try ended with status 127"})
    EXPECT_NE(server.problem().find(part), std::string::npos) << server.problem();
  EXPECT_NE(server.problem().find(cannotRun), std::string::npos) << server.problem();
}

TEST_F(PrivateXServerStart, AnAnswerOnTheSecondTryIsTaken) {
  // Its first try says it cannot start and ends; the second answers, and runs on as a server does.
  const std::string triedOnce = m_folder / "tried_once";
  const std::string body = "if [ -e '" + triedOnce + "' ]; then echo 42 >&\"$2\"; exec sleep 600; fi\n" +
                           "touch '" + triedOnce + "'\n" + kSaysItCannotStart + "exit 1";
  const PrivateXServerSetting setting = standIn(body, 120000);
  const std::set<int> inheritedBefore = descriptorsInherited();
  // The first try's account goes to the run's notes, here a file of the test's own.
  const std::string notes = m_folder / "notes.txt";
  std::unique_ptr<PrivateXServer> server;
  {
    const bm::test::ScopedVariable notesFile(bm::test::kTestNotesVariable, notes.c_str());
    server = std::make_unique<PrivateXServer>(640, 360, setting);
  }
  EXPECT_TRUE(server->running()) << server->problem();
  EXPECT_EQ(server->displayName(), ":42");
  EXPECT_EQ(server->problem(), "");
  std::string noted;
  {
    std::ifstream noteStream(notes);
    noted.assign(std::istreambuf_iterator<char>(noteStream), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(noted.find("started on its second try"), std::string::npos) << noted;
  EXPECT_NE(noted.find("the first try ended with status 1"), std::string::npos) << noted;
  const std::vector<pid_t> tried = tries();
  ASSERT_EQ(tried.size(), 2u);
  EXPECT_TRUE(serverProcessGone(tried[0])) << "the first try is left";
  EXPECT_FALSE(serverProcessGone(tried[1])) << "the server that answered is gone";
  EXPECT_EQ(descriptorsInherited(), inheritedBefore);
  server.reset();
  EXPECT_TRUE(serverProcessGone(tried[1])) << "the server outlives its test";
}

// The real Xvfb, its display number sent where the test does not read it, so that however fast the machine
// it has not answered by the end of a short wait: each try is stopped while it starts, or just after.
TEST_F(PrivateXServerStart, ARealXvfbStillStartingAtTheLimitIsStopped) {
  if (!onPath("Xvfb")) SKIP_UNLESS_REQUIRED() << "no Xvfb on the PATH";
  const PrivateXServerSetting setting = standIn("shift 2; exec Xvfb -displayfd 9 \"$@\" 9>/dev/null", 200);
  const PrivateXServer server(640, 360, setting);
  EXPECT_FALSE(server.running());
  for (const char* part : {"the first try was still running, stopped", "the second try was still running, stopped"})
    EXPECT_NE(server.problem().find(part), std::string::npos) << server.problem();
  const std::vector<pid_t> tried = tries();
  ASSERT_EQ(tried.size(), 2u);
  for (const pid_t pid : tried) EXPECT_TRUE(serverProcessGone(pid)) << "the try " << pid << " is left";
}

}  // namespace
