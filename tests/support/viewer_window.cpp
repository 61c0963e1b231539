#include "support/viewer_window.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <utility>

#include "support/viewer_film_layout.h"
#include "support/viewer_picks.h"
#include "support/viewer_save.h"

namespace fw::viewer {

ViewerWindow::ViewerWindow(std::pair<int, int> size, std::string program, std::string userDataHome)
    : width(size.first),
      height(size.second),
      m_program(std::move(program)),
      m_userDataHome(std::move(userDataHome)),
      m_server(std::make_unique<bm::test::PrivateXServer>(width, height)) {}

ViewerWindow::~ViewerWindow() { stop(); }

void ViewerWindow::start(const std::string& audioFile) {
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
  ++m_run;
  setting.errorFile = errorFile(m_run);
  m_player = std::make_unique<bm::test::ChildPlayer>(setting);
  m_viewer = std::make_unique<bm::test::X11Viewer>(m_server->displayName());
  ASSERT_TRUE(m_viewer->connected()) << "cannot open the X display " << m_server->displayName();
  ASSERT_TRUE(m_viewer->hasXTest()) << "the X server has no XTest extension";
  ASSERT_TRUE(m_viewer->findWindow("Tavro", kWindowLimitMs)) << "no window titled Tavro appeared";
  rest();
}

void ViewerWindow::stop() {
  m_viewer.reset();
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
  const std::optional<int> status = m_player->waitStatus();
  m_player.reset();
  // What it had not written by then went with it: its clicks cannot be judged by its record.
  if (!closedInTime) m_runsCutShort.insert(m_run);
  const std::filesystem::path events = eventsFile(m_userDataHome);
  if (std::filesystem::exists(events))
    for (const std::string& session : recordedSessions(readJson(events))) m_runOfSession.emplace(session, m_run);
  if (cutShort) return;
  if (!closedInTime) {
    ADD_FAILURE() << "the player's run " << m_run << " did not close within " << bm::test::kPlayerCloseLimitMs / 1000
                  << " s of being asked to (SIGTERM), and was killed" << errorTail(m_run);
  } else if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    ADD_FAILURE() << "the player's run " << m_run << " ended with "
                  << (status ? bm::test::describeWaitStatus(*status) : std::string("no status")) << ", not status 0"
                  << errorTail(m_run) << (status && WIFSIGNALED(*status) ? crashReport() : std::string());
  } else if (::testing::Test::HasFailure()) {
    // The test failed elsewhere: what the player said may tell why.
    std::cerr << "The player's run " << m_run << errorTail(m_run) << "\n";
  }
}

std::string ViewerWindow::crashReport() const {
  // The player's crash handler writes a report of each crash, with every thread's stack, into the reports
  // folder of its per-user folder; the newest is this run's.
  const std::filesystem::path reports = playerFolder(m_userDataHome) / "crashpad" / "reports";
  std::error_code error;
  std::filesystem::path newest;
  std::filesystem::file_time_type newestTime{};
  for (const auto& entry : std::filesystem::directory_iterator(reports, error)) {
    const auto written = entry.last_write_time(error);
    if (!error && (newest.empty() || written > newestTime)) {
      newest = entry.path();
      newestTime = written;
    }
  }
  if (newest.empty()) return " (its crash handler wrote no report)";
  // The stacks, without the memory maps that end the report.
  constexpr std::size_t kReportLines = 150;
  std::ifstream file(newest);
  std::string report = "; its crash report:";
  std::size_t lines = 0;
  for (std::string line; std::getline(file, line) && line != "memory maps:" && lines < kReportLines; ++lines)
    report += "\n  " + line;
  return report;
}

std::string ViewerWindow::errorFile(int run) const {
  return (std::filesystem::path(m_userDataHome) / ("player_run_" + std::to_string(run) + "_stderr.txt")).string();
}

std::string ViewerWindow::errorTail(int run) const {
  constexpr std::size_t kTailLines = 40;
  std::ifstream file(errorFile(run));
  std::deque<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    lines.push_back(std::move(line));
    if (lines.size() > kTailLines) lines.pop_front();
  }
  if (lines.empty()) return " (it wrote nothing to its standard error)";
  std::string tail = "; the end of its standard error:";
  for (const std::string& line : lines) tail += "\n  " + line;
  return tail;
}

bool ViewerWindow::waitForPlayerToEnd(int limitMs) {
  const bool ended = !m_player || m_player->waitForEnd(limitMs);
  if (ended) stop();
  return ended;
}

void ViewerWindow::press(int x, int y) {
  if (pressing == Press::withMove) {
    m_viewer->clickAtOnce(x, y);
  } else {
    m_viewer->clickAt(x, y);
  }
}

void ViewerWindow::hold(int x, int y, int durationMs) { m_viewer->dragAlong({{x, y}}, durationMs, pressing); }

}  // namespace fw::viewer
