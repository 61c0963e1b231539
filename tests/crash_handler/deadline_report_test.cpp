// The report a handler whose time ran out leaves: a child process arms it as
// the handler does and raises the alarm itself.
#include "crash_handler/deadline_report.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_folder.h"

namespace bm::crash {
namespace {

// Each case runs in a forked child with a fresh temp folder, because the alarm is expected to end
// the process that takes it. The parent then judges by what outlives the child: its exit status,
// the report's text and the files left in the report folder.
std::string contentsOf(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(DeadlineReport, TheAlarmWritesTheArmedTextUnlessAReportIsThere) {
  struct Case {
    const char* what;
    const char* reportOnDisk;  // nullptr: none, nor its folders
    bool disarmed;
    std::string expected;  // "": no report
  };
  const Case cases[] = {
      {"nothing written yet, no folders", nullptr, false, "crash report\nthe second text\n"},
      {"the handler's own report written", "the handler's report\n", false, "the handler's report\n"},
      {"disarmed once written", nullptr, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder folder;
    ReportPlace place;
    place.database = folder / "crashpad";
    place.folder = place.database + "/reports";
    place.path = place.folder + "/crash-1-100.txt";
    if (c.reportOnDisk) {
      std::filesystem::create_directories(place.folder);
      std::ofstream(place.path) << c.reportOnDisk;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      armDeadlineReport(place, "crash report\nthe first text\n");
      // Arming again replaces the text: the first case expects only the second one on disk.
      armDeadlineReport(place, "crash report\nthe second text\n");
      if (c.disarmed) disarmDeadlineReport();
      raise(SIGALRM);
      // Keeps a child that outlives the alarm from running on into the parent's checks and
      // deleting the shared temp folder.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // Holds for the disarmed case too: disarming withholds the report, yet the alarm still ends
    // the process with this status.
    EXPECT_EQ(WEXITSTATUS(status), kDeadlineExitStatus);
    EXPECT_EQ(std::filesystem::exists(place.path), !c.expected.empty());
    if (!c.expected.empty()) {
      EXPECT_EQ(contentsOf(place.path), c.expected);
    }
    size_t files = 0;
    // With an error code, a folder that was never created gives an empty loop instead of an
    // exception, so files stays 0.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(place.folder, error)) {
      ++files;
      EXPECT_EQ(entry.path().string(), place.path) << "left beside the report";
    }
    EXPECT_EQ(files, c.expected.empty() ? 0u : 1u);
  }
}

}  // namespace
}  // namespace bm::crash
