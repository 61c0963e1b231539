/*
 * Works a menu the way a viewer does, judging everything from pictures of the window: whether the
 * panel stands, whether the options are lettered in their places, whether a click or Escape had an
 * effect. Layouts say where to look, and textBox finds the lettering around an option's point.
 * Steps that compare pictures first let the options come to rest, since a fade or a hover would
 * otherwise pass for a change. Clicks and the pause key share one pattern: press, look for a sign
 * that it was taken, and allow another press only while the picture looks as it did before. Most
 * waits give no verdict themselves; the check or click after them reports the failure with a
 * screenshot.
 */
#include "support/viewer_menus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "support/viewer_choices.h"
#include "support/viewer_node_clock.h"
#include "support/viewer_picture_waits.h"
#include "support/viewer_shots.h"
#include "support/viewer_texts.h"
#include "support/viewer_window.h"

namespace fw::viewer {

MenuViewer::MenuViewer(ViewerWindow& window, std::filesystem::path dataFolder, ViewerShots& shots,
                       PictureWaits& waits)
    : m_window(window), m_data(std::move(dataFolder)), m_shots(shots), m_waits(waits) {}

// A panel is recognised by a bright line near its top edge, another near its bottom edge, and
// darkness just inside. The three together matter: a bright film frame passes both edge tests but
// fails the dark one, and a dark frame has no edges. An empty picture gives no bright rows, so it
// counts as no panel.
bool MenuViewer::panelDrawn(const bm::test::ScreenPicture& picture, const bm::test::PixelBox& panel) const {
  const int width = m_window.width;
  const int height = m_window.height;
  const auto rowBrightShare = [&](int row, int from, int to) {
    // Rows off the picture count as having nothing bright, so a panel edge near the window's
    // border can be searched without reading outside the pixels.
    if (row < 0 || row >= height || picture.empty()) return 0.0;
    int bright = 0;
    for (int column = from; column <= to; ++column) {
      const std::uint8_t* pixel = picture.at(column, row);
      if (std::max({pixel[0], pixel[1], pixel[2]}) > 110) ++bright;
    }
    return static_cast<double>(bright) / (to - from + 1);
  };
  // A sixth of the width is left off at each side, so the corners have no say: a panel 600 wide is
  // read without its outer 100 columns on either side. The clamps keep the columns inside the
  // window.
  const int from = std::max(0, panel.left + panel.width() / 6);
  const int to = std::min(width - 1, panel.right - panel.width() / 6);
  // The border may lie up to 8 rows from where the layout puts it, so 17 rows are tried and one
  // that is more than 80% bright is enough.
  const auto edgeDrawn = [&](int edgeRow) {
    for (int row = edgeRow - 8; row <= edgeRow + 8; ++row)
      if (rowBrightShare(row, from, to) > 0.8) return true;
    return false;
  };
  // Just inside the border, below the top edge, the panel is dark.
  const double inside = rowBrightShare(panel.top + 24, from, to);
  return edgeDrawn(panel.top) && edgeDrawn(panel.bottom) && inside < 0.3;
}

void MenuViewer::check(const std::string& step, const MenuLayout& menu) {
  bm::test::ScreenPicture picture;
  m_window.rest();
  // The result is dropped on purpose: when the options never come, the shot is still taken and the
  // expectations below say what is missing.
  waitForOptionsDrawn(menu, kNodeLimitMs);
  const std::string shot = m_shots.take(step, &picture);
  if (menu.hasPanel) {
    EXPECT_TRUE(panelDrawn(picture, menu.panel))
        << "the menu " << menu.name << " draws no panel at " << describe(menu.panel) << m_shots.where(step, shot);
  }
  // The panel is judged on the first shot, but the options need a second one taken at rest,
  // because boxes measured during a fade would be too small or absent.
  waitForOptionsStill(menu);
  const std::string stillShot = m_shots.take(step + "_options", &picture);
  std::vector<bm::test::PixelBox> boxes;
  for (const MenuOption& option : menu.options) {
    const bm::test::PixelBox box = textBox(picture, option.x, option.y, 22, nullptr, kTextOnPanel);
    EXPECT_FALSE(box.empty()) << "the option '" << option.text << "' of " << menu.name << " at (" << option.x << ","
                              << option.y << ") is not drawn" << m_shots.where(step, stillShot);
    if (box.empty()) {
      // An empty box holds the place of the undrawn option. Without it boxes would no longer line
      // up with menu.options, and the overlap message would name the wrong option.
      boxes.push_back({});
      continue;
    }
    EXPECT_TRUE(insideWindow(box, m_window.width, m_window.height))
        << "the option '" << option.text << "' runs outside the window: " << describe(box)
        << m_shots.where(step, stillShot);
    if (menu.hasPanel) {
      EXPECT_TRUE(box.left >= menu.panel.left && box.right <= menu.panel.right && box.top >= menu.panel.top &&
                  box.bottom <= menu.panel.bottom)
          << "the option '" << option.text << "' " << describe(box) << " lies outside the panel "
          << describe(menu.panel) << m_shots.where(step, stillShot);
    }
    // Comparing only with the options before this one tests each pair once.
    for (std::size_t other = 0; other < boxes.size(); ++other) {
      EXPECT_FALSE(box.intersects(boxes[other]))
          << "the option '" << option.text << "' " << describe(box) << " overlaps '" << menu.options[other].text
          << "' " << describe(boxes[other]) << m_shots.where(step, stillShot);
    }
    boxes.push_back(box);
  }
}

// An unknown key is a fatal failure that ends this method only: nothing is clicked, and the caller
// carries on.
void MenuViewer::clickOption(const MenuLayout& menu, const std::string& key, bool restAfterClick) {
  const MenuOption* option = findOption(menu, key);
  ASSERT_NE(option, nullptr) << "the menu " << menu.name << " has no option " << key;
  clickOn(menu, option->x, option->y, option->text, restAfterClick);
}

// Presses at the point until the menu reacts, and fails if it never does. The caller can pass
// answered to recognise a reaction of its own. With restAfterClick false the pointer is not sent
// to rest before or after the press.
void MenuViewer::clickOn(const MenuLayout& menu, int x, int y, const std::string& what, bool restAfterClick,
                         const std::function<bool(const bm::test::ScreenPicture&)>& answered) {
  if (restAfterClick) m_window.rest();
  waitForOptionsStill(menu);
  // The options' drawing at rest: a click taken fades it, or another menu is drawn in its place.
  const bm::test::ScreenPicture resting = m_window.grab();
  // Only the pixels of the options' lettering are compared, so a film moving elsewhere in the
  // picture is not taken for an answer to the click.
  const std::vector<bool> drawing = optionsDrawing(resting, menu);
  const auto sameShare = [&](const bm::test::ScreenPicture& picture) {
    return bm::test::shareUnchanged(resting, picture, drawing, kTextStillTolerance);
  };
  const bool taken = m_waits.clickUntilTaken(
      [&] {
        m_window.press(x, y);
        if (restAfterClick) m_window.rest();
      },
      [&](const bm::test::ScreenPicture& picture) {
        // Any one sign is enough: the caller's own, the lettering changed, or the panel gone.
        // answered is tested before it is called because it may be an empty function, and calling
        // that would throw.
        return (answered && answered(picture)) || sameShare(picture) < kOptionsGoneShare ||
               (menu.hasPanel && !panelDrawn(picture, menu.panel));
      },
      [&](const bm::test::ScreenPicture& picture) { return sameShare(picture) >= kOptionsAsBeforeShare; },
      kNodeLimitMs).taken;
  if (!taken) {
    const std::string shot = m_shots.take(menu.name + "_click_not_taken");
    ADD_FAILURE() << "the click on '" << what << "' of " << menu.name
                  << " was not taken: its options neither faded nor gave way to another menu"
                  << m_shots.where(menu.name, shot);
  }
}

// Goes by the panel alone, so it suits only menus that have one.
void MenuViewer::waitGone(const MenuLayout& menu) {
  if (!m_waits.waitFor([&](const bm::test::ScreenPicture& picture) { return !panelDrawn(picture, menu.panel); },
                       kNodeLimitMs)) {
    const std::string shot = m_shots.take(menu.name + "_not_gone");
    ADD_FAILURE() << "the menu " << menu.name << " never went" << m_shots.where(menu.name, shot);
  }
}

void MenuViewer::closePause(const MenuLayout& pause) {
  const bm::test::ScreenPicture open = m_window.grab();
  // With no menu showing, Escape would open one, so nothing is pressed.
  if (!panelDrawn(open, pause.panel)) return;
  const std::vector<bool> drawing = optionsDrawing(open, pause);
  // Escape also opens the menu: pressed again only once the player has drawn the frames of a whole fade since,
  // and still shows the menu as before.
  const bool closed = m_waits.clickUntilTaken(
      [&] { m_window.viewer().pressKey("Escape"); },
      [&](const bm::test::ScreenPicture& picture) { return !panelDrawn(picture, pause.panel); },
      [&](const bm::test::ScreenPicture& picture) {
        return bm::test::shareUnchanged(open, picture, drawing, kTextStillTolerance) >= kOptionsAsBeforeShare;
      },
      kNodeLimitMs, kMenuFadeFrames).taken;
  if (!closed) {
    const std::string shot = m_shots.take("pause_not_closed");
    ADD_FAILURE() << "Escape did not close the pause menu" << m_shots.where("pause", shot);
  }
}

// Joins the lettering of all the options into one mask with a flag for each pixel of the window.
// An option that is not drawn adds nothing to it.
std::vector<bool> MenuViewer::optionsDrawing(const bm::test::ScreenPicture& picture, const MenuLayout& menu) const {
  std::vector<bool> drawing(static_cast<std::size_t>(m_window.width) * m_window.height, false);
  for (const MenuOption& option : menu.options) {
    std::vector<bool> marks;
    if (textBox(picture, option.x, option.y, 22, &marks, lightnessOf(menu)).empty()) continue;
    for (std::size_t index = 0; index < marks.size() && index < drawing.size(); ++index)
      drawing[index] = drawing[index] || marks[index];
  }
  return drawing;
}

// One missing option makes the whole menu count as not drawn. The lightness asked of the lettering
// depends on the menu.
bool MenuViewer::optionsDrawn(const bm::test::ScreenPicture& picture, const MenuLayout& menu) const {
  if (menu.hasPanel && !panelDrawn(picture, menu.panel)) return false;
  for (const MenuOption& option : menu.options)
    if (textBox(picture, option.x, option.y, 22, nullptr, lightnessOf(menu)).empty()) return false;
  return true;
}

bool MenuViewer::waitForOptionsDrawn(const MenuLayout& menu, int limitMs) {
  return m_waits.waitFor([&](const bm::test::ScreenPicture& picture) { return optionsDrawn(picture, menu); }, limitMs)
      .has_value();
}

void MenuViewer::waitForMenu(const std::string& step, const MenuLayout& menu, int limitMs) {
  (void)step;
  // check reports a menu that did not come with its screenshot; it waits for the options, which fade in
  // after the panel (and may be another menu's of the same panel, for a caller that tells which shows).
  if (menu.hasPanel) {
    m_waits.waitFor([&](const bm::test::ScreenPicture& picture) { return panelDrawn(picture, menu.panel); }, limitMs);
  } else {
    waitForOptionsDrawn(menu, limitMs);
  }
}

void MenuViewer::waitForOptionsStill(const MenuLayout& menu) {
  // The options must be drawn before stillness means anything: a picture the menu has not yet
  // reached can be still too.
  waitForOptionsDrawn(menu, kNodeLimitMs);
  std::vector<int> optionRows;
  for (const MenuOption& option : menu.options) optionRows.push_back(option.y);
  m_waits.waitForStill(rowsAround(optionRows, 20, m_window.width, m_window.height), 10000);
}

// Tells which of several menus is on screen from a single picture, without waiting, so nothing is
// also the answer while a menu is still fading in. The first name that fits wins.
std::optional<MenuLayout> MenuViewer::shown(const std::vector<std::string>& names) {
  const bm::test::ScreenPicture picture = m_window.grab();
  std::vector<MenuLayout> menus;
  for (const std::string& name : names) menus.push_back(menu(name));
  for (const MenuLayout& candidate : menus) {
    if (candidate.hasPanel && !panelDrawn(picture, candidate.panel)) continue;
    bool fits = true;
    for (const MenuOption& option : candidate.options)
      fits = fits && !textBox(picture, option.x, option.y, 12, nullptr, kTextOnPanel).empty();
    for (const MenuLayout& other : menus)
      for (const MenuOption& option : other.options) {
        // Another menu's option must be absent, unless it lies less than 30 rows from one of the
        // candidate's, where the candidate's own lettering could be mistaken for it. With a
        // candidate option at row 400, a foreign one at 425 is passed over and one at 460 must be
        // blank. The candidate's own options pass over themselves the same way.
        const bool ownRow = std::any_of(candidate.options.begin(), candidate.options.end(),
                                        [&](const MenuOption& own) { return std::abs(own.y - option.y) < 30; });
        if (!ownRow) fits = fits && textBox(picture, option.x, option.y, 12, nullptr, kTextOnPanel).empty();
      }
    if (fits) return candidate;
  }
  return std::nullopt;
}

// Call it right after moving the pointer, as frames are counted from here. It returns once the
// option's width has held for kWordsHeldFrames frames, or the picture is still. If the width last
// changes at frame 104, the count starts again from 104.
void MenuViewer::waitForHoverDrawn(const MenuOption& option) {
  // Frames the player draws before a move through the X server shows in them.
  constexpr std::size_t kMoveSeenFrames = 2;
  const std::size_t movedAt = m_window.meter.framesSeen();
  std::size_t heldFrom = movedAt;
  int heldWidth = -1;
  const auto start = Clock::now();
  for (;;) {
    const bm::test::ScreenPicture picture = m_window.grab();
    const bm::test::PixelBox box = textBox(picture, option.x, option.y, 30, nullptr, kTextOnPanel);
    const int width = box.empty() ? -1 : box.width();
    const std::size_t frames = m_window.meter.framesSeen();
    // The width is compared with the one that began the held stretch, not with the previous
    // picture, so slow growth adds up and restarts the count. A width of -1 stands for no
    // lettering found.
    if (std::abs(width - heldWidth) > kWidthHeld) {
      heldWidth = width;
      heldFrom = frames;
    }
    if (frames - movedAt >= kMoveSeenFrames &&
        (frames - heldFrom >= static_cast<std::size_t>(kWordsHeldFrames) || m_window.meter.stillFor(kStillPictureMs)))
      return;
    // The check that follows says what was drawn when the wait runs out.
    const bool framesDrawn = frames - movedAt >= static_cast<std::size_t>(kLimitFrames);
    // The time limit counts only once kLimitFrames frames have been drawn, which gives a slow
    // player longer. The stuck limit and a player that has ended stop the wait regardless.
    if ((Clock::now() - start >= std::chrono::milliseconds(kNodeLimitMs) && framesDrawn) ||
        Clock::now() - start >= std::chrono::milliseconds(kPlayerStuckLimitMs) || !m_window.playerRunning())
      return;
    bm::test::pauseMs(kLookMs);
  }
}

// Hovers each option in turn and checks two things against one picture taken at rest: that the
// lettering grows, and that the resting lettering does not remain beneath the grown copy.
void MenuViewer::checkHoveredDrawnOnce(const std::string& step, const MenuLayout& menu) {
  m_window.rest();
  waitForOptionsStill(menu);
  bm::test::ScreenPicture resting;
  const std::string restingShot = m_shots.take(step + "_resting", &resting);
  for (const MenuOption& option : menu.options) {
    std::vector<bool> restingMarks;
    const bm::test::PixelBox restingBox = textBox(resting, option.x, option.y, 22, &restingMarks, kTextOnPanel);
    if (restingBox.empty()) continue;  // check reports an option not drawn
    m_window.viewer().moveTo(option.x, option.y);
    waitForHoverDrawn(option);
    bm::test::ScreenPicture hovered;
    const std::string shot = m_shots.take(step + "_" + option.key + "_hovered", &hovered);
    const bm::test::PixelBox hoveredBox = textBox(hovered, option.x, option.y, 30, nullptr, kTextOnPanel);
    EXPECT_GT(hoveredBox.width(), restingBox.width())
        << "the option '" << option.text << "' of " << menu.name << " does not grow when hovered: drawn at "
        << describe(hoveredBox) << ", at rest " << describe(restingBox) << " (" << restingShot << ")"
        << m_shots.where(step, shot);
    // Counts how many pixels of the resting lettering are still light and nearly colourless under
    // the hover. Grown letters cover some of the old ones, so a share is allowed: 100 left of 400
    // marked is 0.25, held against kRestingDrawingLeft.
    std::size_t marked = 0, left = 0;
    for (std::size_t index = 0; index < restingMarks.size(); ++index) {
      if (!restingMarks[index]) continue;
      ++marked;
      const std::uint8_t* pixel = &hovered.rgb[index * 3];
      const int lowest = std::min({pixel[0], pixel[1], pixel[2]});
      const int highest = std::max({pixel[0], pixel[1], pixel[2]});
      if (lowest >= kTextOnPanel && highest - lowest <= kTintOnPanel) ++left;
    }
    const double share = marked == 0 ? 0.0 : static_cast<double>(left) / static_cast<double>(marked);
    EXPECT_LT(share, kRestingDrawingLeft)
        << "the hovered option '" << option.text << "' of " << menu.name << " is drawn twice: " << share * 100
        << "% of its drawing at rest (" << restingShot << ") still shows under its grown copy"
        << m_shots.where(step, shot);
  }
  // Takes the pointer off the last option, so the next step does not find it grown.
  m_window.rest();
}

// Gives the layout whether or not the menu came, so the caller has to check it.
MenuLayout MenuViewer::openPause() {
  const MenuLayout pause = menu("v2_pause_base, v2_pause_options");
  // Escape also closes the menu: pressed again only once the player has drawn the frames of a whole fade
  // since, and shows no sign of the menu.
  m_waits.clickUntilTaken([&] { m_window.viewer().pressKey("Escape"); },
                          [&](const bm::test::ScreenPicture& picture) { return panelDrawn(picture, pause.panel); },
                          [&](const bm::test::ScreenPicture& picture) { return !panelDrawn(picture, pause.panel); },
                          kNodeLimitMs, kMenuFadeFrames);
  // check reports the missing panel with its screenshot.
  return pause;
}

}  // namespace fw::viewer
