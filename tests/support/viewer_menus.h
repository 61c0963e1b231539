#pragma once
// The film's menus as a viewer meets them: the panel drawn where the menu
// file puts it, each option's text at its place, clicked until the screen
// answers, and which of several menus shows.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/screen_picture.h"
#include "support/viewer_film_layout.h"
#include "support/viewer_window.h"

namespace fw::viewer {

class PictureWaits;
class ViewerShots;

// A menu's answer to a click (it fades, another replaces it) moves the picture at least this much.
constexpr double kMenuAnswerDifference = 4.0;
// A hovered option grows about its place: of its resting drawing's pixels, some half lie under the grown
// letters' strokes. A second copy drawn at rest size under the grown one keeps them all.
constexpr double kRestingDrawingLeft = 0.85;

class MenuViewer {
 public:
  MenuViewer(ViewerWindow& window, std::filesystem::path dataFolder, ViewerShots& shots, PictureWaits& waits);

  MenuLayout menu(const std::string& names) const { return readMenu(m_data, names); }

  // The panel's frame is drawn where the menu file puts it: a lit border
  // around a darker inside.
  bool panelDrawn(const bm::test::ScreenPicture& picture, const bm::test::PixelBox& panel) const;

  // Checks a menu as shown: its panel, and each option's text drawn at its
  // place, inside the panel and window, apart from the others.
  void check(const std::string& step, const MenuLayout& menu);

  // Clicks a menu option and waits for the screen to answer; a viewer whose
  // click went unnoticed clicks again.
  void clickOption(const MenuLayout& menu, const std::string& key);

  // Waits for a menu's panel (or, without one, a little while) after opening it.
  void waitForMenu(const std::string& step, const MenuLayout& menu, int limitMs = kNodeLimitMs);

  // Menu options fade in after their panel: a click before they are whole may go unnoticed.
  void waitForOptionsStill(const MenuLayout& menu);

  // Which of the menus shows: its panel drawn and a text on each of its option
  // rows, none on a row only another of them has (the first that fits).
  std::optional<MenuLayout> shown(const std::vector<std::string>& names);

  // Hovers each option of the menu shown in turn and checks that it is drawn
  // once: grown, with nothing of its resting drawing left beneath the grown one.
  void checkHoveredDrawnOnce(const std::string& step, const MenuLayout& menu);

  // Opens the pause menu with Escape; a viewer whose key went unnoticed presses it again. The key also
  // closes the menu, so a busy machine's slow first frames of it are waited out before pressing again.
  MenuLayout openPause();

 private:
  ViewerWindow& m_window;
  std::filesystem::path m_data;
  ViewerShots& m_shots;
  PictureWaits& m_waits;
};

}  // namespace fw::viewer
