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

bool PictureWaits::waitForFrames(int frames, int limitMs) {
  const std::size_t from = m_window.meter.framesSeen();
  const auto start = Clock::now();
  while (m_window.meter.framesSeen() - from < static_cast<std::size_t>(frames)) {
    if (Clock::now() - start >= std::chrono::milliseconds(limitMs) || !m_window.playerRunning()) return false;
    bm::test::pauseMs(kLookMs);
    m_window.grab();
  }
  return true;
}

std::optional<bm::test::ScreenPicture> PictureWaits::waitFor(
    const std::function<bool(const bm::test::ScreenPicture&)>& shows, int limitMs) {
  const auto start = Clock::now();
  const std::size_t framesFrom = m_window.meter.framesSeen();
  for (;;) {
    bm::test::ScreenPicture picture = m_window.grab();
    if (shows(picture)) return picture;
    // A player that draws a frame a second takes most of a minute for a fade: the bound holds until it has
    // drawn a few seconds of the story's clock as well.
    const bool framesDrawn = m_window.meter.framesSeen() - framesFrom >= static_cast<std::size_t>(kLimitFrames);
    if ((Clock::now() - start >= std::chrono::milliseconds(limitMs) && framesDrawn) || !m_window.playerRunning())
      return std::nullopt;
    if (Clock::now() - start >= std::chrono::milliseconds(kPlayerStuckLimitMs)) return std::nullopt;
    bm::test::pauseMs(kLookMs);
  }
}

PictureWaits::ClickOutcome PictureWaits::clickUntilTaken(
    const std::function<void()>& press, const std::function<bool(const bm::test::ScreenPicture&)>& taken,
    const std::function<bool(const bm::test::ScreenPicture&)>& unchanged, int limitMs, int unnoticedFrames) {
  ClickOutcome outcome;
  const auto start = Clock::now();
  for (int attempt = 0; attempt < 3; ++attempt) {
    press();
    const auto pressedAt = Clock::now();
    const std::size_t framesAtPress = m_window.meter.framesSeen();
    // Frames drawn since the click while it shows as before; any frame that shows otherwise starts the count
    // again (a fade under way, a hover letting go).
    std::size_t framesFrom = framesAtPress;
    for (;;) {
      if (Clock::now() - start >= std::chrono::milliseconds(limitMs) || !m_window.playerRunning()) return outcome;
      bm::test::pauseMs(kLookMs);
      const bm::test::ScreenPicture picture = m_window.grab();
      if (taken(picture)) {
        outcome.taken = true;
        return outcome;
      }
      // A picture at rest (a clip held on its last frame) shows no new frame however many the player draws:
      // one that has not moved at all for long after the click, and shows as before, did not notice it. Long
      // is also three of the longest waits between its frames lately, so that a player busy loading the pick's
      // next node, drawing nothing for seconds, is not taken for one at rest.
      const bool restingUnnoticed = m_window.meter.framesSeen() == framesAtPress &&
                                    Clock::now() - pressedAt >= std::chrono::milliseconds(kRestingUnnoticedMs) &&
                                    m_window.meter.stillFor(kRestingUnnoticedMs);
      if (!unchanged(picture)) {
        framesFrom = m_window.meter.framesSeen();
      } else if (m_window.meter.framesSeen() - framesFrom >= static_cast<std::size_t>(unnoticedFrames) ||
                 restingUnnoticed) {
        ++outcome.pressesUnanswered;
        break;  // unnoticed: the player has drawn frames enough since and shows as before
      }
    }
  }
  return outcome;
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
