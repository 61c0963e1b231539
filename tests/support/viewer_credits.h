#pragma once
// An ending as a viewer meets it: the coda's lines over the held picture, the
// credits rolling up, their exit prompt at the picture's lower right, and the
// end survey or main menu it leads to.
#include <optional>
#include <string>
#include <utility>

#include "support/screen_picture.h"

namespace fw::viewer {

class MenuViewer;
class ViewerShots;
class ViewerWindow;

// What the play expects of an ending beyond what every ending shows: the
// first ending a viewer reaches lets the credits run before it offers their
// exit prompt, and that prompt leads to the end survey. A game begun after
// another one (the save counts its play-throughs) is played before: its
// credits offer the prompt at once, and it leads past the survey to a main
// menu.
enum class Ending { any, first, playedBefore };

class CreditsViewer {
 public:
  CreditsViewer(ViewerWindow& window, ViewerShots& shots, MenuViewer& menus)
      : m_window(window), m_shots(shots), m_menus(menus) {}
  ~CreditsViewer();
  CreditsViewer(const CreditsViewer&) = delete;
  CreditsViewer& operator=(const CreditsViewer&) = delete;

  // The exit prompt: the small bright mark the credits draw at the picture's lower right (a clip's own
  // white bars there spread wider than any prompt).
  std::optional<std::pair<int, int>> findExitPrompt(const bm::test::ScreenPicture& picture) const;

  // An ending closes on its coda: lines of text fading in over its darkened picture, before the credits roll
  // up from the picture's foot. watchForCoda starts looking from the act that ends the story (a busy machine
  // may show the whole coda while the play still waits for the ending's picture); checkCoda judges what was
  // seen, looking on until the credits begin if nothing was yet.
  void watchForCoda();
  void checkCoda(const std::string& step);

  // Waits for the credits' exit prompt and clicks it. The prompt must come
  // within moments of the credits' last line leaving the picture (give or take
  // the player's own frame time, measured meanwhile); a first ending's end
  // survey, answered once, leads to the main menu. Ends at the main menu the
  // credits lead to, whose name it keeps in closingMenu.
  void leave(bm::test::ScreenPicture& reference, const std::string& road, Ending ending = Ending::any);

  std::string closingMenu;  // the main menu the credits led to

 private:
  // Light grey text-like pixels in the rows given, outside the exit prompt's corner: the credits' lines, or a
  // coda's over the ending's held picture (the credits clip's first picture holds no text).
  std::size_t linePixels(const bm::test::ScreenPicture& picture, int top, int bottom) const;
  // A look at the ending while its coda is awaited: keeps the first picture that shows it.
  void lookForCoda(const bm::test::ScreenPicture& picture);

  // Since watchForCoda: the first picture of the coda, the looks at a darkened picture, and the most line
  // pixels any of them showed over the picture's middle.
  bm::test::ScreenPicture m_coda;
  std::size_t m_darkLooks = 0;
  std::size_t m_mostCodaPixels = 0;

  ViewerWindow& m_window;
  ViewerShots& m_shots;
  MenuViewer& m_menus;
};

}  // namespace fw::viewer
