// A new viewer's first start in the real window (support/viewer_play.h): the
// first main menu, New game pressed as soon as the menu can take it (its
// options formed), on to the story's first node, then the player closed. The
// press comes while the start's deferred work is still going on (the other
// menus' worlds loading, the story's views drawn once unseen under the
// menu). The sanitizer build runs this with its own player on the real
// renderer; the normal build's play-throughs take the same road with theirs.
#include <gtest/gtest.h>

#include "support/screen_picture.h"
#include "support/viewer_play.h"
#include "support/viewer_play_test.h"

namespace {

using fw::viewer::MenuLayout;

class ViewerFirstStart : public fw::viewer::ViewerPlayTest {};

TEST_F(ViewerFirstStart, NewGamePressedAsSoonAsTheMenuTakesItReachesTheFirstNode) {
  fw::viewer::ViewerPlay& play = *m_play;
  ASSERT_NO_FATAL_FAILURE(play.window.start());
  const MenuLayout mainMenu = play.menu("main_menu");
  play.menus.waitForMenu("main_menu", mainMenu, fw::viewer::kWindowLimitMs);
  bm::test::ScreenPicture reference = play.window.grab();
  play.menus.clickOption(mainMenu, "menu-new-game");
  ASSERT_NO_FATAL_FAILURE(play.arrive("intro", "node_intro", "", reference, fw::viewer::kWindowLimitMs));
}

}  // namespace
