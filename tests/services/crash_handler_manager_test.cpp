// Crash reports written by the handler program for a child process that
// crashes on purpose, and a player that starts without the handler.
#include "services/crash_handler_manager.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/crash/crash_client.h"
#include "platform/crash/crash_context.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "support/temp_folder.h"

namespace bm {
namespace {

std::vector<std::filesystem::path> filesUnder(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

// In a forked child: starts the manager with the handler program beside the
// player and the reports in the user folder.
CrashHandlerManagerCrashpad* startManagerInChild(const std::string& userFolder) {
  setDataFolder(FW_BIN_DIR);
  setUserFolder(userFolder);
  CrashHandlerManagerCrashpad* manager = createCrashHandlerManager();
  manager->init();
  return manager;
}

// The first thread block of a report, up to the blank line that ends it.
std::string firstThreadBlock(const std::string& report) {
  const size_t begin = report.find("\nthread ");
  if (begin == std::string::npos) return "";
  return report.substr(begin + 1, report.find("\n\n", begin + 1) - begin - 1);
}

// The line of the text that holds what.
std::string lineHolding(const std::string& text, const std::string& what) {
  const size_t at = text.find(what);
  if (at == std::string::npos) return "";
  const size_t begin = text.rfind('\n', at) + 1;  // npos + 1: the text's first line
  return text.substr(begin, text.find('\n', at) - begin);
}

TEST(CrashHandler, CrashNowLeavesExactlyOneReportWithTheCrashingThreadsStack) {
  test::TempFolder userFolder;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CrashHandlerManagerCrashpad* manager = startManagerInChild(userFolder.path());
    if (!crash::awaitHandler()) _exit(3);
    // A second thread, whose stack the report shows too.
    std::thread idle([] { pause(); });
    idle.detach();
    // What the main loop and the start's deferred work note as the player runs.
    crash::noteFrame(57);
    crash::noteStartWork("step 14 of 31, \"menu world: pause_menu\", running");
    manager->crashNow();
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  const std::vector<std::filesystem::path> reports = filesUnder(userFolder / "crashpad");
  ASSERT_EQ(reports.size(), 1u);
  std::ifstream file(reports[0]);
  std::stringstream text;
  text << file.rdbuf();
  const std::string report = text.str();
  EXPECT_NE(report.find("signal: 11 (SIGSEGV)"), std::string::npos) << report;
  EXPECT_NE(report.find("\nframe: 57\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nstart work: step 14 of 31, \"menu world: pause_menu\", running\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("rip 0x"), std::string::npos);
  EXPECT_NE(report.find("memory maps:"), std::string::npos);
  // The crashing thread's stack comes first and names the function that crashed.
  const std::string crashedStack = firstThreadBlock(report);
  EXPECT_NE(lineHolding(crashedStack, "thread ").find("(crashed)"), std::string::npos) << report;
  const std::string crashFrame = lineHolding(crashedStack, "  bm::CrashHandlerManagerCrashpad::crashNow() + ");
  ASSERT_FALSE(crashFrame.empty()) << report;
  // Its frame names the file the function is in (this test program, loaded
  // where the child's fork left it) and the offset there that the file's own
  // tools read: the address less the file's load address.
  Dl_info program{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&firstThreadBlock), &program), 0);
  unsigned long long address = 0;
  char module[256] = {};
  unsigned long long offset = 0;
  ASSERT_EQ(std::sscanf(crashFrame.c_str(), "  #%*d 0x%llx %255s + 0x%llx", &address, module, &offset), 3)
      << crashFrame;
  EXPECT_EQ(std::string(module), std::filesystem::path(program.dli_fname).filename().string()) << crashFrame;
  EXPECT_EQ(address - offset, reinterpret_cast<uintptr_t>(program.dli_fbase)) << crashFrame;
  // Every thread of the process is in the report.
  size_t threads = 0;
  for (size_t at = report.find("\nthread "); at != std::string::npos; at = report.find("\nthread ", at + 1)) ++threads;
  EXPECT_GE(threads, 2u);
}

// Never equal to a depth reached, but the compiler cannot know: the recursion
// below is neither removed nor turned into a loop.
volatile int g_neverReachedDepth = -1;

int overflowStack(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == g_neverReachedDepth) return 0;
  return overflowStack(depth + 1) + frame[0];
}

void overflowWorkerStack(void*) { overflowStack(0); }

TEST(CrashHandler, AWorkerThreadWhoseStackOverflowsLeavesOneReport) {
  test::TempFolder userFolder;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    startManagerInChild(userFolder.path());
    if (!crash::awaitHandler()) _exit(3);
    ThreadHandle worker = createThread(256 * 1024, overflowWorkerStack, nullptr, "overflowing");
    if (!worker.valid()) _exit(5);
    worker.join();
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  const std::vector<std::filesystem::path> reports = filesUnder(userFolder / "crashpad");
  ASSERT_EQ(reports.size(), 1u) << "the overflow left no report";
  std::ifstream file(reports[0]);
  std::stringstream text;
  text << file.rdbuf();
  const std::string report = text.str();
  EXPECT_NE(report.find("signal: 11 (SIGSEGV)"), std::string::npos) << report.substr(0, 2000);
  // The worker's stack comes first, before the main thread's.
  const std::string crashedStack = firstThreadBlock(report);
  EXPECT_NE(lineHolding(crashedStack, "thread ").find("\"overflowing\" (crashed)"), std::string::npos)
      << report.substr(0, 2000);
  EXPECT_NE(crashedStack.find("overflowStack"), std::string::npos) << report.substr(0, 2000);
}

TEST(CrashHandler, MissingHandlerProgramStillLetsThePlayerStart) {
  test::TempFolder dataFolder;
  test::TempFolder userFolder;
  setDataFolder(dataFolder.path());
  setUserFolder(userFolder.path());
  CrashHandlerManagerCrashpad* manager = createCrashHandlerManager();
  EXPECT_TRUE(manager->init());
  EXPECT_EQ(manager->phaseFlags, 0x4u);
  EXPECT_FALSE(crash::handlerRunning());
  deleteCrashHandlerManager();
}

// The wait for the handler's announcement has a thread of its own; a process
// that may start no more threads waits for it in its start instead.
TEST(CrashHandler, WithNoThreadToSpareTheStartWaitsForTheHandlerItself) {
  test::TempFolder userFolder;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    limitThreadStartsForTests(0);
    startManagerInChild(userFolder.path());
    _exit(crash::handlerRunning() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the handler was not running when the start went on";
}

TEST(CrashHandler, HandlerIsMadeExecutableForItsOwnerKeepingItsOtherBits) {
  test::TempFolder folder;
  const std::string program = folder / "crash_handler";
  std::ofstream(program) << "#!/bin/sh\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                            std::filesystem::perms::group_read);
  ASSERT_TRUE(crash::makeOwnerExecutable(program));
  EXPECT_EQ(std::filesystem::status(program).permissions(),
            std::filesystem::perms::owner_all | std::filesystem::perms::group_read);
}

}  // namespace
}  // namespace bm
