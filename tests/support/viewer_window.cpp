#include "support/viewer_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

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
  m_player = std::make_unique<bm::test::ChildPlayer>(setting);
  ++m_run;
  m_viewer = std::make_unique<bm::test::X11Viewer>(m_server->displayName());
  ASSERT_TRUE(m_viewer->connected()) << "cannot open the X display " << m_server->displayName();
  ASSERT_TRUE(m_viewer->hasXTest()) << "the X server has no XTest extension";
  ASSERT_TRUE(m_viewer->findWindow("Tavro", kWindowLimitMs)) << "no window titled Tavro appeared";
  rest();
}

void ViewerWindow::stop() {
  m_viewer.reset();
  if (m_player && !m_player->stop()) m_runsCutShort.insert(m_run);
  m_player.reset();
}

void ViewerWindow::kill() {
  m_viewer.reset();
  if (m_player) {
    m_player->kill();
    m_runsCutShort.insert(m_run);
  }
  m_player.reset();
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
