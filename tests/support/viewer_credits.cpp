#include "support/viewer_credits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "support/viewer_menus.h"
#include "support/viewer_node_clock.h"
#include "support/viewer_shots.h"
#include "support/viewer_texts.h"
#include "support/viewer_window.h"

namespace fw::viewer {
namespace {

// A viewer sees the exit prompt this soon after the credits' last picture.
constexpr double kPromptAfterCreditsSeconds = 2.0;
// Between two looks for the credits' end and prompt.
constexpr int kCreditsLookMs = 250;
// The credits' film time (some 85 s) in the player's frames, each of which takes at most a thirtieth of a
// second of it, with a quarter to spare; and the bounds of the wait for the prompt: at least the first, and
// past it only while the player has drawn fewer frames than the credits need, up to the second.
constexpr std::size_t kCreditsFrames = 85 * 30 * 5 / 4;
constexpr auto kCreditsWait = std::chrono::seconds(600);
constexpr auto kCreditsSlowestWait = std::chrono::seconds(1800);
// Text-like pixels that make a line of the credits in a stretch of rows (the prompt's corner left out).
constexpr std::size_t kLinePixels = 60;
// Text-like pixels over the picture's middle that make a coda's line.
constexpr std::size_t kCodaLinePixels = 150;
// A picture darkened for the coda: at most this share of it lighter than near black (the coda's lines a
// hundredth of it; a story's picture, the credits' included, is mostly lit).
constexpr double kDarkenedLitShare = 0.1;
constexpr int kNearBlack = 24;

}  // namespace

std::optional<std::pair<int, int>> CreditsViewer::findExitPrompt(const bm::test::ScreenPicture& picture) const {
  if (picture.empty()) return std::nullopt;
  const int width = m_window.width;
  const int height = m_window.height;
  long sumX = 0, sumY = 0, count = 0;
  bm::test::PixelBox spread{width, height, -1, -1};
  for (int y = height * 2 / 3; y < height - 40; ++y)
    for (int x = width * 4 / 5; x < width; ++x) {
      const std::uint8_t* pixel = picture.at(x, y);
      if (std::min({pixel[0], pixel[1], pixel[2]}) > 235) {
        sumX += x;
        sumY += y;
        ++count;
        spread = {std::min(spread.left, x), std::min(spread.top, y), std::max(spread.right, x),
                  std::max(spread.bottom, y)};
      }
    }
  if (count < 30 || spread.width() > 160 || spread.height() > 160) return std::nullopt;
  return std::make_pair(static_cast<int>(sumX / count), static_cast<int>(sumY / count));
}

std::size_t CreditsViewer::linePixels(const bm::test::ScreenPicture& picture, int top, int bottom) const {
  const int width = m_window.width;
  const int height = m_window.height;
  const std::vector<bool> marks = bm::test::textLikePixels(picture, {0, top, width - 1, bottom}, 150, kTintOverClip);
  if (marks.size() != static_cast<std::size_t>(width) * height) return 0;
  std::size_t count = 0;
  for (int y = std::max(0, top); y <= std::min(height - 1, bottom); ++y)
    for (int x = 0; x < width; ++x)
      if (marks[static_cast<std::size_t>(y) * width + x] && !(x >= width * 4 / 5 && y >= height * 2 / 3)) ++count;
  return count;
}

CreditsViewer::~CreditsViewer() { m_window.watcher = nullptr; }  // it looks through this viewer

void CreditsViewer::lookForCoda(const bm::test::ScreenPicture& picture) {
  if (!m_coda.empty() || bm::test::shareBrighterThan(picture, kNearBlack) > kDarkenedLitShare) return;
  ++m_darkLooks;
  const int height = m_window.height;
  const std::size_t middle = linePixels(picture, height / 8, height * 2 / 3);
  m_mostCodaPixels = std::max(m_mostCodaPixels, middle);
  if (middle >= kCodaLinePixels && linePixels(picture, height * 3 / 4, height - 1) < kLinePixels) m_coda = picture;
}

void CreditsViewer::watchForCoda() {
  m_coda = {};
  m_darkLooks = 0;
  m_mostCodaPixels = 0;
  m_window.watcher = [this](const bm::test::ScreenPicture& picture) { lookForCoda(picture); };
}

void CreditsViewer::checkCoda(const std::string& step) {
  if (!m_window.watcher) watchForCoda();
  const int height = m_window.height;
  const auto start = Clock::now();
  while (m_coda.empty() && Clock::now() - start < std::chrono::milliseconds(kNodeLimitMs * 2)) {
    const bm::test::ScreenPicture picture = m_window.grab();  // the watcher judges it
    if (!m_coda.empty()) break;
    if (linePixels(picture, height * 3 / 4, height - 1) >= kLinePixels) break;  // the credits have begun
    if (!m_window.playerRunning()) break;
    bm::test::pauseMs(kCreditsLookMs);
  }
  m_window.watcher = nullptr;
  if (!m_coda.empty()) {
    m_shots.keep(step + "_coda", m_coda);
    return;
  }
  const std::string shot = m_shots.take(step + "_no_coda");
  ADD_FAILURE() << "the ending shows no coda: no line of text came over its darkened picture before the credits ("
                << m_darkLooks << " looks since the story's last act saw a darkened picture, with at most "
                << m_mostCodaPixels << " line pixels over its middle, " << kCodaLinePixels << " making a line)"
                << m_shots.where(step, shot);
}

void CreditsViewer::leave(bm::test::ScreenPicture& reference, const std::string& road, Ending ending) {
  std::optional<std::pair<int, int>> prompt;
  const auto start = Clock::now();
  std::optional<Clock::time_point> linesGone;  // the first look after the last line left
  bool linesSeen = false;
  bm::test::ScreenPicture lastLines;
  bm::test::ScreenPicture previous = m_window.grab();
  Clock::time_point previousChange = Clock::now();
  std::vector<double> frameTimes;  // between the picture's changes while the lines roll
  // On a first play-through the film holds the prompt back until the credits have run (some 85 s of film
  // time). The film's clock takes at most a thirtieth of a second a frame, so where a busy software renderer
  // draws ten frames a second the credits take three times as long.
  const std::size_t framesFrom = m_window.meter.framesSeen();
  const auto creditsMayRun = [&] {
    const auto waited = Clock::now() - start;
    return waited < kCreditsWait ||
           (waited < kCreditsSlowestWait && m_window.meter.framesSeen() - framesFrom < kCreditsFrames);
  };
  while (!prompt && creditsMayRun()) {
    bm::test::pauseMs(kCreditsLookMs);
    bm::test::ScreenPicture current = m_window.grab();
    const Clock::time_point now = Clock::now();
    const bool lines = linePixels(current, 0, m_window.height - 1) >= kLinePixels;
    if (lines) {
      linesSeen = true;
      linesGone.reset();
      lastLines = current;
      if (bm::test::meanDifference(current, previous) > 0.05) {
        frameTimes.push_back(secondsBetween(previousChange, now));
        previousChange = now;
      }
    } else if (linesSeen && !linesGone) {
      linesGone = now;
    }
    previous = std::move(current);
    prompt = findExitPrompt(previous);
  }
  bm::test::ScreenPicture credits;
  const std::string step = road + "_credits";
  const std::string shot = m_shots.take(step, &credits);
  if (!lastLines.empty()) m_shots.keep(step + "_last_lines", lastLines);
  ASSERT_TRUE(prompt.has_value()) << "the credits show no exit prompt after "
                                  << secondsBetween(start, Clock::now()) << " s and "
                                  << m_window.meter.framesSeen() - framesFrom << " of the player's frames (they need "
                                  << kCreditsFrames << ")" << m_shots.where(step, shot);
  if (ending == Ending::first) {
    // The credits have run when their last line has risen out of the picture's lower third, or out of it.
    const bool rolledThrough = linesSeen && (linesGone || linePixels(previous, m_window.height * 2 / 3,
                                                                     m_window.height - 1) < kLinePixels);
    EXPECT_TRUE(rolledThrough)
        << "the exit prompt showed " << (linesSeen ? "while the credits' lines were still coming in"
                                                   : "before any line of the credits came")
        << ": the first ending offers it once the credits have run, as the first game of a fresh player does"
        << m_shots.where(step, shot);
  }
  if (ending == Ending::playedBefore) {
    const bool rolledThrough = linesSeen && (linesGone || linePixels(previous, m_window.height * 2 / 3,
                                                                     m_window.height - 1) < kLinePixels);
    EXPECT_FALSE(rolledThrough) << "the exit prompt showed only after the credits had run: a game played before "
                                   "offers it as they begin"
                                << m_shots.where(step, shot);
  }
  if (linesGone) {
    // The player's own frame time: the middle of the times between changes (a coda's still lines hold longer).
    std::sort(frameTimes.begin(), frameTimes.end());
    const double frame = frameTimes.empty() ? 0.0 : frameTimes[frameTimes.size() / 2];
    const double waited = secondsBetween(*linesGone, Clock::now());
    EXPECT_LT(waited, kPromptAfterCreditsSeconds + 2.0 * frame + kCreditsLookMs / 1000.0)
        << "the credits' last line left the picture " << waited
        << " s before the exit prompt showed: the viewer waits on an empty picture (the player's frames take some "
        << frame << " s)" << m_shots.where(step, shot);
  }
  m_window.press(prompt->first, prompt->second);
  m_window.rest();
  // The credits leave for the end survey or a main menu: whichever draws its panel and options.
  const auto waitForClosingMenu = [&] {
    std::optional<MenuLayout> shown;
    for (int waited = 0; waited < kNodeLimitMs && !shown; waited += 500) {
      bm::test::pauseMs(500);
      shown = m_menus.shown({"end_survey", "main_menu_continue", "main_menu"});
    }
    return shown;
  };
  std::optional<MenuLayout> shown = waitForClosingMenu();
  std::string afterShot = m_shots.take(road + "_closing_menu");
  ASSERT_TRUE(shown.has_value()) << "the exit prompt did not lead to a menu" << m_shots.where("closing_menu", afterShot);
  if (ending == Ending::playedBefore) {
    EXPECT_NE(shown->name, "end_survey") << "a game played before asked the end survey again"
                                         << m_shots.where("closing_menu", afterShot);
  }
  if (ending == Ending::first) {
    EXPECT_EQ(shown->name, "end_survey") << "the first ending's exit prompt led to " << shown->name
                                         << ", not to the end survey" << m_shots.where("closing_menu", afterShot);
  }
  if (shown->name == "end_survey") {
    m_menus.check(road + "_end_survey", *shown);
    reference = m_window.grab();
    m_menus.clickOption(*shown, "no_thanks");
    shown = waitForClosingMenu();
    afterShot = m_shots.take(road + "_after_survey");
    const std::optional<std::pair<int, int>> promptAgain = shown ? std::nullopt : findExitPrompt(m_window.grab());
    if (promptAgain) {
      // The viewer has to leave the credits a second time: a fault, but the play goes on to the menu.
      ADD_FAILURE() << "answering the end survey led back to the credits' exit prompt, not to the main menu"
                    << m_shots.where("after_survey", afterShot);
      m_window.press(promptAgain->first, promptAgain->second);
      m_window.rest();
      shown = waitForClosingMenu();
      afterShot = m_shots.take(road + "_after_second_exit");
    }
    ASSERT_TRUE(shown.has_value()) << "answering the end survey led to no menu"
                                   << m_shots.where("after_survey", afterShot);
    ASSERT_NE(shown->name, "end_survey") << "the end survey came back after it was answered"
                                         << m_shots.where("after_survey", afterShot);
  }
  m_menus.check(road + "_closing_menu", *shown);
  closingMenu = shown->name;
}

}  // namespace fw::viewer
