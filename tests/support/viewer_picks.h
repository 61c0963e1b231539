#pragma once
// The play's clicks on story choices held against what the player did with
// them. A picture cannot tell a pick from a timed node running out: both go on
// to the same next node, and the choices leave the picture either way. The
// player's own record can: it logs each pick it takes as an analytics event
// (category "fv-choice-made", name "choice", data {"choice": <choice id>}) after
// the node's "enter-node" event, and with no database set up keeps its events
// in "analytics.json" in its per-user folder. That file is written every 32
// events and at the player's exit, so a play's clicks are judged once its
// player has closed; a run killed takes its unwritten events with it.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fw::viewer {

// One click of the play on a node's choice, in the order made.
struct ChoiceClick {
  std::string node;
  std::string text;
  int choiceId = 0;    // what the player records as picked
  bool timed = false;  // the node moves on by itself once its time runs out
  int run = 0;         // the player's start, within the play, the click was made in
  bool made = false;   // false: the node's time ran out before the click could be made
  // A press on the choice's formed words that the player left unanswered: it drew frames after it enough to
  // have answered (or its picture rested long) while the choice stayed offered as before, with no fade and no
  // next node. Such a press reached the player while the choice could be taken, whatever a later press did.
  bool pressUnanswered = false;
};

// A pick as the player recorded it: the choice's id, the node last entered before it in the same run of the
// player (its session), that session, and the play's run that wrote it (0 where not known).
struct RecordedPick {
  std::string session;
  std::string node;
  int choiceId = 0;
  int run = 0;
};

// The picks the player's events file records, oldest first, each with its run as runOfSession tells it.
// Other events (nodes entered, menu commands, the frame-time status) are not picks; a document that is not an
// events file records none.
std::vector<RecordedPick> recordedPicks(const nlohmann::json& eventsFile,
                                        const std::map<std::string, int>& runOfSession = {});

// The sessions (runs of the player) an events file holds events of.
std::set<std::string> recordedSessions(const nlohmann::json& eventsFile);

struct ClickJudgement {
  std::vector<std::string> failures;
  std::vector<std::string> notes;  // clicks that could not be judged, and why
};

// Holds the clicks against the recorded picks. Each click made (outside a run cut short) must have its pick
// among those of its own run, the clicks' order kept, picks of other kinds (a gesture's area, an earlier
// run's) left aside. A click fails when a press of it went unanswered (whether or not a later press took it:
// such a click is never given a pick), when its node's place in the record holds a pick of another of the
// node's choices, and when it has no pick on a node without a timer. A timed node's click with no pick and
// none in its place is a note: the node's own time ran out as the click came. A play that meant to click a
// timed choice fails unless at least one such click is known taken.
ClickJudgement judgeClicks(const std::vector<ChoiceClick>& clicks, const std::vector<RecordedPick>& picks,
                           const std::set<int>& runsCutShort);

// The player's events file in its per-user folder (XDG_DATA_HOME).
std::filesystem::path eventsFile(const std::filesystem::path& userDataHome);

// Judges the clicks against the player's events file once it has closed: each failure fails the test, each
// note is told (support/test_notes.h).
void checkClicksTaken(const std::vector<ChoiceClick>& clicks, const std::filesystem::path& userDataHome,
                      const std::set<int>& runsCutShort, const std::map<std::string, int>& runOfSession);

}  // namespace fw::viewer
