#pragma once
// A viewer's play of the sample film in the real player's window: the
// window, what the play reads of the film's files, and the viewer's eyes and
// hands on each part of the film, each in a file of its own. Where to act
// comes from the film's files; judgements are made only from the window's
// picture read back through the X server (and, where a test says so, the
// player's save and recorded sound), but for whether a click on a story choice
// was taken, which the player's record of its picks tells once it has closed
// (support/viewer_picks.h). A play-through test holds one and writes its
// script with it.
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "support/screen_picture.h"
#include "support/viewer_choices.h"
#include "support/viewer_credits.h"
#include "support/viewer_film_layout.h"
#include "support/viewer_gestures.h"
#include "support/viewer_menus.h"
#include "support/viewer_node_clock.h"
#include "support/viewer_node_looks.h"
#include "support/viewer_picture_waits.h"
#include "support/viewer_shots.h"
#include "support/viewer_window.h"

namespace fw::viewer {

class ViewerPlay {
 public:
  // binDir: where the player and its film are built; userDataHome: the player's per-user folder, kept across
  // its runs; testName: names the folder of the play's screenshots.
  ViewerPlay(const std::filesystem::path& binDir, const std::string& userDataHome, const std::string& testName);

  // Waits for a node's clip to replace the previous node's picture; fails the
  // test (fatally) when it does not come. previous is empty after a menu.
  // settleMs: how long, on the story's clock, the earlier nodes' choices may take to fade out before the
  // node is judged (waited for only while one still shows); 0 judges at once, so that the viewer acts within
  // a short timer.
  void arrive(const std::string& step, const std::string& node, const std::string& previous,
              bm::test::ScreenPicture& reference, int limitMs = kNodeLimitMs, bool pictureLit = true,
              int settleMs = 1500);

  // A window near black where the clip is not dark of its own.
  void checkClipDrawn(const std::string& step, const bm::test::ScreenPicture& picture, const std::string& shot,
                      const std::string& node = {});

  // Main menu to the shore; leaves the shore's picture in reference.
  void playToShore(bm::test::ScreenPicture& reference, const std::string& menuName = "main_menu",
                   const std::string& newGameKey = "menu-new-game");

  // From the swipe scene (after the story's last choice) to the closing menu.
  // road names the play's screenshots of the ending.
  void playSwipeToClosingMenu(bm::test::ScreenPicture& reference, const std::string& previous,
                              const std::string& road, Ending ending = Ending::any);

  MenuLayout menu(const std::string& names) const { return menus.menu(names); }
  const ScriptNode& node(const std::string& name) const;

  const std::filesystem::path data;
  const std::filesystem::path userData;  // the player's per-user folder, where it writes its save
  const std::map<std::string, ScriptNode> nodes;
  const FilmStrings strings;
  ViewerWindow window;
  ViewerShots shots;
  NodeLooks looks;
  NodeClock clock;
  PictureWaits waits;
  ChoiceViewer choices;
  MenuViewer menus;
  GestureViewer gestures;
  CreditsViewer credits;
};

}  // namespace fw::viewer
