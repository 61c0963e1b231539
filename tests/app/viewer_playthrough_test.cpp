// Plays the sample film only as a viewer can: the real player on OpenGL in a
// window of an X server of the test's own (an Xvfb the size of the film, so
// tests running beside it neither cover its window nor move its pointer),
// pointer and keys through XTest, and judgements made only from the window's
// picture read back through the X server. Where to act comes from the film's files. Each
// step's screenshot is written to viewer_playthrough_screenshots/<test>/ so a
// failure can be looked at.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/viewer_clip_looks.h"
#include "app/viewer_film_layout.h"
#include "support/require.h"
#include "support/screen_picture.h"
#include "support/temp_folder.h"
#include "support/x11_viewer.h"

namespace {

namespace fs = std::filesystem;
using bm::test::PixelBox;
using bm::test::ScreenPicture;
using fw::viewer::MenuLayout;
using fw::viewer::ScriptChoice;
using Clock = std::chrono::steady_clock;
using Press = bm::test::X11Viewer::Press;

// Bounds that end a stuck play rather than judge its speed: llvmpipe on a busy
// machine can take many seconds for a first frame.
constexpr int kWindowLimitMs = 90000;
constexpr int kNodeLimitMs = 60000;
// A picture is a new one when it differs this much (mean per channel, 0-255) from the last node's.
constexpr double kNewPictureDifference = 18.0;
// Between two looks a moment apart, a cut moves the picture at least this much; a drifting clip less.
constexpr double kCutDifference = 10.0;
// So different from the last node's picture that no drift explains it.
constexpr double kPlainlyNewDifference = 45.0;
// How much nearer (mean per channel, 0-255) the picture must be to a node's clip than to the
// previous node's to count as that node: overlays and mechanics move a picture off its clip.
constexpr double kClipMargin = 6.0;
// The least lightness of a text's pixels over a clip, and on a menu's dark panel.
constexpr int kTextOverClip = 185;
constexpr int kTextOnPanel = 90;
// How far a text's channels may spread: over a clip its partial transparency lets the clip's colour through.
constexpr int kTintOverClip = 60;
constexpr int kTintOnPanel = 25;
// A menu's answer to a click (it fades, another replaces it) moves the picture at least this much.
constexpr double kMenuAnswerDifference = 4.0;
// How long a hovered choice or option takes to show its change, on a slow software renderer.
constexpr int kHoverSettleMs = 1200;
// A clip counts as drawn when this share of the window is brighter than near-black.
constexpr double kLitShare = 0.25;
constexpr int kNearBlack = 24;
// Where the pointer rests between acts: over the picture's top, away from choices, menus and prompts.
constexpr int kRestX = 640;
constexpr int kRestY = 24;
// A scrub handle is the pure white disc on its path (the path is a dimmer white): its least channel passes
// this, over a spot about this wide.
constexpr int kHandleWhite = 250;
constexpr int kHandleWidest = 120;
constexpr int kHandleLeastPixels = 300;
// How far (pixels) a dragged handle may trail the pointer and still be under the viewer's finger.
constexpr int kHandleReach = 48;
// A drag that turns the lamp or pulls the rope completes its node near the
// path's end: before this share of the path it cannot have.
constexpr double kLampCompletesAfter = 0.5;
// A viewer's hand along a scrub's rail (pixels a second), at which the lamp's
// light keeps up even at the few frames a second of a loaded two-core
// machine; the lamp turns at most a twentieth of its path a frame and lets
// go of a finger that runs far ahead of it. At the full frame rate the light
// trails the hand by about a fifth of the way.
constexpr double kHandPace = 100.0;
constexpr double kRopeCompletesAfter = 0.5;
// Following the beam completes near the path's end, and rubbing the fog once
// the pass has cleared the most part of the window.
constexpr double kBeamCompletesAfter = 0.5;
constexpr double kFogClearsAfter = 0.4;
// A viewer sees the exit prompt this soon after the credits' last picture.
constexpr double kPromptAfterCreditsSeconds = 2.0;
// Between two looks for the credits' end and prompt.
constexpr int kCreditsLookMs = 250;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

struct RecordedChoice {
  std::string node;
  std::string text;
  ScreenPicture unhovered;  // the picture with the choice drawn, not hovered
  std::vector<bool> marks;  // the pixels that are the choice's drawing
  PixelBox box;
  std::string shot;
  std::string kind = "choice";  // what the drawing is: a choice, or a mechanic's handle
};

class ChildPlayer {
 public:
  ChildPlayer(const std::string& displayName, const std::string& userDataHome) {
    const std::string player = std::string(FW_BIN_DIR) + "/tavro";
    m_pid = fork();
    if (m_pid == 0) {
      setenv("DISPLAY", displayName.c_str(), 1);
      setenv("XDG_DATA_HOME", userDataHome.c_str(), 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      ::signal(SIGTERM, SIG_DFL);
      execl(player.c_str(), player.c_str(), "-gfx", "openGL", "-windowed", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~ChildPlayer() { stop(); }

  bool running() {
    int status = 0;
    return m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == 0;
  }

  void stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    for (int waited = 0; waited < 30000; waited += 50) {
      if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_pid = -1;
        return;
      }
      usleep(50000);
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
};

class ViewerPlaythrough : public ::testing::Test {
 protected:
  void SetUp() override {
    m_data = fs::path(FW_BIN_DIR) / "data";
    if (!fs::exists(fs::path(FW_BIN_DIR) / "tavro")) SKIP_UNLESS_REQUIRED() << "the player is not built";
    const auto [width, height] = fw::viewer::videoResolution(m_data / "config/runtime_config.json");
    m_width = width;
    m_height = height;
    m_server = std::make_unique<bm::test::PrivateXServer>(m_width, m_height);
    if (!m_server->running()) SKIP_UNLESS_REQUIRED() << m_server->problem();
    m_nodes = fw::viewer::readScriptNodes(m_data / "maple_script/lua/game.lua");
    m_strings = fw::viewer::readStrings(m_data / "subtitles/loc_strings.json");
    decodeClipLooks();
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    m_shotFolder = fs::path("viewer_playthrough_screenshots") / test->name();
    fs::remove_all(m_shotFolder);
    fs::create_directories(m_shotFolder);
  }

  // ---- the player and its window

  void startPlayer() {
    m_viewer.reset();
    m_player = std::make_unique<ChildPlayer>(m_server->displayName(), m_userData.path());
    m_viewer = std::make_unique<bm::test::X11Viewer>(m_server->displayName());
    ASSERT_TRUE(m_viewer->connected()) << "cannot open the X display " << m_server->displayName();
    ASSERT_TRUE(m_viewer->hasXTest()) << "the X server has no XTest extension";
    ASSERT_TRUE(m_viewer->findWindow("Tavro", kWindowLimitMs)) << "no window titled Tavro appeared";
    m_viewer->moveTo(kRestX, kRestY);
  }

  void stopPlayer() {
    m_viewer.reset();
    if (m_player) m_player->stop();
    m_player.reset();
  }

  void TearDown() override {
    stopPlayer();
    for (std::future<void>& writing : m_writing) writing.wait();
  }

  // Screenshots are written beside the play: encoding one takes a busy machine
  // a good part of a second, which a node waiting on a timer cannot spare.
  void writeLater(const ScreenPicture& picture, const std::string& name) {
    m_writing.push_back(std::async(std::launch::async, [picture, path = (m_shotFolder / name).string()] {
      bm::test::savePng(picture, path);
    }));
  }

  // ---- pressing, as a viewer presses

  // A click where the test's way of pressing sends it: after resting on the
  // spot, or with the move in the same request.
  void press(int x, int y) {
    if (m_press == Press::withMove) {
      m_viewer->clickAtOnce(x, y);
    } else {
      m_viewer->clickAt(x, y);
    }
  }

  // Holds the button down on a spot for a while, pressed the test's way.
  void hold(int x, int y, int durationMs) { m_viewer->dragAlong({{x, y}}, durationMs, m_press); }

  // ---- each node's own clock
  //
  // A node that waits for a gesture moves on by itself when its script's
  // timer runs out. That timer starts when the node begins, which is never
  // before the node ahead of it ended: at the earliest when the viewer began
  // acting on that node, or when its own wait ran out. The time from that
  // earliest start to the first sight of the next node's picture is then at
  // least as long as the node lasted: when it is shorter than the node's wait,
  // the viewer's gesture, not the timer, ended the node. No machine's speed
  // enters the reckoning, only the order of events.

  struct NodeTimes {
    Clock::time_point earliestStart;
    std::optional<Clock::time_point> firstAct;   // the viewer's first act on the node
    // The first moment the viewer's gesture had gone far enough to complete
    // the node, for gestures that complete only near their end.
    std::optional<Clock::time_point> couldComplete;
    std::optional<Clock::time_point> nextSeen;   // the first sight of the node after it
    std::string nextStep;                        // the step that saw it, and its screenshot
  };

  // The awaited node's picture has just been seen (the first sight counts).
  void noteSeen(const std::string& node, Clock::time_point when) {
    if (node.empty() || m_seenNode == node) return;
    m_seenNode = node;
    m_seenAt = when;
  }

  // The story has reached the node (its picture is seen): the node before it has ended.
  void enterNode(const std::string& node) {
    const Clock::time_point seen = m_seenNode == node ? m_seenAt : Clock::now();
    m_seenNode.clear();
    Clock::time_point start = seen;
    if (!m_timedNode.empty()) {
      NodeTimes& previous = m_nodeTimes[m_timedNode];
      previous.nextSeen = seen;
      start = previous.earliestStart;
      std::optional<Clock::time_point> earliestEnd = previous.couldComplete ? previous.couldComplete : previous.firstAct;
      if (const std::optional<double> wait = m_nodes[m_timedNode].timeoutSeconds) {
        const Clock::time_point runOut =
            previous.earliestStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*wait));
        earliestEnd = earliestEnd ? std::min(*earliestEnd, runOut) : runOut;
      }
      if (earliestEnd) start = std::max(start, *earliestEnd);
      start = std::min(start, seen);
    }
    // A sign of the node's own beginning, seen before its picture, bounds it too.
    const auto notBefore = m_notBefore.find(node);
    if (notBefore != m_notBefore.end()) {
      start = std::max(start, std::min(notBefore->second, seen));
      m_notBefore.erase(notBefore);
    }
    m_nodeTimes[node] = NodeTimes{start, std::nullopt, std::nullopt, std::nullopt, {}};
    m_timedNode = node;
  }

  // The story has left for the menus: no node's clock runs on into the next game.
  void leaveNodes() {
    m_timedNode.clear();
    m_seenNode.clear();
  }

  // The viewer begins an act meant for the node that shows.
  void noteAct() {
    if (m_timedNode.empty()) return;
    NodeTimes& times = m_nodeTimes[m_timedNode];
    if (!times.firstAct) times.firstAct = Clock::now();
  }

  // The gesture under way has gone far enough that it may complete the node now.
  void noteGestureCouldComplete() {
    if (m_timedNode.empty()) return;
    NodeTimes& times = m_nodeTimes[m_timedNode];
    if (!times.couldComplete) times.couldComplete = Clock::now();
  }

  // Fails when the node may have ended by its own timer rather than the viewer's gesture.
  void checkEndedByViewer(const std::string& step, const std::string& node, const std::string& shot) {
    const std::optional<double> wait = m_nodes[node].timeoutSeconds;
    ASSERT_TRUE(wait.has_value()) << "the film's script gives " << node << " no wait to measure against"
                                  << where(step, shot);
    const auto found = m_nodeTimes.find(node);
    ASSERT_NE(found, m_nodeTimes.end()) << node << " was never reached" << where(step, shot);
    const NodeTimes& times = found->second;
    if (!times.nextSeen) return;  // the next node never came: its own step reports that
    const double lasted = secondsBetween(times.earliestStart, *times.nextSeen);
    if (!times.firstAct) {
      ADD_FAILURE() << node << " moved on " << lasted << " s after it began, before the viewer acted on it"
                    << where(step, shot);
      return;
    }
    EXPECT_LT(lasted, *wait) << "the viewer's gesture did not end " << node << ": the next node showed " << lasted
                             << " s after " << node << " began at the earliest (the gesture began "
                             << secondsBetween(times.earliestStart, *times.firstAct)
                             << " s in), and by then its own wait of " << *wait
                             << " s may have run out: it ended by its timer" << where(step, shot);
  }

  // ---- pictures

  ScreenPicture grab() { return m_viewer->grab(); }

  // Grabs and writes the picture; gives the file name failures quote.
  std::string shoot(const std::string& step, ScreenPicture* picture = nullptr) {
    ScreenPicture taken = grab();
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%03d_", ++m_shotCount);
    const std::string name = prefix + step + ".png";
    writeLater(taken, name);
    if (picture != nullptr) *picture = std::move(taken);
    return name;
  }

  // Writes a picture already taken, named like shoot's.
  std::string save(const std::string& step, const ScreenPicture& picture) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%03d_", ++m_shotCount);
    const std::string name = prefix + step + ".png";
    writeLater(picture, name);
    return name;
  }

  std::string where(const std::string& step, const std::string& shot) const {
    return " [step " + step + ", screenshot " + (m_shotFolder / shot).string() + "]";
  }

  // Waits for a picture that differs from the reference by a cut (a jump
  // between two looks, not a clip drifting slowly) and is still new a moment
  // later. Gives it, or nothing.
  std::optional<ScreenPicture> waitForNewPicture(const ScreenPicture& reference, int limitMs,
                                                double newDifference = kNewPictureDifference,
                                                const std::string& node = {}) {
    const auto start = Clock::now();
    ScreenPicture previous = reference;
    while (Clock::now() - start < std::chrono::milliseconds(limitMs)) {
      if (!m_player->running()) return std::nullopt;
      ScreenPicture current = grab();
      const Clock::time_point seen = Clock::now();
      const double fromReference = bm::test::meanDifference(current, reference);
      if (fromReference > newDifference &&
          (bm::test::meanDifference(current, previous) > kCutDifference || fromReference > kPlainlyNewDifference)) {
        bm::test::pauseMs(400);
        ScreenPicture second = grab();
        if (bm::test::meanDifference(second, reference) > newDifference) {
          noteSeen(node, seen);
          return second;
        }
      }
      previous = std::move(current);
      bm::test::pauseMs(250);
    }
    return std::nullopt;
  }

  // ---- which node shows

  // A clip seen through the panning camera is judged by the part its opening view shows.
  std::string cropOf(const fw::viewer::ScriptNode& script) const {
    return script.panorama ? fw::viewer::panoramaCrop(*script.panorama, static_cast<double>(m_width) / m_height) : "";
  }

  // Decodes the look of every node's clip, all at once, before the play: one decoded while a node's timer
  // runs would spend the viewer's time.
  void decodeClipLooks() {
    std::map<std::string, std::future<fw::viewer::ClipLook>> decoding;
    for (const auto& [name, script] : m_nodes) {
      if (script.clip.empty()) continue;
      const std::string crop = cropOf(script);
      const std::string key = script.clip + "#" + crop;
      if (decoding.count(key) != 0 || m_clipLooks.count(key) != 0) continue;
      decoding.emplace(key, std::async(std::launch::async, [file = fw::viewer::clipFile(m_data, script.clip), crop] {
        return fw::viewer::decodeClipLook(file, crop);
      }));
    }
    for (auto& [key, look] : decoding) m_clipLooks.emplace(key, look.get());
  }

  const fw::viewer::ClipLook& clipLookOf(const std::string& node) {
    const fw::viewer::ScriptNode& script = m_nodes[node];
    const std::string crop = cropOf(script);
    const std::string key = script.clip + "#" + crop;
    auto found = m_clipLooks.find(key);
    if (found == m_clipLooks.end())
      found = m_clipLooks.emplace(key, fw::viewer::decodeClipLook(fw::viewer::clipFile(m_data, script.clip), crop)).first;
    return found->second;
  }

  bool sameClip(const std::string& node, const std::string& other) {
    return m_nodes[node].clip == m_nodes[other].clip;
  }

  // The picture shows the node's clip rather than the other node's: nearer it by a margin.
  bool showsNode(const ScreenPicture& picture, const std::string& node, const std::string& other) {
    const fw::viewer::Look look = fw::viewer::lookOf(picture);
    return fw::viewer::distanceToClip(look, clipLookOf(node)) + kClipMargin <
           fw::viewer::distanceToClip(look, clipLookOf(other));
  }

  std::string describeNearness(const ScreenPicture& picture, const std::string& node, const std::string& other) {
    const fw::viewer::Look look = fw::viewer::lookOf(picture);
    return "the picture is " + std::to_string(fw::viewer::distanceToClip(look, clipLookOf(node))) + " from " + node +
           "'s clip and " + std::to_string(fw::viewer::distanceToClip(look, clipLookOf(other))) + " from " + other +
           "'s";
  }

  // Waits until the node's clip shows instead of the previous node's, over two
  // looks a moment apart. A node that plays the previous one's clip again is
  // told by the cut to its start instead.
  std::optional<ScreenPicture> waitForNode(const std::string& node, const std::string& previous,
                                           const ScreenPicture& reference, int limitMs) {
    if (previous.empty() || sameClip(node, previous))
      return waitForNewPicture(reference, limitMs, kNewPictureDifference, node);
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(limitMs)) {
      if (!m_player->running()) return std::nullopt;
      const bool shows = showsNode(grab(), node, previous);
      const Clock::time_point seen = Clock::now();
      if (shows) {
        bm::test::pauseMs(400);
        ScreenPicture second = grab();
        if (showsNode(second, node, previous)) {
          noteSeen(node, seen);
          return second;
        }
      }
      bm::test::pauseMs(250);
    }
    return std::nullopt;
  }

  // Waits for a node's clip to replace the previous node's picture; fails the
  // test (fatally) when it does not come. previous is empty after a menu.
  // settleMs: how long the node's overlays are given to fade in (and earlier ones out) before it is judged;
  // a node whose timer is short is judged sooner, so that the viewer acts within its time.
  void arrive(const std::string& step, const std::string& node, const std::string& previous, ScreenPicture& reference,
              int limitMs = kNodeLimitMs, bool pictureLit = true, int settleMs = 1500) {
    std::optional<ScreenPicture> picture = waitForNode(node, previous, reference, limitMs);
    if (!picture) {
      ScreenPicture stuck;
      const std::string shot = shoot(step + "_never_came", &stuck);
      FAIL() << "the picture never changed to " << node << " (player "
             << (m_player->running() ? "still running" : "ended") << "; "
             << (previous.empty() || sameClip(node, previous) ? std::string("no cut to the clip's start")
                                                              : describeNearness(stuck, node, previous))
             << ")" << where(step, shot);
    }
    enterNode(node);
    // Let the node's overlays fade in before judging it.
    bm::test::pauseMs(settleMs);
    const std::string shot = shoot(step, &reference);
    if (pictureLit) checkClipDrawn(step, reference, shot, node);
    checkEarlierChoicesGone(step, reference, shot);
    m_currentStep = step;
    m_currentNode = node;
  }

  // A window near black where the clip is not dark of its own.
  void checkClipDrawn(const std::string& step, const ScreenPicture& picture, const std::string& shot,
                      const std::string& node = {}) {
    const double lit = bm::test::shareBrighterThan(picture, kNearBlack);
    if (lit >= kLitShare) return;
    if (!node.empty() && fw::viewer::clipHasDarkMoments(clipLookOf(node), kLitShare, kNearBlack)) return;
    ADD_FAILURE() << "the clip is black (only " << lit * 100 << "% of the window is lit)" << where(step, shot);
  }

  // ---- choices

  bool insideWindow(const PixelBox& box) const {
    return box.left > 1 && box.top > 1 && box.right < m_width - 2 && box.bottom < m_height - 2;
  }

  // The text drawn around an anchor: the run of text-like pixels there, and those pixels.
  PixelBox textBox(const ScreenPicture& picture, int x, int y, int reach, std::vector<bool>* marksOut = nullptr,
                   int minimumLightness = kTextOverClip) {
    const PixelBox band{0, y - reach, m_width - 1, y + reach};
    std::vector<bool> marks = bm::test::textLikePixels(picture, band, minimumLightness,
                                                       minimumLightness == kTextOverClip ? kTintOverClip : kTintOnPanel);
    // A text is centred on its anchor: one found further off is some other mark.
    const PixelBox box = bm::test::markedRunAround(marks, m_width, m_height, x, y, band, 28, 10, 160);
    if (marksOut != nullptr) {
      for (int row = 0; row < m_height; ++row)
        for (int column = 0; column < m_width; ++column)
          if (row < box.top || row > box.bottom || column < box.left || column > box.right)
            marks[static_cast<std::size_t>(row) * m_width + column] = false;
      *marksOut = std::move(marks);
    }
    return box;
  }

  // Where the picture behind a row is itself light and grey, texts cannot be told from it.
  bool rowTooLightToJudge(const ScreenPicture& picture, int y, int reach) {
    const std::vector<bool> marks =
        bm::test::textLikePixels(picture, {0, y - reach, m_width - 1, y + reach}, kTextOverClip, kTintOverClip);
    std::size_t light = 0;
    for (bool mark : marks) light += mark ? 1 : 0;
    return static_cast<double>(light) / (static_cast<double>(m_width) * (2 * reach + 1)) > 0.2;
  }

  // The boxes of a node's choices as drawn in one picture, each checked drawn,
  // inside the window and apart from the others.
  std::vector<PixelBox> judgeChoices(const std::string& step, const std::vector<ScriptChoice>& choices,
                                     const ScreenPicture& picture, const std::string& shot, const std::string& state) {
    std::vector<PixelBox> boxes;
    for (const ScriptChoice& choice : choices) {
      if (choice.posX < 0.0) {
        boxes.push_back({});
        continue;
      }
      const int x = static_cast<int>(choice.posX * m_width);
      const int y = static_cast<int>(choice.posY * m_height);
      if (rowTooLightToJudge(picture, y, 40)) {
        boxes.push_back({});
        continue;
      }
      const PixelBox box = textBox(picture, x, y, 40);
      EXPECT_FALSE(box.empty()) << "the choice '" << choice.text << "' at (" << x << "," << y << ") is not drawn ("
                                << state << ")" << where(step, shot);
      if (!box.empty()) {
        EXPECT_TRUE(insideWindow(box)) << "the choice '" << choice.text << "' runs outside the window (" << state
                                       << "): drawn at " << describe(box) << where(step, shot);
      }
      for (std::size_t other = 0; other < boxes.size(); ++other) {
        EXPECT_FALSE(box.intersects(boxes[other]))
            << "the choice '" << choice.text << "' " << describe(box) << " overlaps the choice '"
            << choices[other].text << "' " << describe(boxes[other]) << " (" << state << ")" << where(step, shot);
      }
      boxes.push_back(box);
    }
    return boxes;
  }

  // Checks a node's choices as drawn, then with each hovered (a hovered choice
  // grows), and keeps their drawings to tell later whether they are gone.
  // A timed node's choices are judged at once, and hovered only while the node still shows (next: the node
  // that follows when its time runs out).
  // timedSettleMs: how long a timed node's choices are given to come in (well within its time).
  void checkChoices(const std::string& step, const std::string& node, bool timed = false, const std::string& next = {},
                    int timedSettleMs = 0) {
    const std::vector<ScriptChoice>& choices = m_nodes[node].choices;
    // A node whose choices time out is judged soon, before its time runs out.
    if (!timed) waitForChoicesStill(choices);
    if (timed) bm::test::pauseMs(timedSettleMs);
    for (const ScriptChoice& choice : choices) {
      EXPECT_GE(choice.posX, 0.0) << "the film's script gives no position for the choice '" << choice.text << "' of "
                                  << node << ", so a viewer's place to click cannot be known" << where(step, "-");
    }
    m_viewer->moveTo(kRestX, kRestY);
    ScreenPicture unhovered;
    const std::string shot = shoot(step + "_choices", &unhovered);
    const std::vector<PixelBox> boxes = judgeChoices(step, choices, unhovered, shot, "not hovered");
    for (std::size_t index = 0; index < choices.size(); ++index) {
      if (boxes[index].empty()) continue;
      RecordedChoice recorded{node, choices[index].text, unhovered, {}, boxes[index], shot};
      textBox(unhovered, static_cast<int>(choices[index].posX * m_width), static_cast<int>(choices[index].posY * m_height),
              40, &recorded.marks);
      m_choicesShown.push_back(std::move(recorded));
    }
    for (std::size_t index = 0; index < choices.size(); ++index) {
      if (choices[index].posX < 0.0) continue;
      m_viewer->moveTo(static_cast<int>(choices[index].posX * m_width), static_cast<int>(choices[index].posY * m_height));
      bm::test::pauseMs(timed ? kHoverSettleMs / 2 : kHoverSettleMs);
      ScreenPicture hovered;
      const std::string hoveredShot = shoot(step + "_choice_" + std::to_string(index) + "_hovered", &hovered);
      if (timed && !next.empty() && !showsNode(hovered, node, next)) break;  // its time ran out
      judgeChoices(step, choices, hovered, hoveredShot, "'" + choices[index].text + "' hovered");
    }
    m_viewer->moveTo(kRestX, kRestY);
  }

  // Waits until the marked pixels hold still over a few looks in a row (texts
  // write themselves in letter by letter and fade in), within a bound.
  void waitForStill(const std::vector<bool>& area, int limitMs = 20000) {
    ScreenPicture previous = grab();
    int stillLooks = 0;
    for (int waited = 0; waited < limitMs && stillLooks < 3; waited += 700) {
      bm::test::pauseMs(700);
      ScreenPicture current = grab();
      stillLooks = bm::test::shareUnchanged(previous, current, area, 16) > 0.995 ? stillLooks + 1 : 0;
      previous = std::move(current);
    }
  }

  std::vector<bool> rowsAround(const std::vector<int>& centres, int reach) const {
    std::vector<bool> area(static_cast<std::size_t>(m_width) * m_height, false);
    for (int y : centres)
      for (int row = std::max(0, y - reach); row <= std::min(m_height - 1, y + reach); ++row)
        for (int column = 0; column < m_width; ++column) area[static_cast<std::size_t>(row) * m_width + column] = true;
    return area;
  }

  void waitForChoicesStill(const std::vector<ScriptChoice>& choices) {
    std::vector<int> rows;
    for (const ScriptChoice& choice : choices)
      if (choice.posY >= 0.0) rows.push_back(static_cast<int>(choice.posY * m_height));
    waitForStill(rowsAround(rows, 40));
  }

  // A choice of an earlier node still drawn: its pixels look as they did while
  // the picture around them has changed.
  void checkEarlierChoicesGone(const std::string& step, const ScreenPicture& picture, const std::string& shot) {
    for (const RecordedChoice& choice : m_choicesShown) {
      std::vector<bool> around(choice.marks.size(), false);
      for (int row = std::max(0, choice.box.top - 20); row <= std::min(m_height - 1, choice.box.bottom + 20); ++row)
        for (int column = std::max(0, choice.box.left - 20); column <= std::min(m_width - 1, choice.box.right + 20);
             ++column) {
          const std::size_t index = static_cast<std::size_t>(row) * m_width + column;
          around[index] = !choice.marks[index];
        }
      const double sameDrawing = bm::test::shareUnchanged(choice.unhovered, picture, choice.marks, 20);
      const double sameAround = bm::test::shareUnchanged(choice.unhovered, picture, around, 20);
      // Where the clip around it looks the same, or is itself as light as a text, the two cannot be told apart.
      if (sameAround > 0.5 || rowTooLightToJudge(picture, (choice.box.top + choice.box.bottom) / 2, 40)) continue;
      EXPECT_LT(sameDrawing, 0.6) << "the " << choice.kind << " '" << choice.text << "' of " << choice.node
                                  << " is still drawn at " << describe(choice.box) << " (" << sameDrawing * 100
                                  << "% of its pixels unchanged; first seen in " << choice.shot << ")"
                                  << where(step, shot);
    }
  }

  void forgetChoicesOf(const std::string& node) {
    std::erase_if(m_choicesShown, [&](const RecordedChoice& choice) { return choice.node == node; });
  }

  // Clicks a choice; a viewer whose click went unnoticed clicks again.
  void clickChoice(const std::string& node, std::size_t index, const std::string& next, ScreenPicture& reference) {
    const ScriptChoice& choice = m_nodes[node].choices.at(index);
    const int x = static_cast<int>(choice.posX * m_width);
    const int y = static_cast<int>(choice.posY * m_height);
    for (int attempt = 0; attempt < 3; ++attempt) {
      reference = grab();
      noteAct();
      press(x, y);
      m_viewer->moveTo(kRestX, kRestY);
      if (waitForNode(next, node, reference, 15000)) return;
    }
    if (m_press != Press::withMove) return;  // the next node's arrival reports the choice unpicked
    // Presses sent with their move went unnoticed: tells whether one after a rest on the choice picks it.
    const std::string shot = shoot(node + "_choice_unpicked");
    reference = grab();
    m_viewer->clickAt(x, y);
    m_viewer->moveTo(kRestX, kRestY);
    const bool pickedAfterRest = waitForNode(next, node, reference, 15000).has_value();
    ADD_FAILURE() << "three presses on the choice '" << choice.text << "' of " << node
                  << " sent with their move in one request did not pick it; a press after resting on it "
                  << (pickedAfterRest ? "did" : "did not either") << where(node, shot);
  }

  // ---- menus

  // The panel's frame is drawn where the menu file puts it: a lit border
  // around a darker inside.
  bool panelDrawn(const ScreenPicture& picture, const PixelBox& panel) {
    const auto rowBrightShare = [&](int row, int from, int to) {
      if (row < 0 || row >= m_height) return 0.0;
      int bright = 0;
      for (int column = from; column <= to; ++column) {
        const std::uint8_t* pixel = picture.at(column, row);
        if (std::max({pixel[0], pixel[1], pixel[2]}) > 110) ++bright;
      }
      return static_cast<double>(bright) / (to - from + 1);
    };
    const int from = std::max(0, panel.left + panel.width() / 6);
    const int to = std::min(m_width - 1, panel.right - panel.width() / 6);
    const auto edgeDrawn = [&](int edgeRow) {
      for (int row = edgeRow - 8; row <= edgeRow + 8; ++row)
        if (rowBrightShare(row, from, to) > 0.8) return true;
      return false;
    };
    // Just inside the border, below the top edge, the panel is dark.
    const double inside = rowBrightShare(panel.top + 24, from, to);
    return edgeDrawn(panel.top) && edgeDrawn(panel.bottom) && inside < 0.3;
  }

  // Checks a menu as shown: its panel, and each option's text drawn at its
  // place, inside the panel and window, apart from the others.
  void checkMenu(const std::string& step, const MenuLayout& menu) {
    ScreenPicture picture;
    m_viewer->moveTo(kRestX, kRestY);
    bm::test::pauseMs(800);
    const std::string shot = shoot(step, &picture);
    if (menu.hasPanel) {
      EXPECT_TRUE(panelDrawn(picture, menu.panel))
          << "the menu " << menu.name << " draws no panel at " << describe(menu.panel) << where(step, shot);
    }
    std::vector<int> optionRows;
    for (const fw::viewer::MenuOption& option : menu.options) optionRows.push_back(option.y);
    waitForStill(rowsAround(optionRows, 20), 10000);
    const std::string stillShot = shoot(step + "_options", &picture);
    std::vector<PixelBox> boxes;
    for (const fw::viewer::MenuOption& option : menu.options) {
      const PixelBox box = textBox(picture, option.x, option.y, 22, nullptr, kTextOnPanel);
      EXPECT_FALSE(box.empty()) << "the option '" << option.text << "' of " << menu.name << " at (" << option.x << ","
                                << option.y << ") is not drawn" << where(step, stillShot);
      if (box.empty()) {
        boxes.push_back({});
        continue;
      }
      EXPECT_TRUE(insideWindow(box)) << "the option '" << option.text << "' runs outside the window: "
                                     << describe(box) << where(step, stillShot);
      if (menu.hasPanel) {
        EXPECT_TRUE(box.left >= menu.panel.left && box.right <= menu.panel.right && box.top >= menu.panel.top &&
                    box.bottom <= menu.panel.bottom)
            << "the option '" << option.text << "' " << describe(box) << " lies outside the panel "
            << describe(menu.panel) << where(step, stillShot);
      }
      for (std::size_t other = 0; other < boxes.size(); ++other) {
        EXPECT_FALSE(box.intersects(boxes[other]))
            << "the option '" << option.text << "' " << describe(box) << " overlaps '" << menu.options[other].text
            << "' " << describe(boxes[other]) << where(step, stillShot);
      }
      boxes.push_back(box);
    }
  }

  // Clicks a menu option and waits for the screen to answer; a viewer whose
  // click went unnoticed clicks again.
  void clickOption(const MenuLayout& menu, const std::string& key) {
    const fw::viewer::MenuOption* option = fw::viewer::findOption(menu, key);
    ASSERT_NE(option, nullptr) << "the menu " << menu.name << " has no option " << key;
    waitForOptionsStill(menu);
    const ScreenPicture before = grab();
    for (int attempt = 0; attempt < 3; ++attempt) {
      press(option->x, option->y);
      m_viewer->moveTo(kRestX, kRestY);
      for (int waited = 0; waited < 8000; waited += 400) {
        bm::test::pauseMs(400);
        if (bm::test::meanDifference(grab(), before) > kMenuAnswerDifference) return;
      }
    }
  }

  // Waits for a menu's panel (or, without one, a little while) after opening it.
  void waitForMenu(const std::string& step, const MenuLayout& menu, int limitMs = kNodeLimitMs) {
    if (!menu.hasPanel) {
      bm::test::pauseMs(1500);
      return;
    }
    for (int waited = 0; waited < limitMs; waited += 300) {
      if (panelDrawn(grab(), menu.panel)) {
        bm::test::pauseMs(1000);  // the options fade in after the panel
        return;
      }
      bm::test::pauseMs(300);
    }
    // checkMenu reports the missing panel with its screenshot.
  }

  // Menu options fade in after their panel: a click before they are whole may go unnoticed.
  void waitForOptionsStill(const MenuLayout& menu) {
    std::vector<int> optionRows;
    for (const fw::viewer::MenuOption& option : menu.options) optionRows.push_back(option.y);
    waitForStill(rowsAround(optionRows, 20), 10000);
  }

  MenuLayout menu(const std::string& names) { return fw::viewer::readMenu(m_data, names); }

  // ---- the story's nodes, as a viewer meets them

  // Main menu to the shore; leaves the shore's picture in reference.
  void playToShore(ScreenPicture& reference, const std::string& menuName = "main_menu",
                   const std::string& newGameKey = "menu-new-game") {
    leaveNodes();
    const MenuLayout mainMenu = menu(menuName);
    waitForMenu("main_menu", mainMenu, kWindowLimitMs);
    checkMenu("main_menu", mainMenu);
    reference = grab();
    clickOption(mainMenu, newGameKey);
    if (menuName == "main_menu_continue") {
      const MenuLayout confirm = menu("save_overwrite_confirm");
      waitForMenu("overwrite_confirm", confirm);
      checkMenu("overwrite_confirm", confirm);
      reference = grab();
      clickOption(confirm, "yes");
    }
    ASSERT_NO_FATAL_FAILURE(arrive("intro", "node_intro", "", reference, kWindowLimitMs));
    ASSERT_NO_FATAL_FAILURE(arrive("shore", "node_shore", "node_intro", reference, kNodeLimitMs * 2));
    checkChoices("shore", "node_shore");
  }

  void flick(const fw::viewer::ScriptSwipe& swipe) {
    const int x = static_cast<int>(swipe.posX * m_width);
    const int y = static_cast<int>(swipe.posY * m_height);
    const double length = swipe.distance * 1.5;
    const int durationMs = static_cast<int>(1000.0 * length / (swipe.speed * 2.0));
    noteAct();
    m_viewer->dragAlong({{x, y}, {x + static_cast<int>(swipe.dirX * length), y + static_cast<int>(swipe.dirY * length)}},
                        std::max(150, durationMs), m_press);
    m_viewer->moveTo(kRestX, kRestY);
  }

  // Flicks as the node's swipe prompt shows until the next node comes.
  void flickUntil(const std::string& step, const fw::viewer::ScriptSwipe& swipe, const std::string& node,
                  const std::string& next, ScreenPicture& reference) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      reference = grab();
      flick(swipe);
      if (waitForNode(next, node, reference, 5000)) return;
    }
    const std::string shot = shoot(step + "_after_flicks");
    FAIL() << "four flicks along the swipe prompt of " << node << " did not move the story on to " << next
           << where(step, shot);
  }

  // Drags along the guide's points (fractions of the picture) until the next node comes; the drag can
  // complete the node once it has gone that share of the way.
  void dragGuide(const std::string& step, const std::vector<std::pair<double, double>>& guide, const std::string& node,
                 const std::string& next, ScreenPicture& reference, int attempts, double completesAfter = 0.0) {
    std::vector<std::pair<int, int>> points;
    for (const auto& [x, y] : guide) points.emplace_back(static_cast<int>(x * m_width), static_cast<int>(y * m_height));
    EXPECT_FALSE(points.empty()) << "the film's timelines give no guide for " << step;
    if (points.empty()) return;
    for (int attempt = 0; attempt < attempts; ++attempt) {
      noteAct();
      m_viewer->dragAlong(points, 2500, m_press, [&](int, int, double done) {
        if (done >= completesAfter) noteGestureCouldComplete();
      });
      m_viewer->moveTo(kRestX, kRestY);
      if (attempt == 0) m_shotOf[step + "_dragged"] = shoot(step + "_dragged");
      // The next node may take a while to load: a drag made on it would act there.
      if (waitForNode(next, node, grab(), 6000)) return;
    }
  }

  // The scrub handle on its path's row: the middle of its white disc.
  std::optional<int> findHandle(const ScreenPicture& picture, int row) {
    long sumX = 0, count = 0;
    int left = m_width, right = -1;
    for (int y = std::max(0, row - 40); y <= std::min(m_height - 1, row + 40); ++y)
      for (int x = 0; x < m_width; ++x) {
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

  // Where the rail drawn for a scrub ends beyond its handle's travel (the tip of
  // its arrow), on the rail's row from fromX on: the rail is lighter than the
  // picture a little above it.
  int findRailEnd(const ScreenPicture& picture, int row, int fromX) const {
    const int above = std::max(0, row - 40);
    const auto lightness = [&](int x, int y) {
      const std::uint8_t* pixel = picture.at(x, y);
      return pixel[0] + pixel[1] + pixel[2];
    };
    int end = fromX;
    for (int x = fromX; x < m_width && x - end <= 8; ++x)
      if (lightness(x, row) - lightness(x, above) > 30) end = x;
    return end;
  }

  // Waits for the lamp's handle to show on its path: the scrub is offered.
  std::optional<ScreenPicture> waitForHandle(int row, int limitMs) {
    for (int waited = 0; waited < limitMs; waited += 250) {
      ScreenPicture picture = grab();
      if (findHandle(picture, row)) return picture;
      if (!m_player->running()) break;
      bm::test::pauseMs(250);
    }
    return std::nullopt;
  }

  // The lamp's scrub, from its node's arrival to the beam's hover that follows
  // it on the same clip: waits for the handle, drags it along the guide
  // (checking that it stays under the pointer) and waits for the hover to
  // show itself. Leaves the picture with the handle offered in lampOffered.
  // Gives whether the hover was seen to begin.
  bool playLampScrub(ScreenPicture& reference, ScreenPicture* lampOffered = nullptr) {
    const fs::path timelines = m_data / "maple_script/timelines/new_timelines.json";
    const std::vector<std::pair<double, double>> guide = fw::viewer::readGuidePath(timelines, "node_lighthouse");
    const std::vector<std::pair<double, double>> beam = fw::viewer::readGuidePath(timelines, "node_scrub_hover");
    EXPECT_FALSE(guide.empty()) << "the film's timelines give no guide for the lamp";
    EXPECT_FALSE(beam.empty()) << "the film's timelines give no path for the beam";
    if (guide.empty() || beam.empty()) return false;
    std::vector<std::pair<int, int>> points;
    for (const auto& [x, y] : guide) points.emplace_back(static_cast<int>(x * m_width), static_cast<int>(y * m_height));
    const int row = points.front().second;
    const int beamRow = static_cast<int>(beam.front().second * m_height);
    const std::pair<int, int> beamStart{static_cast<int>(beam.front().first * m_width), beamRow};

    std::optional<ScreenPicture> offered = waitForHandle(row, kNodeLimitMs);
    if (!offered) {
      const std::string shot = shoot("scrub_no_handle");
      ADD_FAILURE() << "the lamp shows no handle on its path (row " << row << ")" << where("scrub", shot);
      offered = grab();
    }
    if (lampOffered != nullptr) *lampOffered = *offered;
    save("scrub_offered", *offered);
    // A viewer takes hold of the handle where it is drawn (it rocks gently near the path's start).
    if (const std::optional<int> handle = findHandle(*offered, row)) points.front().first = *handle;
    // The viewer drags on until the lamp turns: the light trails the hand (the
    // faster the frames come, the more), so the hand goes past the handle's
    // travel to the tip of the rail's arrow.
    const int railEnd = findRailEnd(*offered, row, points.back().first);
    if (railEnd > points.back().first) points.emplace_back(railEnd, points.back().second);

    // The hover has begun when its handle shows on its own path instead, or when the pointer has been put at
    // the start of the beam's path (the node moves it there).
    const auto hoverShown = [&] {
      const ScreenPicture picture = grab();
      const auto [x, y] = m_viewer->pointer();
      return (findHandle(picture, beamRow) && !findHandle(picture, row)) ||
             (std::abs(x - beamStart.first) <= 2 && std::abs(y - beamStart.second) <= 2);
    };
    // The node moves the pointer the moment it begins (no picture has to be drawn for that): the last look
    // that found the pointer elsewhere came before the node began.
    std::optional<Clock::time_point> pointerElsewhere;
    const auto waitForHover = [&](int limitMs) {
      for (const auto start = Clock::now(); Clock::now() - start < std::chrono::milliseconds(limitMs);) {
        const Clock::time_point looked = Clock::now();
        const auto [pointerX, pointerY] = m_viewer->pointer();
        const bool moved = std::abs(pointerX - beamStart.first) <= 2 && std::abs(pointerY - beamStart.second) <= 2;
        if (moved && pointerElsewhere) m_notBefore["node_scrub_hover"] = *pointerElsewhere;
        if (!moved) pointerElsewhere = looked;
        // The pointer put at the beam's start is sign enough: the viewer follows the beam at once.
        if (moved || hoverShown()) {
          noteSeen("node_scrub_hover", Clock::now());
          return true;
        }
        if (!m_player->running()) return false;
        bm::test::pauseMs(250);
      }
      return false;
    };

    bool hoverBegan = false;
    for (int attempt = 0; attempt < 2 && !hoverBegan; ++attempt) {
      std::vector<std::pair<double, std::string>> looks{{0.45, "scrub_dragging_half"}, {0.85, "scrub_dragging_most"}};
      std::size_t nextLook = 0;
      // A second try takes hold where the handle now stands and drags the rest of the rail.
      std::vector<std::pair<int, int>> drag = points;
      if (attempt > 0) {
        if (const std::optional<int> handle = findHandle(grab(), row)) {
          drag = {{*handle, row}};
          for (const auto& point : points)
            if (point.first > *handle) drag.push_back(point);
          if (drag.size() < 2) drag.emplace_back(points.back());
        }
      }
      double length = 0.0;
      for (std::size_t i = 1; i < drag.size(); ++i)
        length += std::hypot(drag[i].first - drag[i - 1].first, drag[i].second - drag[i - 1].second);
      noteAct();
      const int durationMs = std::max(2000, static_cast<int>(1000.0 * length / kHandPace));
      m_viewer->dragAlong(drag, durationMs, m_press, [&](int x, int, double done) {
        if (done >= kLampCompletesAfter) noteGestureCouldComplete();
        if (attempt > 0 || nextLook >= looks.size() || done < looks[nextLook].first) return;
        const std::string step = looks[nextLook++].second;
        ScreenPicture dragging = grab();
        const std::string shot = save(step, dragging);
        m_shotOf[step] = shot;
        // The handle marks where to take hold; held and moved off its start it
        // hides under the viewer's hand. Wherever it shows, it is not left behind.
        if (const std::optional<int> handle = findHandle(dragging, row)) {
          EXPECT_LE(std::abs(*handle - x), kHandleReach)
              << "the lamp's handle does not follow the pointer: it shows at x " << *handle << " while the pointer "
              << "drags it at x " << x << where(step, shot);
        }
      });
      m_viewer->moveTo(kRestX, kRestY);
      if (attempt == 0) m_shotOf["scrub"] = shoot("scrub_dragged");
      hoverBegan = waitForHover(6000);
      // Once the lamp's handle has gone, a second drag would act on whatever follows.
      if (!hoverBegan && !findHandle(grab(), row)) break;
    }
    // A scrub that did not answer still ends by its timer: the play goes on to judge the rest.
    const double lampWait = m_nodes["node_scrub"].timeoutSeconds.value_or(kNodeLimitMs / 1000.0);
    if (!hoverBegan) hoverBegan = waitForHover(static_cast<int>(1000.0 * lampWait));
    reference = grab();
    if (!hoverBegan) {
      const std::string shot = save("scrub_hover", reference);
      ADD_FAILURE() << "the beam's hover never showed itself after the lamp (neither its handle on its path nor the "
                    << "pointer put at the path's start)" << where("scrub_hover", shot);
      return false;
    }
    enterNode("node_scrub_hover");
    checkEndedByViewer("scrub", "node_scrub", m_shotOf["scrub"]);
    return true;
  }

  // A timed node's choices come in (fading, written letter by letter, out of smoke): waits until each
  // is drawn and has stopped growing, within the node's time (next: the node that follows when it runs out).
  void waitForTimedChoicesOut(const std::string& node, const std::string& next) {
    const std::vector<ScriptChoice>& choices = m_nodes[node].choices;
    const int limitMs = static_cast<int>(400.0 * m_nodes[node].timeoutSeconds.value_or(10.0));
    std::vector<int> widths(choices.size(), -1);
    int steady = 0;
    for (int waited = 0; waited < limitMs && steady < 2; waited += 400) {
      bm::test::pauseMs(400);
      const ScreenPicture picture = grab();
      if (!showsNode(picture, node, next)) return;
      bool allSame = true;
      for (std::size_t index = 0; index < choices.size(); ++index) {
        if (choices[index].posX < 0.0) continue;
        const PixelBox box = textBox(picture, static_cast<int>(choices[index].posX * m_width),
                                     static_cast<int>(choices[index].posY * m_height), 40);
        allSame = allSame && !box.empty() && std::abs(box.width() - widths[index]) <= 4;
        widths[index] = box.width();
      }
      steady = allSame ? steady + 1 : 0;
    }
  }

  // From the swipe scene (after the story's last choice) to the closing menu.
  // road names the play's screenshots of the ending.
  void playSwipeToClosingMenu(ScreenPicture& reference, const std::string& previous, const std::string& road) {
    ASSERT_NO_FATAL_FAILURE(arrive("hint_swipe", "node_hint_swipe", previous, reference));
    const fw::viewer::ScriptNode& swipeNode = m_nodes["node_hint_swipe"];
    ASSERT_FALSE(swipeNode.swipes.empty()) << "the script gives the swipe scene no swipe";
    ASSERT_NO_FATAL_FAILURE(
        flickUntil("hint_swipe", swipeNode.swipes.front(), "node_hint_swipe", "node_hint_timed", reference));

    ASSERT_NO_FATAL_FAILURE(arrive("hint_timed", "node_hint_timed", "node_hint_swipe", reference, 5000));
    checkChoices("hint_timed", "node_hint_timed", true, "node_scrub");
    clickChoice("node_hint_timed", 0, "node_scrub", reference);

    const fs::path timelines = m_data / "maple_script/timelines/new_timelines.json";
    ASSERT_NO_FATAL_FAILURE(arrive("scrub", "node_scrub", "node_hint_timed", reference, 30000));
    const bool hoverSeen = playLampScrub(reference);

    // The beam's hover, on the same clip, followed with the mouse alone, no button held: from where the
    // node put the pointer, along its path.
    const std::vector<std::pair<double, double>> beamGuide = fw::viewer::readGuidePath(timelines, "node_scrub_hover");
    ASSERT_FALSE(beamGuide.empty()) << "the film's timelines give no path for the beam";
    const int beamLeft = static_cast<int>(beamGuide.front().first * m_width);
    const int beamRight = static_cast<int>(beamGuide.back().first * m_width);
    const int beamRow = static_cast<int>(beamGuide.front().second * m_height);
    for (int sweep = 0; sweep < 4; ++sweep) {
      noteAct();
      for (int x = beamLeft; x <= beamRight; x += 20) {
        m_viewer->moveTo(x, beamRow);
        if (x - beamLeft >= (beamRight - beamLeft) * kBeamCompletesAfter) noteGestureCouldComplete();
        bm::test::pauseMs(40);
      }
      if (sweep == 0) m_shotOf["scrub_hover"] = shoot("scrub_hover_swept");
      // The beam turns at its own pace: on a slow machine it trails the pointer, which waits for it at the
      // path's end, as a viewer's hand waits for the light it leads.
      if (waitForNode("node_harbour_rope", "node_scrub", grab(), 4000)) break;
    }
    m_viewer->moveTo(kRestX, kRestY);

    ASSERT_NO_FATAL_FAILURE(arrive("rope", "node_harbour_rope", "node_scrub", reference, 40000));
    if (hoverSeen) {
      checkEndedByViewer("scrub_hover", "node_scrub_hover", m_shotOf["scrub_hover"]);
    } else {
      checkEndedByViewer("scrub", "node_scrub", m_shotOf["scrub"]);  // ended at the latest when the rope came
    }
    dragGuide("rope", fw::viewer::readGuidePath(timelines, "node_harbour_rope"), "node_harbour_rope",
              "node_harbour_pan", reference, 3, kRopeCompletesAfter);

    ASSERT_NO_FATAL_FAILURE(arrive("pan", "node_harbour_pan", "node_harbour_rope", reference, 40000, true, 400));
    checkEndedByViewer("rope", "node_harbour_rope", m_shotOf["rope_dragged"]);
    // A boat turned to the centre of the view ends the node.
    for (int attempt = 0; attempt < 3; ++attempt) {
      noteAct();
      m_viewer->dragAlong({{768, 360}, {512, 360}}, 1200, m_press);
      m_viewer->moveTo(kRestX, kRestY);
      if (attempt == 0) m_shotOf["pan_dragged"] = shoot("pan_dragged");
      if (waitForNode("node_fog_wipe", "node_harbour_pan", grab(), 2500)) break;
    }

    // The fog: rubbed away row by row until the window has cleared.
    ASSERT_NO_FATAL_FAILURE(arrive("fog_wipe", "node_fog_wipe", "node_harbour_pan", reference, 40000));
    checkEndedByViewer("pan", "node_harbour_pan", m_shotOf["pan_dragged"]);
    ScreenPicture fogged = reference;
    for (int pass = 0; pass < 4; ++pass) {
      std::vector<std::pair<int, int>> zigzag;
      for (int row = 0; row < 6; ++row) {
        const int y = m_height / 12 + row * m_height / 6;
        zigzag.emplace_back(row % 2 == 0 ? 60 : m_width - 60, y);
        zigzag.emplace_back(row % 2 == 0 ? m_width - 60 : 60, y);
      }
      noteAct();
      m_viewer->dragAlong(zigzag, 4000, m_press, [&](int, int, double done) {
        if (done >= kFogClearsAfter) noteGestureCouldComplete();
      });
      ScreenPicture wiped;
      const std::string shot = shoot("fog_wipe_pass_" + std::to_string(pass), &wiped);
      if (pass == 0) {
        m_shotOf["fog_wipe"] = shot;
        // Where the pointer passed, the fog has gone: the picture under it is another.
        EXPECT_GT(bm::test::meanDifference(wiped, fogged), kNewPictureDifference / 2)
            << "rubbing the fog changed nothing on screen" << where("fog_wipe", shot);
      }
      // Once the window no longer shows the fog's node, wiping stops: a pass made over the next node
      // would act on it (a busy machine may end the fog and load the next node within one pass).
      if (!showsNode(grab(), "node_fog_wipe", "node_focus")) break;
    }

    // The focus follows the pointer, no button held: from the lantern it starts on out to the sea beside it,
    // where the viewer rests until the focus has come (the pulsing rings on the sea say where).
    ASSERT_NO_FATAL_FAILURE(arrive("focus", "node_focus", "node_fog_wipe", reference, 40000, true, 400));
    checkEndedByViewer("fog_wipe", "node_fog_wipe", m_shotOf["fog_wipe"]);
    noteAct();
    m_viewer->moveTo(m_width / 2, m_height * 45 / 100);
    bm::test::pauseMs(500);
    m_viewer->moveTo(m_width / 5, m_height * 45 / 100);
    bm::test::pauseMs(1200);
    m_shotOf["focus_pulled"] = shoot("focus_pulled");

    ASSERT_NO_FATAL_FAILURE(arrive("piano", "node_Passive_S20_f85332", "node_focus", reference, 40000));
    m_viewer->moveTo(kRestX, kRestY);
    checkEndedByViewer("focus", "node_focus", m_shotOf["focus_pulled"]);
    const fw::viewer::PianoLayout piano = fw::viewer::readPiano(m_data / "maple_script/lua/game.lua");
    ASSERT_FALSE(piano.melody.empty()) << "the script names no melody";
    // A viewer whose melody went unheard plays it again, while the keys still show.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt > 0 && !showsNode(grab(), "node_Passive_S20_f85332", "node_fog_choice")) break;
      for (int key : piano.melody) {
        ASSERT_TRUE(key >= 0 && key < piano.bandCount) << "key " << key;
        // The pulsing ring shows the viewer which key comes next.
        if (attempt == 0) {
          std::optional<int> hinted;
          for (int waited = 0; waited < 3000 && hinted != key; waited += 200) {
            hinted = pianoHintBand(grab(), piano.bandCount);
            if (hinted != key) bm::test::pauseMs(200);
          }
          if (hinted != key) {
            const std::string shot = shoot("piano_hint_" + std::to_string(key));
            ADD_FAILURE() << "the piano's hint shows " << (hinted ? "key " + std::to_string(*hinted) : "no key")
                          << " where the melody's next key is " << key << where("piano", shot);
          }
        }
        // A key sounds while it is held: pressed as a player presses a key, not tapped.
        noteAct();
        hold(m_width / 2, (2 * key + 1) * m_height / (2 * piano.bandCount), 600);
        bm::test::pauseMs(300);
      }
      m_viewer->moveTo(kRestX, kRestY);
      m_shotOf["piano_played"] = shoot("piano_played");
      // The node ends a second after the melody, then the next one loads.
      if (waitForNode("node_fog_choice", "node_Passive_S20_f85332", grab(), 10000)) break;
    }
    ASSERT_NO_FATAL_FAILURE(arrive("fog_choice", "node_fog_choice", "node_Passive_S20_f85332", reference, 40000));
    // The node waits 30 s of its own for the melody: playing it must have ended the node before that.
    checkEndedByViewer("piano", "node_Passive_S20_f85332", m_shotOf["piano_played"]);
    // The fog's letters come out of smoke that never holds still: judged once they have come out, hovered
    // within the node's time.
    waitForTimedChoicesOut("node_fog_choice", "node_a24c3e");
    checkChoices("fog_choice", "node_fog_choice", true, "node_a24c3e");
    clickChoice("node_fog_choice", 0, "node_a24c3e", reference);

    // The ending: the coda's lines over a darkened picture, then the credits with their exit prompt.
    ASSERT_NO_FATAL_FAILURE(arrive("ending", "node_a24c3e", "node_fog_choice", reference, 40000, false));
    checkCoda(road + "_ending");
    leaveCredits(reference, road);
  }

  // The band of the piano's key hint: the amber ring pulsing over the keys (the keys are cream and near black).
  std::optional<int> pianoHintBand(const ScreenPicture& picture, int bandCount) {
    long sumY = 0, count = 0;
    for (int y = 0; y < m_height; ++y)
      for (int x = 0; x < m_width * 3 / 4; ++x) {
        const std::uint8_t* pixel = picture.at(x, y);
        if (pixel[0] > 200 && pixel[1] > 120 && pixel[1] < 215 && pixel[2] < 110) {
          sumY += y;
          ++count;
        }
      }
    if (count < 40) return std::nullopt;
    return static_cast<int>(sumY / count) * bandCount / m_height;
  }

  // The exit prompt: the small bright mark the credits draw at the picture's lower right (a clip's own
  // white bars there spread wider than any prompt).
  std::optional<std::pair<int, int>> findExitPrompt(const ScreenPicture& picture) {
    long sumX = 0, sumY = 0, count = 0;
    PixelBox spread{m_width, m_height, -1, -1};
    for (int y = m_height * 2 / 3; y < m_height - 40; ++y)
      for (int x = m_width * 4 / 5; x < m_width; ++x) {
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

  // Light grey text-like pixels in the rows given, outside the exit prompt's corner: the credits' lines, or a
  // coda's over the ending's held picture (the credits clip's first picture holds no text).
  std::size_t linePixels(const ScreenPicture& picture, int top, int bottom) {
    const std::vector<bool> marks = bm::test::textLikePixels(picture, {0, top, m_width - 1, bottom}, 150, kTintOverClip);
    std::size_t count = 0;
    for (int y = std::max(0, top); y <= std::min(m_height - 1, bottom); ++y)
      for (int x = 0; x < m_width; ++x)
        if (marks[static_cast<std::size_t>(y) * m_width + x] && !(x >= m_width * 4 / 5 && y >= m_height * 2 / 3))
          ++count;
    return count;
  }

  // An ending closes on its coda: lines of text fading in over its held picture, before the credits roll up
  // from the picture's foot.
  void checkCoda(const std::string& step) {
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(kNodeLimitMs * 2)) {
      ScreenPicture picture = grab();
      if (linePixels(picture, m_height / 8, m_height * 2 / 3) >= 150) {
        save(step + "_coda", picture);
        return;
      }
      if (linePixels(picture, m_height * 3 / 4, m_height - 1) >= 60) break;  // the credits have begun
      if (!m_player->running()) break;
      bm::test::pauseMs(kCreditsLookMs);
    }
    const std::string shot = shoot(step + "_no_coda");
    ADD_FAILURE() << "the ending shows no coda: no line of text came over its picture before the credits"
                  << where(step, shot);
  }

  // Waits for the credits' exit prompt and clicks it. The prompt must come
  // within moments of the credits' last line leaving the picture (give or take
  // the player's own frame time, measured meanwhile); a first ending's end
  // survey, answered once, leads to the main menu. Ends at the main menu the
  // credits lead to, whose name it keeps in m_closingMenu.
  void leaveCredits(ScreenPicture& reference, const std::string& road) {
    std::optional<std::pair<int, int>> prompt;
    const auto start = Clock::now();
    std::optional<Clock::time_point> linesGone;  // the first look after the last line left
    bool linesSeen = false;
    ScreenPicture lastLines;
    ScreenPicture previous = grab();
    Clock::time_point previousChange = Clock::now();
    std::vector<double> frameTimes;  // between the picture's changes while the lines roll
    // On a first play-through the film holds the prompt back until the credits have run (some 85 s of film
    // time). The film's clock takes at most a thirtieth of a second a frame, so where a busy software renderer
    // draws ten frames a second the credits take three times as long.
    while (!prompt && Clock::now() - start < std::chrono::seconds(600)) {
      bm::test::pauseMs(kCreditsLookMs);
      ScreenPicture current = grab();
      const Clock::time_point now = Clock::now();
      const bool lines = linePixels(current, 0, m_height - 1) >= 60;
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
    ScreenPicture credits;
    const std::string step = road + "_credits";
    const std::string shot = shoot(step, &credits);
    if (!lastLines.empty()) save(step + "_last_lines", lastLines);
    ASSERT_TRUE(prompt.has_value()) << "the credits show no exit prompt" << where(step, shot);
    if (linesGone) {
      // The player's own frame time: the middle of the times between changes (a coda's still lines hold longer).
      std::sort(frameTimes.begin(), frameTimes.end());
      const double frame = frameTimes.empty() ? 0.0 : frameTimes[frameTimes.size() / 2];
      const double waited = secondsBetween(*linesGone, Clock::now());
      EXPECT_LT(waited, kPromptAfterCreditsSeconds + 2.0 * frame + kCreditsLookMs / 1000.0)
          << "the credits' last line left the picture " << waited
          << " s before the exit prompt showed: the viewer waits on an empty picture (the player's frames take some "
          << frame << " s)" << where(step, shot);
    }
    press(prompt->first, prompt->second);
    m_viewer->moveTo(kRestX, kRestY);
    // The credits leave for the end survey or a main menu: whichever draws its panel and options.
    const auto waitForClosingMenu = [&] {
      std::optional<MenuLayout> shown;
      for (int waited = 0; waited < kNodeLimitMs && !shown; waited += 500) {
        bm::test::pauseMs(500);
        shown = menuShown({"end_survey", "main_menu_continue", "main_menu"});
      }
      return shown;
    };
    std::optional<MenuLayout> shown = waitForClosingMenu();
    std::string afterShot = shoot(road + "_closing_menu");
    ASSERT_TRUE(shown.has_value()) << "the exit prompt did not lead to a menu" << where("closing_menu", afterShot);
    if (shown->name == "end_survey") {
      checkMenu(road + "_end_survey", *shown);
      reference = grab();
      clickOption(*shown, "no_thanks");
      shown = waitForClosingMenu();
      afterShot = shoot(road + "_after_survey");
      const std::optional<std::pair<int, int>> promptAgain = shown ? std::nullopt : findExitPrompt(grab());
      if (promptAgain) {
        // The viewer has to leave the credits a second time: a fault, but the play goes on to the menu.
        ADD_FAILURE() << "answering the end survey led back to the credits' exit prompt, not to the main menu"
                      << where("after_survey", afterShot);
        press(promptAgain->first, promptAgain->second);
        m_viewer->moveTo(kRestX, kRestY);
        shown = waitForClosingMenu();
        afterShot = shoot(road + "_after_second_exit");
      }
      ASSERT_TRUE(shown.has_value()) << "answering the end survey led to no menu" << where("after_survey", afterShot);
      ASSERT_NE(shown->name, "end_survey") << "the end survey came back after it was answered"
                                           << where("after_survey", afterShot);
    }
    checkMenu(road + "_closing_menu", *shown);
    m_closingMenu = shown->name;
  }

  // Which of the menus shows: its panel drawn and a text on each of its option
  // rows, none on a row only another of them has (the first that fits).
  std::optional<MenuLayout> menuShown(const std::vector<std::string>& names) {
    const ScreenPicture picture = grab();
    std::vector<MenuLayout> menus;
    for (const std::string& name : names) menus.push_back(menu(name));
    for (const MenuLayout& candidate : menus) {
      if (candidate.hasPanel && !panelDrawn(picture, candidate.panel)) continue;
      bool fits = true;
      for (const fw::viewer::MenuOption& option : candidate.options)
        fits = fits && !textBox(picture, option.x, option.y, 12, nullptr, kTextOnPanel).empty();
      for (const MenuLayout& other : menus)
        for (const fw::viewer::MenuOption& option : other.options) {
          const bool ownRow = std::any_of(candidate.options.begin(), candidate.options.end(),
                                          [&](const fw::viewer::MenuOption& own) { return std::abs(own.y - option.y) < 30; });
          if (!ownRow) fits = fits && textBox(picture, option.x, option.y, 12, nullptr, kTextOnPanel).empty();
        }
      if (fits) return candidate;
    }
    return std::nullopt;
  }

  // Opens the pause menu with Escape; a viewer whose key went unnoticed presses it again. The key also
  // closes the menu, so a busy machine's slow first frames of it are waited out before pressing again.
  MenuLayout openPause(const std::string& step) {
    const MenuLayout pause = menu("v2_pause_base, v2_pause_options");
    for (int attempt = 0; attempt < 3; ++attempt) {
      m_viewer->pressKey("Escape");
      for (int waited = 0; waited < 15000; waited += 300) {
        bm::test::pauseMs(300);
        if (panelDrawn(grab(), pause.panel)) {
          bm::test::pauseMs(1000);  // the options fade in after the panel
          return pause;
        }
      }
    }
    return pause;  // checkMenu reports the missing panel with its screenshot
  }

  fs::path m_data;
  int m_width = 1280;
  int m_height = 720;
  std::unique_ptr<bm::test::PrivateXServer> m_server;
  bm::test::TempFolder m_userData;  // the player's per-user folder: fresh for each test, kept across its runs
  std::unique_ptr<ChildPlayer> m_player;
  std::unique_ptr<bm::test::X11Viewer> m_viewer;
  std::map<std::string, fw::viewer::ScriptNode> m_nodes;
  fw::viewer::FilmStrings m_strings;
  fs::path m_shotFolder;
  int m_shotCount = 0;
  std::string m_currentStep;
  std::string m_currentNode;
  std::string m_closingMenu;  // the main menu the credits led to
  std::map<std::string, fw::viewer::ClipLook> m_clipLooks;  // by the script's clip name and crop
  std::vector<RecordedChoice> m_choicesShown;
  Press m_press = Press::afterPause;  // how this part of the play presses buttons
  std::vector<std::future<void>> m_writing;  // screenshots being written
  std::map<std::string, std::string> m_shotOf;  // the screenshot of a gesture, by step, for the checks made later
  std::map<std::string, NodeTimes> m_nodeTimes;
  std::map<std::string, Clock::time_point> m_notBefore;  // a node seen to begin after this
  std::string m_timedNode;  // the node whose clock runs
  std::string m_seenNode;   // the node a wait last saw, and when it first saw it
  Clock::time_point m_seenAt;
};

// A first play-through along the lighthouse road to the credits, whose exit
// prompt waits for their length and leads to the end survey and the main menu;
// then a new game along the village road, through the cellar, whose credits
// offer their exit prompt at once.
TEST_F(ViewerPlaythrough, BothRoadsFromTheMainMenuToTheClosingMenu) {
  ASSERT_NO_FATAL_FAILURE(startPlayer());
  ScreenPicture reference;
  ASSERT_NO_FATAL_FAILURE(playToShore(reference));
  // The shore waits for a pick: its choices stay to be seen however long the viewer thinks.
  bm::test::pauseMs(12000);
  ScreenPicture later;
  const std::string laterShot = shoot("shore_12s_later", &later);
  // The choices' letters move on their own: what must stay is their text's lightness around each, not its pixels.
  for (const RecordedChoice& choice : m_choicesShown) {
    const PixelBox around{choice.box.left - 12, choice.box.top - 12, choice.box.right + 12, choice.box.bottom + 12};
    const auto textPixels = [&](const ScreenPicture& picture) {
      std::size_t count = 0;
      for (bool mark : bm::test::textLikePixels(picture, around, kTextOverClip, kTintOverClip)) count += mark ? 1 : 0;
      return count;
    };
    const std::size_t atFirst = textPixels(choice.unhovered);
    EXPECT_GT(textPixels(later) * 2, atFirst)
        << "the shore's choice '" << choice.text << "' faded out while the story still waits for a pick"
        << where("shore_12s_later", laterShot);
  }
  clickChoice("node_shore", 0, "node_lighthouse", reference);
  ASSERT_NO_FATAL_FAILURE(arrive("lighthouse", "node_lighthouse", "node_shore", reference));
  ASSERT_NO_FATAL_FAILURE(playSwipeToClosingMenu(reference, "node_lighthouse", "lighthouse_road"));

  // The second play-through: the village's right-hand road goes down to the cellar. Its presses carry their
  // move in the same request, as a quick hand or a touch screen sends them.
  m_choicesShown.clear();
  m_press = Press::withMove;
  ASSERT_NO_FATAL_FAILURE(playToShore(reference, m_closingMenu));
  clickChoice("node_shore", 1, "node_village", reference);
  ASSERT_NO_FATAL_FAILURE(arrive("village", "node_village", "node_shore", reference));
  const fw::viewer::ScriptNode& village = m_nodes["node_village"];
  ASSERT_EQ(village.swipes.size(), 2u) << "the village offers its two roads as swipes";
  ASSERT_NO_FATAL_FAILURE(flickUntil("village", village.swipes[1], "node_village", "node_cellar", reference));
  ASSERT_NO_FATAL_FAILURE(arrive("cellar", "node_cellar", "node_village", reference, 5000));
  checkChoices("cellar", "node_cellar");
  clickChoice("node_cellar", 0, "node_hint_swipe", reference);
  ASSERT_NO_FATAL_FAILURE(playSwipeToClosingMenu(reference, "node_cellar", "village_road"));
}

TEST_F(ViewerPlaythrough, EveryTextLanguageMidGameThenNewGameAndContinue) {
  ASSERT_NO_FATAL_FAILURE(startPlayer());
  ScreenPicture reference;
  ASSERT_NO_FATAL_FAILURE(playToShore(reference));

  // The pause menu in the film's first language, to tell later whether its texts changed.
  MenuLayout pause = openPause("pause_first_language");
  checkMenu("pause_first_language", pause);
  ScreenPicture firstLanguagePause;
  shoot("pause_first_language_again", &firstLanguagePause);

  // Every language the text-language pages list, page by page.
  std::vector<std::string> pages;
  for (int page = 0; fs::exists(m_data / "menus" / ("v2_lang_text_" + std::to_string(page) + ".json")); ++page)
    pages.push_back("v2_lang_text_" + std::to_string(page));
  ASSERT_FALSE(pages.empty());
  m_viewer->pressKey("Escape");
  bm::test::pauseMs(1000);
  for (std::size_t page = 0; page < pages.size(); ++page) {
    const std::size_t languageCount = menu(pages[page]).options.size();
    for (std::size_t index = 0; index < languageCount; ++index) {
      const MenuLayout languages = menu(pages[page]);
      const fw::viewer::MenuOption language = languages.options[index];
      const std::string step = "language_" + language.key;
      pause = openPause(step + "_pause");
      clickOption(pause, "menu-settings");
      const MenuLayout settings = menu(fw::viewer::findOption(pause, "menu-settings")->target);
      waitForMenu(step + "_settings", settings, 15000);
      checkMenu(step + "_settings", settings);
      const fw::viewer::MenuOption* textLanguage = fw::viewer::findOption(settings, "text_language");
      ASSERT_NE(textLanguage, nullptr);
      clickOption(settings, "text_language");
      MenuLayout languagePage = menu(textLanguage->target);
      waitForMenu(step + "_page_0", languagePage, 15000);
      if (index == 0) checkMenu(step + "_page_0", languagePage);
      for (std::size_t turn = 0; turn < page; ++turn) {
        const MenuLayout arrow = menu("v2_arrow_next");
        const fw::viewer::MenuOption* next = fw::viewer::findOption(arrow, "menu-next-page");
        ASSERT_NE(next, nullptr) << "the language page has no next-page arrow";
        waitForOptionsStill(languagePage);
        m_viewer->clickAt(next->x, next->y);
        m_viewer->moveTo(kRestX, kRestY);
        languagePage = menu(pages[turn + 1] + ", v2_lang_cancel, v2_arrow_prev");
        waitForMenu(step + "_page_" + std::to_string(turn + 1), languagePage, 15000);
      }
      ScreenPicture pageShown;
      waitForOptionsStill(languagePage);
      const std::string pageShot = shoot(step + "_page", &pageShown);
      // A viewer whose pick went unnoticed picks again, until the page goes.
      for (int attempt = 0; attempt < 3; ++attempt) {
        m_viewer->clickAt(language.x, language.y);
        m_viewer->moveTo(kRestX, kRestY);
        bm::test::pauseMs(1500);
        if (!panelDrawn(grab(), languagePage.panel)) break;
      }
      shoot(step + "_chosen");
      // Back in the film: the clip still draws, and the pause menu still offers its options in the new language.
      // Escape toggles the pause menu: a viewer on a slow machine waits for it to go before pressing again.
      for (int press = 0; press < 3 && panelDrawn(grab(), pause.panel); ++press) {
        m_viewer->pressKey("Escape");
        for (int waited = 0; waited < 10000 && panelDrawn(grab(), pause.panel); waited += 300) bm::test::pauseMs(300);
      }
      ScreenPicture film;
      const std::string filmShot = shoot(step + "_film", &film);
      checkClipDrawn(step + "_film", film, filmShot);
      pause = openPause(step + "_pause_after");
      checkMenu(step + "_pause_after", pause);
      ScreenPicture pauseAfter;
      const std::string pauseShot = shoot(step + "_pause_after_again", &pauseAfter);
      // A language the film has strings for shows its own words for the pause menu's options.
      const auto column = std::find(m_strings.languages.begin(), m_strings.languages.end(),
                                    m_strings.text(language.key, 0));
      if (column != m_strings.languages.end() && column != m_strings.languages.begin()) {
        const std::size_t languageIndex = static_cast<std::size_t>(column - m_strings.languages.begin());
        for (const fw::viewer::MenuOption& option : pause.options) {
          if (m_strings.text(option.key, languageIndex).empty() ||
              m_strings.text(option.key, languageIndex) == m_strings.text(option.key, 0))
            continue;
          std::vector<bool> row(static_cast<std::size_t>(m_width) * m_height, false);
          for (int y = option.y - 16; y <= option.y + 16; ++y)
            for (int x = pause.panel.left + 8; x <= pause.panel.right - 8; ++x)
              row[static_cast<std::size_t>(y) * m_width + x] = true;
          EXPECT_LT(bm::test::shareUnchanged(firstLanguagePause, pauseAfter, row, 12), 0.98)
              << "in " << language.text << " the pause option '" << option.text << "' is drawn as in "
              << m_strings.languages.front() << " (expected '" << m_strings.text(option.key, languageIndex) << "')"
              << where(step + "_pause_after", pauseShot);
        }
      }
      clickOption(pause, "resume");
      bm::test::pauseMs(1000);
    }
  }

  // On along the lighthouse road to the lamp, pressing with the move in the same request, as a quick hand
  // or a touch screen sends presses.
  m_press = Press::withMove;
  clickChoice("node_shore", 0, "node_lighthouse", reference);
  ASSERT_NO_FATAL_FAILURE(arrive("lighthouse", "node_lighthouse", "node_shore", reference));
  ASSERT_NO_FATAL_FAILURE(arrive("hint_swipe", "node_hint_swipe", "node_lighthouse", reference));
  ASSERT_NO_FATAL_FAILURE(flickUntil("hint_swipe", m_nodes["node_hint_swipe"].swipes.at(0), "node_hint_swipe",
                                     "node_hint_timed", reference));
  ASSERT_NO_FATAL_FAILURE(arrive("hint_timed", "node_hint_timed", "node_hint_swipe", reference, 5000));
  clickChoice("node_hint_timed", 0, "node_scrub", reference);
  ASSERT_NO_FATAL_FAILURE(arrive("lamp", "node_scrub", "node_hint_timed", reference, 30000));

  // Back to the main menu from the lamp's scrub, its handle on screen.
  const std::vector<std::pair<double, double>> lampGuide =
      fw::viewer::readGuidePath(m_data / "maple_script/timelines/new_timelines.json", "node_lighthouse");
  ASSERT_FALSE(lampGuide.empty()) << "the film's timelines give no guide for the lamp";
  const int lampRow = static_cast<int>(lampGuide.front().second * m_height);
  std::optional<ScreenPicture> lamp = waitForHandle(lampRow, kNodeLimitMs);
  const std::string lampShot = lamp ? save("lamp_offered", *lamp) : shoot("lamp_offered", &lamp.emplace());
  EXPECT_TRUE(findHandle(*lamp, lampRow).has_value()) << "the lamp shows no handle on its path" << where("lamp", lampShot);
  pause = openPause("back_to_main_pause");
  checkMenu("back_to_main_pause", pause);
  clickOption(pause, "back_to_main_menu");
  const MenuLayout continueMenu = menu("main_menu_continue");
  waitForMenu("menu_after_lamp", continueMenu, kNodeLimitMs);
  checkMenu("menu_after_lamp", continueMenu);
  ScreenPicture menuAfterLamp;
  const std::string menuAfterLampShot = shoot("menu_after_lamp_whole", &menuAfterLamp);

  // The lamp's handle is the lamp's: the next game shows nothing of it.
  if (const std::optional<int> handleX = findHandle(*lamp, lampRow)) {
    const PixelBox box{std::max(0, *handleX - 40), std::max(0, lampRow - 40), std::min(m_width - 1, *handleX + 40),
                       std::min(m_height - 1, lampRow + 40)};
    RecordedChoice handle{"node_scrub", "handle", *lamp, bm::test::textLikePixels(*lamp, box, kHandleWhite, 5), box,
                          lampShot, "lamp's"};
    m_choicesShown.push_back(std::move(handle));
  }
  reference = grab();
  ASSERT_NO_FATAL_FAILURE(playToShore(reference, "main_menu_continue", "menu-new-game"));
  stopPlayer();

  // A second run continues the saved game; its main menu is drawn as the one the lamp went back to.
  ASSERT_NO_FATAL_FAILURE(startPlayer());
  waitForMenu("second_run_main_menu", continueMenu, kWindowLimitMs);
  checkMenu("second_run_main_menu", continueMenu);
  ScreenPicture freshMenu;
  const std::string freshShot = shoot("second_run_main_menu_whole", &freshMenu);
  {
    const std::vector<bool> changed = bm::test::changedPixels(menuAfterLamp, freshMenu, 24);
    std::size_t count = 0;
    PixelBox spread{m_width, m_height, -1, -1};
    for (int y = 0; y < m_height; ++y)
      for (int x = 0; x < m_width; ++x)
        if (changed[static_cast<std::size_t>(y) * m_width + x]) {
          ++count;
          spread = {std::min(spread.left, x), std::min(spread.top, y), std::max(spread.right, x), std::max(spread.bottom, y)};
        }
    EXPECT_LT(count, static_cast<std::size_t>(m_width) * m_height / 1000)
        << "the main menu reached by Back To Main Menu from the lamp differs from a fresh start's in " << count
        << " pixels, within " << describe(spread) << ": something of the game is still drawn over it"
        << where("menu_after_lamp", menuAfterLampShot) << " against" << where("second_run_main_menu", freshShot);
  }
  reference = grab();
  clickOption(continueMenu, "menu-continue");
  ASSERT_NO_FATAL_FAILURE(arrive("second_run_continued", "node_shore", "", reference, kNodeLimitMs));
}

}  // namespace
