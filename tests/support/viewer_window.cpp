/*
 * Runs the player on a private X server and judges how each run ends. start() opens a run, and
 * stop(), kill() or waitForPlayerToEnd() closes it through endRun, which notes the sessions it
 * wrote, looks for crash reports and then weighs the exit status. The server lasts as long as the
 * window object, while the player and the viewer's connection belong to one run. viewer(), grab()
 * and the pointer calls therefore need a started run that has not been stopped.
 */
#include "support/viewer_window.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <utility>
#include <vector>

#include "services/crash_handler_manager.h"
#include "support/file_tail.h"
#include "support/player_crash_reports.h"
#include "support/viewer_film_layout.h"
#include "support/viewer_picks.h"
#include "support/viewer_save.h"

namespace fw::viewer {
namespace {

// A sanitizer's report in a run's standard error, from its first line on, whole up to a bound: its first
// frames tell where. Nothing when the run wrote none.
std::vector<std::string> sanitizerReportIn(const std::string& errorFile) {
  constexpr std::size_t kReportLines = 200;
  constexpr const char* kSanitizerMarks[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"};
  std::ifstream file(errorFile);
  std::vector<std::string> report;
  for (std::string line; report.size() < kReportLines && std::getline(file, line);) {
    if (report.empty() && std::ranges::none_of(kSanitizerMarks, [&](const char* mark) {
          return line.find(mark) != std::string::npos;
        }))
      continue;
    report.push_back(std::move(line));
  }
  return report;
}

}  // namespace

// The server is sized from the members width and height, which works because the class declares
// them ahead of m_server.
ViewerWindow::ViewerWindow(std::pair<int, int> size, std::string program, std::string userDataHome,
                           std::filesystem::path keptFolder)
    : width(size.first),
      height(size.second),
      m_program(std::move(program)),
      m_userDataHome(std::move(userDataHome)),
      m_keptFolder(std::move(keptFolder)),
      m_server(std::make_unique<bm::test::PrivateXServer>(width, height)) {}

// Stopping here, before the members are destroyed, lets the player close while its X server is
// still up, and has a run left open judged too.
ViewerWindow::~ViewerWindow() { stop(); }

void ViewerWindow::start(const std::string& audioFile) {
  // End an earlier run with stop() or kill() before starting again: replacing m_player below does
  // not pass through endRun, so that run would go unjudged and its sessions would be counted to a
  // later one.
  m_viewer.reset();
  bm::test::ChildPlayerSetting setting;
  setting.program = m_program;
  setting.display = m_server->displayName();
  setting.userDataHome = m_userDataHome;
  if (!audioFile.empty()) {
    setting.audioDriver = "disk";
    setting.audioFile = audioFile;
  }
  // Set where two players share two cores (test.sh): see ChildPlayerSetting::niceness.
  if (const char* niceness = std::getenv("FW_VIEWER_PLAYER_NICENESS")) setting.niceness = std::atoi(niceness);
  // The number must rise before errorFile uses it, so that runs do not share a file. The time is
  // taken before the player exists, so no report of this run can be older.
  ++m_run;
  m_runStart = std::filesystem::file_time_type::clock::now();
  setting.errorFile = errorFile(m_run);
  m_player = std::make_unique<bm::test::ChildPlayer>(setting);
  m_viewer = std::make_unique<bm::test::X11Viewer>(m_server->displayName());
  // A failed ASSERT returns from start() alone, so callers have to check for a fatal failure
  // themselves. m_player stays set, and a later stop() still ends the run.
  ASSERT_TRUE(m_viewer->connected()) << "cannot open the X display " << m_server->displayName();
  ASSERT_TRUE(m_viewer->hasXTest()) << "the X server has no XTest extension";
  ASSERT_TRUE(m_viewer->findWindow("Tavro", kWindowLimitMs)) << "no window titled Tavro appeared";
  // Needs the window found above, since the resting point is given in its coordinates.
  rest();
}

void ViewerWindow::stop() {
  m_viewer.reset();
  // Makes a second stop() harmless, such as the destructor's after an explicit one.
  if (!m_player) return;
  const bool closedInTime = m_player->stop();
  endRun(closedInTime, false);
}

void ViewerWindow::kill() {
  m_viewer.reset();
  if (!m_player) return;
  if (!m_player->running()) {
    endRun(true, false);  // it ended by itself before the kill came
    return;
  }
  m_player->kill();
  endRun(false, true);
}

void ViewerWindow::endRun(bool closedInTime, bool cutShort) {
  // Status and pid are read from m_player before it is let go; everything after works on these
  // copies.
  const std::optional<int> status = m_player->waitStatus();
  const pid_t pid = m_player->pid();
  m_player.reset();
  // What it had not written by then went with it: its clicks cannot be judged by its record.
  if (!closedInTime) m_runsCutShort.insert(m_run);
  const std::filesystem::path events = eventsFile(m_userDataHome);
  // The file still lists earlier sessions, and emplace leaves a known one alone: a session found
  // after run 1 stays with run 1 when run 2 ends.
  if (std::filesystem::exists(events))
    for (const std::string& session : recordedSessions(readJson(events))) m_runOfSession.emplace(session, m_run);
  const std::string statusText = status ? bm::test::describeWaitStatus(*status) : std::string("no status");
  const std::string howItEnded = cutShort       ? "was then killed by the play"
                                 : !closedInTime ? "then did not close when asked, and was killed"
                                                 : "ended with " + statusText;
  // The crash check stands first so that it also happens for a run cut short. A crash it reports
  // ends the judging, so the same end is not failed twice over its status.
  if (checkCrashReports(pid, howItEnded) || cutShort) return;
  if (!closedInTime) {
    ADD_FAILURE() << "the player's run " << m_run << " did not close within " << bm::test::kPlayerCloseLimitMs / 1000
                  << " s of being asked to (SIGTERM), and was killed" << errorTail(m_run);
  } else if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    ADD_FAILURE() << "the player's run " << m_run << " ended with " << statusText << ", not status 0"
                  << errorTail(m_run)
                  << (status && WIFSIGNALED(*status) ? " (its crash handler wrote no report)" : "");
  } else if (::testing::Test::HasFailure()) {
    // The test failed elsewhere: what the player said may tell why.
    std::cerr << "The player's run " << m_run << errorTail(m_run) << "\n";
  }
}

bool ViewerWindow::checkCrashReports(pid_t pid, const std::string& howItEnded) {
  // The handler lets a crashed player die once the report is written, or once it has waited its limit for
  // it: a player killed meanwhile leaves the handler writing on.
  constexpr int kHandlerLimitMs = 60000;
  // Waiting comes before the search, so a report still being written is not missed or read half
  // done.
  const bool handlerEnded = bm::test::waitForCrashHandlerOf(pid, kHandlerLimitMs);
  const std::vector<bm::test::PlayerCrashReport> reports =
      bm::test::findCrashReports(playerFolder(m_userDataHome) / bm::kCrashDatabaseFolder, pid, m_runStart);
  if (!handlerEnded) {
    ADD_FAILURE() << "the crash handler of the player's run " << m_run << " was still running "
                  << kHandlerLimitMs / 1000 << " s after the player ended";
  }
  std::error_code error;
  // Error codes instead of exceptions: when a copy fails, the message below names the report's
  // original place and the reason.
  if (!reports.empty()) std::filesystem::create_directories(m_keptFolder, error);
  // The first report has no number of its own: two from run 3 become crash_report_run_3.txt and
  // crash_report_run_3_2.txt.
  for (std::size_t index = 0; index < reports.size(); ++index) {
    // Kept beside the play's screenshots: the per-user folder goes with the test.
    const std::filesystem::path kept =
        std::filesystem::absolute(m_keptFolder, error) /
        ("crash_report_run_" + std::to_string(m_run) + (index > 0 ? "_" + std::to_string(index + 1) : "") + ".txt");
    std::filesystem::copy_file(reports[index].file, kept, std::filesystem::copy_options::overwrite_existing, error);
    ADD_FAILURE() << "the player's run " << m_run << " crashed (its crash handler wrote a report) and " << howItEnded
                  << "; the report " << (error ? "is " + reports[index].file.string() + ", which could not be kept ("
                                                     + error.message() + ")"
                                               : "is kept as " + kept.string())
                  << ":" << bm::test::describeCrashReport(reports[index]) << "\n" << errorTail(m_run);
  }
  // A handler that overran its limit does not count here, so endRun goes on to judge the status.
  return !reports.empty();
}

std::string ViewerWindow::errorFile(int run) const {
  return (std::filesystem::path(m_userDataHome) / ("player_run_" + std::to_string(run) + "_stderr.txt")).string();
}

std::string ViewerWindow::errorTail(int run) const {
  constexpr std::size_t kTailLines = 40;
  // A sanitizer's report is preferred to the last lines, because one longer than kTailLines would
  // lose its first frames there.
  std::vector<std::string> lines = sanitizerReportIn(errorFile(run));
  const bool fromSanitizerReport = !lines.empty();
  if (!fromSanitizerReport) lines = bm::test::lastLinesOf(errorFile(run), kTailLines).value_or(lines);
  if (lines.empty()) return " (it wrote nothing to its standard error)";
  std::string tail = fromSanitizerReport ? "; its standard error from the sanitizer's report on:"
                                         : "; the end of its standard error:";
  for (const std::string& line : lines) tail += "\n  " + line;
  return tail;
}

bool ViewerWindow::waitForPlayerToEnd(int limitMs) {
  // No player counts as ended. When one did end, stop() judges it and clears it away; after a
  // timeout it is left running.
  const bool ended = !m_player || m_player->waitForEnd(limitMs);
  if (ended) stop();
  return ended;
}

void ViewerWindow::press(int x, int y) {
  // clickAtOnce sends move and press together, so the player gets no time to see the pointer
  // hover, while clickAt rests 400 ms on the spot first.
  if (pressing == Press::withMove) {
    m_viewer->clickAtOnce(x, y);
  } else {
    m_viewer->clickAt(x, y);
  }
}

// A path of one point keeps the pointer in place: 500 ms becomes 31 steps of 16 ms, with short
// pauses after the press and before the release on top.
void ViewerWindow::hold(int x, int y, int durationMs) { m_viewer->dragAlong({{x, y}}, durationMs, pressing); }

}  // namespace fw::viewer
