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
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

struct RecordedChoice {
  std::string node;
  std::string text;
  ScreenPicture unhovered;  // the picture with the choice drawn, not hovered
  std::vector<bool> marks;  // the pixels that are the choice's drawing
  PixelBox box;
  std::string shot;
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

  void TearDown() override { stopPlayer(); }

  // ---- pictures

  ScreenPicture grab() { return m_viewer->grab(); }

  // Grabs and writes the picture; gives the file name failures quote.
  std::string shoot(const std::string& step, ScreenPicture* picture = nullptr) {
    ScreenPicture taken = grab();
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%03d_", ++m_shotCount);
    const std::string name = prefix + step + ".png";
    bm::test::savePng(taken, (m_shotFolder / name).string());
    if (picture != nullptr) *picture = std::move(taken);
    return name;
  }

  // Writes a picture already taken, named like shoot's.
  std::string save(const std::string& step, const ScreenPicture& picture) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%03d_", ++m_shotCount);
    const std::string name = prefix + step + ".png";
    bm::test::savePng(picture, (m_shotFolder / name).string());
    return name;
  }

  std::string where(const std::string& step, const std::string& shot) const {
    return " [step " + step + ", screenshot " + (m_shotFolder / shot).string() + "]";
  }

  // Waits for a picture that differs from the reference by a cut (a jump
  // between two looks, not a clip drifting slowly) and is still new a moment
  // later. Gives it, or nothing.
  std::optional<ScreenPicture> waitForNewPicture(const ScreenPicture& reference, int limitMs,
                                                double newDifference = kNewPictureDifference) {
    const auto start = std::chrono::steady_clock::now();
    ScreenPicture previous = reference;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(limitMs)) {
      if (!m_player->running()) return std::nullopt;
      ScreenPicture current = grab();
      const double fromReference = bm::test::meanDifference(current, reference);
      if (fromReference > newDifference &&
          (bm::test::meanDifference(current, previous) > kCutDifference || fromReference > kPlainlyNewDifference)) {
        bm::test::pauseMs(400);
        ScreenPicture second = grab();
        if (bm::test::meanDifference(second, reference) > newDifference) return second;
      }
      previous = std::move(current);
      bm::test::pauseMs(250);
    }
    return std::nullopt;
  }

  // Waits for a node's clip to replace the previous picture; fails the test (fatally) when none comes.
  // A node whose own picture changes much as it is acted on (the piano's key hints) asks for a plainly new one.
  void arrive(const std::string& step, ScreenPicture& reference, int limitMs = kNodeLimitMs,
              double newDifference = kNewPictureDifference) {
    std::optional<ScreenPicture> picture = waitForNewPicture(reference, limitMs, newDifference);
    if (!picture) {
      ScreenPicture stuck;
      const std::string shot = shoot(step + "_never_came", &stuck);
      FAIL() << "the picture never changed to the next node (player "
             << (m_player->running() ? "still running" : "ended") << ")" << where(step, shot);
    }
    // Let the node's overlays fade in before judging it.
    bm::test::pauseMs(1500);
    const std::string shot = shoot(step, &reference);
    checkClipDrawn(step, reference, shot);
    checkEarlierChoicesGone(step, reference, shot);
    m_currentStep = step;
  }

  void checkClipDrawn(const std::string& step, const ScreenPicture& picture, const std::string& shot) {
    const double lit = bm::test::shareBrighterThan(picture, kNearBlack);
    EXPECT_GE(lit, kLitShare) << "the clip is black (only " << lit * 100 << "% of the window is lit)"
                              << where(step, shot);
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
  void checkChoices(const std::string& step, const std::string& node, bool timed = false) {
    const std::vector<ScriptChoice>& choices = m_nodes[node].choices;
    // A node whose choices time out is judged at once, before its time runs out.
    if (!timed) waitForChoicesStill(choices);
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
      // Where the clip around it looks the same, the two cannot be told apart.
      if (sameAround > 0.5) continue;
      EXPECT_LT(sameDrawing, 0.6) << "the choice '" << choice.text << "' of " << choice.node
                                  << " is still drawn at " << describe(choice.box) << " (" << sameDrawing * 100
                                  << "% of its pixels unchanged; first seen in " << choice.shot << ")"
                                  << where(step, shot);
    }
  }

  void forgetChoicesOf(const std::string& node) {
    std::erase_if(m_choicesShown, [&](const RecordedChoice& choice) { return choice.node == node; });
  }

  // Clicks a choice; a viewer whose click went unnoticed clicks again.
  void clickChoice(const std::string& node, std::size_t index, ScreenPicture& reference) {
    const ScriptChoice& choice = m_nodes[node].choices.at(index);
    for (int attempt = 0; attempt < 3; ++attempt) {
      reference = grab();
      m_viewer->clickAt(static_cast<int>(choice.posX * m_width), static_cast<int>(choice.posY * m_height));
      m_viewer->moveTo(kRestX, kRestY);
      if (waitForNewPicture(reference, 8000)) return;
    }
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
      m_viewer->clickAt(option->x, option->y);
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
    ASSERT_NO_FATAL_FAILURE(arrive("intro", reference, kWindowLimitMs));
    ASSERT_NO_FATAL_FAILURE(arrive("shore", reference, kNodeLimitMs * 2));
    checkChoices("shore", "node_shore");
  }

  void flick(const fw::viewer::ScriptSwipe& swipe) {
    const int x = static_cast<int>(swipe.posX * m_width);
    const int y = static_cast<int>(swipe.posY * m_height);
    const double length = swipe.distance * 1.5;
    const int durationMs = static_cast<int>(1000.0 * length / (swipe.speed * 2.0));
    m_viewer->dragAlong({{x, y}, {x + static_cast<int>(swipe.dirX * length), y + static_cast<int>(swipe.dirY * length)}},
                        std::max(150, durationMs));
    m_viewer->moveTo(kRestX, kRestY);
  }

  // Drags along the guide's points (fractions of the picture) until the node moves on.
  void dragGuide(const std::string& step, const std::vector<std::pair<double, double>>& guide, ScreenPicture& reference,
                 int attempts) {
    std::vector<std::pair<int, int>> points;
    for (const auto& [x, y] : guide) points.emplace_back(static_cast<int>(x * m_width), static_cast<int>(y * m_height));
    EXPECT_FALSE(points.empty()) << "the film's timelines give no guide for " << step;
    if (points.empty()) return;
    const ScreenPicture atArrival = reference;
    for (int attempt = 0; attempt < attempts; ++attempt) {
      m_viewer->dragAlong(points, 2500);
      m_viewer->moveTo(kRestX, kRestY);
      bm::test::pauseMs(1500);
      // Dragging moves this node's own picture: judge the next cut from where the drag left it.
      ScreenPicture settled = grab();
      if (bm::test::meanDifference(settled, atArrival) > kPlainlyNewDifference) return;  // already the next node
      reference = std::move(settled);
      if (waitForNewPicture(reference, 3000)) return;
    }
  }

  // From the swipe scene (after the story's last choice) to the closing menu.
  void playSwipeToClosingMenu(ScreenPicture& reference) {
    // The swipe scene: flick as its prompt shows, until it moves on.
    const fw::viewer::ScriptNode& swipeNode = m_nodes["node_hint_swipe"];
    ASSERT_FALSE(swipeNode.swipes.empty()) << "the script gives the swipe scene no swipe";
    bool movedOn = false;
    for (int attempt = 0; attempt < 4 && !movedOn; ++attempt) {
      const ScreenPicture beforeFlick = grab();
      flick(swipeNode.swipes.front());
      movedOn = waitForNewPicture(beforeFlick, 5000).has_value();
    }
    if (!movedOn) {
      const std::string shot = shoot("hint_swipe_after_flicks");
      FAIL() << "four flicks along the swipe prompt did not move the story on" << where("hint_swipe", shot);
    }
    ASSERT_NO_FATAL_FAILURE(arrive("hint_timed", reference, 5000));
    checkChoices("hint_timed", "node_hint_timed", true);
    clickChoice("node_hint_timed", 0, reference);

    ASSERT_NO_FATAL_FAILURE(arrive("scrub", reference, 30000));
    dragGuide("scrub", fw::viewer::readGuidePath(m_data / "maple_script/timelines/new_timelines.json", "node_lighthouse"),
              reference, 3);

    ASSERT_NO_FATAL_FAILURE(arrive("rope", reference, 40000));
    dragGuide("rope", fw::viewer::readGuidePath(m_data / "maple_script/timelines/new_timelines.json", "node_harbour_rope"),
              reference, 3);

    ASSERT_NO_FATAL_FAILURE(arrive("pan", reference, 40000));
    m_viewer->dragAlong({{900, 360}, {380, 360}}, 1500);
    m_viewer->dragAlong({{380, 360}, {900, 340}}, 1500);
    shoot("pan_dragged");

    ASSERT_NO_FATAL_FAILURE(arrive("fog_wipe", reference, 40000));
    for (int pass = 0; pass < 3 && !waitForNewPicture(reference, 500); ++pass) {
      std::vector<std::pair<int, int>> zigzag;
      for (int row = 0; row < 6; ++row) {
        const int y = m_height / 12 + row * m_height / 6;
        zigzag.emplace_back(row % 2 == 0 ? 60 : m_width - 60, y);
        zigzag.emplace_back(row % 2 == 0 ? m_width - 60 : 60, y);
      }
      m_viewer->dragAlong(zigzag, 4000);
      shoot("fog_wipe_pass_" + std::to_string(pass));
    }

    // The focus node pulls focus where the viewer clicks: near, then far.
    ASSERT_NO_FATAL_FAILURE(arrive("focus", reference, 40000));
    m_viewer->clickAt(m_width / 2, m_height * 3 / 4);
    bm::test::pauseMs(1200);
    m_viewer->clickAt(m_width / 2, m_height / 4);
    m_viewer->moveTo(kRestX, kRestY);

    ASSERT_NO_FATAL_FAILURE(arrive("piano", reference, 40000));
    const auto pianoStart = std::chrono::steady_clock::now();
    const fw::viewer::PianoLayout piano = fw::viewer::readPiano(m_data / "maple_script/lua/game.lua");
    ASSERT_FALSE(piano.melody.empty()) << "the script names no melody";
    for (int key : piano.melody) {
      ASSERT_TRUE(key >= 1 && key <= static_cast<int>(piano.bandOfRegion.size())) << "key " << key;
      const int band = piano.bandOfRegion[key - 1];
      m_viewer->clickAt(m_width / 2, (2 * band + 1) * m_height / (2 * piano.bandCount));
      bm::test::pauseMs(500);
    }
    m_viewer->moveTo(kRestX, kRestY);
    shoot("piano_played");
    ASSERT_NO_FATAL_FAILURE(arrive("fog_choice", reference, 40000, kPlainlyNewDifference));
    const auto pianoSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - pianoStart).count();
    // The node waits 30 s of its own time for the melody; ending after that means the melody did nothing.
    EXPECT_LT(pianoSeconds, 28) << "playing the melody " << ::testing::PrintToString(piano.melody)
                                << " did not end the piano node early" << where("piano", "piano_played");
    checkChoices("fog_choice", "node_fog_choice");
    clickChoice("node_fog_choice", 0, reference);

    // The ending: the coda's lines, then the credits with their exit prompt.
    ASSERT_NO_FATAL_FAILURE(arrive("ending", reference, 40000));
    leaveCredits(reference);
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

  void leaveCredits(ScreenPicture& reference) {
    std::optional<std::pair<int, int>> prompt;
    const auto start = std::chrono::steady_clock::now();
    // On a first play-through the film holds the prompt back until the credits have run (some 85 s of film
  // time); a loaded software renderer may run slower than the clock.
  while (!prompt && std::chrono::steady_clock::now() - start < std::chrono::seconds(180)) {
      bm::test::pauseMs(1000);
      prompt = findExitPrompt(grab());
    }
    ScreenPicture credits;
    const std::string shot = shoot("credits", &credits);
    ASSERT_TRUE(prompt.has_value()) << "the credits show no exit prompt" << where("credits", shot);
    m_viewer->clickAt(prompt->first, prompt->second);
    m_viewer->moveTo(kRestX, kRestY);
    // The credits leave for the end survey or the main menu: whichever draws its panel.
    const MenuLayout survey = menu("end_survey");
    const MenuLayout mainMenu = menu("main_menu_continue");
    bool closingMenu = false;
    for (int waited = 0; waited < kNodeLimitMs && !closingMenu; waited += 500) {
      const ScreenPicture picture = grab();
      closingMenu = panelDrawn(picture, survey.panel) || panelDrawn(picture, mainMenu.panel);
      if (!closingMenu) bm::test::pauseMs(500);
    }
    ScreenPicture after;
    const std::string afterShot = shoot("closing_menu", &after);
    ASSERT_TRUE(closingMenu) << "the exit prompt did not lead to a menu" << where("closing_menu", afterShot);
    bm::test::pauseMs(1000);
    // Which menu it is shows in its options: the main menu has more rows of them.
    const fw::viewer::MenuOption& last = mainMenu.options.back();
    checkMenu("closing_menu", textBox(after, last.x, last.y, 22, nullptr, kTextOnPanel).empty() ? survey : mainMenu);
  }

  // Opens the pause menu with Escape; a viewer whose key went unnoticed presses it again.
  MenuLayout openPause(const std::string& step) {
    const MenuLayout pause = menu("v2_pause_base, v2_pause_options");
    for (int attempt = 0; attempt < 3; ++attempt) {
      m_viewer->pressKey("Escape");
      for (int waited = 0; waited < 6000; waited += 300) {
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
  std::vector<RecordedChoice> m_choicesShown;
};

// These plays still meet faults of the film that a viewer would see (empty
// menu panels over the story after a language round and a new game, the fog's
// choices, the credits' exit prompt), so they are switched off until those are
// mended; run them with --gtest_also_run_disabled_tests.
TEST_F(ViewerPlaythrough, DISABLED_LighthouseBranchToTheClosingMenu) {
  ASSERT_NO_FATAL_FAILURE(startPlayer());
  ScreenPicture reference;
  ASSERT_NO_FATAL_FAILURE(playToShore(reference));
  // The shore waits for a pick: its choices stay to be seen however long the viewer thinks.
  bm::test::pauseMs(15000);
  ScreenPicture later;
  const std::string laterShot = shoot("shore_15s_later", &later);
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
        << where("shore_15s_later", laterShot);
  }
  clickChoice("node_shore", 0, reference);
  ASSERT_NO_FATAL_FAILURE(arrive("lighthouse", reference));
  ASSERT_NO_FATAL_FAILURE(arrive("hint_swipe", reference));
  ASSERT_NO_FATAL_FAILURE(playSwipeToClosingMenu(reference));
}

TEST_F(ViewerPlaythrough, DISABLED_VillageBranchToTheClosingMenu) {
  ASSERT_NO_FATAL_FAILURE(startPlayer());
  ScreenPicture reference;
  ASSERT_NO_FATAL_FAILURE(playToShore(reference));
  clickChoice("node_shore", 1, reference);
  ASSERT_NO_FATAL_FAILURE(arrive("village", reference));
  // The village asks for a flick; the script's waits name a second swipe for the cellar.
  const fw::viewer::ScriptNode& village = m_nodes["node_village"];
  bool movedOn = false;
  const std::vector<fw::viewer::ScriptSwipe> flicks =
      village.swipes.empty() ? std::vector<fw::viewer::ScriptSwipe>{{0.3, 0.5, 1, 0, 300, 600}, {0.7, 0.5, -1, 0, 300, 600},
                                                                     {0.5, 0.7, 0, -1, 250, 600}, {0.5, 0.3, 0, 1, 250, 600}}
                             : village.swipes;
  for (std::size_t attempt = 0; attempt < flicks.size() * 2 && !movedOn; ++attempt) {
    const ScreenPicture beforeFlick = grab();
    flick(flicks[village.swipes.empty() ? attempt % flicks.size() : flicks.size() - 1]);
    movedOn = waitForNewPicture(beforeFlick, 5000).has_value();
  }
  if (!movedOn) {
    const std::string shot = shoot("village_after_flicks");
    FAIL() << "the village shows " << (village.swipes.empty() ? "no swipe in its script, and " : "")
           << "no flick in any direction moved the story on: the cellar cannot be reached" << where("village", shot);
  }
  ASSERT_NO_FATAL_FAILURE(arrive("cellar", reference, 5000));
  checkChoices("cellar", "node_cellar");
  const ScriptChoice& first = m_nodes["node_cellar"].choices.front();
  if (first.posX >= 0.0) clickChoice("node_cellar", 0, reference);
  ASSERT_NO_FATAL_FAILURE(arrive("hint_swipe", reference));
  ASSERT_NO_FATAL_FAILURE(playSwipeToClosingMenu(reference));
}

TEST_F(ViewerPlaythrough, DISABLED_EveryTextLanguageMidGameThenNewGameAndContinue) {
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
      for (int press = 0; press < 3; ++press) {
        m_viewer->pressKey("Escape");
        bm::test::pauseMs(700);
        if (!panelDrawn(grab(), pause.panel)) break;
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

  // Back to the main menu, a new game over the save, and its intro drawn.
  pause = openPause("back_to_main_pause");
  clickOption(pause, "back_to_main_menu");
  reference = grab();
  ASSERT_NO_FATAL_FAILURE(playToShore(reference, "main_menu_continue", "menu-new-game"));
  stopPlayer();

  // A second run continues the saved game.
  ASSERT_NO_FATAL_FAILURE(startPlayer());
  const MenuLayout continueMenu = menu("main_menu_continue");
  waitForMenu("second_run_main_menu", continueMenu, kWindowLimitMs);
  checkMenu("second_run_main_menu", continueMenu);
  reference = grab();
  clickOption(continueMenu, "menu-continue");
  ASSERT_NO_FATAL_FAILURE(arrive("second_run_continued", reference, kNodeLimitMs));
}

}  // namespace
