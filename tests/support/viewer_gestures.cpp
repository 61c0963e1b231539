#include "support/viewer_gestures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "support/viewer_node_clock.h"
#include "support/viewer_picture_waits.h"
#include "support/viewer_shots.h"
#include "support/viewer_window.h"

namespace fw::viewer {
namespace {

// A scrub handle's white disc spreads over a spot about this wide.
constexpr int kHandleWidest = 120;
constexpr int kHandleLeastPixels = 300;
// How far (pixels) a dragged handle may trail the pointer and still be under the viewer's finger.
constexpr int kHandleReach = 48;
// The lamp's pace is told by this many of its frames; a gap between two frames counts for at most this long
// (two players sharing two cores draw a frame every half second to second).
constexpr int kPaceFrames = 3;
constexpr double kLongestFrameGapSeconds = 1.5;
// A drag that turns the lamp completes its node near the path's end: before
// this share of the path it cannot have.
constexpr double kLampCompletesAfter = 0.5;
// Where the hand dragging the lamp ends, a share of the window's width (the lamp's rail's arrow ends short of it).
constexpr double kLampHandEnd = 0.85;
// Following the beam completes near the path's end.
constexpr double kBeamCompletesAfter = 0.5;
// A viewer's hand along a scrub's rail (pixels a second), at which the lamp's
// light keeps up even at the few frames a second of a loaded two-core
// machine; the lamp turns at most a twentieth of its path a frame and lets
// go of a finger that runs far ahead of it. At the full frame rate the light
// trails the hand by about a fifth of the way.
constexpr double kHandPace = 100.0;

}  // namespace

GestureViewer::GestureViewer(ViewerWindow& window, std::filesystem::path dataFolder,
                             const std::map<std::string, ScriptNode>& nodes, ViewerShots& shots, PictureWaits& waits,
                             NodeClock& clock)
    : m_window(window), m_data(std::move(dataFolder)), m_nodes(nodes), m_shots(shots), m_waits(waits), m_clock(clock) {}

std::optional<double> GestureViewer::waitOf(const std::string& node) const {
  const auto found = m_nodes.find(node);
  return found == m_nodes.end() ? std::nullopt : found->second.timeoutSeconds;
}

void GestureViewer::flick(const ScriptSwipe& swipe) {
  const int x = static_cast<int>(swipe.posX * m_window.width);
  const int y = static_cast<int>(swipe.posY * m_window.height);
  const double length = swipe.distance * 1.5;
  const int durationMs = static_cast<int>(1000.0 * length / (swipe.speed * 2.0));
  m_clock.noteAct();
  m_window.viewer().dragAlong(
      {{x, y}, {x + static_cast<int>(swipe.dirX * length), y + static_cast<int>(swipe.dirY * length)}},
      std::max(150, durationMs), m_window.pressing);
  m_window.rest();
}

void GestureViewer::flickUntil(const std::string& step, const ScriptSwipe& swipe, const std::string& node,
                               const std::string& next, bm::test::ScreenPicture& reference) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    reference = m_window.grab();
    flick(swipe);
    if (m_waits.waitForNode(next, node, reference, 5000)) return;
  }
  const std::string shot = m_shots.take(step + "_after_flicks");
  FAIL() << "four flicks along the swipe prompt of " << node << " did not move the story on to " << next
         << m_shots.where(step, shot);
}

void GestureViewer::dragGuide(const std::string& step, const std::vector<std::pair<double, double>>& guide,
                              const std::string& node, const std::string& next, int attempts,
                              double completesAfter) {
  std::vector<std::pair<int, int>> points;
  for (const auto& [x, y] : guide)
    points.emplace_back(static_cast<int>(x * m_window.width), static_cast<int>(y * m_window.height));
  EXPECT_FALSE(points.empty()) << "the film's timelines give no guide for " << step;
  if (points.empty()) return;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    m_clock.noteAct();
    m_window.viewer().dragAlong(points, 2500, m_window.pressing, [&](int, int, double done) {
      if (done >= completesAfter) m_clock.noteGestureCouldComplete();
    });
    m_window.rest();
    if (attempt == 0) m_shots.ofStep[step + "_dragged"] = m_shots.take(step + "_dragged");
    // The next node may take a while to load: a drag made on it would act there.
    if (m_waits.waitForNode(next, node, m_window.grab(), 6000)) return;
  }
}

std::optional<int> GestureViewer::findHandle(const bm::test::ScreenPicture& picture, int row) const {
  if (picture.empty()) return std::nullopt;
  long sumX = 0, count = 0;
  int left = m_window.width, right = -1;
  for (int y = std::max(0, row - 40); y <= std::min(m_window.height - 1, row + 40); ++y)
    for (int x = 0; x < m_window.width; ++x) {
      const std::uint8_t* pixel = picture.at(x, y);
      if (std::min({pixel[0], pixel[1], pixel[2]}) < kHandleWhite) continue;
      sumX += x;
      ++count;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  if (count < kHandleLeastPixels || right - left > kHandleWidest) return std::nullopt;
  return static_cast<int>(sumX / count);
}

int GestureViewer::findRailEnd(const bm::test::ScreenPicture& picture, int row, int fromX) const {
  const int above = std::max(0, row - 40);
  const auto lightness = [&](int x, int y) {
    const std::uint8_t* pixel = picture.at(x, y);
    return pixel[0] + pixel[1] + pixel[2];
  };
  int end = fromX;
  for (int x = fromX; x < m_window.width && x - end <= 8; ++x)
    if (lightness(x, row) - lightness(x, above) > 30) end = x;
  return end;
}

std::optional<bm::test::ScreenPicture> GestureViewer::waitForHandle(int row, int limitMs) {
  for (int waited = 0; waited < limitMs; waited += 250) {
    bm::test::ScreenPicture picture = m_window.grab();
    if (findHandle(picture, row)) return picture;
    if (!m_window.playerRunning()) break;
    bm::test::pauseMs(250);
  }
  return std::nullopt;
}

std::optional<int> GestureViewer::lampRow() const {
  const std::vector<std::pair<double, double>> guide = readGuidePath(timelines(), "node_lighthouse");
  if (guide.empty()) return std::nullopt;
  return static_cast<int>(guide.front().second * m_window.height);
}

bool GestureViewer::playLampScrub(bm::test::ScreenPicture& reference, bm::test::ScreenPicture* lampOffered) {
  const int width = m_window.width;
  const int height = m_window.height;
  const std::vector<std::pair<double, double>> guide = readGuidePath(timelines(), "node_lighthouse");
  const std::vector<std::pair<double, double>> beam = readGuidePath(timelines(), "node_scrub_hover");
  EXPECT_FALSE(guide.empty()) << "the film's timelines give no guide for the lamp";
  EXPECT_FALSE(beam.empty()) << "the film's timelines give no path for the beam";
  if (guide.empty() || beam.empty()) return false;
  std::vector<std::pair<int, int>> points;
  for (const auto& [x, y] : guide) points.emplace_back(static_cast<int>(x * width), static_cast<int>(y * height));
  const int row = points.front().second;
  const int beamRow = static_cast<int>(beam.front().second * height);
  const std::pair<int, int> beamStart{static_cast<int>(beam.front().first * width), beamRow};

  // The pace the handle is judged at is the lamp's own, from its looks on: a menu at rest just before (a
  // Continue) shows no new frame for seconds, and no handle trails the hand by that.
  const Clock::time_point lampLooksFrom = Clock::now();
  std::optional<bm::test::ScreenPicture> offered = waitForHandle(row, kNodeLimitMs);
  if (!offered) {
    const std::string shot = m_shots.take("scrub_no_handle");
    ADD_FAILURE() << "the lamp shows no handle on its path (row " << row << ")" << m_shots.where("scrub", shot);
    offered = m_window.grab();
  }
  if (lampOffered != nullptr) *lampOffered = *offered;
  m_shots.keep("scrub_offered", *offered);
  // A viewer takes hold of the handle where it is drawn (it rocks gently near the path's start).
  if (const std::optional<int> handle = findHandle(*offered, row)) points.front().first = *handle;
  // The viewer drags on until the lamp turns: the light trails the hand (the
  // faster the frames come, the more) and may have rocked back to the path's
  // start when taken, so the hand goes past the handle's travel and the tip of
  // the rail's arrow, to where the in-process drag of the lamp ends.
  const int railEnd = std::max(findRailEnd(*offered, row, points.back().first), static_cast<int>(kLampHandEnd * width));
  if (railEnd > points.back().first) points.emplace_back(railEnd, points.back().second);

  // The hover has begun when its handle shows on its own path instead, or when the pointer has been put at
  // the start of the beam's path (the node moves it there).
  const auto hoverShown = [&] {
    const bm::test::ScreenPicture picture = m_window.grab();
    const auto [x, y] = m_window.viewer().pointer();
    return (findHandle(picture, beamRow) && !findHandle(picture, row)) ||
           (std::abs(x - beamStart.first) <= 2 && std::abs(y - beamStart.second) <= 2);
  };
  // The node moves the pointer the moment it begins (no picture has to be drawn for that): the last look
  // that found the pointer elsewhere came before the node began.
  std::optional<Clock::time_point> pointerElsewhere;
  const auto waitForHover = [&](int limitMs) {
    for (const auto start = Clock::now(); Clock::now() - start < std::chrono::milliseconds(limitMs);) {
      const Clock::time_point looked = Clock::now();
      const auto [pointerX, pointerY] = m_window.viewer().pointer();
      const bool moved = std::abs(pointerX - beamStart.first) <= 2 && std::abs(pointerY - beamStart.second) <= 2;
      if (moved && pointerElsewhere) m_clock.noteNotBefore("node_scrub_hover", *pointerElsewhere);
      if (!moved) pointerElsewhere = looked;
      // The pointer put at the beam's start is sign enough: the viewer follows the beam at once.
      if (moved || hoverShown()) {
        m_clock.noteSeen("node_scrub_hover", Clock::now());
        return true;
      }
      if (!m_window.playerRunning()) return false;
      bm::test::pauseMs(250);
    }
    return false;
  };

  // A look shows the player's last frame, which a busy machine may have drawn a second or more ago, from a
  // hand one frame older still: the handle trails the pointer by the hand's way over those two frame gaps,
  // at the pace the lamp was drawn at before the drag (looks during it are too few to tell the gaps). The
  // rocking handle changes every frame: the lamp's first frames tell the pace within moments.
  if (!m_window.meter.longestFrameGapSecondsSince(lampLooksFrom)) m_waits.waitForFrames(kPaceFrames, kNodeLimitMs);
  const double frameGap =
      std::min(m_window.meter.longestFrameGapSecondsSince(lampLooksFrom).value_or(kLongestFrameGapSeconds),
               kLongestFrameGapSeconds);
  const int handleReach = kHandleReach + static_cast<int>(2.0 * kHandPace * frameGap);
  bool hoverBegan = false;
  for (int attempt = 0; attempt < 2 && !hoverBegan; ++attempt) {
    std::vector<std::pair<double, std::string>> looks{{0.45, "scrub_dragging_half"}, {0.85, "scrub_dragging_most"}};
    std::size_t nextLook = 0;
    // A second try takes hold where the handle now stands and drags the rest of the rail.
    std::vector<std::pair<int, int>> drag = points;
    if (attempt > 0) {
      if (const std::optional<int> handle = findHandle(m_window.grab(), row)) {
        drag = {{*handle, row}};
        for (const auto& point : points)
          if (point.first > *handle) drag.push_back(point);
        if (drag.size() < 2) drag.emplace_back(points.back());
      }
    }
    double length = 0.0;
    for (std::size_t i = 1; i < drag.size(); ++i)
      length += std::hypot(drag[i].first - drag[i - 1].first, drag[i].second - drag[i - 1].second);
    m_clock.noteAct();
    const int durationMs = std::max(2000, static_cast<int>(1000.0 * length / kHandPace));
    m_window.viewer().dragAlong(drag, durationMs, m_window.pressing, [&](int x, int, double done) {
      if (done >= kLampCompletesAfter) m_clock.noteGestureCouldComplete();
      if (attempt > 0 || nextLook >= looks.size() || done < looks[nextLook].first) return;
      const std::string step = looks[nextLook++].second;
      bm::test::ScreenPicture dragging = m_window.grab();
      const std::string shot = m_shots.keep(step, dragging);
      m_shots.ofStep[step] = shot;
      // The handle marks where to take hold; held and moved off its start it
      // hides under the viewer's hand. Wherever it shows, it is not left behind.
      if (const std::optional<int> handle = findHandle(dragging, row)) {
        EXPECT_LE(std::abs(*handle - x), handleReach)
            << "the lamp's handle does not follow the pointer: it shows at x " << *handle << " while the pointer "
            << "drags it at x " << x << " (" << handleReach << " px of trail allowed at the pace seen)"
            << m_window.meter.pace() << m_shots.where(step, shot);
      }
    });
    m_window.rest();
    if (attempt == 0) m_shots.ofStep["scrub"] = m_shots.take("scrub_dragged");
    hoverBegan = waitForHover(6000);
    // Once the lamp's handle has gone, a second drag would act on whatever follows.
    if (!hoverBegan && !findHandle(m_window.grab(), row)) break;
  }
  // A scrub that did not answer still ends by its timer: the play goes on to judge the rest.
  const double lampWait = waitOf("node_scrub").value_or(kNodeLimitMs / 1000.0);
  if (!hoverBegan) hoverBegan = waitForHover(static_cast<int>(1000.0 * lampWait));
  reference = m_window.grab();
  if (!hoverBegan) {
    const std::string shot = m_shots.keep("scrub_hover", reference);
    ADD_FAILURE() << "the beam's hover never showed itself after the lamp (neither its handle on its path nor the "
                  << "pointer put at the path's start)" << m_shots.where("scrub_hover", shot);
    return false;
  }
  m_clock.enterNode("node_scrub_hover");
  m_clock.checkEndedByViewer("scrub", "node_scrub", m_shots.ofStep["scrub"]);
  return true;
}

void GestureViewer::followBeam() {
  const int width = m_window.width;
  const int height = m_window.height;
  const std::vector<std::pair<double, double>> beamGuide = readGuidePath(timelines(), "node_scrub_hover");
  ASSERT_FALSE(beamGuide.empty()) << "the film's timelines give no path for the beam";
  const int beamLeft = static_cast<int>(beamGuide.front().first * width);
  const int beamRight = static_cast<int>(beamGuide.back().first * width);
  const int beamRow = static_cast<int>(beamGuide.front().second * height);
  for (int sweep = 0; sweep < 4; ++sweep) {
    m_clock.noteAct();
    // At the pace of a hand that follows the light (some 250 pixels a
    // second): the beam turns no further a frame than its top speed allows,
    // so a quicker hand on a slow machine outruns it.
    for (int x = beamLeft; x <= beamRight; x += 10) {
      m_window.viewer().moveTo(x, beamRow);
      if (x - beamLeft >= (beamRight - beamLeft) * kBeamCompletesAfter) m_clock.noteGestureCouldComplete();
      bm::test::pauseMs(40);
    }
    if (sweep == 0) m_shots.ofStep["scrub_hover"] = m_shots.take("scrub_hover_swept");
    // The beam turns at its own pace: on a slow machine it trails the pointer, which waits for it at the
    // path's end, as a viewer's hand waits for the light it leads.
    if (m_waits.waitForNode("node_harbour_rope", "node_scrub", m_window.grab(), 4000)) break;
  }
  m_window.rest();
}

std::optional<int> GestureViewer::pianoHintBand(const bm::test::ScreenPicture& picture, int bandCount) const {
  if (picture.empty()) return std::nullopt;
  long sumY = 0, count = 0;
  for (int y = 0; y < m_window.height; ++y)
    for (int x = 0; x < m_window.width * 3 / 4; ++x) {
      const std::uint8_t* pixel = picture.at(x, y);
      if (pixel[0] > 200 && pixel[1] > 120 && pixel[1] < 215 && pixel[2] < 110) {
        sumY += y;
        ++count;
      }
    }
  if (count < 40) return std::nullopt;
  return static_cast<int>(sumY / count) * bandCount / m_window.height;
}

}  // namespace fw::viewer
