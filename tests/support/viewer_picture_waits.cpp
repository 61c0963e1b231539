#include "support/viewer_picture_waits.h"

#include <chrono>
#include <utility>

#include "support/viewer_node_clock.h"
#include "support/viewer_node_looks.h"
#include "support/viewer_window.h"

namespace fw::viewer {

std::optional<bm::test::ScreenPicture> PictureWaits::waitForNewPicture(const bm::test::ScreenPicture& reference,
                                                                       int limitMs, double newDifference,
                                                                       const std::string& node) {
  const auto start = Clock::now();
  bm::test::ScreenPicture previous = reference;
  while (Clock::now() - start < std::chrono::milliseconds(limitMs)) {
    if (!m_window.playerRunning()) return std::nullopt;
    bm::test::ScreenPicture current = m_window.grab();
    const Clock::time_point seen = Clock::now();
    const double fromReference = bm::test::meanDifference(current, reference);
    if (fromReference > newDifference &&
        (bm::test::meanDifference(current, previous) > kCutDifference || fromReference > kPlainlyNewDifference)) {
      bm::test::pauseMs(400);
      bm::test::ScreenPicture second = m_window.grab();
      if (bm::test::meanDifference(second, reference) > newDifference) {
        m_clock.noteSeen(node, seen);
        return second;
      }
    }
    previous = std::move(current);
    bm::test::pauseMs(250);
  }
  return std::nullopt;
}

std::optional<bm::test::ScreenPicture> PictureWaits::waitForNode(const std::string& node, const std::string& previous,
                                                                 const bm::test::ScreenPicture& reference,
                                                                 int limitMs) {
  if (previous.empty() || m_looks.sameClip(node, previous))
    return waitForNewPicture(reference, limitMs, kNewPictureDifference, node);
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(limitMs)) {
    if (!m_window.playerRunning()) return std::nullopt;
    const bool shows = m_looks.showsNode(m_window.grab(), node, previous);
    const Clock::time_point seen = Clock::now();
    if (shows) {
      bm::test::pauseMs(400);
      bm::test::ScreenPicture second = m_window.grab();
      if (m_looks.showsNode(second, node, previous)) {
        m_clock.noteSeen(node, seen);
        return second;
      }
    }
    bm::test::pauseMs(250);
  }
  return std::nullopt;
}

void PictureWaits::waitForStill(const std::vector<bool>& area, int limitMs) {
  bm::test::ScreenPicture previous = m_window.grab();
  int stillLooks = 0;
  for (int waited = 0; waited < limitMs && stillLooks < 3; waited += 700) {
    bm::test::pauseMs(700);
    bm::test::ScreenPicture current = m_window.grab();
    stillLooks = bm::test::shareUnchanged(previous, current, area, 16) > 0.995 ? stillLooks + 1 : 0;
    previous = std::move(current);
  }
}

}  // namespace fw::viewer
