#include "support/viewer_play.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "support/viewer_save.h"
#include "support/viewer_texts.h"

namespace fw::viewer {
namespace {

// A clip counts as drawn when this share of the window is brighter than near-black.
constexpr double kLitShare = 0.25;
constexpr int kNearBlack = 24;
// A drag that pulls the rope completes its node near the path's end: before this share of the path it
// cannot have.
constexpr double kRopeCompletesAfter = 0.5;
// Rubbing the fog completes once the pass has cleared the most part of the window.
constexpr double kFogClearsAfter = 0.4;
// New frames the player draws with the pointer resting on a place: it has seen the pointer there.
constexpr int kPointerSeenFrames = 2;

}  // namespace

ViewerPlay::ViewerPlay(const std::filesystem::path& binDir, const std::string& userDataHome,
                       const std::string& testName)
    : data(binDir / "data"),
      userData(userDataHome),
      nodes(readScriptNodes(data / "maple_script/lua/game.lua")),
      strings(readStrings(data / "subtitles/loc_strings.json")),
      window(videoResolution(data / "config/runtime_config.json"), (binDir / "tavro").string(), userDataHome,
             playFolder(testName)),
      shots(window, testName),
      looks(data, nodes, window.width, window.height),
      clock(nodes, shots),
      waits(window, looks, clock),
      choices(window, nodes, shots, waits, looks, clock),
      menus(window, data, shots, waits),
      gestures(window, data, nodes, shots, waits, clock),
      credits(window, shots, menus) {}

const ScriptNode& ViewerPlay::node(const std::string& name) const {
  static const ScriptNode none;
  const auto found = nodes.find(name);
  return found == nodes.end() ? none : found->second;
}

void ViewerPlay::arrive(const std::string& step, const std::string& node, const std::string& previous,
                        bm::test::ScreenPicture& reference, int limitMs, bool pictureLit, int settleMs) {
  std::optional<bm::test::ScreenPicture> picture = waits.waitForNode(node, previous, reference, limitMs);
  if (!picture) {
    bm::test::ScreenPicture stuck;
    const std::string shot = shots.take(step + "_never_came", &stuck);
    FAIL() << "the picture never changed to " << node << " (player "
           << (window.playerRunning() ? "still running" : "ended") << "; "
           << (previous.empty() || looks.sameClip(node, previous) ? std::string("no cut to the clip's start")
                                                                  : looks.describeNearness(stuck, node, previous))
           << ")" << shots.where(step, shot);
  }
  // On a slow machine the player writes the node's save long before it draws the node's picture: the save
  // bounds when the node before it ended.
  if (savedNode(readSave(userData)) == node) {
    struct stat saved {};
    if (::stat(saveFile(userData).c_str(), &saved) == 0) {
      const auto writtenAt = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::seconds(saved.st_mtim.tv_sec) + std::chrono::nanoseconds(saved.st_mtim.tv_nsec)));
      const auto ago = std::chrono::system_clock::now() - writtenAt;
      if (ago >= std::chrono::system_clock::duration::zero())
        clock.noteSaved(node, Clock::now() - std::chrono::duration_cast<Clock::duration>(ago));
    }
  }
  clock.enterNode(node);
  // The earlier nodes' choices fade out on the story's clock, which moves at most a thirtieth of a second a
  // frame: judged once they have gone, once the picture is at rest, or once the player has drawn the frames
  // of the fade and its time has passed.
  if (settleMs > 0) {
    const std::size_t framesFrom = window.meter.framesSeen();
    const auto start = Clock::now();
    const std::size_t fadeFrames = static_cast<std::size_t>(settleMs) * kStoryFramesPerSecond / 1000;
    waits.waitFor(
        [&](const bm::test::ScreenPicture& picture) {
          return choices.earlierStillDrawn(picture).empty() || window.meter.stillFor(kStillPictureMs) ||
                 (window.meter.framesSeen() - framesFrom >= fadeFrames &&
                  Clock::now() - start >= std::chrono::milliseconds(settleMs));
        },
        kNodeLimitMs);
  }
  const std::string shot = shots.take(step, &reference);
  if (pictureLit) checkClipDrawn(step, reference, shot, node);
  choices.checkEarlierGone(step, reference, shot);
}

void ViewerPlay::checkClipDrawn(const std::string& step, const bm::test::ScreenPicture& picture,
                                const std::string& shot, const std::string& node) {
  const double lit = bm::test::shareBrighterThan(picture, kNearBlack);
  if (lit >= kLitShare) return;
  if (!node.empty() && clipHasDarkMoments(looks.clipLookOf(node), kLitShare, kNearBlack)) return;
  ADD_FAILURE() << "the clip is black (only " << lit * 100 << "% of the window is lit)" << shots.where(step, shot);
}

void ViewerPlay::playToShore(bm::test::ScreenPicture& reference, const std::string& menuName,
                             const std::string& newGameKey) {
  clock.leaveNodes();
  const MenuLayout mainMenu = menu(menuName);
  menus.waitForMenu("main_menu", mainMenu, kWindowLimitMs);
  menus.check("main_menu", mainMenu);
  reference = window.grab();
  menus.clickOption(mainMenu, newGameKey);
  if (menuName == "main_menu_continue") {
    const MenuLayout confirm = menu("save_overwrite_confirm");
    menus.waitForMenu("overwrite_confirm", confirm, kNodeLimitMs);
    menus.check("overwrite_confirm", confirm);
    reference = window.grab();
    menus.clickOption(confirm, "yes");
  }
  ASSERT_NO_FATAL_FAILURE(arrive("intro", "node_intro", "", reference, kWindowLimitMs));
  ASSERT_NO_FATAL_FAILURE(arrive("shore", "node_shore", "node_intro", reference, kNodeLimitMs * 2));
  choices.check("shore", "node_shore");
}

void ViewerPlay::playSwipeToClosingMenu(bm::test::ScreenPicture& reference, const std::string& previous,
                                        const std::string& road, Ending ending) {
  const int width = window.width;
  const int height = window.height;
  ASSERT_NO_FATAL_FAILURE(arrive("hint_swipe", "node_hint_swipe", previous, reference));
  const ScriptNode& swipeNode = node("node_hint_swipe");
  ASSERT_FALSE(swipeNode.swipes.empty()) << "the script gives the swipe scene no swipe";
  ASSERT_NO_FATAL_FAILURE(
      gestures.flickUntil("hint_swipe", swipeNode.swipes.front(), "node_hint_swipe", "node_hint_timed", reference));

  ASSERT_NO_FATAL_FAILURE(arrive("hint_timed", "node_hint_timed", "node_hint_swipe", reference, 5000));
  choices.check("hint_timed", "node_hint_timed", true, "node_scrub");
  choices.click("node_hint_timed", 0, "node_scrub", reference);

  ASSERT_NO_FATAL_FAILURE(arrive("scrub", "node_scrub", "node_hint_timed", reference, 30000));
  const bool hoverSeen = gestures.playLampScrub(reference);
  ASSERT_NO_FATAL_FAILURE(gestures.followBeam());

  ASSERT_NO_FATAL_FAILURE(arrive("rope", "node_harbour_rope", "node_scrub", reference, 40000));
  if (hoverSeen) {
    clock.checkEndedByViewer("scrub_hover", "node_scrub_hover", shots.ofStep["scrub_hover"]);
  } else {
    clock.checkEndedByViewer("scrub", "node_scrub", shots.ofStep["scrub"]);  // ended at the latest when the rope came
  }
  gestures.dragGuide("rope", readGuidePath(gestures.timelines(), "node_harbour_rope"), "node_harbour_rope",
                     "node_harbour_pan", 3, kRopeCompletesAfter);

  ASSERT_NO_FATAL_FAILURE(arrive("pan", "node_harbour_pan", "node_harbour_rope", reference, 40000, true, 400));
  clock.checkEndedByViewer("rope", "node_harbour_rope", shots.ofStep["rope_dragged"]);
  // A boat turned to the centre of the view ends the node.
  for (int attempt = 0; attempt < 3; ++attempt) {
    clock.noteAct();
    window.viewer().dragAlong({{768, 360}, {512, 360}}, 1200, window.pressing);
    window.rest();
    if (attempt == 0) shots.ofStep["pan_dragged"] = shots.take("pan_dragged");
    if (waits.waitForNode("node_fog_wipe", "node_harbour_pan", window.grab(), 2500)) break;
  }

  // The fog: rubbed away row by row until the window has cleared.
  ASSERT_NO_FATAL_FAILURE(arrive("fog_wipe", "node_fog_wipe", "node_harbour_pan", reference, 40000));
  clock.checkEndedByViewer("pan", "node_harbour_pan", shots.ofStep["pan_dragged"]);
  bm::test::ScreenPicture fogged = reference;
  for (int pass = 0; pass < 4; ++pass) {
    std::vector<std::pair<int, int>> zigzag;
    for (int row = 0; row < 6; ++row) {
      const int y = height / 12 + row * height / 6;
      zigzag.emplace_back(row % 2 == 0 ? 60 : width - 60, y);
      zigzag.emplace_back(row % 2 == 0 ? width - 60 : 60, y);
    }
    clock.noteAct();
    window.viewer().dragAlong(zigzag, 4000, window.pressing, [&](int, int, double done) {
      if (done >= kFogClearsAfter) clock.noteGestureCouldComplete();
    });
    bm::test::ScreenPicture wiped;
    const std::string shot = shots.take("fog_wipe_pass_" + std::to_string(pass), &wiped);
    if (pass == 0) {
      shots.ofStep["fog_wipe"] = shot;
      // Where the pointer passed, the fog has gone: the picture under it is another.
      EXPECT_GT(bm::test::meanDifference(wiped, fogged), kNewPictureDifference / 2)
          << "rubbing the fog changed nothing on screen" << shots.where("fog_wipe", shot);
    }
    // Once the window no longer shows the fog's node, wiping stops: a pass made over the next node
    // would act on it (a busy machine may end the fog and load the next node within one pass).
    if (!looks.showsNode(window.grab(), "node_fog_wipe", "node_focus")) break;
  }

  // The focus follows the pointer, no button held: from the lantern it starts on out to the sea beside it,
  // where the viewer rests until the focus has come (the pulsing rings on the sea say where).
  ASSERT_NO_FATAL_FAILURE(arrive("focus", "node_focus", "node_fog_wipe", reference, 40000, true, 400));
  clock.checkEndedByViewer("fog_wipe", "node_fog_wipe", shots.ofStep["fog_wipe"]);
  clock.noteAct();
  // The player draws the pointer on the lantern, then on the sea, before the picture is taken.
  window.viewer().moveTo(width / 2, height * 45 / 100);
  waits.waitForFrames(kPointerSeenFrames, kNodeLimitMs);
  window.viewer().moveTo(width / 5, height * 45 / 100);
  waits.waitForFrames(kPointerSeenFrames, kNodeLimitMs);
  shots.ofStep["focus_pulled"] = shots.take("focus_pulled");

  ASSERT_NO_FATAL_FAILURE(arrive("piano", "node_Passive_S20_f85332", "node_focus", reference, 40000));
  window.rest();
  clock.checkEndedByViewer("focus", "node_focus", shots.ofStep["focus_pulled"]);
  const PianoLayout piano = readPiano(data / "maple_script/lua/game.lua");
  ASSERT_FALSE(piano.melody.empty()) << "the script names no melody";
  // A viewer whose melody went unheard plays it again, while the keys still show.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0 && !looks.showsNode(window.grab(), "node_Passive_S20_f85332", "node_fog_choice")) break;
    for (int key : piano.melody) {
      ASSERT_TRUE(key >= 0 && key < piano.bandCount) << "key " << key;
      // The pulsing ring shows the viewer which key comes next.
      if (attempt == 0) {
        std::optional<int> hinted;
        for (int waited = 0; waited < 3000 && hinted != key; waited += 200) {
          hinted = gestures.pianoHintBand(window.grab(), piano.bandCount);
          if (hinted != key) bm::test::pauseMs(200);
        }
        if (hinted != key) {
          const std::string shot = shots.take("piano_hint_" + std::to_string(key));
          ADD_FAILURE() << "the piano's hint shows " << (hinted ? "key " + std::to_string(*hinted) : "no key")
                        << " where the melody's next key is " << key << shots.where("piano", shot);
        }
      }
      // A key sounds while it is held: pressed as a player presses a key, not tapped.
      clock.noteAct();
      window.hold(width / 2, (2 * key + 1) * height / (2 * piano.bandCount), 600);
      bm::test::pauseMs(300);
    }
    window.rest();
    shots.ofStep["piano_played"] = shots.take("piano_played");
    // The node ends a second after the melody, then the next one loads.
    if (waits.waitForNode("node_fog_choice", "node_Passive_S20_f85332", window.grab(), 10000)) break;
  }
  ASSERT_NO_FATAL_FAILURE(arrive("fog_choice", "node_fog_choice", "node_Passive_S20_f85332", reference, 40000));
  // The node waits 30 s of its own for the melody: playing it must have ended the node before that.
  clock.checkEndedByViewer("piano", "node_Passive_S20_f85332", shots.ofStep["piano_played"]);
  // The fog's letters come out of smoke that never holds still: judged once they have come out, hovered
  // within the node's time.
  choices.check("fog_choice", "node_fog_choice", true, "node_a24c3e");
  // The coda follows the pick at once: on a busy machine it may pass while the play still waits for the
  // click's effect or the ending's picture, so it is looked for from the click on.
  credits.watchForCoda();
  choices.click("node_fog_choice", 0, "node_a24c3e", reference);

  // The ending: the coda's lines over a darkened picture, then the credits with their exit prompt.
  ASSERT_NO_FATAL_FAILURE(arrive("ending", "node_a24c3e", "node_fog_choice", reference, 40000, false));
  credits.checkCoda(road + "_ending");
  credits.leave(reference, road, ending);
}

}  // namespace fw::viewer
