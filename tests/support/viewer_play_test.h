#pragma once
// The fixture of the real-window play-throughs: the player of the build
// folder, played in a window of its own with a fresh per-user folder for each
// test (kept across the player's runs within the test). A test skips, unless
// every test is required, when the player is not built or no X server runs.
// Once the test's play is over, each of its clicks on a story choice must be
// among the picks the player recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "support/require.h"
#include "support/temp_folder.h"
#include "support/viewer_picks.h"
#include "support/viewer_play.h"

namespace fw::viewer {

class ViewerPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(std::filesystem::path(FW_BIN_DIR) / "tavro"))
      SKIP_UNLESS_REQUIRED() << "the player is not built";
    m_play = std::make_unique<ViewerPlay>(FW_BIN_DIR, m_userData.path(),
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    if (!m_play->window.serverRunning()) SKIP_UNLESS_REQUIRED() << m_play->window.problem();
  }

  // The player closes first: its record of the picks it took is complete once it has (support/viewer_picks.h).
  void TearDown() override {
    if (m_play) {
      m_play->window.stop();
      checkClicksTaken(m_play->choices.clicked, m_userData.path(), m_play->window.runsCutShort(),
                       m_play->window.runOfSession());
    }
    m_play.reset();
  }

  bm::test::TempFolder m_userData;  // the player's per-user folder
  std::unique_ptr<ViewerPlay> m_play;
};

}  // namespace fw::viewer
