// How the real-window plays find the crash reports of a run of the player: by
// the process id the report names and the time the run began, never by being
// the newest file, the crashed thread's block read whole wherever the report
// puts it, and only once the player's crash handler has ended. A small folder
// of reports and a stand-in handler process, no X.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/player_crash_reports.h"
#include "support/temp_folder.h"

namespace {

using bm::test::PlayerCrashReport;

// A report as the handler writes it: the header, the crashed thread's block and, here, another thread's
// after it.
std::string reportText(pid_t pid, const std::string& crashedThreadName) {
  return "crash report\npid: " + std::to_string(pid) +
         "\nsignal: 11 (SIGSEGV) code 1\nfault address: 0x0000000000000000\ncrashing thread: " +
         std::to_string(pid + 9) + "\nframe: 57\n\nthread " + std::to_string(pid + 9) + " \"" + crashedThreadName +
         "\" (crashed)\n  #0 0x00007f0000001234 swrast_dri.so + 0x1234\n  #1 0x0000555500002000 tavro + 0x2000"
         "  fv::FrameWeave::update() + 12\n\nthread " +
         std::to_string(pid) + " \"tavro\"\n  #0 0x00007f0000009999 libc.so.6 + 0x9999  poll + 20\n"
         "\nmemory maps:\n555500000000-555500100000 r-xp 00000000 08:01 1 /build/bin/tavro\n";
}

TEST(PlayerCrashReports, TheCrashedThreadsBlockIsReadWholeWhereverTheReportPutsIt) {
  // The handler lists the crashed thread first; an older report put it where the system listed it.
  const std::string crashedFirst = reportText(4321, "resource loader");
  std::string crashedLater = crashedFirst;
  const std::size_t blocks = crashedLater.find("\nthread ");
  const std::size_t other = crashedLater.find("\nthread ", blocks + 1);
  const std::size_t maps = crashedLater.find("\nmemory maps:");
  crashedLater = crashedLater.substr(0, blocks) + crashedLater.substr(other, maps - other) +
                 crashedLater.substr(blocks, other - blocks) + crashedLater.substr(maps);
  for (const std::string& text : {crashedFirst, crashedLater}) {
    const PlayerCrashReport report = bm::test::parseCrashReport(text);
    EXPECT_EQ(report.pid, 4321);
    EXPECT_EQ(report.header,
              "crash report\npid: 4321\nsignal: 11 (SIGSEGV) code 1\nfault address: 0x0000000000000000\n"
              "crashing thread: 4330\nframe: 57\n");
    EXPECT_EQ(report.crashedThread,
              "thread 4330 \"resource loader\" (crashed)\n  #0 0x00007f0000001234 swrast_dri.so + 0x1234\n"
              "  #1 0x0000555500002000 tavro + 0x2000  fv::FrameWeave::update() + 12\n")
        << text;
    const std::string described = bm::test::describeCrashReport(report);
    EXPECT_NE(described.find("\n  thread 4330 \"resource loader\" (crashed)"), std::string::npos) << described;
    EXPECT_NE(described.find("\n  frame: 57"), std::string::npos) << described;
    EXPECT_EQ(described.find("libc.so.6"), std::string::npos) << "only the crashed thread's block: " << described;
  }
  const PlayerCrashReport unmarked = bm::test::parseCrashReport("crash report\npid: 7\n\nthread 7 \"tavro\"\n");
  EXPECT_EQ(unmarked.crashedThread, "");
  EXPECT_NE(bm::test::describeCrashReport(unmarked).find("marks no thread"), std::string::npos);
}

class PlayerCrashReportFolder : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(reports()); }
  std::filesystem::path reports() const { return std::filesystem::path(m_folder.path()) / "reports"; }

  // Writes a file in the reports folder, last written at the given time.
  void write(const std::string& name, const std::string& text, std::filesystem::file_time_type written) {
    std::ofstream(reports() / name) << text;
    std::filesystem::last_write_time(reports() / name, written);
  }

  bm::test::TempFolder m_folder;
};

TEST_F(PlayerCrashReportFolder, ARunsReportsAreThoseNamingItsPlayerWrittenSinceItBegan) {
  using namespace std::chrono_literals;
  const auto runStart = std::filesystem::file_time_type::clock::now();
  constexpr pid_t kPlayer = 5000;
  // An earlier run whose player had the same process id, and a later report of another player (the newest).
  write("crash-100-5000.txt", reportText(kPlayer, "earlier run"), runStart - 1h);
  write("crash-300-6000.txt", reportText(6000, "another player"), runStart + 30s);
  // The run's two crashes (a second process of the same id, say), and the handler's temporary of a third.
  write("crash-200-5000.txt", reportText(kPlayer, "resource loader"), runStart + 10s);
  write("crash-250-5000.txt", reportText(kPlayer, "tavro"), runStart + 20s);
  write(".crash-260-5000.txt.tmp", reportText(kPlayer, "being written"), runStart + 21s);
  // A report whose name says the pid but whose text names another: the text counts.
  write("crash-270-5000.txt", reportText(7000, "misnamed"), runStart + 22s);

  const std::vector<PlayerCrashReport> found = bm::test::findCrashReports(m_folder.path(), kPlayer, runStart);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].file.filename(), "crash-200-5000.txt");
  EXPECT_NE(found[0].crashedThread.find("\"resource loader\" (crashed)"), std::string::npos);
  EXPECT_EQ(found[1].file.filename(), "crash-250-5000.txt");

  EXPECT_TRUE(bm::test::findCrashReports(m_folder.path(), 6001, runStart).empty());
  EXPECT_TRUE(bm::test::findCrashReports(std::filesystem::path(m_folder.path()) / "missing", kPlayer, runStart)
                  .empty());
}

// A stand-in handler: a process whose command line is the handler's (its program's name, the player's id),
// which lives until the file "end" appears in the folder, or the folder itself goes. Its program is the shell,
// under the handler's name in the folder.
bm::test::ChildProcessSetting standInHandler(const std::string& folder, pid_t player) {
  const std::string program = folder + "/crash_handler";
  std::error_code error;
  std::filesystem::create_symlink("/bin/sh", program, error);
  bm::test::ChildProcessSetting setting;
  setting.command = {program, "-c",
                     "while [ -d '" + folder + "' ] && [ ! -e '" + folder + "/end' ]; do sleep 0.05; done",
                     "--pid=" + std::to_string(player)};
  return setting;
}

// Whether the handler of the player is seen running within a bound that ends a stuck test.
bool seenRunning(pid_t player) {
  for (int looks = 0; looks < 600; ++looks) {
    if (!bm::test::waitForCrashHandlerOf(player, 0)) return true;
    usleep(50000);
  }
  return false;
}

TEST_F(PlayerCrashReportFolder, TheWaitForAPlayersHandlerLastsWhileThatHandlerRuns) {
  constexpr pid_t kPlayer = 424242;
  bm::test::ChildProcess handler(standInHandler(m_folder.path(), kPlayer));
  ASSERT_TRUE(seenRunning(kPlayer));
  EXPECT_TRUE(bm::test::waitForCrashHandlerOf(kPlayer + 1, 0)) << "no handler runs for another player";
  EXPECT_FALSE(bm::test::waitForCrashHandlerOf(kPlayer, 200)) << "the player's handler still runs";
  std::ofstream(m_folder / "end") << "";
  const auto waitBegan = std::chrono::steady_clock::now();
  EXPECT_TRUE(bm::test::waitForCrashHandlerOf(kPlayer, 30000)) << "the player's handler has ended";
  // The wait ends with the handler, well before its bound; the handler may
  // still be leaving when /proc no longer names it, and is collected soon after.
  EXPECT_LT(std::chrono::steady_clock::now() - waitBegan, std::chrono::seconds(20)) << "waited for the bound";
  EXPECT_TRUE(handler.waitForEnd(10000)) << "the handler still runs after the wait for it";
}

}  // namespace
