#include "support/viewer_menus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "support/viewer_picture_waits.h"
#include "support/viewer_shots.h"
#include "support/viewer_texts.h"
#include "support/viewer_window.h"

namespace fw::viewer {

MenuViewer::MenuViewer(ViewerWindow& window, std::filesystem::path dataFolder, ViewerShots& shots,
                       PictureWaits& waits)
    : m_window(window), m_data(std::move(dataFolder)), m_shots(shots), m_waits(waits) {}

bool MenuViewer::panelDrawn(const bm::test::ScreenPicture& picture, const bm::test::PixelBox& panel) const {
  const int width = m_window.width;
  const int height = m_window.height;
  const auto rowBrightShare = [&](int row, int from, int to) {
    if (row < 0 || row >= height || picture.empty()) return 0.0;
    int bright = 0;
    for (int column = from; column <= to; ++column) {
      const std::uint8_t* pixel = picture.at(column, row);
      if (std::max({pixel[0], pixel[1], pixel[2]}) > 110) ++bright;
    }
    return static_cast<double>(bright) / (to - from + 1);
  };
  const int from = std::max(0, panel.left + panel.width() / 6);
  const int to = std::min(width - 1, panel.right - panel.width() / 6);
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
  bm::test::pauseMs(800);
  const std::string shot = m_shots.take(step, &picture);
  if (menu.hasPanel) {
    EXPECT_TRUE(panelDrawn(picture, menu.panel))
        << "the menu " << menu.name << " draws no panel at " << describe(menu.panel) << m_shots.where(step, shot);
  }
  waitForOptionsStill(menu);
  const std::string stillShot = m_shots.take(step + "_options", &picture);
  std::vector<bm::test::PixelBox> boxes;
  for (const MenuOption& option : menu.options) {
    const bm::test::PixelBox box = textBox(picture, option.x, option.y, 22, nullptr, kTextOnPanel);
    EXPECT_FALSE(box.empty()) << "the option '" << option.text << "' of " << menu.name << " at (" << option.x << ","
                              << option.y << ") is not drawn" << m_shots.where(step, stillShot);
    if (box.empty()) {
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
    for (std::size_t other = 0; other < boxes.size(); ++other) {
      EXPECT_FALSE(box.intersects(boxes[other]))
          << "the option '" << option.text << "' " << describe(box) << " overlaps '" << menu.options[other].text
          << "' " << describe(boxes[other]) << m_shots.where(step, stillShot);
    }
    boxes.push_back(box);
  }
}

void MenuViewer::clickOption(const MenuLayout& menu, const std::string& key) {
  const MenuOption* option = findOption(menu, key);
  ASSERT_NE(option, nullptr) << "the menu " << menu.name << " has no option " << key;
  waitForOptionsStill(menu);
  const bm::test::ScreenPicture before = m_window.grab();
  for (int attempt = 0; attempt < 3; ++attempt) {
    m_window.press(option->x, option->y);
    m_window.rest();
    for (int waited = 0; waited < 8000; waited += 400) {
      bm::test::pauseMs(400);
      if (bm::test::meanDifference(m_window.grab(), before) > kMenuAnswerDifference) return;
    }
  }
}

void MenuViewer::waitForMenu(const std::string& step, const MenuLayout& menu, int limitMs) {
  if (!menu.hasPanel) {
    bm::test::pauseMs(1500);
    return;
  }
  for (int waited = 0; waited < limitMs; waited += 300) {
    if (panelDrawn(m_window.grab(), menu.panel)) {
      bm::test::pauseMs(1000);  // the options fade in after the panel
      return;
    }
    bm::test::pauseMs(300);
  }
  // check reports the missing panel with its screenshot.
}

void MenuViewer::waitForOptionsStill(const MenuLayout& menu) {
  std::vector<int> optionRows;
  for (const MenuOption& option : menu.options) optionRows.push_back(option.y);
  m_waits.waitForStill(rowsAround(optionRows, 20, m_window.width, m_window.height), 10000);
}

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
        const bool ownRow = std::any_of(candidate.options.begin(), candidate.options.end(),
                                        [&](const MenuOption& own) { return std::abs(own.y - option.y) < 30; });
        if (!ownRow) fits = fits && textBox(picture, option.x, option.y, 12, nullptr, kTextOnPanel).empty();
      }
    if (fits) return candidate;
  }
  return std::nullopt;
}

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
    m_waits.waitForStill(rowsAround({option.y}, 30, m_window.width, m_window.height), 10000);
    bm::test::ScreenPicture hovered;
    const std::string shot = m_shots.take(step + "_" + option.key + "_hovered", &hovered);
    const bm::test::PixelBox hoveredBox = textBox(hovered, option.x, option.y, 30, nullptr, kTextOnPanel);
    EXPECT_GT(hoveredBox.width(), restingBox.width())
        << "the option '" << option.text << "' of " << menu.name << " does not grow when hovered: drawn at "
        << describe(hoveredBox) << ", at rest " << describe(restingBox) << " (" << restingShot << ")"
        << m_shots.where(step, shot);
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
  m_window.rest();
}

MenuLayout MenuViewer::openPause() {
  const MenuLayout pause = menu("v2_pause_base, v2_pause_options");
  for (int attempt = 0; attempt < 3; ++attempt) {
    m_window.viewer().pressKey("Escape");
    for (int waited = 0; waited < 15000; waited += 300) {
      bm::test::pauseMs(300);
      if (panelDrawn(m_window.grab(), pause.panel)) {
        bm::test::pauseMs(1000);  // the options fade in after the panel
        return pause;
      }
    }
  }
  return pause;  // check reports the missing panel with its screenshot
}

}  // namespace fw::viewer
