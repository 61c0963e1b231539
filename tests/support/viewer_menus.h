#pragma once
// The film's menus as a viewer meets them: the panel drawn where the menu
// file puts it, each option's text at its place, clicked until the screen
// answers, and which of several menus shows.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/screen_picture.h"
#include "support/viewer_film_layout.h"
#include "support/viewer_texts.h"
#include "support/viewer_window.h"

namespace fw::viewer {

class PictureWaits;
class ViewerShots;

// Of the options' drawing at rest, less than this share left as it was shows a click taken (the menu
// fading, another drawn in its place); this much or more, the menu as before (the clicked option's hover
// letting go changes its own few pixels).
constexpr double kOptionsGoneShare = 0.5;
constexpr double kOptionsAsBeforeShare = 0.9;
// A menu fades in and out over a second of the story's clock, which moves at most a thirtieth of a second a
// frame: a key that opens a menu is pressed again only once the player has drawn this many frames since.
constexpr int kMenuFadeFrames = 45;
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

  // Clicks a menu option and waits for the menu to take it (its options fade, or another menu is drawn in
  // their place); a viewer whose click went unnoticed (the player has drawn frames since and shows the
  // menu as before) clicks again. Fails the test when the click is not taken within the bound.
  // restAfterClick: the pointer goes to rest after the click, or stays where it clicked.
  void clickOption(const MenuLayout& menu, const std::string& key, bool restAfterClick = true);
  // The same for a click at a place on the menu shown (what: what is clicked there, for messages); answered,
  // when given, tells another sign of the click taken.
  void clickOn(const MenuLayout& menu, int x, int y, const std::string& what, bool restAfterClick = true,
               const std::function<bool(const bm::test::ScreenPicture&)>& answered = {});

  // Waits for a menu's panel to go, within the bound.
  void waitGone(const MenuLayout& menu);
  // Closes the pause menu with Escape, and waits for it to go.
  void closePause(const MenuLayout& pause);

  // Waits for a menu's panel (or, without one, its options) to be drawn after opening it, within the bound.
  void waitForMenu(const std::string& step, const MenuLayout& menu, int limitMs = kNodeLimitMs);

  // The menu's panel and each of its options drawn.
  bool optionsDrawn(const bm::test::ScreenPicture& picture, const MenuLayout& menu) const;
  bool waitForOptionsDrawn(const MenuLayout& menu, int limitMs);

  // Menu options fade in after their panel: a click before they are whole may go unnoticed.
  void waitForOptionsStill(const MenuLayout& menu);

  // Waits, after the pointer came onto the option, for the player to have drawn the hover: frames drawn since
  // the move and the option's width holding over kWordsHeldFrames of them, or a picture at rest. A slow
  // machine draws a frame a second, in bursts, so a picture unchanged for a few looks may only be waiting
  // for the next frame.
  void waitForHoverDrawn(const MenuOption& option);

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
  // The options' texts: lighter than the panel's inside on a panel, near white over a clip.
  static int lightnessOf(const MenuLayout& menu) { return menu.hasPanel ? kTextOnPanel : kTextOverClip; }
  // The pixels of the options' texts as drawn in the picture.
  std::vector<bool> optionsDrawing(const bm::test::ScreenPicture& picture, const MenuLayout& menu) const;

  ViewerWindow& m_window;
  std::filesystem::path m_data;
  ViewerShots& m_shots;
  PictureWaits& m_waits;
};

}  // namespace fw::viewer
